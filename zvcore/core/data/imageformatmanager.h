#pragma once

// The process-wide format manager for images, over the classes registered as
// "IxImageDataLoader" and "IxImageDataSaver", with operations that load or save a whole image
// in one call. Those log their failures as framework error lines and return false or null.
// Loaded pixel memory passes to the caller (released with zv::FreeBuffer); images handed in
// for saving are only lent and stay the caller's.

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/core/data/dataformatmanager.h"

#include <QByteArray>

namespace zv {

class CxImageData;
class CxMetadata;

class ZVCORE_EXPORT CxImageFormatManager : public IxDataFormatManager
{
    Q_OBJECT

public:
    // Created on first use and connected to the registry's enable-state signal.
    static CxImageFormatManager* instance();

    // The first frame of the file as a new object owned by the caller, or null.
    static CxImageData* loadDataFromFile(const QString& path);
    // The first frame's image into out; its metadata is moved into metadata when given.
    static bool loadImageFromFile(const QString& path, SxImageBuf& out, CxMetadata* metadata);
    static bool loadImageFromBuffer(const QByteArray& buffer, const QString& format,
                                    SxImageBuf& out, CxMetadata* metadata);
    // Writes image with a copy of metadata; options come after those stored for the suffix.
    // The common image metadata item of the written frame takes the image's raw layout.
    static bool saveImageToFile(const QString& path, const SxImageBuf& image,
                                const CxMetadata* metadata, const TxOptions* options,
                                bool separateMetadata, const QString& metadataSubdir);
    static bool saveImageToBuffer(const SxImageBuf& image, const QString& format, QByteArray& out,
                                  const CxMetadata* metadata, const TxOptions* options);
    static bool saveDataToFile(const QString& path, const CxImageData* data,
                               const TxOptions* options);
    static bool saveDataToFile(const QString& path, const CxImageData* data, bool separateMetadata,
                               const QString& metadataSubdir, const TxOptions* options);

protected slots:
    // Empties the list of the item's interface; the next lookup rebuilds it.
    void onRttiItemEnableStateChanged(zv::TxRttiItem item, bool enabled) override;

protected:
    CxImageFormatManager();

    void loadAvailableLoaders() override;
    void loadAvailableSavers() override;
    QString filesShortDescription() override;
};

} // namespace zv
