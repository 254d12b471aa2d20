#pragma once

// The image buffer record that carries every image between the libraries, its description
// and enumerations, and the rules that every buffer operation shares: a complete description,
// two images of one format, bytes per sample, logical-to-physical channel order and the colour
// depth of an intensity.

#include "zvcore/zvcore_global.h"

#include <QDataStream>
#include <QMetaType>

#include <cstdint>

namespace zv {

enum ExImageDataType : int {
    eUnknownDataType = 0,
    eInt8 = 1,
    eUInt8 = 2,
    eInt16 = 3,
    eUInt16 = 4,
    eInt32 = 5,
    eUInt32 = 6,
    eFloat = 7,
    eDouble = 8,
    eComplex = 9,
    eInt64 = 10,
    eUInt64 = 11,
};

enum ExPixelPacking : int {
    ePixel = 0,  // channels interleaved per pixel
    ePlanar = 1, // one plane per channel
};

// Colour filter layout of a raw mosaic, read over its 2 x 2 cell:
// top-left, top-right, bottom-left, bottom-right.
enum ExBayerGrid : int {
    eBGGR = 0,
    eRGGB = 1,
    eGBRG = 2,
    eGRBG = 3,
    eBayerNone = 4,
    eMultispectral = 5,
};

enum ExPixelCompression : int {
    eNoCompression = 0,
    eBitPackedRows = 1,
};

// An image without its pixels: twelve 32-bit fields in a fixed order.
struct SxImageInfo {
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row; per row of one plane when planar
    int channels = 0;
    int colorBitDepth = 0;
    ExImageDataType dataType = eUnknownDataType;
    ExPixelPacking packing = ePixel;
    int channelLayout = 1; // 0 and 1: 8-bit colour lies blue, green, red, alpha in memory
    ExBayerGrid bayerGrid = eBayerNone;
    ExPixelCompression compression = eNoCompression;
    int mosaicWidth = 0;
    int mosaicHeight = 0;
};

// The description is complete: size, channels and bit depth at least 1 and a known data type;
// the pixels are not looked at.
inline bool IsValidImageInfo(const SxImageInfo& info)
{
    return info.width >= 1 && info.height >= 1 && info.channels >= 1 && info.colorBitDepth >= 1 &&
           info.dataType != eUnknownDataType;
}

inline bool SameSize(const SxImageInfo& a, const SxImageInfo& b)
{
    return a.width == b.width && a.height == b.height;
}

// Samples of one kind in one arrangement: channels, colour bit depth, Bayer grid, data type,
// packing and channel layout agree. Size, stride, compression and mosaic size may differ.
inline bool SamePixelFormat(const SxImageInfo& a, const SxImageInfo& b)
{
    return a.channels == b.channels && a.colorBitDepth == b.colorBitDepth &&
           a.bayerGrid == b.bayerGrid && a.dataType == b.dataType && a.packing == b.packing &&
           a.channelLayout == b.channelLayout;
}

// The pixel format and the size agree: what a destination of an image's own format shares with
// it (each image keeps its own stride).
inline bool SameFormat(const SxImageInfo& a, const SxImageInfo& b)
{
    return SameSize(a, b) && SamePixelFormat(a, b);
}

using TxDeallocFuncPtr = void (*)(void*);

// An image with its pixels. Copying the record does not copy the pixels: only the record
// that allocated them may release them.
struct SxImageBuf : SxImageInfo {
    unsigned char* data = nullptr;
    std::uint64_t dataSize = 0;
    std::uint64_t allocator = 0; // 0: the C runtime's malloc; else the allocation hook's address
    TxDeallocFuncPtr deallocator = nullptr;
    std::uint64_t reserved = 0;

    bool isValid() const { return IsValidImageInfo(*this); }
};

static_assert(sizeof(SxImageInfo) == 48, "twelve 32-bit fields");
static_assert(sizeof(SxImageBuf) == 88,
              "description, pointer, size, allocator, deallocator, reserved");

// Bytes per sample of a data type; 0 for unknown values.
ZVCORE_EXPORT std::uint64_t GetImageTypeSize(ExImageDataType type);
ZVCORE_EXPORT int DataTypeSampleSize(ExImageDataType type);
// The data type's name as files and messages write it ("uint16"); "unknown" for any value
// outside the enumeration.
ZVCORE_EXPORT const char* DataTypeName(int type);

// Memory position of logical channel k (0 red, 1 green, 2 blue, 3 alpha) inside a pixel;
// -1 when invalid. 8-bit interleaved colour with layout flag 0 or 1 lies as B, G, R, A.
ZVCORE_EXPORT int ChannelIndexLogicalToPhysical(int k, const SxImageInfo& img);

// The smallest colour bit depth that holds maxValue: 1, 8, 9 ... 32.
ZVCORE_EXPORT unsigned int ColorBitDepthForIntensity(unsigned int maxValue);

// Data-stream form: eleven 32-bit integers, every field but the stride (read back as 0).
ZVCORE_EXPORT QDataStream& operator<<(QDataStream& stream, const SxImageInfo& info);
ZVCORE_EXPORT QDataStream& operator>>(QDataStream& stream, SxImageInfo& info);

} // namespace zv

Q_DECLARE_METATYPE(zv::SxImageInfo)
