#pragma once

// The loader of MAT files for the framework's data formats: reads one image with its metadata
// and hands out copies of it.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/core/data/dataloader.h"

namespace zv {
class CxImageData;
}

namespace matlab {

class VEK_UTILS_EXPORT CxMatlabImageLoader : public zv::IxImageDataLoader
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Matlab Image Loader")

public:
    Q_INVOKABLE CxMatlabImageLoader() = default;
    ~CxMatlabImageLoader() override;

    // A failed load keeps what was held.
    bool load() override;
    bool loaded() const override;
    void unload() override;
    int sequenceSize() override;
    QString inputFile() const override;
    void setInputFile(const QString& path) override;
    QList<zv::CxDataFormat> supportedDataFormats() const override;
    double loadedFps() override;

protected:
    // A copy of the held image, owned by the caller; null without pixels.
    zv::IxData* data_low(int frame) override;

private:
    QString m_inputFile;
    zv::CxImageData* m_image = nullptr;
};

} // namespace matlab
