#include "vek_utils/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

TEST(Geometry, PointsDistance)
{
    EXPECT_DOUBLE_EQ(util::PointsDistance(QPointF(0, 0), QPointF(3, 4)), 5.0);
    EXPECT_DOUBLE_EQ(util::PointsDistance(QPointF(-1, 2), QPointF(-1, 2)), 0.0);
    EXPECT_DOUBLE_EQ(util::PointsDistance(QPointF(1, 1), QPointF(-2, -3)), 5.0);
}

struct SegmentCase {
    const char* name;
    QPointF p1, p2, p3, p4;
    bool meet;
    QPointF at;
};

std::ostream& operator<<(std::ostream& out, const SegmentCase& c) { return out << c.name; }

class Segments : public testing::TestWithParam<SegmentCase>
{
};

TEST_P(Segments, MeetWhereTheLinesCrossOnBoth)
{
    const SegmentCase& c = GetParam();
    const QPointF untouched(-77, -77);
    QPointF point = untouched;
    ASSERT_EQ(util::SegmentsIntersection(c.p1, c.p2, c.p3, c.p4, point), c.meet);
    if (c.meet) {
        EXPECT_NEAR(point.x(), c.at.x(), 1e-12);
        EXPECT_NEAR(point.y(), c.at.y(), 1e-12);
    } else {
        EXPECT_EQ(point, untouched);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Segments,
    testing::Values(
        SegmentCase{"crossing diagonals", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},
        SegmentCase{"touching the end of the first", {0, 0}, {1, 1}, {0, 2}, {2, 0}, true, {1, 1}},
        SegmentCase{"lines cross beyond the first", {0, 0}, {0.9, 0.9}, {0, 2}, {2, 0}, false, {}},
        SegmentCase{"horizontal and vertical", {0, 1}, {4, 1}, {2, 0}, {2, 5}, true, {2, 1}},
        SegmentCase{"vertical and horizontal", {2, 0}, {2, 5}, {0, 1}, {4, 1}, true, {2, 1}},
        SegmentCase{"horizontal and oblique", {0, 1}, {4, 1}, {0, 0}, {2, 2}, true, {1, 1}},
        SegmentCase{"oblique and horizontal", {0, 3}, {3, 0}, {-1, 1}, {5, 1}, true, {2, 1}},
        SegmentCase{"vertical and oblique", {1, -5}, {1, 5}, {0, 0}, {2, 2}, true, {1, 1}},
        SegmentCase{"oblique and vertical", {0, 3}, {3, 0}, {2, 0}, {2, 4}, true, {2, 1}},
        SegmentCase{"oblique pair, unequal slopes", {0, 0}, {4, 2}, {0, 3}, {3, 0}, true, {2, 1}},
        SegmentCase{"horizontal and vertical apart", {0, 1}, {4, 1}, {5, 0}, {5, 5}, false, {}},
        SegmentCase{"parallel", {0, 0}, {2, 1}, {0, 1}, {2, 2}, false, {}},
        SegmentCase{"both vertical", {1, 0}, {1, 3}, {2, 0}, {2, 3}, false, {}},
        SegmentCase{"both horizontal", {0, 1}, {3, 1}, {1, 1}, {5, 1}, false, {}},
        SegmentCase{"collinear, overlapping", {0, 0}, {2, 2}, {1, 1}, {3, 3}, false, {}}));

} // namespace
