/*
 * Checks after writing that a MAT 5 file holds whole elements. The top-level elements are walked
 * after the 128-byte header, and each must fit within the file. Every matrix element, plain or
 * inside a compressed element, is parsed by a MatrixChecker. The checker reads through an
 * ElementStream bounded to that element and tests that the sample data matches the dimensions. The
 * count of full top-level elements is reported to MatClose.
 */
#include "vek_utils/mat/matfilecheck_p.h"

#include <QFile>
#include <QtEndian>

#include <matio.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace matlab {

namespace {

// The bytes of one top-level element in order: straight from the file, or inflated from a
// compressed element. Nothing beyond the element is ever handed out.
class ElementStream
{
public:
    // m_end bounds the stored bytes. For a compressed element it limits the compressed input, not
    // the inflated output. If inflateInit fails, m_inflating stays false and every compressed read
    // or skip fails.
    ElementStream(QFile& file, qint64 pos, qint64 bytes, bool compressed)
        : m_file(file), m_pos(pos), m_end(pos + bytes), m_compressed(compressed)
    {
        if (m_compressed)
            m_inflating = inflateInit(&m_z) == Z_OK;
    }
    ElementStream(const ElementStream&) = delete;
    ElementStream& operator=(const ElementStream&) = delete;
    ~ElementStream()
    {
        if (m_inflating)
            inflateEnd(&m_z);
    }

    // Exactly n bytes into dst (n at most 16 KiB), or false.
    bool read(unsigned char* dst, std::uint64_t n)
    {
        // The stream seeks before every read because the QFile is shared with ElementsAreWhole.
        if (!m_compressed) {
            if (n > std::uint64_t(m_end - m_pos) || !m_file.seek(m_pos) ||
                m_file.read(reinterpret_cast<char*>(dst), qint64(n)) != qint64(n))
                return false;
            m_pos += qint64(n);
            return true;
        }
        return inflateInto(dst, n);
    }

    bool skip(std::uint64_t n)
    {
        if (!m_compressed) {
            if (n > std::uint64_t(m_end - m_pos))
                return false;
            m_pos += qint64(n);
            return true;
        }
        // Compressed data can be skipped only by inflating it, in chunks of up to 16 KiB. Example:
        // skipping 40000 bytes inflates 16384, 16384 and then 7232.
        unsigned char scratch[16384];
        while (n > 0) {
            const std::uint64_t chunk = std::min<std::uint64_t>(n, sizeof scratch);
            if (!inflateInto(scratch, chunk))
                return false;
            n -= chunk;
        }
        return true;
    }

private:
    bool inflateInto(unsigned char* dst, std::uint64_t n)
    {
        if (!m_inflating)
            return false;
        m_z.next_out = dst;
        // The uInt cast depends on n being at most 16 KiB.
        m_z.avail_out = uInt(n);
        while (m_z.avail_out > 0) {
            // Input is refilled only once zlib has used all of it, and never from beyond m_end, so
            // a request past the element's compressed bytes fails.
            if (m_z.avail_in == 0) {
                const qint64 want = std::min<qint64>(sizeof m_in, m_end - m_pos);
                if (want <= 0 || !m_file.seek(m_pos) ||
                    m_file.read(reinterpret_cast<char*>(m_in), want) != want)
                    return false;
                m_pos += want;
                m_z.next_in = m_in;
                m_z.avail_in = uInt(want);
            }
            const int status = inflate(&m_z, Z_NO_FLUSH);
            // If the stream ends before n bytes are produced, the element holds fewer bytes than
            // were asked for.
            if (status == Z_STREAM_END && m_z.avail_out > 0)
                return false;
            if (status != Z_OK && status != Z_STREAM_END)
                return false;
        }
        return true;
    }

    QFile& m_file;
    qint64 m_pos;
    qint64 m_end;
    bool m_compressed;
    bool m_inflating = false;
    z_stream m_z{};
    unsigned char m_in[16384];
};

struct SxTag {
    quint32 type = 0;
    std::uint64_t bytes = 0;
    bool small = false; // the data lies in the tag's second half
};

class MatrixChecker
{
public:
    // bytes is the matrix's declared data length. m_left counts down with every byte read or
    // skipped, so no subelement can reach past it.
    MatrixChecker(ElementStream& stream, bool bigEndian, std::uint64_t bytes)
        : m_stream(stream), m_bigEndian(bigEndian), m_left(bytes)
    {}

    // A numeric or text matrix holds exactly the samples its dimensions announce, inside its
    // own element; other kinds of variable are not looked into.
    bool check()
    {
        // The first subelement must be the 8-byte array-flags word, in a full tag of type 6.
        SxTag flags;
        unsigned char word[8];
        if (!readTag(flags) || flags.type != 6 || flags.bytes != 8 || flags.small ||
            !readBytes(word, 8))
            return false;
        const quint32 arrayFlags = number(word);
        // The class sits in the lowest byte of the flags word.
        const quint32 matClass = arrayFlags & 0xFF;
        const bool numeric = matClass >= MAT_C_DOUBLE && matClass <= MAT_C_UINT64;
        // A matrix with bit 0x0800 of its flags set is accepted unexamined, just like other
        // classes.
        if ((!numeric && matClass != MAT_C_CHAR) || (arrayFlags & 0x0800) != 0)
            return true;

        SxTag dims;
        // The dimensions must be at least two, each a 4-byte int32, in a full tag.
        if (!readTag(dims) || dims.type != MAT_T_INT32 || dims.small || dims.bytes < 8 ||
            dims.bytes % 4 != 0)
            return false;
        std::uint64_t count = 1;
        // Example: dimensions 480 and 640 give a count of 307200. A negative dimension, or a
        // product that overflows 64 bits, fails.
        for (std::uint64_t i = 0; i < dims.bytes / 4; ++i) {
            if (!readBytes(word, 4))
                return false;
            const auto dim = qint32(number(word));
            if (dim < 0 || __builtin_mul_overflow(count, std::uint64_t(dim), &count))
                return false;
        }
        SxTag name;
        // Three dimensions take 12 bytes and then 4 bytes of padding before the name tag. A name
        // in a small tag needs no skipping.
        if (!skipPadding(dims.bytes) || !readTag(name) || name.type != MAT_T_INT8 ||
            (!name.small && !skipData(name.bytes)))
            return false;

        SxTag real;
        if (!readTag(real))
            return false;
        // Text stored as an 8-byte type, or any unknown type, gives size 0 and fails.
        const std::uint64_t size = StoredSampleSize(real.type, matClass == MAT_C_CHAR);
        std::uint64_t expected = 0;
        // Example: 307200 samples stored as MAT_T_DOUBLE need exactly 2457600 bytes of real data.
        if (size == 0 || __builtin_mul_overflow(count, size, &expected))
            return false;
        // UTF-8 text takes one to four bytes per character.
        const bool fits =
            real.type == MAT_T_UTF8
                ? real.bytes >= count && (real.bytes + kMaxUtf8Bytes - 1) / kMaxUtf8Bytes <= count
                : real.bytes == expected;
        // Only the real part is checked; any bytes of the element after it are not read.
        return fits && (real.small || skipData(real.bytes));
    }

private:
    static std::uint64_t StoredSampleSize(quint32 type, bool text)
    {
        switch (type) {
        case MAT_T_INT8:
        case MAT_T_UINT8:
            return 1;
        case MAT_T_INT16:
        case MAT_T_UINT16:
            return 2;
        case MAT_T_INT32:
        case MAT_T_UINT32:
        case MAT_T_SINGLE:
            return 4;
        case MAT_T_DOUBLE:
        case MAT_T_INT64:
        case MAT_T_UINT64:
            return text ? 0 : 8;
        case MAT_T_UTF8:
            return text ? 1 : 0;
        case MAT_T_UTF16:
            return text ? 2 : 0;
        case MAT_T_UTF32:
            return text ? 4 : 0;
        default:
            return 0;
        }
    }

    quint32 number(const unsigned char* p) const
    {
        return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }

    bool readBytes(unsigned char* dst, std::uint64_t n)
    {
        if (n > m_left || !m_stream.read(dst, n))
            return false;
        m_left -= n;
        return true;
    }

    bool skipData(std::uint64_t n)
    {
        // n is subtracted only after the skip succeeds, and then the padding up to the next 8-byte
        // boundary is skipped too.
        return n <= m_left && m_stream.skip(n) && (m_left -= n, skipPadding(n));
    }

    bool skipPadding(std::uint64_t n)
    {
        // Example: 12 bytes of data give 4 bytes of padding, 13 give 3, and 16 give 0.
        const std::uint64_t pad = (8 - n % 8) % 8;
        if (pad > m_left || !m_stream.skip(pad))
            return false;
        m_left -= pad;
        return true;
    }

    // A small element keeps its length in the type's upper half and its data in the tag.
    bool readTag(SxTag& tag)
    {
        unsigned char raw[8];
        if (!readBytes(raw, 8))
            return false;
        tag.type = number(raw);
        // Example: a type word of 0x00040005 is small, with 4 bytes of data and type 5. A small
        // tag claiming more than 4 bytes fails.
        tag.small = (tag.type >> 16) != 0;
        if (tag.small) {
            tag.bytes = tag.type >> 16;
            tag.type &= 0xFFFF;
            return tag.bytes <= 4;
        }
        tag.bytes = number(raw + 4);
        return true;
    }

    ElementStream& m_stream;
    bool m_bigEndian;
    std::uint64_t m_left;
};

} // namespace

bool ElementsAreWhole(const QString& path, qint64* elements)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    char endian[2] = {};
    // The file must hold at least the 128-byte header, whose last two bytes give the byte order.
    if (size < 128 || !file.seek(126) || file.read(endian, 2) != 2)
        return false;
    // The bytes 'M', 'I' mean the numbers are read big-endian; anything else means little-endian.
    const bool bigEndian = endian[0] == 'M' && endian[1] == 'I';
    qint64 pos = 128;
    qint64 count = 0;
    while (pos < size) {
        uchar tag[8];
        if (size - pos < 8 || !file.seek(pos) || file.read(reinterpret_cast<char*>(tag), 8) != 8)
            return false;
        const quint32 type =
            bigEndian ? qFromBigEndian<quint32>(tag) : qFromLittleEndian<quint32>(tag);
        const quint32 bytes =
            bigEndian ? qFromBigEndian<quint32>(tag + 4) : qFromLittleEndian<quint32>(tag + 4);
        // A small top-level element occupies only its 8-byte tag; it is stepped over without being
        // counted.
        if ((type >> 16) != 0) {
            pos += 8;
            continue;
        }
        // The declared length must fit within the rest of the file.
        if (qint64(bytes) > size - pos - 8)
            return false;
        if (type == MAT_T_MATRIX) {
            ElementStream stream(file, pos + 8, bytes, false);
            if (!MatrixChecker(stream, bigEndian, bytes).check())
                return false;
        } else if (type == MAT_T_COMPRESSED) {
            // The first 8 inflated bytes are the inner tag. A compressed element whose inner type
            // is not a matrix is counted but not looked into.
            ElementStream stream(file, pos + 8, bytes, true);
            uchar inner[8];
            if (!stream.read(inner, 8))
                return false;
            const quint32 innerType =
                bigEndian ? qFromBigEndian<quint32>(inner) : qFromLittleEndian<quint32>(inner);
            const quint32 innerBytes = bigEndian ? qFromBigEndian<quint32>(inner + 4)
                                                 : qFromLittleEndian<quint32>(inner + 4);
            if (innerType == MAT_T_MATRIX && !MatrixChecker(stream, bigEndian, innerBytes).check())
                return false;
        }
        // No padding is added between top-level elements.
        pos += 8 + qint64(bytes);
        // Every element with a full tag counts, matrix or not, and this count is what MatClose
        // compares with the variables written.
        ++count;
    }
    if (elements)
        *elements = count;
    // The last element must end exactly at the end of the file.
    return pos == size;
}

} // namespace matlab
