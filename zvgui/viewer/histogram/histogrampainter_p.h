#pragma once

// The geometry of a histogram drawing, in numbers: the ticks of both axes, the bar width and
// the shapes of one plane's curve, so that each can be checked without pixels.

#include <QLine>
#include <QPolygon>
#include <QRect>
#include <QVector>

#include <cstdint>

namespace zv {
namespace histogramgeometry {

// floor(x + 0.5)
int Round(double x);

// Pixels per value: W / (L - F), or W when only one value is shown.
double ValueScale(int plotWidth, int first, int last);

struct Tick {
    int pos;            // x of a value-axis tick, y of a count-axis tick
    std::int64_t value; // the number at the tick
    bool labelled;
};

// The inner ticks of the value axis of a plot from left to right (width W = right - left + 1)
// showing values first .. last; spacing is the room one label needs.
QVector<Tick> ValueAxisTicks(int left, int right, int first, int last, double spacing);

// The inner ticks of the count axis of a plot from top to bottom (height H = bottom - top + 1)
// whose highest count is maxCount; minSpacing is the room one label needs.
QVector<Tick> CountAxisTicks(int top, int bottom, std::int64_t maxCount, bool logarithmic,
                             double minSpacing);

// Half the width of a bar for values xScale pixels apart in a plot of the given width.
int BarHalfWidth(double xScale, int plotWidth);

// One point of a curve: an x offset from the plot's left edge and the value drawn there.
struct SamplePoint {
    int x;
    int value;
};

// Values first .. last of counts reduced to at most one point per pixel column when there are
// more values than pixels, each column keeping the value of the largest count since the
// previous point.
QVector<SamplePoint> SamplePoints(const std::uint32_t* counts, int first, int last, int plotWidth);

struct CurveShape {
    enum Kind { Polygon, Line, Bar };
    Kind kind;
    QPolygon polygon; // closed down to the bottom edge
    QLine line;
    QRect bar; // the pixels the bar covers
};

// The shapes of one plane's curve: runs of neighbouring non-zero values become polygons,
// values standing alone become bars (or lines when bars would be narrower than a pixel).
QVector<CurveShape> CurveShapes(const std::uint32_t* counts, int first, int last, const QRect& plot,
                                std::int64_t maxCount, bool logarithmic);

} // namespace histogramgeometry
} // namespace zv
