/*
 * Reads and writes images, double matrices and UTF-8 texts as MAT 5 files through the matio
 * library. Writing runs AddImage, which splits the image into planes, optionally reverses rows,
 * then transposes so each plane's memory is in a matrix's column order, and writes one variable
 * per plane. WrittenFiles counts the variables per handle from MatOpenWrite until MatClose
 * compares that count with the closed file. Reading opens a MatReader that collects every variable
 * header and checks sizes against the file size before allocating. The planes then come from the
 * metadata's plane count, an entropy file's named planes or the first matrix, and
 * FinishLoadedImage undoes row reversal and mosaic splitting as the metadata records them.
 */
#include "vek_utils/matfile.h"
#include "vek_utils/matfilecheck_p.h"
#include "vek_utils/matimagemetadata.h"

#include "zvcore/buffers/colordepth.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/scopedbuffer.h"
#include "zvcore/buffers/status.h"
#include "zvcore/buffers/transpose.h"
#include "zvcore/core/imagemetadata.h"
#include "zvcore/core/log.h"
#include "zvcore/core/metadata.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <matio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace matlab {

namespace {

// Bound for every dimension, stride and plane count that must fit the buffers' int fields.
constexpr std::uint64_t kMaxInt = std::numeric_limits<int>::max();
// Deflate shrinks data at most 1032 times: no variable of a file holds more bytes than that.
constexpr std::uint64_t kMaxInflation = 1032;
// Largest text read back: 64 << 20 = 67,108,864 characters.
constexpr std::uint64_t kMaxTextChars = 64u << 20;

// The presence of this text variable decides how LoadImage finds the planes.
const QByteArray kMetadataVar = QByteArrayLiteral("zv_image_metadata");
// Base of the plane names looked up from a metadata plane count, e.g. zv_image_channel_1.
const QString kImageBase = QStringLiteral("zv_image");

// Pairs a buffer sample type with the MAT class and element type of its matrices.
struct SxSampleClass {
    zv::ExImageDataType type;
    matio_classes matClass;
    matio_types element;
    int bits; // colour bit depth read back; 0: not readable
};

// The 64-bit integer types have bits 0: ClassForType finds them, so such images are written, but
// ReadableClass skips them, so those matrices are not read back as images.
constexpr SxSampleClass kSampleClasses[] = {
    {zv::eInt8, MAT_C_INT8, MAT_T_INT8, 8},       {zv::eUInt8, MAT_C_UINT8, MAT_T_UINT8, 8},
    {zv::eInt16, MAT_C_INT16, MAT_T_INT16, 16},   {zv::eUInt16, MAT_C_UINT16, MAT_T_UINT16, 16},
    {zv::eInt32, MAT_C_INT32, MAT_T_INT32, 32},   {zv::eUInt32, MAT_C_UINT32, MAT_T_UINT32, 32},
    {zv::eFloat, MAT_C_SINGLE, MAT_T_SINGLE, 32}, {zv::eDouble, MAT_C_DOUBLE, MAT_T_DOUBLE, 64},
    {zv::eInt64, MAT_C_INT64, MAT_T_INT64, 0},    {zv::eUInt64, MAT_C_UINT64, MAT_T_UINT64, 0},
};

// The lookup for writing; it ignores bits.
const SxSampleClass* ClassForType(zv::ExImageDataType type)
{
    for (const SxSampleClass& c : kSampleClasses)
        if (c.type == type)
            return &c;
    return nullptr;
}

// The lookup for reading; classes with bits 0 or outside the table give null.
const SxSampleClass* ReadableClass(matio_classes matClass)
{
    for (const SxSampleClass& c : kSampleClasses)
        if (c.matClass == matClass && c.bits > 0)
            return &c;
    return nullptr;
}

// Frees matio variables when a VarPtr leaves scope, on every return path of the readers and
// writers.
struct VarDeleter {
    void operator()(matvar_t* var) const { Mat_VarFree(var); }
};
using VarPtr = std::unique_ptr<matvar_t, VarDeleter>;

// ---------------------------------------------------------------------------------------------
// Writing

// The library reports neither a full disk nor a failed close: the files created here are read
// back when they are closed and must hold, whole, every variable written into them.
class WrittenFiles
{
public:
    // Starts the count at 0, so a closed file with no variables must hold 0 elements.
    static void opened(void* handle)
    {
        QMutexLocker locker(&mutex());
        counts().insert(handle, 0);
    }
    // Handles that were never registered, such as those of MatOpenRead, are ignored.
    static void added(void* handle)
    {
        QMutexLocker locker(&mutex());
        const auto it = counts().find(handle);
        if (it != counts().end())
            ++it.value();
    }
    // The variables written into a file created here, or -1 for another handle.
    static qint64 take(void* handle)
    {
        // Erasing the entry means a later handle at the same address counts only once it is
        // registered again.
        QMutexLocker locker(&mutex());
        const auto it = counts().find(handle);
        if (it == counts().end())
            return -1;
        const qint64 count = it.value();
        counts().erase(it);
        return count;
    }

private:
    // Function-local statics are created on first use, so the registry exists whenever the first
    // handle is opened.
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QHash<void*, qint64>& counts()
    {
        static QHash<void*, qint64> c;
        return c;
    }
};

// Dims are [rows, cols]. A variable is counted only after matio reports a successful write, so
// MatClose expects exactly the variables that were written.
bool WriteVariable(mat_t* mat, const QString& name, matio_classes matClass, matio_types element,
                   std::size_t rows, std::size_t cols, const void* data)
{
    std::size_t dims[2] = {rows, cols};
    const QByteArray latin1 = name.toLatin1();
    // Without flags the library copies the data, so handing it a const buffer is safe.
    VarPtr var(
        Mat_VarCreate(latin1.constData(), matClass, element, 2, dims, const_cast<void*>(data), 0));
    if (!var)
        return false;
    if (Mat_VarWrite(mat, var.get(), MAT_COMPRESSION_NONE) != 0)
        return false;
    WrittenFiles::added(mat);
    return true;
}

// The image as planes of its own: mosaics split into their cells' planes, colour channels
// into one plane each.
bool SplitIntoPlanes(const zv::SxImageBuf& image, zv::SxImageBuf& planes)
{
    // Copies the image's description, then changes only the size, channels, packing and stride of
    // the plane buffer.
    zv::SxImageInfo info = image;
    const int grid = image.bayerGrid;
    // A Bayer grid's 2×2 cells become four half-size planes, e.g. 640×480 gives four planes of
    // 320×240; integer division drops an odd last row or column.
    if (grid >= zv::eBGGR && grid <= zv::eGRBG) {
        info.width = image.width / 2;
        info.height = image.height / 2;
        info.channels = 4;
    } else if (grid == zv::eMultispectral) {
        if (image.mosaicWidth < 1 || image.mosaicHeight < 1)
            return false;
        // The product is taken in 64 bits so two large mosaic sides cannot overflow before the
        // check.
        const std::uint64_t cells = std::uint64_t(image.mosaicWidth) * image.mosaicHeight;
        if (cells > kMaxInt)
            return false;
        info.width = image.width / image.mosaicWidth;
        info.height = image.height / image.mosaicHeight;
        info.channels = int(cells);
    }
    // Without a mosaic the planes keep the image's size and channel count; only the packing
    // changes.
    info.packing = zv::ePlanar;
    info.stride = 0;
    return zv::AllocBuffer(info, planes, false) == zv::eStatusOk &&
           zv::ConvertPackPixelToPlanar(image, planes) == zv::eStatusOk;
}

// Image rows become columns: each plane then lies in memory in the matrix's column order.
bool TransposeToColumns(const zv::SxImageBuf& src, zv::SxImageBuf& dst)
{
    // Width and height swap and the stride follows the new width: a 640×480 uint8 pixel image with
    // 3 channels gets width 480 and stride 1 × 480 × 3 = 1440, and a 320×240 uint16 planar buffer
    // gets stride 2 × 240 = 480.
    zv::SxImageInfo info = src;
    info.width = src.height;
    info.height = src.width;
    const std::int64_t stride = std::int64_t(zv::DataTypeSampleSize(src.dataType)) * info.width *
                                (src.packing == zv::ePixel ? src.channels : 1);
    // Rejects zero sizes and strides beyond int before anything is allocated.
    if (stride < 1 || std::uint64_t(stride) > kMaxInt)
        return false;
    info.stride = int(stride);
    return zv::AllocBuffer(info, dst, false) == zv::eStatusOk &&
           zv::Transpose(src, dst) == zv::eStatusOk;
}

// Four planar planes in raw mode take the raw suffixes, and a single plane with a Bayer grid takes
// its grid's suffix. Everything else is numbered from 1, e.g. plane 0 of 3 with base zv_image
// gives zv_image_channel_1.
QString PlaneName(const QString& base, int plane, int planes, zv::ExBayerGrid grid, bool rawNames)
{
    static const char* const kRawSuffixes[] = {"_channel_R", "_channel_G1", "_channel_B",
                                               "_channel_G2"};
    static const char* const kGridSuffixes[] = {"_BGGR", "_RGGB", "_GBRG", "_GRBG"};
    if (rawNames)
        return base + QLatin1String(kRawSuffixes[plane]);
    if (planes == 1 && grid >= zv::eBGGR && grid <= zv::eGRBG)
        return base + QLatin1String(kGridSuffixes[grid]);
    return base + QStringLiteral("_channel_%1").arg(plane + 1);
}

// One variable of [image height, image width] per plane of the transposed buffer.
bool WritePlanes(mat_t* mat, const zv::SxImageBuf& columns, const SxSampleClass& sampleClass,
                 const QString& base, bool rawMode)
{
    // Plane p starts p × height × stride bytes into the transposed buffer.
    const int planes = columns.channels;
    const bool rawNames = rawMode && planes == 4 && columns.packing == zv::ePlanar;
    const std::int64_t planeBytes = std::int64_t(columns.height) * columns.stride;
    for (int p = 0; p < planes; ++p) {
        // Matrix rows are the transposed width (the image height) and columns its height (the
        // image width), so element (r, c) is image row r, column c. The first failed write stops
        // the loop, and earlier planes stay in the file.
        if (!WriteVariable(mat, PlaneName(base, p, planes, columns.bayerGrid, rawNames),
                           sampleClass.matClass, sampleClass.element, std::size_t(columns.width),
                           std::size_t(columns.height), columns.data + p * planeBytes))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading. Everything a file says about its variables is checked against what it can hold
// before anything is allocated for it.

struct SxVarHeader {
    // Kept so the variable can be read by name later, after matio's info struct is freed.
    QByteArray name;
    int rank = 0;
    // Stays 0 with cols for any rank other than 2, which plausibleMatrix rejects.
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    matio_classes matClass = MAT_C_EMPTY;
    bool complex = false;
};

// Holds the open file and its header list from open until close or destruction; copying is deleted
// so the handle is closed once.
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
        m_mat = static_cast<mat_t*>(MatOpenRead(path));
        if (m_mat == nullptr)
            return false;
        // A MAT 5 file is checked by ElementsAreWhole before any header is read, and a failed
        // check closes the handle.
        if (Mat_GetVersion(m_mat) == MAT_FT_MAT5 && !ElementsAreWhole(path)) {
            close();
            return false;
        }
        // The size is clamped at 0, and a size of 0 gives a byte limit of 0, so every matrix then
        // fails plausibleMatrix.
        m_fileSize = std::uint64_t(std::max<qint64>(0, QFileInfo(path).size()));
        // Reads headers only. Each info is freed at the end of its iteration, and the loop ends
        // when matio returns null.
        while (matvar_t* info = Mat_VarReadNextInfo(m_mat)) {
            const VarPtr var(info);
            // A variable without a name cannot be read by name later.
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
        // A second call does nothing because the handle is reset to null.
        if (m_mat != nullptr)
            Mat_Close(m_mat);
        m_mat = nullptr;
    }

    // The first variable of that name, as the library's own look-up finds it.
    const SxVarHeader* find(const QByteArray& name) const
    {
        for (const SxVarHeader& h : m_vars)
            if (h.name == name)
                return &h;
        return nullptr;
    }

    // Any class; the callers check that the class is readable.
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
        // Every product is checked for overflow. A 1000 × 1000 double matrix needs 8,000,000
        // bytes: a 10,000-byte file allows it (limit 10,320,000), a 7,000-byte file does not
        // (limit 7,224,000).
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
        // The header was only an announcement. The variable actually read must match it and the
        // sample class, because CopyMatrixToPlane reads rows × cols × sample size bytes from its
        // data.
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
        // Header checks come before reading: char class, rank 2 and at most kMaxTextChars
        // characters.
        if (h.rank != 2 || h.complex || h.matClass != MAT_C_CHAR ||
            __builtin_mul_overflow(h.rows, h.cols, &chars) || chars > kMaxTextChars)
            return false;
        const VarPtr var(Mat_VarRead(m_mat, h.name.constData()));
        if (!var || var->class_type != MAT_C_CHAR || var->data_size != 1)
            return false;
        // UTF-8 needs at least one byte per character and at most kMaxUtf8Bytes.
        if (var->nbytes < chars || var->nbytes > chars * kMaxUtf8Bytes)
            return false;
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
    // Matrix data is column-major: element (r, c) sits at index c × rows + r, e.g. with 3 rows
    // element (1, 2) is at 7.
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
    // Only the first header is checked against the file size. The loop then requires every other
    // plane to match its class and dimensions, which carries that check to all of them.
    const SxVarHeader& first = *planes.front();
    if (!file.plausibleMatrix(first, zv::DataTypeSampleSize(sampleClass.type)))
        return false;
    for (const SxVarHeader* h : planes)
        if (h->rank != 2 || h->complex || h->matClass != first.matClass || h->rows != first.rows ||
            h->cols != first.cols)
            return false;
    // Matrix columns become the width and rows the height, undoing the transposition done when
    // writing.
    if (zv::AllocBuffer(out, int(first.cols), int(first.rows), int(planes.size()), sampleClass.type,
                        0, sampleClass.bits, packing, false, zv::eNoCompression) != zv::eStatusOk)
        return false;
    for (std::size_t p = 0; p < planes.size(); ++p) {
        const VarPtr var = file.readMatrix(*planes[p], sampleClass);
        // Releases the buffer so no half-filled image is returned.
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
    // A failure is logged, and the load then goes on as if there were no metadata, using the first
    // matrix.
    const SxVarHeader* h = file.find(kMetadataVar);
    if (h == nullptr)
        return 0;
    QString xml;
    if (!file.readText(*h, xml) || !local.loadFromXml(xml)) {
        zv::LogError(QStringLiteral("Failed to load the image metadata."));
        return 0;
    }
    const auto* md = local.findMetadata<CxMatlabImageMetadata>();
    // Returned as stored; ReadNamedPlanes bounds it.
    return md != nullptr ? md->savedChannels : 0;
}

bool ReadNamedPlanes(const MatReader& file, int count, zv::SxImageBuf& out)
{
    // The count comes from the file: no more planes than the file has variables.
    if (count < 1 || std::size_t(count) > file.variableCount())
        return false;
    std::vector<const SxVarHeader*> planes;
    // Looks up zv_image_channel_1 up to the count; any missing name fails the load.
    for (int p = 1; p <= count; ++p) {
        const SxVarHeader* h =
            file.find((kImageBase + QStringLiteral("_channel_%1").arg(p)).toLatin1());
        if (h == nullptr)
            return false;
        planes.push_back(h);
    }
    // The class comes from the first plane; ReadPlanes requires the others to match it.
    const SxSampleClass* sampleClass = ReadableClass(planes.front()->matClass);
    return sampleClass != nullptr && ReadPlanes(file, planes, *sampleClass, zv::ePlanar, out);
}

bool ReadFirstMatrix(const MatReader& file, zv::SxImageBuf& out)
{
    const SxVarHeader* h = file.firstMatrix();
    if (h == nullptr)
        return false;
    const SxSampleClass* sampleClass = ReadableClass(h->matClass);
    // A single matrix loads as one pixel-packed channel.
    return sampleClass != nullptr && ReadPlanes(file, {h}, *sampleClass, zv::ePixel, out);
}

// The four planes of a raw image back into its one-channel mosaic.
void RebuildMosaic(zv::SxImageBuf& out, zv::ExBayerGrid grid)
{
    // Four planes of w × h become one mosaic of 2w × 2h, e.g. 320 × 240 gives 640 × 480; the
    // doubling is checked against int first.
    zv::SxImageBuf raw;
    raw.bayerGrid = grid;
    const bool converted =
        std::uint64_t(out.width) * 2 <= kMaxInt && std::uint64_t(out.height) * 2 <= kMaxInt &&
        zv::AllocBuffer(raw, out.width * 2, out.height * 2, 1, out.dataType, 0, out.colorBitDepth,
                        zv::ePixel, false, zv::eNoCompression) == zv::eStatusOk &&
        zv::ConvertPlanarRawToRaw(out, raw, grid) == zv::eStatusOk;
    // On failure out keeps its four planes, and the load still succeeds with the planar image.
    if (!converted) {
        zv::FreeBuffer(raw);
        zv::LogError(QStringLiteral("Failed to convert the image to RAW."));
        return;
    }
    // The planes are freed and replaced only after the conversion succeeded.
    zv::FreeBuffer(out);
    out = raw;
}

void FinishLoadedImage(zv::SxImageBuf& out, const zv::CxMetadata& local)
{
    // For 16-bit data the bit depth is first detected from the samples, so files without metadata
    // still get one.
    int bits = 0;
    if (out.dataType == zv::eUInt16 && zv::DetectColorBitDepth(out, bits) == zv::eStatusOk)
        out.colorBitDepth = bits;
    if (local.isEmpty())
        return;
    const auto* md = local.findMetadata<CxMatlabImageMetadata>();
    // Rows are reversed before the mosaic is rebuilt, because writing reversed the split planes,
    // not the mosaic.
    if (md != nullptr && md->reverseRows)
        zv::ReverseRowOrder(out);
    const auto* common = local.findMetadata<zv::CxCommonImageMetadata>();
    if (common == nullptr)
        return;
    // Rebuilt only when the saved image was a pixel-packed Bayer mosaic and four planar planes
    // came back.
    if (common->bayerGrid >= zv::eBGGR && common->bayerGrid <= zv::eGRBG &&
        common->pixelPacking == zv::ePixel && out.channels == 4 && out.packing == zv::ePlanar)
        RebuildMosaic(out, common->bayerGrid);
    // The stored depth can only raise the value and only within the type's range. A uint16 image
    // detected as 10 with 12 stored gets 12; a stored 8 is ignored for uint16.
    const int stored = common->colorBitDepth;
    if ((out.dataType == zv::eUInt8 && stored >= 1 && stored <= 8) ||
        (out.dataType == zv::eUInt16 && stored >= 9 && stored <= 16))
        out.colorBitDepth = std::max(out.colorBitDepth, stored);
}

bool LoadImage(const QString& path, zv::SxImageBuf& out, zv::CxMetadata* metadata)
{
    MatReader file;
    if (!file.open(path))
        return false;
    // Planes named PIG or PDG mark an entropy result file. This reader is closed first because
    // LoadEntropyImageFromMat opens the file again.
    for (const char* base : {"PIG", "PDG"}) {
        const QByteArray b(base);
        if (file.find(b + "_channel_R") != nullptr || file.find(b + "_channel_1") != nullptr) {
            file.close();
            return LoadEntropyImageFromMat(QLatin1String(base), path, out);
        }
    }
    zv::CxMetadata local;
    const int planes = ReadImageMetadata(file, local);
    // The metadata is handed out even when reading the planes fails afterwards.
    if (metadata != nullptr && !local.isEmpty())
        *metadata = local;
    // A plane count from the metadata selects the named planes; otherwise the first rank-2 matrix
    // is used.
    if (!(planes != 0 ? ReadNamedPlanes(file, planes, out) : ReadFirstMatrix(file, out)))
        return false;
    FinishLoadedImage(out, local);
    return true;
}

} // namespace

void* MatOpenWrite(const QString& path)
{
    mat_t* mat = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    // Registered so MatClose checks the file; a null handle is not registered.
    if (mat != nullptr)
        WrittenFiles::opened(mat);
    return mat;
}

void* MatOpenRead(const QString& path)
{
    return Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
}

bool MatClose(void* handle)
{
    if (handle == nullptr)
        return false;
    auto* mat = static_cast<mat_t*>(handle);
    // The count and file name are taken before Mat_Close, which frees the handle.
    const qint64 written = WrittenFiles::take(handle);
    const char* name = Mat_GetFilename(mat);
    const QString path = name != nullptr ? QFile::decodeName(name) : QString();
    if (Mat_Close(mat) != 0)
        return false;
    qint64 elements = 0;
    // Read-only handles (written < 0) pass once closed. A written file must hold exactly as many
    // elements as variables were counted, so a variable lost from the file gives false.
    return written < 0 || (ElementsAreWhole(path, &elements) && elements == written);
}

bool AddVar(void* handle, const double* data, int rows, int cols, const QString& name)
{
    // Without data the library would write a variable that holds none of its samples.
    if (handle == nullptr || rows < 0 || cols < 0 || (data == nullptr && rows > 0 && cols > 0))
        return false;
    return WriteVariable(static_cast<mat_t*>(handle), name, MAT_C_DOUBLE, MAT_T_DOUBLE,
                         std::size_t(rows), std::size_t(cols), data);
}

bool AddVar(void* handle, const QString& text, const QString& name)
{
    if (handle == nullptr || name.isEmpty())
        return false;
    const QByteArray utf8 = text.toUtf8();
    // The library takes the length of UTF-8 text in characters and finds their bytes itself;
    // a byte count would make it read past the text.
    const auto chars = std::count_if(utf8.cbegin(), utf8.cend(), [](char b) {
        return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    });
    return WriteVariable(static_cast<mat_t*>(handle), name, MAT_C_CHAR, MAT_T_UTF8, 1,
                         std::size_t(chars), utf8.constData());
}

bool AddImage(void* handle, const zv::SxImageBuf& image, const QString& baseName, bool reverseRows,
              zv::SxImageInfo& written, bool rawMode)
{
    auto* mat = static_cast<mat_t*>(handle);
    if (mat == nullptr)
        return false;
    const SxSampleClass* sampleClass = ClassForType(image.dataType);
    if (sampleClass == nullptr)
        return false;
    // Raw mode takes an interleaved buffer as it is, which is one plane only when it has one
    // channel; further "planes" would lie outside the buffer.
    if (rawMode && image.packing == zv::ePixel && image.channels > 1)
        return false;

    zv::ScopedBuffer work;
    // Planar buffers, one-channel images without a mosaic and one-channel raw-mode buffers are
    // used as they are; everything else is split into work.
    const bool planesAsTheyAre = (rawMode && image.packing == zv::ePixel) ||
                                 image.packing == zv::ePlanar ||
                                 (image.channels == 1 && image.bayerGrid == zv::eBayerNone);
    if (!planesAsTheyAre && !SplitIntoPlanes(image, work.buf))
        return false;
    if (reverseRows) {
        // When no split was made, the reversal works on a copy, so the caller's image is not
        // changed.
        if (work.buf.data == nullptr && zv::AllocAndCopyBuffer(image, work.buf) != zv::eStatusOk)
            return false;
        if (zv::ReverseRowOrder(work.buf) != zv::eStatusOk)
            return false;
    }

    zv::ScopedBuffer columns;
    // Transposes the buffer that holds the planes: work if one was made, else the image itself.
    if (!TransposeToColumns(work.buf.data != nullptr ? work.buf : image, columns.buf))
        return false;
    if (!WritePlanes(mat, columns.buf, *sampleClass, baseName, rawMode))
        return false;
    // Describes the transposed buffer: width = image height, height = image width.
    written = static_cast<const zv::SxImageInfo&>(columns.buf);
    return true;
}

bool SaveEntropyImageToMat(const zv::SxImageBuf& image, const QString& path,
                           const QString& baseName, bool reverseRows)
{
    void* mat = MatOpenWrite(path);
    if (mat == nullptr)
        return false;
    zv::SxImageInfo written;
    // Closed even when adding failed, so the handle is released and unregistered; both steps must
    // succeed.
    const bool added = AddImage(mat, image, baseName, reverseRows, written, false);
    const bool closed = MatClose(mat);
    return added && closed;
}

bool LoadImageFromMat(const QString& path, zv::SxImageBuf& out, zv::CxMetadata* metadata)
{
    // Releasing out on every failure means callers never get a partly filled buffer.
    const bool loaded = LoadImage(path, out, metadata);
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
    // Raw naming is chosen when the R plane exists; otherwise the planes are numbered 1 to 3.
    const bool raw = file.find(base + "_channel_R") != nullptr;
    const QList<QByteArray> names =
        raw ? QList<QByteArray>{"_channel_R", "_channel_G1", "_channel_B", "_channel_G2"}
            : QList<QByteArray>{"_channel_1", "_channel_2", "_channel_3"};
    std::vector<const SxVarHeader*> planes;
    // Stops at the first missing name, so _channel_1 and _channel_2 without _channel_3 load as two
    // planes.
    for (const QByteArray& suffix : names) {
        const SxVarHeader* h = file.find(base + suffix);
        if (h == nullptr)
            break;
        planes.push_back(h);
    }
    // Only double planes are accepted.
    if (planes.empty() || planes.front()->matClass != MAT_C_DOUBLE)
        return false;
    // Several planes load as planar; a single plane loads as one pixel-packed channel.
    const zv::ExPixelPacking packing = planes.size() > 1 ? zv::ePlanar : zv::ePixel;
    return ReadPlanes(file, planes, *ClassForType(zv::eDouble), packing, out);
}

} // namespace matlab
