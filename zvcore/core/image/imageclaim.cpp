#include "zvcore/core/image/imageclaim_p.h"

#include <QFile>

#include <tiffio.h>

#include <algorithm>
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

// The file's bytes, read rather than mapped: another program may cut the file short while the
// check looks at it, and a mapping answers a read past the new end with a bus error. Only
// headers are looked at, a few bytes at a time (JPEG markers byte by byte), so each read
// fills a small window that the next bytes are likely to lie in.
class CxHeaderFile
{
public:
    explicit CxHeaderFile(const QByteArray& path) : m_file(QFile::decodeName(path))
    {
        m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Bytes [offset, offset + count), valid until the next call, or nullptr when the file ends
    // before them.
    const uchar* at(std::uint64_t offset, std::uint64_t count)
    {
        const std::uint64_t held = std::uint64_t(m_window.size());
        if (offset < m_offset || offset - m_offset > held || count > held - (offset - m_offset)) {
            m_window.clear();
            m_offset = offset;
            if (!m_file.isOpen() || offset > std::uint64_t(std::numeric_limits<qint64>::max()) ||
                !m_file.seek(qint64(offset)))
                return nullptr;
            m_window = m_file.read(qint64(std::max(count, kWindowBytes)));
            if (std::uint64_t(m_window.size()) < count)
                return nullptr;
        }
        return reinterpret_cast<const uchar*>(m_window.constData()) + (offset - m_offset);
    }

private:
    static constexpr std::uint64_t kWindowBytes = 4096;
    QFile m_file;
    QByteArray m_window;        // the bytes read last
    std::uint64_t m_offset = 0; // where they start in the file
};

std::uint32_t Be16(const uchar* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t Be32(const uchar* p) { return Be16(p) << 16 | Be16(p + 2); }
std::uint32_t Le16(const uchar* p) { return std::uint32_t(p[1]) << 8 | p[0]; }
std::uint32_t Le32(const uchar* p) { return Le16(p + 2) << 16 | Le16(p); }

// The pixel rows of a PNG, without their filter bytes, are deflated into the file.
bool PngMinBytes(CxHeaderFile& file, std::uint64_t& minBytes)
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
bool BmpMinBytes(CxHeaderFile& file, std::uint64_t& minBytes)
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
bool JpegMinBytes(CxHeaderFile& file, std::uint64_t& minBytes)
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
bool TiffMinBytes(const QByteArray& path, std::uint64_t& minBytes)
{
    // "m": read, not mapped, as the other headers are.
    const std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.constData(), "rm"));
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

bool ReadImageClaim(FREE_IMAGE_FORMAT fif, const QByteArray& path, SxImageClaim& claim)
{
    // The decoder's own reading of the header tells the bitmap it would allocate.
    FIBITMAP* header = FreeImage_Load(fif, path.constData(), FIF_LOAD_NOPIXELS);
    if (header == nullptr)
        return false;
    const std::uint64_t width = FreeImage_GetWidth(header);
    const std::uint64_t height = FreeImage_GetHeight(header);
    const std::uint64_t bits = FreeImage_GetBPP(header);
    FreeImage_Unload(header);
    claim.decodedBytes = Mul(WordAlignedRow(width, bits), height);

    CxHeaderFile file(path);
    switch (fif) {
    case FIF_PNG:
        return PngMinBytes(file, claim.minFileBytes);
    case FIF_BMP:
        return BmpMinBytes(file, claim.minFileBytes);
    case FIF_JPEG:
        return JpegMinBytes(file, claim.minFileBytes);
    case FIF_TIFF:
        return TiffMinBytes(path, claim.minFileBytes);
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
