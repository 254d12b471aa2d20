/*
 * Saves one image and its metadata to a MAT file. The base name comes from the matname option, or
 * zv_image when that is empty, and reverse_rows defaults to true. AddImage writes the planes. The
 * image's metadata is then copied, given the image's layout and the count of plane variables
 * written, and stored as XML text under zv_image_metadata, which the loader reads to know how many
 * planes to fetch. A metadata write failure is only logged: the result rests on the planes and on
 * closing the file.
 */
#include "vek_utils/mat/matimagesaver.h"
#include "vek_utils/mat/matfilewriter.h"
#include "vek_utils/mat/matimagemetadata.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/metadata/metadata.h"

namespace matlab {

QList<zv::CxDataFormat> CxMatlabImageSaver::supportedDataFormats() const
{
    return {
        zv::CxDataFormat(QStringLiteral("MATLAB matrix (*.mat)"), zv::CxDataFormat::eSingleImage)};
}

void CxMatlabImageSaver::setOutputFile(const QString& path) { m_outputFile = path; }

QString CxMatlabImageSaver::outputFile() const { return m_outputFile; }

void CxMatlabImageSaver::setOptions(const QMap<QString, QVariant>& options) { m_options = options; }

QWidget* CxMatlabImageSaver::widgetForSaveDlg(QWidget* /*parent*/) { return nullptr; }

QMap<QString, QVariant> CxMatlabImageSaver::defaultOptions() const { return {}; }

bool CxMatlabImageSaver::save_low(const zv::IxData* d, int /*frameNo*/)
{
    const auto* imageData = qobject_cast<const zv::CxImageData*>(d);
    if (imageData == nullptr)
        return false;
    QString baseName = m_options.value(QStringLiteral("matname")).toString();
    if (baseName.isEmpty())
        baseName = QStringLiteral("zv_image");
    const bool reverseRows = m_options.value(QStringLiteral("reverse_rows"), true).toBool();

    void* mat = MatOpenWrite(m_outputFile);
    if (mat == nullptr)
        return false;
    const zv::SxImageBuf& image = imageData->image();
    zv::SxImageInfo written;
    if (!AddImage(mat, image, baseName, reverseRows, written, false)) {
        // The file is closed without checking, and the failure stands whatever close returns.
        MatClose(mat);
        return false;
    }

    zv::CxMetadata metadata(imageData->metadata());
    auto* common = metadata.findOrAddMetadata<zv::CxCommonImageMetadata>();
    common->bayerGrid = image.bayerGrid;
    common->pixelPacking = image.packing;
    common->mosaicWidth = image.mosaicWidth;
    common->mosaicHeight = image.mosaicHeight;
    auto* layout = metadata.findOrAddMetadata<CxMatlabImageMetadata>();
    layout->imageChannels = image.channels;
    // written.channels counts the plane variables actually stored, not the image's channels; a
    // one-channel Bayer image is written as four planes.
    layout->savedChannels = written.channels;
    layout->reverseRows = reverseRows;
    if (!AddVar(mat, metadata.saveToXml(-1), QStringLiteral("zv_image_metadata")))
        zv::LogError(QStringLiteral("Failed to save the image metadata."));
    // Closing reads the file back: a full disk shows only here.
    return MatClose(mat);
}

} // namespace matlab
