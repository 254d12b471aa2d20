#pragma once

// Repair of samples at invalid levels: each flagged sample takes the value of a randomly
// chosen nearby sample at a good level, and every replacement can be recorded. The levels
// to repair are chosen from a masked histogram, by level or by share of the image.
//
// Flags: for each channel c an array of bool indexed by the sample value read as unsigned;
// true marks a level to repair. The caller owns the arrays, with an entry for every value
// that occurs in the image. A mask is a one-channel uint8 image of the image's size; a
// pixel takes part (is repaired and may serve as a source) when its byte is not 0.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QPair>
#include <QVector>

#include <cstdint>

namespace util {

// One replacement. Values lie by channel (8-bit interleaved colour in red, green, blue,
// alpha order); channels not repaired hold 0.
struct InvalidPixel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t oldValues[4] = {};
    std::int32_t newValues[4] = {};
};

// Repairs the flagged samples of an 8- or 16-bit image of at most four channels in place,
// rows top-down (planar: plane by plane). flags[c] is read at sample position c of an
// interleaved pixel, or for plane c. The search goes out ring by ring from the pixel and takes
// a masked-in neighbour whose sample is not flagged, starting each ring at a random place; a
// sample with no such neighbour anywhere in the image is left as it is and not recorded.
// Each repaired sample appends a copy of its pixel's record so far to log, when given.
// False, with nothing changed, for another sample type or packing, a mask that does not fit
// or null flags.
VEK_UTILS_EXPORT bool RepairImage(zv::SxImageBuf& image, const zv::SxImageBuf& mask,
                                  const bool* const* flags, QVector<InvalidPixel>* log);

// Repairs, over the whole image, the levels of each channel c below bounds[c].first and above
// bounds[c].second, among the 2^colour-depth levels; values at or beyond that count are not
// flagged. False for samples wider than 2 bytes, more than four channels or null bounds.
VEK_UTILS_EXPORT bool RepairImage(zv::SxImageBuf& image,
                                  const QPair<std::uint16_t, std::uint16_t>* bounds,
                                  QVector<InvalidPixel>& log);

// For each channel c, of the 2^colour-depth entries of flags[c]: levels 0 to low[c] and
// levels high[c] up to the top are flagged when they occur among the masked pixels; a
// negative level flags nothing at its end. False, with the flags untouched, for images of
// 32-bit or wider samples, null arguments, or when the masked histogram cannot be made.
VEK_UTILS_EXPORT bool GetLevelsToRepair(const zv::SxImageBuf& image, const zv::SxImageBuf& mask,
                                        const int* low, const int* high, bool* const* flags);

// As above, going from each end no further than the level given and flagging only while the
// pixels counted so far stay within the percentage of all pixels of the image (masked or
// not). The percentages are clamped to 0..100 in the caller's arrays (NaN becomes 0); 0
// flags nothing at its end.
VEK_UTILS_EXPORT bool GetLevelsToRepair(const zv::SxImageBuf& image, const zv::SxImageBuf& mask,
                                        double* lowPercent, const int* low, double* highPercent,
                                        const int* high, bool* const* flags);

} // namespace util
