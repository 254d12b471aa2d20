#include "vek_utils/mat/matfilewriter.h"
#include "vek_utils/mat/matfile_p.h"

#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/scopedbuffer.h"
#include "zvcore/buffers/status.h"
#include "zvcore/buffers/transpose.h"

#include <QByteArray>

#include <matio.h>

#include <algorithm>
#include <cstdint>

namespace matlab {

namespace {

bool WriteVariable(mat_t* mat, const QString& name, matio_classes matClass, matio_types element,
                   std::size_t rows, std::size_t cols, const void* data)
{
    std::size_t dims[2] = {rows, cols};
    const QByteArray latin1 = name.toLatin1();
    // The library writes straight from the caller's samples, which it neither changes nor
    // frees: a copy of its own would take a whole plane's memory for every variable.
    VarPtr var(Mat_VarCreate(latin1.constData(), matClass, element, 2, dims,
                             const_cast<void*>(data), MAT_F_DONT_COPY_DATA));
    if (!var)
        return false;
    if (Mat_VarWrite(mat, var.get(), MAT_COMPRESSION_NONE) != 0)
        return false;
    CountWrittenVariable(mat);
    return true;
}

// The image as planes of its own: mosaics split into their cells' planes, colour channels
// into one plane each.
bool SplitIntoPlanes(const zv::SxImageBuf& image, zv::SxImageBuf& planes)
{
    zv::SxImageInfo info = image;
    const int grid = image.bayerGrid;
    if (grid >= zv::eBGGR && grid <= zv::eGRBG) {
        info.width = image.width / 2;
        info.height = image.height / 2;
        info.channels = 4;
    } else if (grid == zv::eMultispectral) {
        if (image.mosaicWidth < 1 || image.mosaicHeight < 1)
            return false;
        const std::uint64_t cells = std::uint64_t(image.mosaicWidth) * image.mosaicHeight;
        if (cells > kMaxInt)
            return false;
        info.width = image.width / image.mosaicWidth;
        info.height = image.height / image.mosaicHeight;
        info.channels = int(cells);
    }
    info.packing = zv::ePlanar;
    info.stride = 0;
    return zv::AllocBuffer(info, planes, false) == zv::eStatusOk &&
           zv::ConvertPackPixelToPlanar(image, planes) == zv::eStatusOk;
}

// Image rows become columns: each plane then lies in memory in the matrix's column order.
bool TransposeToColumns(const zv::SxImageBuf& src, zv::SxImageBuf& dst)
{
    zv::SxImageInfo info = src;
    info.width = src.height;
    info.height = src.width;
    const std::int64_t stride = std::int64_t(zv::DataTypeSampleSize(src.dataType)) * info.width *
                                (src.packing == zv::ePixel ? src.channels : 1);
    if (stride < 1 || std::uint64_t(stride) > kMaxInt)
        return false;
    info.stride = int(stride);
    return zv::AllocBuffer(info, dst, false) == zv::eStatusOk &&
           zv::Transpose(src, dst) == zv::eStatusOk;
}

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
    const int planes = columns.channels;
    const bool rawNames = rawMode && planes == 4 && columns.packing == zv::ePlanar;
    const std::int64_t planeBytes = std::int64_t(columns.height) * columns.stride;
    for (int p = 0; p < planes; ++p) {
        if (!WriteVariable(mat, PlaneName(base, p, planes, columns.bayerGrid, rawNames),
                           sampleClass.matClass, sampleClass.element, std::size_t(columns.width),
                           std::size_t(columns.height), columns.data + p * planeBytes))
            return false;
    }
    return true;
}

} // namespace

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
    const bool planesAsTheyAre = (rawMode && image.packing == zv::ePixel) ||
                                 image.packing == zv::ePlanar ||
                                 (image.channels == 1 && image.bayerGrid == zv::eBayerNone);
    if (!planesAsTheyAre && !SplitIntoPlanes(image, work.buf))
        return false;
    if (reverseRows) {
        if (work.buf.data == nullptr && zv::AllocAndCopyBuffer(image, work.buf) != zv::eStatusOk)
            return false;
        if (zv::ReverseRowOrder(work.buf) != zv::eStatusOk)
            return false;
    }

    zv::ScopedBuffer columns;
    if (!TransposeToColumns(work.buf.data != nullptr ? work.buf : image, columns.buf))
        return false;
    if (!WritePlanes(mat, columns.buf, *sampleClass, baseName, rawMode))
        return false;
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
    const bool added = AddImage(mat, image, baseName, reverseRows, written, false);
    const bool closed = MatClose(mat);
    return added && closed;
}

} // namespace matlab
