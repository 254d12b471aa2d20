#pragma once

// An image file in memory: one FreeImage bitmap exchanged with image buffers, loaded and
// saved through FreeImage with its metadata tags. Operations return a status
// (zvcore/buffers/status.h) and log the failures they name; nothing is thrown.
// Rows are exchanged in the bitmap's own order: the first buffer row is the bottom row of
// the picture.

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/zvcore_global.h"

#include <FreeImagePlus.h>

#include <QDateTime>
#include <QString>

namespace zv {

class ZVCORE_EXPORT CxImage : private fipImage
{
public:
    struct SxSaveParams {
        int flags = 0; // FreeImage save flags for JPEG (the quality 1 to 100); else unused
    };

    CxImage();
    explicit CxImage(const SxImageBuf& buf);
    // An empty bitmap of the described shape; the pixels are not set.
    explicit CxImage(const SxImageInfo& info);
    explicit CxImage(const QString& path);
    CxImage(const CxImage& other);
    CxImage& operator=(const CxImage& other);
    ~CxImage() override;

    // A new copy; the caller owns it.
    virtual CxImage* clone() const;

    int width() const;
    int height() const;
    bool isNull() const;
    void setNull();

    QDateTime timestamp() const;
    void setTimestamp(const QDateTime& timestamp);

    unsigned int getImageInfo(SxImageInfo& info) const;
    // A view of the bitmap's pixels: never released through the buffer functions, valid
    // while the bitmap is unchanged.
    unsigned int getImageBuf(SxImageBuf& buf) const;
    // The pixels in memory of buf's own, released with FreeBuffer.
    unsigned int getImageBufCopy(SxImageBuf& buf) const;

    unsigned int setImageBuf(const SxImageBuf& buf);

    unsigned int load(const QString& path);
    unsigned int save(const QString& path, const SxSaveParams& params);
    static unsigned int loadBufferFromFile(const QString& path, SxImageBuf& buf);
    static unsigned int saveBufferToFile(const QString& path, const SxImageBuf& buf,
                                         const SxSaveParams& params);

    unsigned int getMetadata(FREE_IMAGE_MDMODEL model, const QString& key, fipTag& tag) const;
    unsigned int setMetadata(FREE_IMAGE_MDMODEL model, const QString& key, fipTag& tag);
    unsigned int getMetadataCount(FREE_IMAGE_MDMODEL model) const;
    unsigned int copyMetadataFromImage(const CxImage& other);

    // method: 0 bilinear, 1 bicubic, 2 Lanczos-3, any other box.
    unsigned int stretch(int width, int height, int method);

    // QImage clean-up function for an image made with new whose bitmap a QImage shows.
    static void cleanUpQImage(void* info);

private:
    int channelsCount() const;
    ExImageDataType dataType() const;
    unsigned int getImageInfoPriv(SxImageInfo& info) const;
    unsigned int getImageBufPriv(SxImageBuf& buf) const;
    unsigned int describe(SxImageInfo& info) const;

    QDateTime m_timestamp;
    ExPixelPacking m_packing = ePixel;
    int m_channelLayout = 1;
    ExBayerGrid m_bayerGrid = eBayerNone;
    int m_colorBitDepth = 0;
};

} // namespace zv
