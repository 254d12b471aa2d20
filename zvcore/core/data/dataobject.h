#pragma once

// Data objects, the unit of data between loaders, savers and pipe items. Each carries its own
// metadata list. An image frame owns the pixel memory its descriptor points to: the deep
// setters copy pixels into memory of the frame's own, the shallow setters take a descriptor
// over as it is (and are how a caller lends a buffer to a frame or takes the pixels out:
// shallow-set the default descriptor before the frame is destroyed). No operation reports
// failure; a deep copy that fails leaves the image empty.

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/core/data/datainfo.h"
#include "zvcore/core/metadata/metadata.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>

namespace zv {

class ZVCORE_EXPORT IxData : public QObject
{
    Q_OBJECT

public:
    explicit IxData(QObject* parent = nullptr);

    // New objects owned by the caller.
    virtual IxData* clone() const = 0;
    virtual IxDataInfo* dataInfo() const = 0;

    virtual int frameNo() const = 0;
    virtual void setFrameNo(int frameNo) = 0;
    virtual std::uint64_t timestamp() const = 0;
    virtual void setTimestamp(std::uint64_t timestamp) = 0;
    virtual QDateTime dateTime() const = 0;
    virtual void setDateTime(const QDateTime& dateTime) = 0;
    virtual bool isNull() const = 0;
    virtual void setNull() = 0;

    virtual const CxMetadata& metadata() const;
    virtual CxMetadata& metadata();
    // Takes the given list's items over; it is left empty.
    virtual void setMetadata(CxMetadata&& metadata);
    virtual void setMetadata(const CxMetadata& metadata);

private:
    CxMetadata m_metadata;
};

class ZVCORE_EXPORT CxImageData : public IxData
{
    Q_OBJECT

public:
    explicit CxImageData(QObject* parent = nullptr);
    // Pixels copied into memory of the new frame's own; same parent as other.
    CxImageData(const CxImageData& other);
    ~CxImageData() override;

    IxData* clone() const override;
    IxDataInfo* dataInfo() const override;

    int frameNo() const override;
    void setFrameNo(int frameNo) override;
    std::uint64_t timestamp() const override;
    void setTimestamp(std::uint64_t timestamp) override;
    QDateTime dateTime() const override;
    void setDateTime(const QDateTime& dateTime) override;
    bool isNull() const override;
    // Frees the image and deletes the metadata; frame number and times stay.
    void setNull() override;

    virtual const SxImageBuf& image() const;
    virtual SxImageBuf& image();
    // Frees the held image, then holds a copy of img.
    virtual void setImageDeep(const SxImageBuf& img, int frameNo, std::uint64_t timestamp,
                              QDateTime dateTime);
    // Takes the descriptor over without freeing what was held: the frame owns img's memory.
    virtual void setImageShallow(const SxImageBuf& img, int frameNo, std::uint64_t timestamp,
                                 QDateTime dateTime);

private:
    int m_frameNo = 0;
    std::uint64_t m_timestamp = 0;
    QDateTime m_dateTime;
    SxImageBuf m_image;
};

// A display frame: the display image in the base, the original image beside it.
class ZVCORE_EXPORT CxViewImageData : public CxImageData
{
    Q_OBJECT

public:
    explicit CxViewImageData(QObject* parent = nullptr);
    CxViewImageData(const CxViewImageData& other);
    ~CxViewImageData() override;

    IxData* clone() const override;

    virtual const SxImageBuf& origImage() const;
    virtual SxImageBuf& origImage();
    virtual void setOrigImageDeep(const SxImageBuf& img);
    virtual void setOrigImageShallow(const SxImageBuf& img);

private:
    SxImageBuf m_origImage;
};

} // namespace zv
