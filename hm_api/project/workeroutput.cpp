#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/engine/metadata/imagemetadatatags.h"
#include "hm_api/project/projectfiles_p.h"
#include "hm_api/project/workerrun_p.h"

#include "vek_utils/mat/matfilewriter.h"
#include "vek_utils/plusminus.h"
#include "zvcore/buffers/demosaic.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/scopedbuffer.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/image/image.h"
#include "zvimproc/histograms/normalisation/normalize_masked.h"

#include <QFile>
#include <QRect>

#include <sys/stat.h>

#include <cstdint>
#include <limits>

namespace hm::workerrun {

namespace {

const QString kAllKey = QStringLiteral("ALL");

// What a name held before a write, to tell afterwards whether the write touched it.
struct FileStamp {
    bool present = false;
    struct stat st = {};
};

FileStamp Stamp(const QString& path)
{
    FileStamp stamp;
    stamp.present = ::lstat(QFile::encodeName(path).constData(), &stamp.st) == 0;
    return stamp;
}

// Removes the regular file at path that a failed write left behind: one made or changed since
// `before`, which a full disk leaves empty or cut short. A file the write never reached stays,
// and so does anything that is not a regular file.
void RemoveUnfinished(const QString& path, const FileStamp& before)
{
    const FileStamp now = Stamp(path);
    if (!now.present || !S_ISREG(now.st.st_mode))
        return;
    const bool touched = !before.present || now.st.st_dev != before.st.st_dev ||
                         now.st.st_ino != before.st.st_ino || now.st.st_size != before.st.st_size ||
                         now.st.st_mtim.tv_sec != before.st.st_mtim.tv_sec ||
                         now.st.st_mtim.tv_nsec != before.st.st_mtim.tv_nsec;
    if (touched)
        QFile::remove(path);
}

// Closes a MAT file on every way out; close() tells whether the file was written whole, and a
// file not written whole is removed. A name taken by anything but a regular file is not
// opened: the library writes by path.
class MatFile
{
public:
    explicit MatFile(const QString& path)
        : m_path(path), m_before(Stamp(path)),
          m_handle(IsFreeOrRegularFile(path) ? matlab::MatOpenWrite(path) : nullptr)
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
        if (!closed)
            RemoveUnfinished(m_path, m_before);
        return closed;
    }

private:
    QString m_path;
    FileStamp m_before;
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

// The four result planes as one raw mosaic of twice their size, laid out by grid. Planes
// that make no mosaic (a colour result's three, or no Bayer grid) take no memory for one: four
// times the result's size, for every picture of a batch.
bool MakeMosaic(const zv::SxImageBuf& planes, zv::ExBayerGrid grid, zv::SxImageBuf& mosaic)
{
    if (planes.channels != 4 || planes.packing != zv::ePlanar || grid < zv::eBGGR ||
        grid > zv::eGRBG || !DoubledFits(planes.width) || !DoubledFits(planes.height))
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

// The base name of a result image: the whole result, or its positive or negative part.
QString ImageBaseName(const QString& file1, const CalculationParams& params, EntropySign sign)
{
    switch (sign) {
    case eSignPlus:
        return Calculator::outputBaseNamePlus(file1, params);
    case eSignMinus:
        return Calculator::outputBaseNameMinus(file1, params);
    case eSignWhole:
        break;
    }
    return Calculator::outputBaseName(file1, params);
}

// The part of the input's mask that lies under the result, sharing the mask's pixels: the
// calculator's output rectangle, which must lie inside the mask and cover the result exactly.
// Unlike the buffer operations' rule, an empty rectangle is held to the same terms (corner not
// negative, far edges within the mask).
bool MaskView(const Calculator& calculator, const InputData& input, const zv::SxImageBuf& result,
              zv::SxImageBuf& view)
{
    const zv::SxImageBuf& mask = input.mask();
    QRect rect;
    if (!calculator.outputRect(input.images().first(), rect) || rect.x() < 0 || rect.y() < 0 ||
        rect.right() >= mask.width || rect.bottom() >= mask.height ||
        rect.width() != result.width || rect.height() != result.height || mask.data == nullptr)
        return false;
    const std::uint64_t offset =
        std::uint64_t(rect.y()) * std::uint64_t(mask.stride) + std::uint64_t(rect.x());
    view = mask;
    view.data = mask.data + offset;
    view.dataSize = mask.dataSize > offset ? mask.dataSize - offset : 0;
    view.width = rect.width();
    view.height = rect.height();
    return true;
}

// The 8-bit picture of a result: its planes stretched under the mask by the run's
// normalisation, then interleaved (three planes), demosaicked (the four planes of a raw
// input) or taken as they are (one plane).
bool MakePicture(const Run& run, ImageType imageType, const zv::SxImageBuf& result,
                 const zv::SxImageBuf& mask, zv::ScopedBuffer& picture)
{
    const Worker::WorkerParams& p = run.params;
    zv::ScopedBuffer planes;
    if (zv::AllocBuffer(planes.buf, result.width, result.height, result.channels, zv::eUInt8, 0, 8,
                        zv::ePlanar, true, zv::eNoCompression) != zv::eStatusOk ||
        zv::ConvertDoubleToUMasked(result, mask, planes.buf,
                                   zv::NormalizationType(p.postprocessing.outputNormalization),
                                   nullptr, nullptr) != zv::eStatusOk)
        return false;

    if (result.channels == 1) {
        planes.buf.packing = zv::ePixel;
        picture.replace(planes.release());
        return true;
    }
    if (result.channels == 3)
        return zv::AllocBuffer(picture.buf, result.width, result.height, 3, zv::eUInt8, 0, 8,
                               zv::ePixel, true, zv::eNoCompression) == zv::eStatusOk &&
               zv::ConvertPlanarToRGB(planes.buf, picture.buf) == zv::eStatusOk;
    if (result.channels == 4 && imageType == eImageBayerRaw) {
        const zv::ExBayerGrid grid = CropGrid(p.preprocessing);
        zv::ScopedBuffer mosaic;
        return MakeMosaic(planes.buf, grid, mosaic.buf) &&
               zv::AllocBuffer(picture.buf, result.width, result.height, 3, zv::eUInt8, 0, 8,
                               zv::ePixel, true, zv::eNoCompression) == zv::eStatusOk &&
               zv::DemosaicSimple(mosaic.buf, QRect(0, 0, mosaic.buf.width, mosaic.buf.height),
                                  picture.buf, grid) == zv::eStatusOk;
    }
    // Other plane counts, and four planes of anything but a raw input, have no interleaved
    // 8-bit form here.
    return false;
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
        if (!MakeMosaic(result, CropGrid(p.preprocessing), mosaic.buf)) {
            run.message(Worker::tr("Failed to convert the entropy to RAW format."));
        } else if (!matlab::AddImage(mat, mosaic.buf, name, p.reverseMatRows, written, rawMode)) {
            run.message(Worker::tr("The image was not save to MAT file %1.").arg(fileName));
            ok = false;
        }
    }
    return ok;
}

// The records of one picture's files stay only once keep() is called, that is when all of
// them were written: a picture left out of the record is done again by a run that resumes.
class PictureRecords
{
public:
    PictureRecords(ProjectItem& item, const QString& key)
        : m_item(item), m_key(key), m_before(item.processedFiles.value(key).size())
    {}
    ~PictureRecords()
    {
        if (m_kept)
            return;
        const auto it = m_item.processedFiles.find(m_key);
        if (it == m_item.processedFiles.end())
            return;
        if (m_before == 0)
            m_item.processedFiles.erase(it);
        else
            it->erase(it->begin() + m_before, it->end());
    }
    PictureRecords(const PictureRecords&) = delete;
    PictureRecords& operator=(const PictureRecords&) = delete;

    void keep() { m_kept = true; }

private:
    ProjectItem& m_item;
    QString m_key;
    int m_before;
    bool m_kept = false;
};

// What became of a per-image MAT file.
struct MatOutcome {
    bool created = false;
    bool whole = false; // every attempted image variable written and the file closed whole
};

// The per-image MAT file fileName: the result's image variables under varName, and with sums
// the result's PIE and PIED values as the configuration asks.
MatOutcome SaveImageMat(const Run& run, const ConfigurationState& config, const OutputData& output,
                        const QString& fileName, const QString& varName, bool sums)
{
    MatOutcome outcome;
    MatFile mat(run.outputFolder(config.subdir) + fileName);
    if (mat.handle() == nullptr) {
        run.message(Worker::tr("Cannot create %1.").arg(fileName));
        return outcome;
    }
    outcome.created = true;
    const zv::SxImageBuf& result = output.image();
    bool ok = AddResultVariables(run, mat.handle(), result, config.imageType, varName, fileName);
    if (sums && config.calcParams.calcPIE &&
        !matlab::AddVar(mat.handle(), output.PIE(), 1, result.channels, QStringLiteral("PIE")))
        run.message(Worker::tr("The PIE was not saved to MAT file %1.").arg(fileName));
    if (sums && config.calcParams.calcPIED &&
        !matlab::AddVar(mat.handle(), output.PIED(), 1, result.channels, QStringLiteral("PIED")))
        run.message(Worker::tr("The PIED was not saved to MAT file %1.").arg(fileName));
    // A file that does not read back whole (a full disk) is a failed write.
    const bool closed = mat.close();
    outcome.whole = ok && closed;
    return outcome;
}

} // namespace

bool SaveOutput(const Run& run, ConfigurationState& config, InputData* input, OutputData* output,
                const QString& file1, const QString& file2, bool withSeries)
{
    if (input == nullptr || output == nullptr || input->images().isEmpty() ||
        run.calculator == nullptr)
        return false;
    const zv::SxImageBuf& result = output->image();
    zv::SxImageBuf maskView;
    if (!MaskView(*run.calculator, *input, result, maskView))
        return false;

    const Worker::WorkerParams& p = run.params;
    const QString matName = Calculator::outputBaseName(file1, config.calcParams) +
                            QLatin1Char('.') + Calculator::matlabFileSuffix();
    bool ok = true;
    PictureRecords records(config.item, file1);

    if (Calculator::isPIG(config.calcParams.entType)) {
        if ((p.savedItems & eEntropyImages) &&
            !SaveOutputImage(run, config, result, maskView, file1, file2, eSignWhole))
            return false;
        if (p.savedItems & eMatFiles) {
            const MatOutcome mat =
                SaveImageMat(run, config, *output, matName, QStringLiteral("PIG"), true);
            if (!mat.created)
                return false;
            ok = mat.whole;
            Record(config.item, file1, matName, ProjectItem::FileItem::eMatFile, eSignWhole);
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
            if (!SaveOutputImage(run, config, plus.buf, maskView, file1, file2, eSignPlus))
                return false;
            ok = SaveOutputImage(run, config, minus.buf, maskView, file1, file2, eSignMinus);
        }
        if (p.savedItems & eMatFiles) {
            const MatOutcome mat =
                SaveImageMat(run, config, *output, matName, QStringLiteral("PDG"), false);
            if (!mat.created)
                return false;
            // Recorded only when written whole; the pair keeps its records only when its
            // images were written too.
            if (mat.whole)
                Record(config.item, file1, matName, ProjectItem::FileItem::eMatFile, eSignWhole);
            ok = ok && mat.whole;
        }
    }

    if (ok)
        records.keep();
    if (withSeries && !SaveSeries(run, config))
        ok = false;
    return ok;
}

bool SaveOutputImage(const Run& run, ConfigurationState& config, const zv::SxImageBuf& result,
                     const zv::SxImageBuf& mask, const QString& file1, const QString& file2,
                     EntropySign sign)
{
    const Worker::WorkerParams& p = run.params;
    zv::ScopedBuffer picture;
    if (!MakePicture(run, config.imageType, result, mask, picture))
        return false;

    const QString fileName =
        ImageBaseName(file1, config.calcParams, sign) + QLatin1Char('.') + p.outputFormat;
    const QString path = run.outputFolder(config.subdir) + fileName;
    ImageMetadata md;
    md.inputImage1 = p.inputDir + file1;
    md.inputImage2 = file2.isEmpty() ? QString() : p.inputDir + file2;
    md.pixelSizeInMicrons = 0.0;
    md.preprocessing = p.preprocessing;
    md.calcParams = config.calcParams;
    md.calcSettings = config.calcSettings;
    md.postprocessing = p.postprocessing;

    // Result rows are top-down, the image file keeps the file's bottom-up order.
    if (zv::ReverseRowOrder(picture.buf) != zv::eStatusOk)
        return false;
    zv::CxImage image(picture.buf);
    SetImageMetadata(image, path, md); // formats without a tag for it carry none
    zv::CxImage::SxSaveParams saveParams;
    saveParams.flags = 100;
    if (!IsFreeOrRegularFile(path))
        return false;
    const FileStamp before = Stamp(path);
    if (image.save(path, saveParams) != zv::eStatusOk) {
        RemoveUnfinished(path, before);
        return false;
    }
    Record(config.item, file1, fileName, ProjectItem::FileItem::eEntropyImage, sign);
    return true;
}

bool SaveSeries(const Run& run, ConfigurationState& config)
{
    if (config.pies.empty() && config.pieds.empty())
        return true;
    const bool pig = Calculator::isPIG(config.calcParams.entType);
    const QString fileName =
        (pig ? QStringLiteral("PIE.") : QStringLiteral("PDGE.")) + Calculator::matlabFileSuffix();
    const QString path = run.outputFolder(config.subdir) + fileName;
    run.message(pig ? Worker::tr("Creating PIE.mat...") : Worker::tr("Creating PDGE.mat..."));
    MatFile mat(path);
    if (mat.handle() == nullptr) {
        run.message(Worker::tr("Cannot create %1.").arg(path));
        return false;
    }
    struct Table {
        const std::vector<double>& sums;
        QString saving;
        QString name;
        QString lost;
        bool added;
    };
    Table tables[] = {
        {config.pies, pig ? Worker::tr("Saving PIE...") : Worker::tr("Saving PDGE..."),
         pig ? QStringLiteral("PIEs") : QStringLiteral("PDGEs"),
         pig ? Worker::tr("The PIE was not saved to MAT file %1.")
             : Worker::tr("The PDGE was not saved to MAT file %1."),
         false},
        {config.pieds, pig ? Worker::tr("Saving PIED...") : Worker::tr("Saving PDGED..."),
         pig ? QStringLiteral("PIEDs") : QStringLiteral("PDGEDs"),
         pig ? Worker::tr("The PIED was not saved to MAT file %1.")
             : Worker::tr("The PDGED was not saved to MAT file %1."),
         false},
    };
    for (Table& t : tables) {
        if (t.sums.empty())
            continue;
        run.message(t.saving);
        t.added =
            matlab::AddVar(mat.handle(), t.sums.data(), config.count, config.channels, t.name);
        if (!t.added)
            run.message(t.lost.arg(path));
    }
    // A file that does not read back whole (a full disk) is a failed write: the tables it
    // took are lost with it, and it is neither kept nor recorded.
    if (!mat.close()) {
        for (const Table& t : tables)
            if (t.added)
                run.message(t.lost.arg(path));
        return false;
    }
    Record(config.item, kAllKey, fileName,
           pig ? ProjectItem::FileItem::ePIEFile : ProjectItem::FileItem::ePDGEFile, eSignWhole);
    return true;
}

} // namespace hm::workerrun
