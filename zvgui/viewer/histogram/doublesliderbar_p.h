#pragma once

// The track of a double slider bar: where a value sits along the bar and which value a
// point of the bar stands for, in pixels along the bar. Kept apart from the widget so that
// the numbers can be checked without painting.

#include <QtGlobal>

namespace zv {
namespace detail {

struct SxSliderTrack {
    int length = 0; // widget width (horizontal) or height (vertical)
    int margin = 0; // the handle radius truncated: the track runs from margin to length - margin
    int minimum = 0;
    int maximum = 0; // always above minimum
    bool vertical = false;

    int moveLength() const { return length - 2 * margin; }
    // Position of value v; the low end is left or bottom. On a track of no length every value
    // sits at the margin.
    int position(int v) const;
    // Value at position p, not clamped to the range (saturated to int); the minimum on a
    // track of no length.
    int valueAt(int p) const;
};

// floor(x + 0.5), saturated to the int range; NaN gives 0.
int RoundToInt(double x);

} // namespace detail
} // namespace zv
