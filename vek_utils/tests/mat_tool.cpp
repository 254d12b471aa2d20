// Writes and reads MAT files through the matlab functions for the cross-check against scipy
// (mat_interop.py).
//
//   mat_tool write FILE   writes the variables the script expects, prints {"ok": bool}
//   mat_tool load FILE    reads the image, prints its description and samples as JSON
//                         (planes one after another, rows top-down)

#include "vek_utils/mat/matfile.h"
#include "vek_utils/mat/matfilereader.h"
#include "vek_utils/mat/matfilewriter.h"
#include "vek_utils/utilinit.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/metadata/metadata.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The script computes the same values: 7 * (3r + c) + 3, minus 23 for signed types, plus
// 0.5 for floating-point ones.
double SampleValue(zv::ExImageDataType type, int r, int c)
{
    // For r 1 and c 2 this is 7 * 5 + 3 = 38, which becomes 15 for signed types and 38.5 for float
    // types. The smallest value, 3 - 23 = -20, still fits int8.
    double v = 7.0 * (3 * r + c) + 3;
    if (type == zv::eInt8 || type == zv::eInt16 || type == zv::eInt32 || type == zv::eInt64)
        v -= 23;
    if (type == zv::eFloat || type == zv::eDouble)
        v += 0.5;
    return v;
}

// The conversion truncates, which is exact here because the integer types only get whole values. A
// type without a case leaves the bytes as they are.
void Store(unsigned char* p, zv::ExImageDataType type, double v)
{
    switch (type) {
    case zv::eInt8:
        *reinterpret_cast<std::int8_t*>(p) = std::int8_t(v);
        break;
    case zv::eUInt8:
        *p = std::uint8_t(v);
        break;
    case zv::eInt16:
        *reinterpret_cast<std::int16_t*>(p) = std::int16_t(v);
        break;
    case zv::eUInt16:
        *reinterpret_cast<std::uint16_t*>(p) = std::uint16_t(v);
        break;
    case zv::eInt32:
        *reinterpret_cast<std::int32_t*>(p) = std::int32_t(v);
        break;
    case zv::eUInt32:
        *reinterpret_cast<std::uint32_t*>(p) = std::uint32_t(v);
        break;
    case zv::eFloat:
        *reinterpret_cast<float*>(p) = float(v);
        break;
    case zv::eDouble:
        *reinterpret_cast<double*>(p) = v;
        break;
    case zv::eInt64:
        *reinterpret_cast<std::int64_t*>(p) = std::int64_t(v);
        break;
    case zv::eUInt64:
        *reinterpret_cast<std::uint64_t*>(p) = std::uint64_t(v);
        break;
    default:
        break;
    }
}

// Widens a sample to double so that printf with %.17g prints it. Types without a case read as 0.
double Fetch(const unsigned char* p, zv::ExImageDataType type)
{
    switch (type) {
    case zv::eInt8:
        return *reinterpret_cast<const std::int8_t*>(p);
    case zv::eUInt8:
        return *p;
    case zv::eInt16:
        return *reinterpret_cast<const std::int16_t*>(p);
    case zv::eUInt16:
        return *reinterpret_cast<const std::uint16_t*>(p);
    case zv::eInt32:
        return *reinterpret_cast<const std::int32_t*>(p);
    case zv::eUInt32:
        return *reinterpret_cast<const std::uint32_t*>(p);
    case zv::eFloat:
        return *reinterpret_cast<const float*>(p);
    case zv::eDouble:
        return *reinterpret_cast<const double*>(p);
    default:
        return 0;
    }
}

// Only planar images use plane > 0, at plane * height * stride. Interleaved columns step over all
// channels: 3 uint8 channels, c 2, channel 1 gives (2 * 3 + 1) * 1 = 7 bytes into the row.
unsigned char* At(zv::SxImageBuf& img, int plane, int r, int c, int channel = 0)
{
    const int e = zv::DataTypeSampleSize(img.dataType);
    const std::int64_t planeBytes = std::int64_t(img.height) * img.stride;
    return img.data + plane * planeBytes + std::int64_t(r) * img.stride +
           (std::int64_t(c) * (img.packing == zv::ePixel ? img.channels : 1) + channel) * e;
}

// The caller owns the buffer and must release it with FreeBuffer, as each image in Write does.
zv::SxImageBuf Make(int width, int height, int channels, zv::ExImageDataType type,
                    zv::ExPixelPacking packing, zv::ExBayerGrid grid = zv::eBayerNone)
{
    zv::SxImageBuf img;
    img.bayerGrid = grid;
    zv::AllocBuffer(img, width, height, channels, type, 0, 0, packing, true, zv::eNoCompression);
    return img;
}

bool Write(const QString& path)
{
    void* mat = matlab::MatOpenWrite(path);
    // With no file, nothing is written and main prints ok false.
    if (mat == nullptr)
        return false;
    // Each add and the close are ANDed in, so writing goes on after a failure but the result
    // reports it.
    bool ok = true;
    zv::SxImageInfo written;

    // Each type becomes a 3 x 2 image named t followed by the enum's integer value.
    const zv::ExImageDataType types[] = {zv::eInt8,  zv::eUInt8,  zv::eInt16, zv::eUInt16,
                                         zv::eInt32, zv::eUInt32, zv::eFloat, zv::eDouble,
                                         zv::eInt64, zv::eUInt64};
    for (zv::ExImageDataType type : types) {
        zv::SxImageBuf img = Make(3, 2, 1, type, zv::ePixel);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                Store(At(img, 0, r, c), type, SampleValue(type, r, c));
        ok &=
            matlab::AddImage(mat, img, QStringLiteral("t%1").arg(int(type)), false, written, false);
        if (type == zv::eUInt8)
            ok &= matlab::AddImage(mat, img, QStringLiteral("rev"), true, written, false);
        zv::FreeBuffer(img);
    }

    // Colour lies blue, green, red in memory; the planes are R, G, B.
    zv::SxImageBuf rgb = Make(3, 2, 3, zv::eUInt8, zv::ePixel);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                *At(rgb, 0, r, c, 2 - k) = std::uint8_t(10 * (3 * r + c) + k + 1);
    ok &= matlab::AddImage(mat, rgb, QStringLiteral("rgb"), false, written, false);
    zv::FreeBuffer(rgb);

    // 4 x 4 mosaics with samples 100 + 4r + c, in raw mode and split.
    const char* const gridNames[] = {"bggr", "rggb", "gbrg", "grbg"};
    for (int g = 0; g < 4; ++g) {
        // g is cast straight to ExBayerGrid, so gridNames must follow the enum's first four
        // values.
        zv::SxImageBuf raw = Make(4, 4, 1, zv::eUInt16, zv::ePixel, zv::ExBayerGrid(g));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Store(At(raw, 0, r, c), zv::eUInt16, 100 + 4 * r + c);
        // Each pass writes the mosaic as raw with the last argument true, then under its grid name
        // with it false.
        ok &= matlab::AddImage(mat, raw, QStringLiteral("raw"), false, written, true);
        ok &= matlab::AddImage(mat, raw, QLatin1String(gridNames[g]), false, written, false);
        zv::FreeBuffer(raw);
    }

    // Four planes of 3 x 2 in raw mode, plane p holding 50p + 3r + c.
    zv::SxImageBuf planar = Make(3, 2, 4, zv::eUInt8, zv::ePlanar);
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                *At(planar, p, r, c) = std::uint8_t(50 * p + 3 * r + c);
    ok &= matlab::AddImage(mat, planar, QStringLiteral("p4"), false, written, true);
    zv::FreeBuffer(planar);

    const double vec[] = {1.5, -2, 3.25, 4, 5};
    // One row of five doubles.
    ok &= matlab::AddVar(mat, vec, 1, 5, QStringLiteral("vec"));
    const double m23[] = {0, 1, 2, 3, 4, 5};
    // Two rows and three columns from six doubles.
    ok &= matlab::AddVar(mat, m23, 2, 3, QStringLiteral("m23"));
    ok &= matlab::AddVar(mat,
                         QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                           "e \xe2\x9c\x93 \xf0\x9f\x98\x80"),
                         QStringLiteral("txt"));
    // An empty string variable, written next to the non-empty text.
    ok &= matlab::AddVar(mat, QString(), QStringLiteral("empty"));
    // The close's result counts as well.
    ok &= matlab::MatClose(mat);
    return ok;
}

int Load(const QString& path)
{
    zv::SxImageBuf img;
    zv::CxMetadata metadata;
    // The description is printed even when loading fails. The sample loop then prints an empty
    // list.
    const bool ok = matlab::LoadImageFromMat(path, img, &metadata);
    std::printf("{\"ok\": %s, \"width\": %d, \"height\": %d, \"channels\": %d, \"type\": %d, "
                "\"depth\": %d, \"packing\": %d, \"bayer\": %d, \"items\": %d, \"samples\": [",
                ok ? "true" : "false", img.width, img.height, img.channels, int(img.dataType),
                img.colorBitDepth, int(img.packing), int(img.bayerGrid),
                int(metadata.metadata().size()));
    // A planar image gives channels planes of one sample each, and an interleaved one gives a
    // single plane with channels samples per pixel. The loops therefore print planes one after
    // another, rows top-down.
    const int planes = img.packing == zv::ePlanar ? img.channels : 1;
    const int perPixel = img.packing == zv::ePlanar ? 1 : img.channels;
    // The separator is empty only before the first sample, so commas fall between samples.
    const char* sep = "";
    for (int p = 0; ok && p < planes; ++p)
        for (int r = 0; r < img.height; ++r)
            for (int c = 0; c < img.width; ++c)
                for (int k = 0; k < perPixel; ++k) {
                    std::printf("%s%.17g", sep, Fetch(At(img, p, r, c, k), img.dataType));
                    sep = ", ";
                }
    std::printf("]}\n");
    zv::FreeBuffer(img);
    // The exit code stays 0 even on failure: the outcome is reported only through ok.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Registers the metadata classes before any MAT read or write.
    zv::RegisterCommonImageMetadataClasses(nullptr);
    util::Init();
    const QStringList args = app.arguments();
    // Exactly one argument after the command is accepted.
    if (args.size() == 3 && args[1] == QLatin1String("write")) {
        std::printf("{\"ok\": %s}\n", Write(args[2]) ? "true" : "false");
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("load"))
        return Load(args[2]);
    std::fprintf(stderr, "usage: mat_tool write|load FILE\n");
    // A wrong command line prints the usage and exits with 2.
    return 2;
}
