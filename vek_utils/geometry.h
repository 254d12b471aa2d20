#pragma once

// Plane geometry on points of the toolkit.

#include "vek_utils/vek_utils_global.h"

#include <QPointF>

namespace util {

// Euclidean distance of the two points.
VEK_UTILS_EXPORT double PointsDistance(const QPointF& a, const QPointF& b);

// The point where segment p1-p2 meets segment p3-p4. Segments of equal slope (parallel,
// both vertical, collinear) have none. A point counts as on a segment when its distances to
// the two ends add up to the segment's length within 1e-6. On false, point is not written.
VEK_UTILS_EXPORT bool SegmentsIntersection(const QPointF& p1, const QPointF& p2, const QPointF& p3,
                                           const QPointF& p4, QPointF& point);

} // namespace util
