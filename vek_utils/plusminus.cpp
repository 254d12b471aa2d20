/*
 * Splits an image of doubles into a positive part and a negative part held in two more double
 * images. FitsSource checks both outputs before anything is written. Both outputs are then zeroed
 * whole, because SplitRow writes each sample to one side only. Planar images are walked plane by
 * plane, and interleaved images row by row.
 */
#include "vek_utils/plusminus.h"

#include <cstdint>
#include <cstring>

namespace util {

namespace {

// The source's format with double samples.
bool FitsSource(const zv::SxImageBuf& out, const zv::SxImageBuf& source)
{
    // The copy changes only the sample type, so SameFormat compares every other property with the
    // source's.
    zv::SxImageInfo doubles = source;
    doubles.dataType = zv::eDouble;
    return out.data && zv::SameFormat(out, doubles);
}

std::int64_t PixelBytes(const zv::SxImageBuf& img)
{
    // A planar image stacks one block of rows per channel. For example, 3 planar channels of
    // height 10 give 30 rows of stride bytes.
    const std::int64_t rows =
        std::int64_t(img.height) * (img.packing == zv::ePlanar ? std::int64_t(img.channels) : 1);
    return rows * img.stride;
}

double LoadDouble(const unsigned char* p)
{
    // memcpy reads the double from an unaligned byte address without a cast.
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreDouble(unsigned char* p, double v) { std::memcpy(p, &v, sizeof v); }

// One row of count samples; each image's row starts at its own offset.
void SplitRow(const unsigned char* src, unsigned char* plus, unsigned char* minus,
              std::int64_t count, double factor)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t at = i * std::int64_t(sizeof(double));
        const double s = LoadDouble(src + at);
        // Zero and NaN fail both tests, so neither output is written and both keep the zero from
        // the memset.
        if (s > 0)
            StoreDouble(plus + at, s);
        else if (s < 0)
            StoreDouble(minus + at, s * factor);
    }
}

} // namespace

bool SplitToPlusMinus(const zv::SxImageBuf& source, zv::SxImageBuf& plus, zv::SxImageBuf& minus,
                      bool negate)
{
    // Every check comes before the memset, so a false return leaves the outputs untouched.
    if (!source.data || source.dataType != zv::eDouble || !FitsSource(plus, source) ||
        !FitsSource(minus, source))
        return false;

    for (zv::SxImageBuf* out : {&plus, &minus}) {
        if (const std::int64_t bytes = PixelBytes(*out); bytes > 0)
            std::memset(out->data, 0, std::size_t(bytes));
    }
    // With negate set, -2.5 is stored as 2.5 in minus.
    const double factor = negate ? -1.0 : 1.0;

    if (source.packing == zv::ePlanar) {
        for (std::int64_t c = 0; c < source.channels; ++c) {
            for (std::int64_t y = 0; y < source.height; ++y) {
                // Rows count on across planes: channel 1, y 3 with height 10 is row 13.
                const std::int64_t row = c * source.height + y;
                SplitRow(source.data + row * source.stride, plus.data + row * plus.stride,
                         minus.data + row * minus.stride, source.width, factor);
            }
        }
    } else if (source.packing == zv::ePixel) {
        // Interleaved rows hold width * channels samples, e.g. 4 * 3 = 12.
        const std::int64_t count = std::int64_t(source.width) * source.channels;
        for (std::int64_t y = 0; y < source.height; ++y)
            SplitRow(source.data + y * source.stride, plus.data + y * plus.stride,
                     minus.data + y * minus.stride, count, factor);
    }
    // Any other packing still returns true, with both outputs left zeroed.
    return true;
}

} // namespace util
