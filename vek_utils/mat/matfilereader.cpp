/*
 * Loads an image out of a MAT file. MatReader opens the file, has version 5 files checked whole
 * first, and keeps the header of every variable so that each size can be checked against the file
 * before anything is allocated. LoadImage sends files with PIG or PDG planes to
 * LoadEntropyImageFromMat. Otherwise the metadata variable, when it loads, names how many
 * zv_image_channel_N planes to read; without it, the first rank-2 matrix becomes a one-channel
 * image. ReadPlanes allocates the buffer and CopyMatrixToPlane turns each column-major matrix into
 * image rows, after which FinishLoadedImage applies bit depth, row order and the raw mosaic from
 * the metadata.
 */
#include "vek_utils/mat/matfilereader.h"
#include "vek_utils/mat/matfile.h"
#include "vek_utils/mat/matfile_p.h"
#include "vek_utils/mat/matfilecheck_p.h"
#include "vek_utils/mat/matimagemetadata.h"

#include "zvcore/buffers/colordepth.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/metadata/metadata.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>

#include <matio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace matlab {

namespace {

// Deflate shrinks data at most 1032 times: no variable of a file holds more bytes than that.
constexpr std::uint64_t kMaxInflation = 1032;
// Caps a text variable at 64 << 20 = 67,108,864 characters. With at most four bytes each, readText
// then passes fromUtf8 at most 268,435,456 bytes, well inside int.
constexpr std::uint64_t kMaxTextChars = 64u << 20;

// The variable that holds the image metadata as XML text; the saver writes it under this same
// name.
const QByteArray kMetadataVar = QByteArrayLiteral("zv_image_metadata");
// Named planes are looked up as this base followed by _channel_1, _channel_2 and so on.
const QString kImageBase = QStringLiteral("zv_image");

// Everything a file says about its variables is checked against what it can hold before
// anything is allocated for it.
struct SxVarHeader {
    QByteArray name;
    // Rank as the library reports it. Rows and cols are filled in only for rank 2 and stay 0
    // otherwise, which plausibleMatrix rejects.
    int rank = 0;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    matio_classes matClass = MAT_C_EMPTY;
    bool complex = false;
};

// Owns the open library handle. Copying is deleted because two copies would both close it in their
// destructors.
class MatReader
{
public:
    MatReader() = default;
    MatReader(const MatReader&) = delete;
    MatReader& operator=(const MatReader&) = delete;
    ~MatReader() { close(); }

    // Opens the file and reads the headers of all its variables.
    bool open(const QString& path)
    {
        // MatOpenRead returns an untyped handle, which is cast back to the library's type.
        m_mat = static_cast<mat_t*>(MatOpenRead(path));
        if (m_mat == nullptr)
            return false;
        // Only version 5 files get the structure check, and it runs before any variable header is
        // read; a file that fails is closed and refused.
        if (Mat_GetVersion(m_mat) == MAT_FT_MAT5 && !ElementsAreWhole(path)) {
            close();
            return false;
        }
        // A negative size is clamped to 0, which gives plausibleMatrix a limit of 0 and so refuses
        // every matrix.
        m_fileSize = std::uint64_t(std::max<qint64>(0, QFileInfo(path).size()));
        // Reads headers only, not data, until the library returns null at the end of the file.
        while (matvar_t* info = Mat_VarReadNextInfo(m_mat)) {
            const VarPtr var(info);
            // Nameless variables are skipped, since nothing could look them up by name.
            if (info->name == nullptr)
                continue;
            SxVarHeader h;
            h.name = info->name;
            h.rank = info->rank;
            if (info->rank == 2 && info->dims != nullptr) {
                h.rows = info->dims[0];
                h.cols = info->dims[1];
            }
            h.matClass = info->class_type;
            h.complex = info->isComplex != 0;
            m_vars.push_back(h);
        }
        return true;
    }

    void close()
    {
        // Nulls the handle so that a later close or the destructor does not close it again;
        // LoadImage relies on this when it closes early.
        if (m_mat != nullptr)
            Mat_Close(m_mat);
        m_mat = nullptr;
    }

    // The first variable of that name, as the library's own look-up finds it.
    const SxVarHeader* find(const QByteArray& name) const
    {
        // The first match wins, so a later variable with the same name is never used.
        for (const SxVarHeader& h : m_vars)
            if (h.name == name)
                return &h;
        return nullptr;
    }

    // Any class is taken here; ReadableClass decides afterwards whether its samples can be read.
    const SxVarHeader* firstMatrix() const
    {
        for (const SxVarHeader& h : m_vars)
            if (h.rank == 2)
                return &h;
        return nullptr;
    }

    std::size_t variableCount() const { return m_vars.size(); }

    // Rows and columns that fit the image record and a byte size the file can hold.
    bool plausibleMatrix(const SxVarHeader& h, std::uint64_t sampleSize) const
    {
        // Example: 1000 by 1000 doubles are 8,000,000 bytes. They are accepted only from a file of
        // at least 7,752 bytes, since 7,752 * 1032 = 8,000,064 while 7,751 * 1032 = 7,999,032.
        // Each multiplication refuses on overflow instead of wrapping to a small size.
        if (h.rank != 2 || h.complex || h.rows < 1 || h.cols < 1 || h.rows > kMaxInt ||
            h.cols > kMaxInt)
            return false;
        std::uint64_t bytes = 0;
        std::uint64_t limit = 0;
        return !__builtin_mul_overflow(h.rows, h.cols, &bytes) &&
               !__builtin_mul_overflow(bytes, sampleSize, &bytes) &&
               !__builtin_mul_overflow(m_fileSize, kMaxInflation, &limit) && bytes <= limit;
    }

    // The variable's samples, checked to be exactly the matrix its header announced.
    VarPtr readMatrix(const SxVarHeader& h, const SxSampleClass& sampleClass) const
    {
        // The library reads by name, so this is the same first variable that find returned. Its
        // data is then compared field by field with the header and the sample class, and any
        // difference refuses the plane.
        VarPtr var(Mat_VarRead(m_mat, h.name.constData()));
        const std::uint64_t sampleSize = zv::DataTypeSampleSize(sampleClass.type);
        if (!var || var->rank != 2 || var->dims == nullptr || var->isComplex ||
            var->class_type != sampleClass.matClass || var->data_type != sampleClass.element ||
            var->data == nullptr || std::uint64_t(var->data_size) != sampleSize ||
            var->dims[0] != h.rows || var->dims[1] != h.cols ||
            var->nbytes != h.rows * h.cols * sampleSize)
            return nullptr;
        return var;
    }

    bool readText(const SxVarHeader& h, QString& text) const
    {
        std::uint64_t chars = 0;
        // The header checks come before the read, so an oversized text is refused before the
        // library allocates for it.
        if (h.rank != 2 || h.complex || h.matClass != MAT_C_CHAR ||
            __builtin_mul_overflow(h.rows, h.cols, &chars) || chars > kMaxTextChars)
            return false;
        const VarPtr var(Mat_VarRead(m_mat, h.name.constData()));
        if (!var || var->class_type != MAT_C_CHAR || var->data_size != 1)
            return false;
        // A text needs at least one byte per character and at most four: a 1 by 3 char row must
        // come with 3 to 12 bytes.
        if (var->nbytes < chars || var->nbytes > chars * kMaxUtf8Bytes)
            return false;
        // An empty char matrix reads as empty text and counts as success.
        if (var->nbytes == 0) {
            text.clear();
            return true;
        }
        if (var->data == nullptr)
            return false;
        text = QString::fromUtf8(static_cast<const char*>(var->data), int(var->nbytes));
        return true;
    }

private:
    mat_t* m_mat = nullptr;
    std::uint64_t m_fileSize = 0;
    std::vector<SxVarHeader> m_vars;
};

// Matrix element (r, c) to row r, column c of the plane.
void CopyMatrixToPlane(const matvar_t& var, zv::SxImageBuf& out, int plane)
{
    // Columns are stored one after another: with rows = 3, element (1, 2) lies at sample 2 * 3 + 1
    // = 7. The plane starts plane * height * stride bytes in, so out must hold planes of this
    // matrix's size, as ReadPlanes allocates from the header that readMatrix matched.
    const std::int64_t e = zv::DataTypeSampleSize(out.dataType);
    const std::int64_t rows = out.height;
    const auto* src = static_cast<const unsigned char*>(var.data);
    unsigned char* dst = out.data + plane * rows * out.stride;
    for (std::int64_t r = 0; r < rows; ++r) {
        unsigned char* row = dst + r * out.stride;
        for (std::int64_t c = 0; c < out.width; ++c)
            std::memcpy(row + c * e, src + (c * rows + r) * e, std::size_t(e));
    }
}

// Reads the planes into a newly allocated out; every header is checked first. out is touched
// only once the headers pass, and released again when a plane cannot be read.
bool ReadPlanes(const MatReader& file, const std::vector<const SxVarHeader*>& planes,
                const SxSampleClass& sampleClass, zv::ExPixelPacking packing, zv::SxImageBuf& out)
{
    // planes must not be empty; every caller passes at least one header.
    const SxVarHeader& first = *planes.front();
    if (!file.plausibleMatrix(first, zv::DataTypeSampleSize(sampleClass.type)))
        return false;
    // Only the first plane is checked against the file size. The rest must match its class and
    // dimensions, so each one holds the same number of bytes.
    for (const SxVarHeader* h : planes)
        if (h->rank != 2 || h->complex || h->matClass != first.matClass || h->rows != first.rows ||
            h->cols != first.cols)
            return false;
    // The width is the matrix's column count and the height its row count, with one channel per
    // plane.
    if (zv::AllocBuffer(out, int(first.cols), int(first.rows), int(planes.size()), sampleClass.type,
                        0, sampleClass.bits, packing, false, zv::eNoCompression) != zv::eStatusOk)
        return false;
    for (std::size_t p = 0; p < planes.size(); ++p) {
        const VarPtr var = file.readMatrix(*planes[p], sampleClass);
        if (!var) {
            zv::FreeBuffer(out);
            return false;
        }
        CopyMatrixToPlane(*var, out, int(p));
    }
    return true;
}

// The plane count named by the image metadata in the file; 0 when there is none.
int ReadImageMetadata(const MatReader& file, zv::CxMetadata& local)
{
    const SxVarHeader* h = file.find(kMetadataVar);
    if (h == nullptr)
        return 0;
    QString xml;
    // A failed read logs and returns 0, so LoadImage falls back to the first matrix.
    if (!file.readText(*h, xml) || !local.loadFromXml(xml)) {
        zv::LogError(QStringLiteral("Failed to load the image metadata."));
        return 0;
    }
    const auto* md = local.findMetadata<CxMatlabImageMetadata>();
    return md != nullptr ? md->savedChannels : 0;
}

bool ReadNamedPlanes(const MatReader& file, int count, zv::SxImageBuf& out)
{
    // The count comes from the file: no more planes than the file has variables.
    if (count < 1 || std::size_t(count) > file.variableCount())
        return false;
    std::vector<const SxVarHeader*> planes;
    // Reads zv_image_channel_1 up to zv_image_channel_count in order. A count of 3 asks for
    // _channel_1, _channel_2 and _channel_3, and any missing name refuses the image.
    for (int p = 1; p <= count; ++p) {
        const SxVarHeader* h =
            file.find((kImageBase + QStringLiteral("_channel_%1").arg(p)).toLatin1());
        if (h == nullptr)
            return false;
        planes.push_back(h);
    }
    // The sample class for every plane is taken from the first plane.
    const SxSampleClass* sampleClass = ReadableClass(planes.front()->matClass);
    return sampleClass != nullptr && ReadPlanes(file, planes, *sampleClass, zv::ePlanar, out);
}

bool ReadFirstMatrix(const MatReader& file, zv::SxImageBuf& out)
{
    // Falls back to the file's first rank-2 variable as a single interleaved plane.
    const SxVarHeader* h = file.firstMatrix();
    if (h == nullptr)
        return false;
    const SxSampleClass* sampleClass = ReadableClass(h->matClass);
    return sampleClass != nullptr && ReadPlanes(file, {h}, *sampleClass, zv::ePixel, out);
}

// The four planes of a raw image back into its one-channel mosaic.
void RebuildMosaic(zv::SxImageBuf& out, zv::ExBayerGrid grid)
{
    zv::SxImageBuf raw;
    raw.bayerGrid = grid;
    // Four half-size planes become one grid of twice their width and height: for example, 2000 by
    // 1500 planes give a 4000 by 3000 mosaic. Sizes that would pass kMaxInt are refused before
    // allocating.
    const bool converted =
        std::uint64_t(out.width) * 2 <= kMaxInt && std::uint64_t(out.height) * 2 <= kMaxInt &&
        zv::AllocBuffer(raw, out.width * 2, out.height * 2, 1, out.dataType, 0, out.colorBitDepth,
                        zv::ePixel, false, zv::eNoCompression) == zv::eStatusOk &&
        zv::ConvertPlanarRawToRaw(out, raw, grid) == zv::eStatusOk;
    // On failure out is left planar as it was read, and only raw is freed.
    if (!converted) {
        zv::FreeBuffer(raw);
        zv::LogError(QStringLiteral("Failed to convert the image to RAW."));
        return;
    }
    // The planar buffer is freed only after the conversion succeeds; out then takes over raw's
    // buffer.
    zv::FreeBuffer(out);
    out = raw;
}

void FinishLoadedImage(zv::SxImageBuf& out, const zv::CxMetadata& local)
{
    int bits = 0;
    // For 16-bit samples the depth is first measured from the data; the metadata below can only
    // raise it.
    if (out.dataType == zv::eUInt16 && zv::DetectColorBitDepth(out, bits) == zv::eStatusOk)
        out.colorBitDepth = bits;
    if (local.isEmpty())
        return;
    const auto* md = local.findMetadata<CxMatlabImageMetadata>();
    if (md != nullptr && md->reverseRows)
        zv::ReverseRowOrder(out);
    const auto* common = local.findMetadata<zv::CxCommonImageMetadata>();
    if (common == nullptr)
        return;
    // Only a four-plane planar image saved from a pixel-packed Bayer mosaic is turned back into
    // one.
    if (common->bayerGrid >= zv::eBGGR && common->bayerGrid <= zv::eGRBG &&
        common->pixelPacking == zv::ePixel && out.channels == 4 && out.packing == zv::ePlanar)
        RebuildMosaic(out, common->bayerGrid);
    const int stored = common->colorBitDepth;
    // A stored depth counts only within its sample type's range. For 16-bit data measured at 10
    // bits, a stored 12 gives 12, while a stored 20 is ignored.
    if ((out.dataType == zv::eUInt8 && stored >= 1 && stored <= 8) ||
        (out.dataType == zv::eUInt16 && stored >= 9 && stored <= 16))
        out.colorBitDepth = std::max(out.colorBitDepth, stored);
}

bool LoadImage(const QString& path, zv::SxImageBuf& out, zv::CxMetadata* metadata)
{
    MatReader file;
    if (!file.open(path))
        return false;
    // The first base with either an R or a 1 plane wins. The file is closed here because
    // LoadEntropyImageFromMat opens it again.
    for (const char* base : {"PIG", "PDG"}) {
        const QByteArray b(base);
        if (file.find(b + "_channel_R") != nullptr || file.find(b + "_channel_1") != nullptr) {
            file.close();
            return LoadEntropyImageFromMat(QLatin1String(base), path, out);
        }
    }
    zv::CxMetadata local;
    const int planes = ReadImageMetadata(file, local);
    // The metadata is handed out before the planes are read, whether or not they then load.
    if (metadata != nullptr && !local.isEmpty())
        *metadata = local;
    // A non-zero plane count from the metadata commits to named planes; if they fail, there is no
    // fallback to the first matrix.
    if (!(planes != 0 ? ReadNamedPlanes(file, planes, out) : ReadFirstMatrix(file, out)))
        return false;
    FinishLoadedImage(out, local);
    return true;
}

} // namespace

bool LoadImageFromMat(const QString& path, zv::SxImageBuf& out, zv::CxMetadata* metadata)
{
    const bool loaded = LoadImage(path, out, metadata);
    // On failure out is freed here, so the caller gets no buffer from a partial read.
    if (!loaded)
        zv::FreeBuffer(out);
    return loaded;
}

bool LoadEntropyImageFromMat(const QString& baseName, const QString& path, zv::SxImageBuf& out)
{
    MatReader file;
    if (!file.open(path))
        return false;
    const QByteArray base = baseName.toLatin1();
    // The raw layout is chosen when a _channel_R plane exists. Names are then taken in order until
    // the first missing one, so a file with R and G1 but no B gives two planes.
    const bool raw = file.find(base + "_channel_R") != nullptr;
    const QList<QByteArray> names =
        raw ? QList<QByteArray>{"_channel_R", "_channel_G1", "_channel_B", "_channel_G2"}
            : QList<QByteArray>{"_channel_1", "_channel_2", "_channel_3"};
    std::vector<const SxVarHeader*> planes;
    for (const QByteArray& suffix : names) {
        const SxVarHeader* h = file.find(base + suffix);
        if (h == nullptr)
            break;
        planes.push_back(h);
    }
    // Only double planes are accepted; a single plane is stored pixel-packed and several are
    // stored planar.
    if (planes.empty() || planes.front()->matClass != MAT_C_DOUBLE)
        return false;
    const zv::ExPixelPacking packing = planes.size() > 1 ? zv::ePlanar : zv::ePixel;
    return ReadPlanes(file, planes, *ClassForType(zv::eDouble), packing, out);
}

} // namespace matlab
