/*
 * Computes distances and segment intersections by comparing slopes: each segment gets a slope,
 * vertical ones a sentinel, the lines' crossing is solved case by case, and it is accepted only
 * when it lies on both segments.
 */
#include "vek_utils/geometry.h"

#include <cmath>
#include <limits>

namespace util {

namespace {

// Vertical segments get the largest finite slope, so that slopes compare as plain numbers.
constexpr double kVertical = std::numeric_limits<double>::max();

double Slope(const QPointF& a, const QPointF& b)
{
    // Checked first, so a zero-length segment counts as vertical.
    if (a.x() == b.x())
        return kVertical;
    if (a.y() == b.y())
        return 0.0;
    return (b.y() - a.y()) / (b.x() - a.x());
}

bool OnSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    // For a point between a and b the two distances sum to the segment's length; anywhere off the
    // segment the sum is larger.
    const double along = PointsDistance(p, a) + PointsDistance(p, b);
    return std::fabs(along - PointsDistance(a, b)) <= 1e-6;
}

} // namespace

double PointsDistance(const QPointF& a, const QPointF& b)
{
    const double dy = a.y() - b.y();
    const double dx = a.x() - b.x();
    return std::sqrt(dy * dy + dx * dx);
}

bool SegmentsIntersection(const QPointF& p1, const QPointF& p2, const QPointF& p3,
                          const QPointF& p4, QPointF& point)
{
    const double k1 = Slope(p1, p2);
    const double k2 = Slope(p3, p4);
    if (k1 == k2)
        return false;

    double x = 0.0;
    double y = 0.0;
    if (k1 == 0.0 && k2 == kVertical) {
        x = p3.x();
        y = p1.y();
    } else if (k2 == 0.0 && k1 == kVertical) {
        x = p1.x();
        y = p3.y();
    } else if (k1 == 0.0) {
        y = p1.y();
        // Solves y = k2*(x - p3.x) + p3.y for x; k2 is neither zero nor the sentinel here, since
        // those cases were taken earlier.
        x = (y - p3.y() + p3.x() * k2) / k2;
    } else if (k2 == 0.0) {
        y = p3.y();
        x = (y - p1.y() + p1.x() * k1) / k1;
    } else if (k1 == kVertical) {
        x = p1.x();
        y = p1.x() * k2 + p3.y() - p3.x() * k2;
    } else if (k2 == kVertical) {
        x = p3.x();
        y = p3.x() * k1 + p1.y() - p1.x() * k1;
    } else {
        x = (p3.y() - p3.x() * k2 - p1.y() + p1.x() * k1) / (k1 - k2);
        y = x * k1 + p1.y() - p1.x() * k1;
    }

    const QPointF crossing(x, y);
    if (!OnSegment(crossing, p1, p2) || !OnSegment(crossing, p3, p4))
        return false;
    point = crossing;
    return true;
}

} // namespace util
