#include "hm_api/engine/calculator.h"
#include "hm_api/engine/imagemetadata.h"
#include "hm_api/engine/imagemetadatatags.h"
#include "hm_api/engine/inputdata.h"
#include "hm_api/engine/outputdata.h"
#include "hm_api/project/projectfiles_p.h"
#include "hm_api/project/workerrun_p.h"

#include "vek_utils/matfilewriter.h"
#include "vek_utils/plusminus.h"
#include "zvcore/buffers/demosaic.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/scopedbuffer.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/image.h"
#include "zvimproc/histograms/normalize_masked.h"

#include <QRect>

#include <cstdint>
#include <limits>

namespace hm::workerrun {

namespace {

const QString kAllKey = QStringLiteral("ALL");

// Closes a MAT file on every way out; close() tells whether the file was written whole. A
// name taken by anything but a regular file is not opened: the library writes by path.
class MatFile
{
public:
    explicit MatFile(const QString& path)
        : m_handle(IsFreeOrRegularFile(path) ? matlab::MatOpenWrite(path) : nullptr)
    {}
    ~MatFile() { close(); }
    MatFile(const MatFile&) = delete;
    MatFile& operator=(const MatFile&) = delete;

    void* handle() const { return m_handle; }
    bool close()
    {
        if (m_handle == nullptr)
            return true;
        const bool closed = matlab::MatClose(m_handle);
        m_handle = nullptr;
        return closed;
    }

private:
    void* m_handle = nullptr;
};

void Record(ProjectItem& item, const QString& key, const QString& fileName,
            ProjectItem::FileItem::FileType type, EntropySign sign)
{
    ProjectItem::FileItem fi;
    fi.filename = fileName;
    fi.type = type;
    fi.sign = sign;
    item.processedFiles[key].append(fi);
}

bool DoubledFits(int size) { return std::int64_t(size) * 2 <= std::numeric_limits<int>::max(); }

// The four result planes as one raw mosaic of twice their size, laid out by grid.
bool MakeMosaic(const zv::SxImageBuf& planes, zv::ExBayerGrid grid, zv::SxImageBuf& mosaic)
{
    if (!DoubledFits(planes.width) || !DoubledFits(planes.height))
        return false;
    zv::SxImageInfo info = planes;
    info.width = planes.width * 2;
    info.height = planes.height * 2;
    info.channels = 1;
    info.packing = zv::ePixel;
    info.stride = 0;
    info.bayerGrid = grid;
    info.mosaicWidth = 2;
    info.mosaicHeight = 2;
    return zv::AllocBuffer(info, mosaic, false) == zv::eStatusOk &&
           zv::ConvertPlanarRawToRaw(planes, mosaic, grid) == zv::eStatusOk;
}

// The image variables of one result under `name`: its planes and its mosaic, as the run asks.
// False when a variable that was attempted was not written.
bool AddResultVariables(const Run& run, void* mat, const zv::SxImageBuf& result,
                        ImageType imageType, const QString& name, const QString& fileName)
{
    const Worker::WorkerParams& p = run.params;
    const bool rawMode = imageType == eImageBayerRaw;
    bool ok = true;
    zv::SxImageInfo written;
    if (p.exportMatChannelsSeparated &&
        !matlab::AddImage(mat, result, name, p.reverseMatRows, written, rawMode)) {
        run.message(Worker::tr("The image was not save to MAT file %1.").arg(fileName));
        ok = false;
    }
    if (p.exportMatChannelsBayer) {
        zv::ScopedBuffer mosaic;
        // Only the four planes of a raw input make a mosaic; a buffer the conversion did not
        // fill is not written.
        if (!MakeMosaic(result, p.preprocessing.bayerGrid, mosaic.buf)) {
            run.message(Worker::tr("Failed to convert the entropy to RAW format."));
        } else if (!matlab::AddImage(mat, mosaic.buf, name, p.reverseMatRows, written, rawMode)) {
            run.message(Worker::tr("The image was not save to MAT file %1.").arg(fileName));
            ok = false;
        }
    }
    return ok;
}

// What became of a per-image MAT file.
struct MatOutcome {
    bool created = false;
    bool whole = false; // every attempted image variable written and the file closed whole
};

MatOutcome SaveImageMat(const Run& run, const OutputData& output, ImageType imageType,
                        const CalculationParams& params, const QString& folder,
                        const QString& baseName, const QString& varName, bool sums)
{
    MatOutcome outcome;
    const QString fileName = baseName + QLatin1Char('.') + Calculator::matlabFileSuffix();
    MatFile mat(folder + fileName);
    if (mat.handle() == nullptr) {
        run.message(Worker::tr("Cannot create %1.").arg(fileName));
        return outcome;
    }
    outcome.created = true;
    const zv::SxImageBuf& result = output.image();
    bool ok = AddResultVariables(run, mat.handle(), result, imageType, varName, fileName);
    if (sums && params.calcPIE &&
        !matlab::AddVar(mat.handle(), output.PIE(), 1, result.channels, QStringLiteral("PIE")))
        run.message(Worker::tr("The PIE was not saved to MAT file %1.").arg(fileName));
    if (sums && params.calcPIED &&
        !matlab::AddVar(mat.handle(), output.PIED(), 1, result.channels, QStringLiteral("PIED")))
        run.message(Worker::tr("The PIED was not saved to MAT file %1.").arg(fileName));
    // A file that does not read back whole (a full disk) is a failed write.
    const bool closed = mat.close();
    outcome.whole = ok && closed;
    return outcome;
}

} // namespace

bool SaveOutput(const Run& run, InputData* input, ImageType imageType, OutputData* output,
                const CalculationParams& params, const CalculatorSettings& settings,
                const QString& file1, const QString& file2, const QString& subdir,
                ProjectItem& item, double* pies, double* pieds, int count)
{
    if (input == nullptr || output == nullptr || input->images().isEmpty() ||
        run.calculator == nullptr)
        return false;
    const zv::SxImageBuf& result = output->image();
    const zv::SxImageBuf& mask = input->mask();
    QRect rect;
    // The mask view must lie inside the mask and cover the result exactly.
    if (!run.calculator->outputRect(input->images().first(), rect) || rect.x() < 0 ||
        rect.y() < 0 || rect.right() >= mask.width || rect.bottom() >= mask.height ||
        rect.width() != result.width || rect.height() != result.height || mask.data == nullptr)
        return false;
    zv::SxImageBuf maskView = mask;
    const std::uint64_t offset =
        std::uint64_t(rect.y()) * std::uint64_t(mask.stride) + std::uint64_t(rect.x());
    maskView.data = mask.data + offset;
    maskView.dataSize = mask.dataSize > offset ? mask.dataSize - offset : 0;
    maskView.width = rect.width();
    maskView.height = rect.height();

    const Worker::WorkerParams& p = run.params;
    const QString folder = run.outputFolder(subdir);
    const QString baseName = Calculator::outputBaseName(file1, params);
    bool ok = true;

    if (Calculator::isPIG(EntropyType(params.entType))) {
        if ((p.savedItems & eEntropyImages) &&
            !SaveOutputImage(run, result, maskView, params, settings, imageType, file1, file2,
                             baseName, subdir, item, eSignWhole))
            return false;
        if (p.savedItems & eMatFiles) {
            const MatOutcome mat = SaveImageMat(run, *output, imageType, params, folder, baseName,
                                                QStringLiteral("PIG"), true);
            if (!mat.created)
                return false;
            ok = mat.whole;
            Record(item, file1, baseName + QLatin1Char('.') + Calculator::matlabFileSuffix(),
                   ProjectItem::FileItem::eMatFile, eSignWhole);
        }
    } else {
        if (p.savedItems & eEntropyImages) {
            zv::ScopedBuffer plus;
            zv::ScopedBuffer minus;
            const zv::SxImageInfo& info = result;
            if (zv::AllocBuffer(info, plus.buf, false) != zv::eStatusOk ||
                zv::AllocBuffer(info, minus.buf, false) != zv::eStatusOk ||
                !util::SplitToPlusMinus(result, plus.buf, minus.buf, true))
                return false;
            if (!SaveOutputImage(run, plus.buf, maskView, params, settings, imageType, file1, file2,
                                 Calculator::outputBaseNamePlus(file1, params), subdir, item,
                                 eSignPlus))
                return false;
            ok = SaveOutputImage(run, minus.buf, maskView, params, settings, imageType, file1,
                                 file2, Calculator::outputBaseNameMinus(file1, params), subdir,
                                 item, eSignMinus);
        }
        if (p.savedItems & eMatFiles) {
            const MatOutcome mat = SaveImageMat(run, *output, imageType, params, folder, baseName,
                                                QStringLiteral("PDG"), false);
            if (!mat.created)
                return false;
            // The record follows this file's own outcome; a failed image before it only
            // makes the whole result fail.
            if (mat.whole)
                Record(item, file1, baseName + QLatin1Char('.') + Calculator::matlabFileSuffix(),
                       ProjectItem::FileItem::eMatFile, eSignWhole);
            ok = ok && mat.whole;
        }
    }

    if ((pies != nullptr || pieds != nullptr) &&
        !SaveSeries(run, params, subdir, item, pies, pieds, count, result.channels))
        ok = false;
    return ok;
}

bool SaveOutputImage(const Run& run, const zv::SxImageBuf& result, const zv::SxImageBuf& mask,
                     const CalculationParams& params, const CalculatorSettings& settings,
                     ImageType imageType, const QString& file1, const QString& file2,
                     const QString& baseName, const QString& subdir, ProjectItem& item,
                     EntropySign sign)
{
    const Worker::WorkerParams& p = run.params;
    zv::ScopedBuffer planes;
    if (zv::AllocBuffer(planes.buf, result.width, result.height, result.channels, zv::eUInt8, 0, 8,
                        zv::ePlanar, true, zv::eNoCompression) != zv::eStatusOk ||
        zv::ConvertDoubleToUMasked(result, mask, planes.buf,
                                   zv::NormalizationType(p.postprocessing.outputNormalization),
                                   nullptr, nullptr) != zv::eStatusOk)
        return false;

    zv::ScopedBuffer colour;
    zv::SxImageBuf* out = &planes.buf;
    if (result.channels == 3) {
        if (zv::AllocBuffer(colour.buf, result.width, result.height, 3, zv::eUInt8, 0, 8,
                            zv::ePixel, true, zv::eNoCompression) != zv::eStatusOk ||
            zv::ConvertPlanarToRGB(planes.buf, colour.buf) != zv::eStatusOk)
            return false;
        out = &colour.buf;
    } else if (result.channels == 4) {
        if (imageType != eImageBayerRaw)
            return false;
        const zv::ExBayerGrid grid = p.preprocessing.bayerGrid;
        zv::ScopedBuffer mosaic;
        if (!MakeMosaic(planes.buf, grid, mosaic.buf) ||
            zv::AllocBuffer(colour.buf, result.width, result.height, 3, zv::eUInt8, 0, 8,
                            zv::ePixel, true, zv::eNoCompression) != zv::eStatusOk ||
            zv::DemosaicSimple(mosaic.buf, QRect(0, 0, mosaic.buf.width, mosaic.buf.height),
                               colour.buf, grid) != zv::eStatusOk)
            return false;
        out = &colour.buf;
    } else if (result.channels == 1) {
        planes.buf.packing = zv::ePixel;
    } else {
        // Other plane counts have no interleaved 8-bit form here.
        return false;
    }

    const QString fileName = baseName + QLatin1Char('.') + p.outputFormat;
    const QString path = run.outputFolder(subdir) + fileName;

    ImageMetadata md;
    md.inputImage1 = p.inputDir + file1;
    md.inputImage2 = file2.isEmpty() ? QString() : p.inputDir + file2;
    md.pixelSizeInMicrons = 0.0;
    md.preprocessing = p.preprocessing;
    md.calcParams = params;
    md.calcSettings = settings;
    md.postprocessing = p.postprocessing;

    // Result rows are top-down, the image file keeps the file's bottom-up order.
    if (zv::ReverseRowOrder(*out) != zv::eStatusOk)
        return false;
    zv::CxImage image(*out);
    SetImageMetadata(image, path, md); // formats without a tag for it carry none
    zv::CxImage::SxSaveParams saveParams;
    saveParams.flags = 100;
    if (!IsFreeOrRegularFile(path) || image.save(path, saveParams) != zv::eStatusOk)
        return false;
    Record(item, file1, fileName, ProjectItem::FileItem::eEntropyImage, sign);
    return true;
}

bool SaveSeries(const Run& run, const CalculationParams& params, const QString& subdir,
                ProjectItem& item, const double* pies, const double* pieds, int count, int channels)
{
    if (pies == nullptr && pieds == nullptr)
        return true;
    const bool pig = Calculator::isPIG(EntropyType(params.entType));
    const QString fileName =
        (pig ? QStringLiteral("PIE.") : QStringLiteral("PDGE.")) + Calculator::matlabFileSuffix();
    const QString path = run.outputFolder(subdir) + fileName;
    run.message(pig ? Worker::tr("Creating PIE.mat...") : Worker::tr("Creating PDGE.mat..."));
    MatFile mat(path);
    if (mat.handle() == nullptr) {
        run.message(Worker::tr("Cannot create %1.").arg(path));
        return false;
    }
    if (pies != nullptr) {
        run.message(pig ? Worker::tr("Saving PIE...") : Worker::tr("Saving PDGE..."));
        if (!matlab::AddVar(mat.handle(), pies, count, channels,
                            pig ? QStringLiteral("PIEs") : QStringLiteral("PDGEs")))
            run.message((pig ? Worker::tr("The PIE was not saved to MAT file %1.")
                             : Worker::tr("The PDGE was not saved to MAT file %1."))
                            .arg(path));
    }
    if (pieds != nullptr) {
        run.message(pig ? Worker::tr("Saving PIED...") : Worker::tr("Saving PDGED..."));
        if (!matlab::AddVar(mat.handle(), pieds, count, channels,
                            pig ? QStringLiteral("PIEDs") : QStringLiteral("PDGEDs")))
            run.message((pig ? Worker::tr("The PIED was not saved to MAT file %1.")
                             : Worker::tr("The PDGED was not saved to MAT file %1."))
                            .arg(path));
    }
    Record(item, kAllKey, fileName,
           pig ? ProjectItem::FileItem::ePIEFile : ProjectItem::FileItem::ePDGEFile, eSignWhole);
    // A file that does not read back whole (a full disk) is a failed write.
    return mat.close();
}

} // namespace hm::workerrun
