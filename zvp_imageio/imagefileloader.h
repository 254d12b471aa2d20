#pragma once

// Loads one ordinary image file (TIFF, PNG, JPEG or BMP) through the image file class. Its
// single frame is top-down (first row = top row of the picture), with the data type,
// channel order and colour bit depth the image file class gives.

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/core/data/dataloader.h"

namespace zv {

class CxImageFileLoader : public IxImageDataLoader
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Image File Loader")

public:
    Q_INVOKABLE CxImageFileLoader() = default;
    ~CxImageFileLoader() override;

    bool load() override;
    bool loaded() const override;
    void unload() override;
    int sequenceSize() override;
    QString inputFile() const override;
    void setInputFile(const QString& path) override;
    QList<CxDataFormat> supportedDataFormats() const override;
    double loadedFps() override;

protected:
    // Frame 0 takes the loaded pixels over; asked again, it reads the file anew.
    IxData* data_low(int frame) override;

private:
    QString m_path;
    SxImageBuf m_image;
    bool m_loaded = false;
};

} // namespace zv
