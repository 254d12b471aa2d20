/*
 * Makes masks from images, combines one-channel images by pixel logic, and clears or fills pixels
 * through a mask. Each public function checks its arguments in order of position, picks a sample
 * type once per call through DispatchSampleSize or DispatchZeroTest, and then walks rows through
 * RowData with Load and Store on raw bytes. A caller's value is first turned into a 64-bit pattern
 * by ValueBits or ExactValueBits and then cut to the sample's width by FromBits. And, Or and Xor
 * all go through Combine, which differs only in its rule and in which of the two value readers it
 * uses.
 */
#include "zvimproc/histograms/masks/binarymask.h"
#include "zvimproc/histograms/improcframe_p.h"

#include <cstring>

namespace zv {

using namespace improc;

namespace {

// BinaryMask, And and Or require such a type; Xor and Binarize also take float and double.
bool IsIntegerType(ExImageDataType type)
{
    return IsNumericType(type) && type != eFloat && type != eDouble;
}

// Runs f(Tag<S>{}) with the type in which samples are compared with zero and copied:
// integers of one width share their unsigned type (only the bits matter), float and
// double keep their own (NaN is non-zero, -0.0 is zero).
template <class F> bool DispatchZeroTest(ExImageDataType type, F&& f)
{
    if (type == eFloat) {
        f(Tag<float>{});
        return true;
    }
    if (type == eDouble) {
        f(Tag<double>{});
        return true;
    }
    // Integer types are dispatched by width alone, so eInt16 and eUInt16 run the same loop; for
    // them the returned flag is DispatchSampleSize's.
    return DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(type), f);
}

template <class T> std::uint64_t Bits(T v)
{
    // Starts at zero so that the bytes above sizeof(T) stay 0: Bits of an int8 of -1 is 0xFF, not
    // sign-extended.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof(T));
    return bits;
}

template <class S> S FromBits(std::uint64_t bits)
{
    S v;
    std::memcpy(&v, &bits, sizeof(S)); // the low bytes on this little-endian platform
    return v;
}

// The variant read by the kind of the sample type (signed, unsigned, 64-bit, floating)
// with its own conversion (0 when it has none), as the bits of a sample.
std::uint64_t ValueBits(const QVariant& v, ExImageDataType type)
{
    switch (type) {
    case eInt8:
    case eInt16:
    case eInt32:
        // Sign-extended to 64 bits, and FromBits then keeps only the sample's low bytes: 300 for
        // eInt8 becomes 0x12C and then 0x2C, that is 44.
        return std::uint64_t(std::int64_t(v.toInt()));
    case eUInt8:
    case eUInt16:
    case eUInt32:
        // Zero-extended from 32 bits; for eUInt8 and eUInt16, FromBits keeps only the low 8 or 16
        // bits.
        return v.toUInt();
    case eInt64:
        return std::uint64_t(v.toLongLong());
    case eUInt64:
        return v.toULongLong();
    case eFloat:
        // The float's own 32-bit pattern, so FromBits<float> returns the same float.
        return Bits(v.toFloat());
    case eDouble:
        return Bits(v.toDouble());
    // Non-numeric types give 0; every caller has already refused them.
    default:
        return 0;
    }
}

// The variant as the sample type itself: its value when it holds that type, else its
// conversion to it, else 0.
std::uint64_t ExactValueBits(const QVariant& v, ExImageDataType type)
{
    // QVariant::value<T> yields a default-constructed T, that is 0, when the variant cannot
    // convert; Bits then places the T's bytes in the low bytes.
    switch (type) {
    case eInt8:
        return Bits(v.value<signed char>());
    case eUInt8:
        return Bits(v.value<unsigned char>());
    case eInt16:
        return Bits(v.value<short>());
    case eUInt16:
        return Bits(v.value<unsigned short>());
    case eInt32:
        return Bits(v.value<int>());
    case eUInt32:
        return Bits(v.value<unsigned int>());
    case eFloat:
        return Bits(v.value<float>());
    case eDouble:
        return Bits(v.value<double>());
    case eInt64:
        return Bits(v.value<qint64>());
    case eUInt64:
        return Bits(v.value<quint64>());
    default:
        return 0;
    }
}

// second = rule(first's sample, second's sample) for every pixel; one parallel loop.
template <class S, class Rule>
void CombineRows(const SxImageBuf& first, SxImageBuf& second, const Rule& rule)
{
    constexpr std::int64_t e = sizeof(S);
    // Each row reads and writes only its own pixels of second, so rows can run in parallel with no
    // ordering between them.
    parallel::ForRows(first.height, [&](int y) {
        const unsigned char* s = RowData(first, y);
        unsigned char* d = RowData(second, y);
        for (std::int64_t x = 0; x < first.width; ++x)
            Store<S>(d + x * e, rule(Load<S>(s + x * e), Load<S>(d + x * e)));
    });
}

enum class Logic { And, Or, Xor };

unsigned int Combine(const SxImageBuf& first, SxImageBuf& second, const QVariant* value,
                     Logic logic)
{
    // second is judged against first's format, so first is checked first, and an unfit first
    // reports position 1 even if second is also unfit.
    if (!HasData(first) || first.channels != 1)
        return InvalidArgument(1);
    if (!HasFormatOf(second, first))
        return InvalidArgument(2);
    // Xor accepts float and double, And and Or only integers; on refusal second is left untouched.
    if (logic == Logic::Xor ? !IsNumericType(first.dataType) : !IsIntegerType(first.dataType))
        return eStatusUnsupported;

    // Without a value, And and Or write 1 where their rule holds; Xor without a value never uses
    // bits.
    std::uint64_t bits = 1;
    if (value)
        bits = logic == Logic::Xor ? ExactValueBits(*value, first.dataType)
                                   : ValueBits(*value, first.dataType);

    DispatchZeroTest(first.dataType, [&](auto tag) {
        using S = typename decltype(tag)::type;
        // For integer types a missing value gives v = 1; float and double reach here only for Xor,
        // whose value-free rule does not use v.
        const S v = FromBits<S>(bits);
        const S zero = S(0);
        switch (logic) {
        case Logic::And:
            CombineRows<S>(first, second,
                           [v, zero](S s, S d) { return s != zero && d != zero ? v : zero; });
            break;
        case Logic::Or:
            CombineRows<S>(first, second,
                           [v, zero](S s, S d) { return s != zero || d != zero ? v : zero; });
            break;
        case Logic::Xor:
            if (value)
                CombineRows<S>(first, second, [v, zero](S s, S d) {
                    // With floats, NaN counts as non-zero and -0.0 as zero on either side.
                    return (s != zero) != (d != zero) ? v : zero;
                });
            else
                CombineRows<S>(first, second, [zero](S s, S d) {
                    // Whichever sample is non-zero survives: s = 0, d = 4 keeps 4; s = 3, d = 0
                    // gives 3; both non-zero gives 0.
                    if (s == zero)
                        return d == zero ? zero : d; // -0.0 becomes +0.0
                    return d == zero ? s : zero;
                });
            break;
        }
    });
    return eStatusOk;
}

} // namespace

unsigned int BinaryMask(const SxImageBuf& img, SxImageBuf& mask, std::uint32_t value)
{
    // Samples are compared with static_cast<S>(value), so 0x1FF matches 0xFF in 8-bit samples and
    // 0x01FF in 16-bit ones.
    if (!HasData(img) || !IsIntegerType(img.dataType))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(img.dataType), [&](auto tag) {
        using S = typename decltype(tag)::type;
        constexpr std::int64_t e = sizeof(S);
        const S v = static_cast<S>(value);
        // Interleaved rows run one after another and every mask byte is written, 0 or 1, so the
        // mask needs no preparation here.
        if (img.packing == ePixel) {
            // Stops at the first channel that differs.
            const std::int64_t step = e * img.channels;
            for (int y = 0; y < img.height; ++y) {
                const unsigned char* row = RowData(img, y);
                unsigned char* m = RowData(mask, y);
                for (std::int64_t x = 0; x < img.width; ++x) {
                    const unsigned char* p = row + x * step;
                    bool differs = false;
                    // Stops at the first channel that differs: RGB (0, 0, 7) compared with 0 gives
                    // 1 after the third test.
                    for (int c = 0; c < img.channels && !differs; ++c)
                        differs = Load<S>(p + c * e) != v;
                    m[x] = differs ? 1 : 0;
                }
            }
            return;
        }
        // Planar images take one pass per channel plane, and each pass only writes ones. A pixel
        // ends as 1 if any plane differs; otherwise it keeps the mask's earlier byte. The passes
        // run one after another, and within a pass each row writes only its own mask row.
        for (int c = 0; c < img.channels; ++c)
            parallel::ForRows(img.height, [&](int y) {
                const unsigned char* row = RowData(img, y, c);
                unsigned char* m = RowData(mask, y);
                for (std::int64_t x = 0; x < img.width; ++x)
                    if (Load<S>(row + x * e) != v)
                        m[x] = 1;
            });
    });
    return eStatusOk;
}

unsigned int Binarize(const SxImageBuf& img, SxImageBuf& mask, std::uint8_t value)
{
    if (!HasData(img) || img.channels != 1)
        return InvalidArgument(1);
    if (!HasData(mask) || mask.channels != 1 || mask.dataType != eUInt8)
        return InvalidArgument(2);
    if (mask.width != img.width || mask.height != img.height)
        return InvalidArgument(2);
    if (!IsNumericType(img.dataType))
        return eStatusUnsupported;

    // Floats are tested as float, so NaN writes value and -0.0 writes 0; integers are tested by
    // their bits.
    DispatchZeroTest(img.dataType, [&](auto tag) {
        using S = typename decltype(tag)::type;
        constexpr std::int64_t e = sizeof(S);
        parallel::ForRows(img.height, [&](int y) {
            const unsigned char* s = RowData(img, y);
            unsigned char* m = RowData(mask, y);
            for (std::int64_t x = 0; x < img.width; ++x)
                m[x] = Load<S>(s + x * e) != S(0) ? value : 0;
        });
    });
    return eStatusOk;
}

unsigned int And(const SxImageBuf& first, SxImageBuf& second, const QVariant* value)
{
    return Combine(first, second, value, Logic::And);
}

unsigned int Or(const SxImageBuf& first, SxImageBuf& second, const QVariant* value)
{
    return Combine(first, second, value, Logic::Or);
}

unsigned int Xor(const SxImageBuf& first, SxImageBuf& second, const QVariant* value)
{
    return Combine(first, second, value, Logic::Xor);
}

unsigned int MaskImage(SxImageBuf& img, const SxImageBuf& mask)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!HasData(mask) || mask.channels != 1 || mask.dataType != eUInt8 ||
        mask.width != img.width || mask.height != img.height)
        return InvalidArgument(2);
    // Here a non-numeric type reports eStatusFailed, not the eStatusUnsupported of the other
    // functions.
    if (!IsNumericType(img.dataType))
        return eStatusFailed;

    // Zero is the all-zero bit pattern in every numeric type.
    const std::int64_t pixelBytes = std::int64_t(DataTypeSampleSize(img.dataType)) * img.channels;
    // Each zero mask byte clears a whole interleaved pixel: for three-channel uint16, that is 6
    // bytes at x * 6.
    for (int y = 0; y < img.height; ++y) {
        unsigned char* row = RowData(img, y);
        const unsigned char* m = RowData(mask, y);
        for (std::int64_t x = 0; x < img.width; ++x)
            if (!m[x])
                std::memset(row + x * pixelBytes, 0, std::size_t(pixelBytes));
    }
    return eStatusOk;
}

unsigned int SetValueMasked(SxImageBuf& img, const SxImageBuf& mask, const QPoint& position,
                            const QVariant& value)
{
    if (!HasData(img) || img.channels != 1)
        return InvalidArgument(1);
    if (!HasData(mask) || mask.channels != 1 || mask.dataType != eUInt8)
        return InvalidArgument(2);
    // Unlike RectInside, a mask with a side of 0 or less is held to the same terms as any other
    // (position not negative, position + side within the image).
    if (position.x() < 0 || position.y() < 0 ||
        std::int64_t(position.x()) + mask.width > img.width ||
        std::int64_t(position.y()) + mask.height > img.height)
        return InvalidArgument(3);
    if (!IsNumericType(img.dataType))
        return eStatusFailed;

    // Read by the image's type and cut to its width by FromBits, so 300 in a uint8 image stores
    // 44.
    const std::uint64_t bits = ValueBits(value, img.dataType);
    DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(img.dataType), [&](auto tag) {
        using S = typename decltype(tag)::type;
        constexpr std::int64_t e = sizeof(S);
        const S v = FromBits<S>(bits);
        // The bounds check above keeps every row position.y() + r and column position.x() + c
        // inside the image: a mask 5 wide at x = 10 needs an image at least 15 wide. The sums are
        // formed in 64 bits so that they cannot wrap.
        for (int r = 0; r < mask.height; ++r) {
            const unsigned char* m = RowData(mask, r);
            // row starts at the image pixel under the mask's first column, so c indexes both m and
            // the image from there.
            unsigned char* row = RowData(img, position.y() + r) + std::int64_t(position.x()) * e;
            for (std::int64_t c = 0; c < mask.width; ++c)
                if (m[c])
                    Store<S>(row + c * e, v);
        }
    });
    return eStatusOk;
}

} // namespace zv
