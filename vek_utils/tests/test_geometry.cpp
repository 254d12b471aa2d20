/*
 * Checks the plane-geometry helpers: the distance between two points, and the crossing of two line
 * segments. The crossing function reports through a bool whether the segments share one point and
 * writes that point to its output argument only when they do. A parameter table covers horizontal,
 * vertical and oblique pairings and the parallel and collinear refusals. A second table pins the
 * exact doubles each branch yields for inexact coordinates, and a last test probes how far beyond
 * a segment's end a crossing still counts.
 */
#include "vek_utils/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

// A 3-4-5 triangle gives exactly 5; the third pair has differences -3 and -4, so negative offsets
// give the same length.
TEST(Geometry, PointsDistance)
{
    EXPECT_DOUBLE_EQ(util::PointsDistance(QPointF(0, 0), QPointF(3, 4)), 5.0);
    EXPECT_DOUBLE_EQ(util::PointsDistance(QPointF(-1, 2), QPointF(-1, 2)), 0.0);
    EXPECT_DOUBLE_EQ(util::PointsDistance(QPointF(1, 1), QPointF(-2, -3)), 5.0);
}

// One row of the crossing table: segments p1-p2 and p3-p4, whether they meet, and the expected
// point, which is ignored when they do not meet.
struct SegmentCase {
    const char* name;
    QPointF p1, p2, p3, p4;
    bool meet;
    QPointF at;
};

// Lets the test framework print a row by its name in failure messages and parameter listings.
std::ostream& operator<<(std::ostream& out, const SegmentCase& c) { return out << c.name; }

class Segments : public testing::TestWithParam<SegmentCase>
{
};

TEST_P(Segments, MeetWhereTheLinesCrossOnBoth)
{
    const SegmentCase& c = GetParam();
    // An out-of-range marker: when the segments do not meet the output must still hold it, so a
    // refused call may not write the point.
    const QPointF untouched(-77, -77);
    QPointF point = untouched;
    ASSERT_EQ(util::SegmentsIntersection(c.p1, c.p2, c.p3, c.p4, point), c.meet);
    if (c.meet) {
        // The tolerance absorbs rounding in the crossing formulas; exact bit patterns are checked
        // separately below.
        EXPECT_NEAR(point.x(), c.at.x(), 1e-12);
        EXPECT_NEAR(point.y(), c.at.y(), 1e-12);
    } else {
        EXPECT_EQ(point, untouched);
    }
}

// The end point (1, 1) of the first segment counts as a meeting, while (0, 0)-(0.9, 0.9) stops
// short of the crossing at (1, 1) and is refused. Parallel and collinear pairs are refused even
// where they overlap, since they share no single point. Mirrored rows check that swapping the
// segments gives the same answer.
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

// Crossings whose coordinates are not exact in binary: each branch's formula, evaluated in
// the order written, gives these doubles (computed apart in double precision); a regrouped
// formula gives others in the last bits.
TEST(Geometry, CrossingsFollowEachBranchsFormulaExactly)
{
    struct Case {
        const char* name;
        QPointF p1, p2, p3, p4;
        double x, y;
    };
    const Case cases[] = {
        {"general",
         {-2.3, 1.7},
         {5.9, -0.6},
         {0.7, -3.1},
         {1.3, 4.9},
         0.9907733651836368,
         0.776978202448492},
        {"general, other",
         {0.3, 0.7},
         {2.9, 2.1},
         {0.1, 2.3},
         {3.1, 0.3},
         1.5170212765957447,
         1.3553191489361702},
        {"first horizontal",
         {-2.8, 1.6},
         {0.5, 1.6},
         {1.4, -1.1},
         {-1.7, 1.8},
         -1.4862068965517239,
         1.6},
        {"second horizontal",
         {1.4, -1.1},
         {-1.7, 1.8},
         {-2.8, 1.6},
         {0.5, 1.6},
         -1.4862068965517239,
         1.6},
        {"first vertical",
         {1.1, -2.0},
         {1.1, 3.3},
         {0.3, 0.1},
         {2.7, 1.6},
         1.1,
         0.5999999999999999},
        {"second vertical",
         {0.3, 0.1},
         {2.7, 1.6},
         {1.1, -2.0},
         {1.1, 3.3},
         1.1,
         0.5999999999999999},
    };
    // Equality on doubles is intended here; the second-horizontal and second-vertical rows swap
    // the segments of the rows before them and expect the same bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointF point;
        ASSERT_TRUE(util::SegmentsIntersection(c.p1, c.p2, c.p3, c.p4, point));
        EXPECT_EQ(point.x(), c.x);
        EXPECT_EQ(point.y(), c.y);
    }
}

// A crossing 4e-7 beyond the end of (0, 0)-(1, 0) is 8e-7 off the segment's length, within
// 1e-6; 6e-7 beyond it is 1.2e-6 off.
TEST(Geometry, CrossingsJustBeyondAnEndCountWithinTheTolerance)
{
    QPointF point;
    ASSERT_TRUE(util::SegmentsIntersection(QPointF(0, 0), QPointF(1, 0), QPointF(1.0000004, -1),
                                           QPointF(1.0000004, 1), point));
    // The crossing lies on the vertical line at y 0; the next call, 6e-7 beyond the end, is
    // refused.
    EXPECT_EQ(point, QPointF(1.0000004, 0));
    EXPECT_FALSE(util::SegmentsIntersection(QPointF(0, 0), QPointF(1, 0), QPointF(1.0000006, -1),
                                            QPointF(1.0000006, 1), point));
}

} // namespace
