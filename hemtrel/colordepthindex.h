#pragma once

// The colour-depth index that the main dialog's depth combo boxes keep as their entries' data:
// -1 "No scale", 0 one bit, 1 eight bits, 2 to 9 nine to sixteen bits in 16-bit samples,
// 10 uint32, 11 float, 12 double, and 13 the unknown depth that has still to be found.

#include "zvcore/buffers/imagebuf.h"

#include <QString>

namespace hm {
namespace gui {

constexpr int kNoScaleColorDepth = -1;
constexpr int kUnknownColorDepth = 13;

// The entry's text, translated; any index outside -1..12 reads as the unknown depth.
QString ColorDepthText(int index);
// Bits per sample of the index; 0 for the unknown depth.
int BitsFromColorDepthIndex(int index);
// The index of a sample type with its significant bits.
int ColorDepthIndex(int dataType, int bits);

} // namespace gui
} // namespace hm
