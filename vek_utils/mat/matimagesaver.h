#pragma once

// The saver of MAT files for the framework's data formats: each save writes one image, as
// one plane variable per channel, into a file of its own, together with its metadata as the
// text variable "zv_image_metadata". Options: "matname" (base name of the planes, default
// "zv_image") and "reverse_rows" (bottom row first, default true).

#include "vek_utils/vek_utils_global.h"

#include "zvcore/core/data/datasaver.h"

namespace matlab {

class VEK_UTILS_EXPORT CxMatlabImageSaver : public zv::IxImageDataSaver
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Matlab Image Saver")

public:
    Q_INVOKABLE CxMatlabImageSaver() = default;

    QList<zv::CxDataFormat> supportedDataFormats() const override;
    void setOutputFile(const QString& path) override;
    QString outputFile() const override;
    void setOptions(const QMap<QString, QVariant>& options) override;
    // The saver has no options widget.
    QWidget* widgetForSaveDlg(QWidget* parent) override;

    virtual QMap<QString, QVariant> defaultOptions() const;

protected:
    bool save_low(const zv::IxData* d, int frameNo) override;

private:
    QString m_outputFile;
    QMap<QString, QVariant> m_options;
};

} // namespace matlab
