/*
 * Lookups and conversions over the image description. They cover the data type's name and sample
 * size, indexed by enumerator value; the byte size a description implies; logical-to-physical
 * channel positions for 8-bit colour; the bit depth an intensity needs; and the QDataStream form
 * of SxImageInfo.
 */
#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/imagebuf_p.h"

namespace zv {

namespace {
// Indexed by the ExImageDataType value, so the entries must follow the enumerator order, with
// eUnknownDataType at index 0 giving 0.
constexpr int kSampleSizes[] = {0, 1, 1, 2, 2, 4, 4, 4, 8, 16, 8, 8};
}

const char* DataTypeName(int type)
{
    static const char* const names[] = {"unknown", "int8",    "uint8",  "int16",
                                        "uint16",  "int32",   "uint32", "float",
                                        "double",  "complex", "int64",  "uint64"};
    if (type < 0 || type >= int(sizeof(names) / sizeof(names[0])))
        type = eUnknownDataType;
    return names[type];
}

int DataTypeSampleSize(ExImageDataType type)
{
    const int t = static_cast<int>(type);
    return (t >= 0 && t <= eUInt64) ? kSampleSizes[t] : 0;
}

std::uint64_t GetImageTypeSize(ExImageDataType type)
{
    return static_cast<std::uint64_t>(DataTypeSampleSize(type));
}

std::uint64_t BufferDataSize(const SxImageInfo& img)
{
    const std::int64_t rows = std::int64_t(img.stride) * img.height;
    // A planar stride covers one plane, so it is multiplied by the channel count. For example,
    // stride 64, height 10 and 3 planar channels give 1920 bytes; interleaved, the result is 640.
    return static_cast<std::uint64_t>(img.packing == ePixel ? rows : rows * img.channels);
}

int ChannelIndexLogicalToPhysical(int k, const SxImageInfo& img)
{
    if (k < 0 || img.dataType < eInt8 || img.dataType > eUInt64)
        return -1;
    // Only 8-bit types can be reordered; every other known type maps a channel to itself.
    if (img.dataType != eInt8 && img.dataType != eUInt8)
        return k;
    // The unsigned cast lets one comparison send negative layout flags, as well as flags of 2 and
    // above, to the identity mapping.
    if (img.packing == ePlanar || (img.channels != 3 && img.channels != 4) ||
        static_cast<unsigned int>(img.channelLayout) >= 2)
        return k;
    static constexpr int kBgra[] = {2, 1, 0, 3};
    // For example, red (k 0) lies at byte 2 of the pixel and alpha (k 3) stays at byte 3.
    return k < 4 ? kBgra[k] : -1;
}

unsigned int ColorBitDepthForIntensity(unsigned int maxValue)
{
    if (maxValue < 2)
        return 1;
    if (maxValue < 256)
        return 8;
    // For example, 300 gives 9, because 300 < 512; 256 also gives 9.
    for (unsigned int b = 9; b <= 31; ++b)
        if (maxValue < (1u << b))
            return b;
    // Only values of 2^31 and above reach this line.
    return 32;
}

QDataStream& operator<<(QDataStream& stream, const SxImageInfo& info)
{
    stream << qint32(info.width) << qint32(info.height) << qint32(info.channels)
           << qint32(info.colorBitDepth) << qint32(info.dataType) << qint32(info.packing)
           << qint32(info.channelLayout) << qint32(info.bayerGrid) << qint32(info.compression)
           << qint32(info.mosaicWidth) << qint32(info.mosaicHeight);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, SxImageInfo& info)
{
    // The fields are read in the order operator<< writes them, so the two functions must change
    // together.
    qint32 v[11];
    for (qint32& x : v)
        stream >> x;
    info.width = v[0];
    info.height = v[1];
    info.stride = 0;
    info.channels = v[2];
    info.colorBitDepth = v[3];
    info.dataType = static_cast<ExImageDataType>(v[4]);
    info.packing = static_cast<ExPixelPacking>(v[5]);
    info.channelLayout = v[6];
    info.bayerGrid = static_cast<ExBayerGrid>(v[7]);
    info.compression = static_cast<ExPixelCompression>(v[8]);
    info.mosaicWidth = v[9];
    info.mosaicHeight = v[10];
    return stream;
}

} // namespace zv
