#pragma once

// What an image file's header claims, read before any pixel memory is taken. A damaged or
// hostile header can claim gigabytes of pixels in a file of a few hundred bytes; such a file
// is refused before the decoder allocates the bitmap, rather than read for minutes as zeros.

#include <FreeImage.h>

#include <QString>

#include <cstdint>

namespace zv {

struct SxImageClaim {
    std::uint64_t decodedBytes = 0; // the bitmap the decoder would allocate
    std::uint64_t minFileBytes = 0; // the smallest file that can hold the claimed pixels
};

class CxDecoderFile;

// Reads the header of the open file with decoder fif. False when the header cannot be read or
// is not one the decoder takes.
bool ReadImageClaim(FREE_IMAGE_FORMAT fif, CxDecoderFile& file, SxImageClaim& claim);

// Why a file of fileSize bytes with this claim is refused; empty when it may be decoded. An
// availableMemory of 0 (unknown) sets no limit.
QString RefusedImageClaim(const SxImageClaim& claim, std::uint64_t fileSize,
                          std::uint64_t availableMemory);

// The highest ratios of decoded to coded bytes that a codec can reach. Deflate codes at best
// 258 repeated bytes in two bits. A JPEG block of 64 samples takes at least one bit (its DC
// code in a progressive first scan; a baseline block needs two). TIFF's LZW emits strings at
// most one byte longer than the last, so a table of 4094 entries gives about 7.4 MB for
// 5.4 kB of codes. PackBits repeats a byte at most 128 times in two bytes.
constexpr std::uint64_t kDeflateRatio = 1032;
constexpr std::uint64_t kJpegBitsPerBlock = 1;
constexpr std::uint64_t kLzwRatio = 1400;
constexpr std::uint64_t kPackBitsRatio = 64;

} // namespace zv
