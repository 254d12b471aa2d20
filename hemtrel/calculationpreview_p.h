#pragma once

// How the preview sizes the ellipse mask it draws.

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace hm {
namespace gui {

// The mask is only ever shown shrunk into a third of the widget; beyond this half axis it
// would cost memory (a window of the largest half axes would need gigabytes) and show nothing
// more.
constexpr int kPreviewHalfAxisMax = 1000;

struct PreviewHalfAxes {
    int first = 0;  // the larger
    int second = 0; // the smaller
};

// The larger half axis first. When it exceeds the limit both shrink by the same factor, the
// smaller one no further than 1; a half axis below 1 stays as it is, so that the mask is
// refused as it would be unscaled.
inline PreviewHalfAxes PreviewEllipseAxes(int a, int b)
{
    PreviewHalfAxes axes{std::max(a, b), std::min(a, b)};
    if (axes.first > kPreviewHalfAxisMax) {
        const double scale = double(kPreviewHalfAxisMax) / axes.first;
        if (axes.second >= 1)
            axes.second = std::max(1, int(std::lround(axes.second * scale)));
        axes.first = kPreviewHalfAxisMax;
    }
    return axes;
}

} // namespace gui
} // namespace hm
