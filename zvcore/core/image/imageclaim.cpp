#include "zvcore/core/image/imageclaim_p.h"

#include "zvcore/core/image/decoderfile_p.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace zv {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// Products of header fields can pass 64 bits; a saturated figure exceeds every file and
// every memory, which is all the checks need to know.
std::uint64_t Mul(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// A row of a bitmap or a BMP file: whole 32-bit words.
std::uint64_t WordAlignedRow(std::uint64_t width, std::uint64_t bitsPerPixel)
{
    return Mul(CeilDiv(Mul(width, bitsPerPixel), 32), 4);
}

std::uint32_t Be16(const uchar* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t Be32(const uchar* p) { return Be16(p) << 16 | Be16(p + 2); }
std::uint32_t Le16(const uchar* p) { return std::uint32_t(p[1]) << 8 | p[0]; }
std::uint32_t Le32(const uchar* p) { return Le16(p + 2) << 16 | Le16(p); }

// The pixel rows of a PNG, without their filter bytes, are deflated into the file.
bool PngMinBytes(CxDecoderFile& file, std::uint64_t& minBytes)
{
    const uchar* ihdr = file.at(8, 25);
    if (ihdr == nullptr || Be32(ihdr) != 13 ||
        QByteArray::fromRawData(reinterpret_cast<const char*>(ihdr + 4), 4) != "IHDR")
        return false;
    const std::uint64_t width = Be32(ihdr + 8);
    const std::uint64_t height = Be32(ihdr + 12);
    const int depth = ihdr[16];
    const int colourType = ihdr[17];
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4}; // by colour type; 0 is invalid
    if (colourType > 6 || kChannels[colourType] == 0)
        return false;
    const std::uint64_t rowBytes =
        CeilDiv(Mul(width, std::uint64_t(kChannels[colourType]) * depth), 8);
    minBytes = CeilDiv(Mul(rowBytes, height), kDeflateRatio);
    return true;
}

// Uncompressed BMP pixels follow their offset whole; run-length coded ones may end early by
// design (the end-of-bitmap code), so only the memory limit bounds those.
bool BmpMinBytes(CxDecoderFile& file, std::uint64_t& minBytes)
{
    const uchar* head = file.at(0, 18);
    if (head == nullptr || head[0] != 'B' || head[1] != 'M')
        return false;
    const std::uint64_t offset = Le32(head + 10);
    const std::uint32_t infoSize = Le32(head + 14);
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (infoSize == 12) {
        const uchar* core = file.at(18, 8);
        if (core == nullptr)
            return false;
        width = Le16(core);
        height = Le16(core + 2);
        bits = Le16(core + 6);
    } else {
        const uchar* info = file.at(18, 16);
        if (info == nullptr || infoSize < 40)
            return false;
        // Negative sizes mean top-down rows (or a mirrored width that the decoder refuses).
        width = std::uint64_t(std::abs(std::int64_t(std::int32_t(Le32(info)))));
        height = std::uint64_t(std::abs(std::int64_t(std::int32_t(Le32(info + 4)))));
        bits = Le16(info + 10);
        compression = Le32(info + 12);
    }
    // Compression 3 and 6 are bit-field masks on uncompressed rows, except in the 64-byte
    // OS/2 header, where 3 is Huffman coding.
    const bool uncompressed =
        compression == 0 || ((compression == 3 || compression == 6) && infoSize != 64);
    minBytes = uncompressed ? Add(offset, Mul(WordAlignedRow(width, bits), height)) : 0;
    return true;
}

// Every 8 x 8 block of every component is coded in at least one bit, whatever the Huffman
// tables; arithmetic coding has no such floor.
bool JpegMinBytes(CxDecoderFile& file, std::uint64_t& minBytes)
{
    const uchar* soi = file.at(0, 2);
    if (soi == nullptr || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    std::uint64_t pos = 2;
    for (;;) {
        const uchar* marker = file.at(pos, 2);
        if (marker == nullptr)
            return false;
        // The decoder skips stray bytes up to the next marker, and fill bytes before one.
        if (marker[0] != 0xFF || marker[1] == 0xFF) {
            ++pos;
            continue;
        }
        const int code = marker[1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) { // no segment follows
            pos += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) // image end or scan before any frame header
            return false;
        const uchar* length = file.at(pos + 2, 2);
        if (length == nullptr || Be16(length) < 2)
            return false;
        const bool frame =
            code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!frame) {
            pos += 2 + Be16(length);
            continue;
        }
        const uchar* sof = file.at(pos + 4, 6);
        if (sof == nullptr)
            return false;
        const std::uint64_t height = Be16(sof + 1);
        const std::uint64_t width = Be16(sof + 3);
        const int components = sof[5];
        const uchar* spec = file.at(pos + 10, std::uint64_t(components) * 3);
        if (spec == nullptr || components == 0)
            return false;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c) {
            hMax = std::max(hMax, spec[3 * c + 1] >> 4);
            vMax = std::max(vMax, spec[3 * c + 1] & 15);
        }
        std::uint64_t blocks = 0;
        for (int c = 0; c < components; ++c) {
            const int h = std::max(1, spec[3 * c + 1] >> 4);
            const int v = std::max(1, spec[3 * c + 1] & 15);
            const std::uint64_t columns = CeilDiv(CeilDiv(width * h, hMax), 8);
            const std::uint64_t rows = CeilDiv(CeilDiv(height * v, vMax), 8);
            blocks = Add(blocks, columns * rows);
        }
        const bool arithmetic = code >= 0xC9;
        minBytes = arithmetic ? 0 : CeilDiv(Mul(blocks, kJpegBitsPerBlock), 8);
        return true;
    }
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// libtiff reads the load's open file, under the file's name for its messages; the file stays
// open after libtiff is done with it.
struct SxTiffCursor {
    CxDecoderFile* file;
    std::uint64_t pos;
};

tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* cursor = static_cast<SxTiffCursor*>(handle);
    if (size <= 0)
        return 0;
    const std::uint64_t got =
        cursor->file->read(static_cast<unsigned char*>(buffer), std::uint64_t(size), cursor->pos);
    cursor->pos += got;
    return tmsize_t(got);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int origin)
{
    auto* cursor = static_cast<SxTiffCursor*>(handle);
    const std::uint64_t base = origin == SEEK_CUR   ? cursor->pos
                               : origin == SEEK_END ? cursor->file->currentSize()
                                                    : 0;
    std::uint64_t target = 0;
    if (__builtin_add_overflow(base, std::uint64_t(offset), &target))
        return toff_t(-1);
    cursor->pos = target;
    return target;
}

int TiffClose(thandle_t) { return 0; }

toff_t TiffSize(thandle_t handle)
{
    return static_cast<SxTiffCursor*>(handle)->file->currentSize();
}

int TiffMapNothing(thandle_t, void**, toff_t*) { return 0; }

void TiffUnmapNothing(thandle_t, void*, toff_t) {}

std::uint64_t TiffRatio(std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return kDeflateRatio;
    case COMPRESSION_LZW:
        return kLzwRatio;
    case COMPRESSION_PACKBITS:
        return kPackBitsRatio;
    default:
        return 0; // no known bound
    }
}

// Every strip or tile of the first image must lie inside the file: whole for uncompressed
// data, and with at least as many bytes as the codec's best ratio needs for the rest.
bool TiffMinBytes(CxDecoderFile& file, std::uint64_t& minBytes)
{
    SxTiffCursor cursor{&file, 0};
    // "m": read, not mapped: another program may cut the file short while the check looks at
    // it, and a mapping answers a read past the new end with a bus error.
    const std::unique_ptr<TIFF, TiffCloser> tif(
        TIFFClientOpen(file.path().constData(), "rm", &cursor, &TiffRead, &TiffWrite, &TiffSeek,
                       &TiffClose, &TiffSize, &TiffMapNothing, &TiffUnmapNothing));
    if (tif == nullptr)
        return false;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    std::uint32_t height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    const bool tiled = TIFFIsTiled(tif.get()) != 0;
    const std::uint32_t count =
        tiled ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
    if (count == 0)
        return false;
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max<std::uint32_t>(height, 1));
    const std::uint64_t stripsPerPlane = std::max<std::uint64_t>(1, CeilDiv(height, rowsPerStrip));

    std::uint64_t end = 0;
    std::uint64_t decoded = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t size = 0;
        if (tiled) {
            size = std::uint64_t(TIFFTileSize64(tif.get()));
        } else {
            const std::uint64_t first = (i % stripsPerPlane) * rowsPerStrip;
            const std::uint64_t rows =
                first < height ? std::min<std::uint64_t>(rowsPerStrip, height - first) : 0;
            size = std::uint64_t(TIFFVStripSize64(tif.get(), std::uint32_t(rows)));
        }
        decoded = Add(decoded, size);
        const std::uint64_t coded =
            compression == COMPRESSION_NONE ? size : TIFFGetStrileByteCount(tif.get(), i);
        end = std::max(end, Add(TIFFGetStrileOffset(tif.get(), i), coded));
    }
    const std::uint64_t ratio = TiffRatio(compression);
    minBytes = std::max(end, ratio != 0 ? CeilDiv(decoded, ratio) : 0);
    return true;
}

} // namespace

bool ReadImageClaim(FREE_IMAGE_FORMAT fif, CxDecoderFile& file, SxImageClaim& claim)
{
    // The decoder's own reading of the header tells the bitmap it would allocate.
    FIBITMAP* header = file.load(fif, FIF_LOAD_NOPIXELS);
    if (header == nullptr)
        return false;
    const std::uint64_t width = FreeImage_GetWidth(header);
    const std::uint64_t height = FreeImage_GetHeight(header);
    const std::uint64_t bits = FreeImage_GetBPP(header);
    FreeImage_Unload(header);
    claim.decodedBytes = Mul(WordAlignedRow(width, bits), height);

    switch (fif) {
    case FIF_PNG:
        return PngMinBytes(file, claim.minFileBytes);
    case FIF_BMP:
        return BmpMinBytes(file, claim.minFileBytes);
    case FIF_JPEG:
        return JpegMinBytes(file, claim.minFileBytes);
    case FIF_TIFF:
        return TiffMinBytes(file, claim.minFileBytes);
    default:
        return false;
    }
}

QString RefusedImageClaim(const SxImageClaim& claim, std::uint64_t fileSize,
                          std::uint64_t availableMemory)
{
    if (fileSize < claim.minFileBytes)
        return QStringLiteral("The file holds %1 bytes, too few for the image its header "
                              "describes (at least %2 bytes).")
            .arg(fileSize)
            .arg(claim.minFileBytes);
    if (availableMemory != 0 && claim.decodedBytes > availableMemory)
        return QStringLiteral("The image needs %1 bytes of memory, more than the %2 bytes "
                              "available.")
            .arg(claim.decodedBytes)
            .arg(availableMemory);
    return QString();
}

} // namespace zv
