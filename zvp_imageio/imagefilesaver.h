#pragma once

// Saves a top-down image frame to an ordinary image file (TIFF, PNG, JPEG or BMP, chosen by
// the file's suffix) through the image file class, upright.

#include "zvcore/core/data/datasaver.h"

namespace zv {

class CxImageFileSaver : public IxImageDataSaver
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Image File Saver")

public:
    Q_INVOKABLE CxImageFileSaver() = default;

    QList<CxDataFormat> supportedDataFormats() const override;
    void setOutputFile(const QString& path) override;
    QString outputFile() const override;

protected:
    bool save_low(const IxData* d, int frameNo) override;

private:
    QString m_path;
};

} // namespace zv
