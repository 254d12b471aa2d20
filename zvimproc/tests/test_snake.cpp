// The snake: its maps on a worked step image, the greedy step with all weights 0, the
// refinements on worked contours, the disc masks, and the refusals.

#include "histtest.h"

#include "zvimproc/operations/snake.h"
#include "zvimproc/operations/snake_p.h"

#include "zvcore/tests/imagebuilder.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

using namespace zv;
using zvtest::TestImage;

namespace {

using Contour = QList<_point_<int>>;

// Renders a contour as "(x,y)" pairs, so contours compare as strings and a failure prints every
// point.
std::string Text(const Contour& c)
{
    std::string s;
    for (const auto& p : c)
        s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

// 8 x 6, columns 0-3 dark and 4-7 bright: Sobel magnitude 4 x the step in columns 3 and 4 of
// rows 1-4, 0 elsewhere.
void FillStep(TestImage& img, int step)
{
    // Writes only columns 4 to 7 of rows 0 to 5; everything else keeps the image's initial
    // samples, including columns 8 onward on the larger images below.
    for (int y = 0; y < 6; ++y)
        for (int x = 4; x < 8; ++x) {
            // The setter matches the image's sample type, 8-bit or 16-bit.
            if (img.buf.dataType == eUInt8)
                img.set<std::uint8_t>(x, y, 0, std::uint8_t(step));
            else
                img.set<std::uint16_t>(x, y, 0, std::uint16_t(step));
        }
}

// The 5-7-11 chamfer distances to columns 3 and 4 of rows 1-4, times 5.
const std::vector<std::int32_t> kStepEnergy = {
    16, 11, 7, 5, 5, 7, 11, 16, //
    15, 10, 5, 0, 0, 5, 10, 15, //
    15, 10, 5, 0, 0, 5, 10, 15, //
    15, 10, 5, 0, 0, 5, 10, 15, //
    15, 10, 5, 0, 0, 5, 10, 15, //
    16, 11, 7, 5, 5, 7, 11, 16,
};

// Builds a row-major 8 x 6 map with strong at index y * 8 + x for x = 3, 4 and y = 1 to 4 (for
// example, indices 11 and 12 in row 1), and 0 elsewhere.
std::vector<std::int32_t> StepGradient(std::int32_t strong)
{
    std::vector<std::int32_t> g(48, 0);
    for (int y = 1; y <= 4; ++y)
        g[std::size_t(y * 8 + 3)] = g[std::size_t(y * 8 + 4)] = strong;
    return g;
}

} // namespace

TEST(SnakeMaps, StepImageGivesWorkedMaps)
{
    // Each row gives one step image and edge ratio, plus whether the step must show as an edge.
    struct Case {
        const char* what;
        ExImageDataType type;
        int bits;
        int step;
        // The rows include ratios below 0, at or above 1, and NaN. Below 0 and NaN act as 0; 1 and
        // above leave no edge at all.
        double edgeRatio;
        bool edges; // whether the step's columns are strong edges
    };
    const std::vector<Case> cases = {
        {"8-bit, half the largest", eUInt8, 8, 100, 0.5, true},
        {"12-bit in 16, just below the largest", eUInt16, 12, 4000, 0.999, true},
        {"ratio below 0 counts as 0", eUInt8, 8, 100, -3.0, true},
        {"ratio 1: nothing exceeds the largest", eUInt8, 8, 100, 1.0, false},
        {"ratio above 1", eUInt16, 12, 4000, 7.5, false},
        {"constant image", eUInt8, 8, 0, 0.5, false},
        {"NaN ratio counts as 0", eUInt8, 8, 100, std::nan(""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is 8 x 6 to match StepGradient and kStepEnergy, with c.bits passed as its bit
        // depth.
        TestImage img(8, 6, 1, c.type, ePixel, 0, c.bits);
        FillStep(img, c.step);
        improc::SnakeMaps maps;
        ASSERT_EQ(improc::MakeSnakeMaps(img.buf, c.edgeRatio, maps), 0u);
        // With edges, the gradient map holds 4 x step on the step's columns: 400 for the 8-bit
        // step of 100, and 16000 for 4000. Without edges it must read 0 everywhere, including on
        // the step itself.
        const std::vector<std::int32_t> gradient = StepGradient(c.edges ? 4 * c.step : 0);
        EXPECT_EQ(zvtest::Samples<std::int32_t>(maps.gradient.buf), gradient);
        std::vector<std::uint8_t> edges;
        for (std::int32_t g : gradient)
            edges.push_back(g ? 255 : 0);
        EXPECT_EQ(zvtest::Samples<std::uint8_t>(maps.edges.buf), edges);
        // The energy map follows kStepEnergy when there are edges; with none, every pixel reads
        // -1.
        EXPECT_EQ(zvtest::Samples<std::int32_t>(maps.energy.buf),
                  c.edges ? kStepEnergy : std::vector<std::int32_t>(48, -1));
        EXPECT_EQ(maps.distance.buf.dataType, eDouble);
        EXPECT_EQ(maps.gradient.buf.bayerGrid, eBayerNone);
    }
}

TEST(SnakeImage, ZeroWeightsWalkUpAndLeftToTheFirstInnerPixel)
{
    struct Case {
        int maxIterations;
        Contour expected;
    };
    // Every total is 0, so the first candidate (-1, -1) wins each step.
    const std::vector<Case> cases = {
        {0, {{4, 4}, {9, 4}, {9, 9}}},
        {2, {{2, 2}, {7, 2}, {7, 7}}},
        {-5, {{4, 4}, {9, 4}, {9, 9}}},
        {100, {{1, 1}, {1, 1}, {1, 1}}},
    };
    // A 16 x 12 image, with FillStep's step in columns 4 to 7 only.
    TestImage img(16, 12, 1, eUInt8);
    FillStep(img, 90);
    // In these rows a count of 0 moves each point one step, 2 moves it three steps, and -5 acts
    // like 0. With 100, every point stops at (1,1), the first inner pixel.
    for (const Case& c : cases) {
        SxSnakeParams params;
        params.edgeRatio = 0.5;
        params.maxIterations = c.maxIterations;
        // Prefilled so the test shows the result is replaced rather than appended to.
        Contour result = {{3, 3}};
        ASSERT_EQ(SnakeImage(img.buf, params, {{5, 5}, {10, 5}, {10, 10}}, result), 0u);
        EXPECT_EQ(Text(result), Text(c.expected)) << "maxIterations " << c.maxIterations;
    }
}

TEST(SnakeImage, PointsStayOffTheOutermostRowsAndColumns)
{
    // A bright block whose edge lies on the image's border: the distance energy pulls the
    // points outward, the clamp keeps them inside.
    TestImage img(12, 10, 1, eUInt8);
    // A one-pixel dark frame around a bright interior puts the strongest edges right next to the
    // border.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            img.set<std::uint8_t>(x, y, 0, x == 0 || y == 0 || x == 11 || y == 9 ? 0 : 200);
    SxSnakeParams params;
    params.edgeRatio = 0.3;
    params.distanceWeight = 1.0;
    params.continuityWeight = 0.2;
    params.maxIterations = 50;
    Contour result;
    ASSERT_EQ(SnakeImage(img.buf, params, {{5, 4}, {6, 4}, {6, 5}, {5, 5}}, result), 0u);
    // The four start points must still be four points after the run.
    ASSERT_EQ(result.size(), 4);
    for (const auto& p : result) {
        // In the 12 x 10 image the allowed range is 1 to 10 across and 1 to 8 down.
        EXPECT_TRUE(p.x >= 1 && p.x <= 10 && p.y >= 1 && p.y <= 8) << Text(result);
    }
}

TEST(SnakeImage, RefinementEndsWhateverItsSettings)
{
    // Diagonal neighbours 1.4 apart: insertion below 2 would put the successor itself in
    // again and again; a refine period below 1 counts as 1.
    struct Case {
        int refinePeriod;
        int insertDistance;
        int removeDistance;
    };
    const std::vector<Case> cases = {{1, 1, 0}, {0, 1, 0}, {-4, 0, 3}, {1, -2, 1}, {2, 3, 1}};
    TestImage img(20, 20, 1, eUInt8);
    FillStep(img, 50);
    for (const Case& c : cases) {
        SxSnakeParams params;
        params.edgeRatio = 0.2;
        params.continuityWeight = 1;
        params.curvatureWeight = 1;
        params.refine = true;
        params.refinePeriod = c.refinePeriod;
        params.insertDistance = c.insertDistance;
        params.removeDistance = c.removeDistance;
        params.maxIterations = 5;
        Contour result;
        // Three of the four gaps are about 1.4 and the closing gap is about 3.2, so an insert
        // distance of 1 or 0 sees every gap as too long.
        ASSERT_EQ(SnakeImage(img.buf, params, {{5, 5}, {6, 6}, {7, 7}, {6, 8}}, result), 0u);
        // The call must return, and the contour must not have emptied.
        EXPECT_FALSE(result.isEmpty());
    }
}

TEST(SnakeRefinement, LoopRemoval)
{
    struct Case {
        const char* what;
        int distance;
        Contour in;
        Contour expected;
    };
    const std::vector<Case> cases = {
        {"a successor within the distance is a loop of one",
         2,
         {{10, 10}, {11, 10}, {20, 10}, {20, 20}, {10, 20}},
         {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
        {"the longest loop first; two points stay",
         2,
         {{10, 10}, {20, 10}, {20, 20}, {11, 11}, {10, 20}},
         {{10, 10}, {10, 20}}},
        {"two points", 100, {{10, 10}, {10, 20}}, {{10, 10}, {10, 20}}},
        {"one point", 5, {{10, 10}}, {{10, 10}}},
        {"three points near each other keep two",
         5,
         {{10, 10}, {11, 10}, {12, 10}},
         {{10, 10}, {12, 10}}},
        {"a loop past the end of the list takes the points after the last",
         2,
         {{15, 15},
          {11, 11},
          {30, 10},
          {50, 10},
          {50, 30},
          {50, 50},
          {30, 50},
          {10, 50},
          {10, 30},
          {10, 10}},
         {{30, 10}, {50, 10}, {50, 30}, {50, 50}, {30, 50}, {10, 50}, {10, 30}, {10, 10}}},
        {"nothing near",
         3,
         {{10, 10}, {20, 10}, {20, 20}, {10, 20}},
         {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
    };
    // In the past-the-end row, the last point (10,10) lies 1.4 from (11,11), two places on when
    // counting round the end, so the points after it, (15,15) and (11,11), are removed. In the
    // second row, (11,11) lies 1.4 from (10,10), so (20,10), (20,20) and (11,11) all go.
    for (const Case& c : cases) {
        Contour contour = c.in;
        // Changes the contour in place.
        improc::RemoveLoops(contour, c.distance);
        EXPECT_EQ(Text(contour), Text(c.expected)) << c.what;
    }
}

TEST(SnakeRefinement, PointInsertion)
{
    struct Case {
        const char* what;
        int distance;
        std::int64_t limit;
        Contour in;
        Contour expected;
    };
    const std::vector<Case> cases = {
        {"midway between (10, 10) and (20, 10)",
         5,
         1,
         {{10, 10}, {20, 10}, {30, 10}, {0, 10}},
         {{10, 10}, {15, 10}, {20, 10}, {30, 10}, {0, 10}}},
        {"the corner of a square pulls the new point",
         5,
         1,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"within the distance nothing is inserted",
         10,
         100,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"below 2 nothing is inserted", 1, 100, {{10, 10}, {11, 11}}, {{10, 10}, {11, 11}}},
        {"0 inserts nothing", 0, 100, {{10, 10}, {20, 20}}, {{10, 10}, {20, 20}}},
        {"a negative distance inserts nothing",
         -3,
         100,
         {{10, 10}, {20, 20}},
         {{10, 10}, {20, 20}}},
    };
    // With limit 1 only one point is added: (15,10), midway along the 10-long gap from (10,10),
    // even though later gaps are also longer than 5. A gap equal to the distance, as in the third
    // row, is left alone.
    for (const Case& c : cases) {
        Contour contour = c.in;
        improc::InsertPoints(contour, c.distance, c.limit);
        EXPECT_EQ(Text(contour), Text(c.expected)) << c.what;
    }
}

TEST(SnakeRefinement, InsertionClosesEveryGapWithinItsLimit)
{
    struct Case {
        int distance;
        Contour in;
    };
    const std::vector<Case> cases = {
        {5, {{0, 10}, {10, 10}, {20, 10}, {30, 10}}},
        {2, {{5, 5}, {25, 5}, {25, 20}, {5, 20}}},
        {2, {{10, 10}, {30, 12}, {12, 25}}},
        {3, {{5, 5}, {6, 6}, {60, 6}, {60, 40}, {7, 40}}},
    };
    for (const Case& c : cases) {
        Contour contour = c.in;
        // The limit comes from the starting contour. After the call, every gap must be at most the
        // distance.
        improc::InsertPoints(contour, c.distance, improc::InsertionLimit(c.in));
        const int n = contour.size();
        for (int i = 0; i < n; ++i) {
            const auto& a = contour[i];
            // (i + 1) % n wraps to point 0, so the closing gap from the last point to the first is
            // checked too.
            const auto& b = contour[(i + 1) % n];
            const double gap = std::hypot(a.x - b.x, a.y - b.y);
            EXPECT_LE(gap, c.distance) << Text(contour);
        }
        // The worked gap of the first contour is halved at (15, 10).
        if (c.distance == 5) {
            EXPECT_TRUE(contour.contains({15, 10})) << Text(contour);
        }
    }
    // A limit holds whatever the gaps.
    Contour contour = {{0, 0}, {100, 0}};
    // Limit 3 on a 100-long gap with distance 2 stops at 2 + 3 points, far short of closing the
    // gap.
    improc::InsertPoints(contour, 2, 3);
    EXPECT_EQ(contour.size(), 5);
}

TEST(SnakeRefinement, AnInsertionThatWouldNotEndStopsAtItsLimit)
{
    // Far from (1, 1) and (2, 3), (20, 30) pulls the midpoint onto (2, 3) itself, so the gap
    // never closes.
    Contour contour = {{1, 1}, {40, 3}, {20, 30}};
    // The side lengths are 39.05 + 33.60 + 34.67 = 107.32, whose ceiling is 108, so the size
    // checked below is 3 + 3 + 108 = 114.
    const double length = std::hypot(39, 2) + std::hypot(20, 27) + std::hypot(19, 29);
    improc::InsertPoints(contour, 2, improc::InsertionLimit(contour));
    // Three points and at most one more for every unit of the length they started with.
    EXPECT_EQ(contour.size(), 3 + 3 + int(std::ceil(length)));
    // Point 1 is (2,3), the point the repeated insertions landed on.
    EXPECT_EQ(contour[1].x, 2);
    EXPECT_EQ(contour[1].y, 3);
}

TEST(SnakeRefinement, Resampling)
{
    struct Case {
        const char* what;
        int spacing;
        Contour in;
        Contour expected;
    };
    // The square's perimeter is 40. The rows give 40 / 10 = 4 points, 40 / 20 = 2 and 40 / 5 = 8.
    // A spacing of 100 exceeds the perimeter and leaves the square as it is.
    const Contour square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Case> cases = {
        {"square at its side", 10, square, {{2, 2}, {8, 2}, {8, 8}, {2, 8}}},
        {"square at two sides", 20, square, {{2, 2}, {8, 8}}},
        {"square at half its side",
         5,
         square,
         {{2, 2}, {5, 0}, {8, 2}, {10, 5}, {8, 8}, {5, 10}, {2, 8}, {0, 5}}},
        {"spacing 0 leaves the contour", 0, square, square},
        {"negative spacing leaves the contour", -10, square, square},
        {"too short for one point leaves the contour", 100, square, square},
        {"a single point leaves the contour", 3, {{4, 4}}, {{4, 4}}},
    };
    for (const Case& c : cases) {
        Contour contour = c.in;
        // Also changes the contour in place.
        improc::Resample(contour, c.spacing);
        EXPECT_EQ(Text(contour), Text(c.expected)) << c.what;
    }
}

TEST(SnakeImage, ARefusedCallLeavesTheResult)
{
    TestImage img(8, 6, 1, eUInt8);
    FillStep(img, 100);
    TestImage colour(8, 6, 3, eUInt8);
    TestImage signedWords(8, 6, 1, eInt16);
    TestImage tiny(2, 2, 1, eUInt8);
    SxImageBuf noPixels = img.buf;
    noPixels.data = nullptr;
    SxImageBuf packed = img.buf;
    // Compression value 1 is refused with the same status as the other image faults.
    packed.compression = ExPixelCompression(1);
    const SxSnakeParams params;
    // These points keep off the outermost rows and columns of the 8 x 6 image, so the bad-image
    // rows fail on the image alone.
    const Contour inside = {{1, 1}, {6, 1}, {6, 4}, {1, 4}};
    struct Case {
        const char* what;
        const SxImageBuf* image;
        Contour initial;
        unsigned int code;
    };
    // Image faults share one status and contour faults another. A colour image with an empty
    // contour gets the image status, so the image is checked first. The 2 x 2 image has no pixel
    // away from its outer rows and columns, so even (1,1) is refused.
    const std::vector<Case> cases = {
        {"image without pixels", &noPixels, inside, 0xA0004313u},
        {"3-channel image", &colour.buf, inside, 0xA0004313u},
        {"int16 image", &signedWords.buf, inside, 0xA0004313u},
        {"bit-packed rows", &packed, inside, 0xA0004313u},
        {"image checked before the contour", &colour.buf, {}, 0xA0004313u},
        {"empty contour", &img.buf, {}, 0xA0004315u},
        {"a point in column 0", &img.buf, {{1, 1}, {0, 2}}, 0xA0004315u},
        {"a point in the last column", &img.buf, {{7, 2}, {1, 1}}, 0xA0004315u},
        {"a point in row 0", &img.buf, {{3, 0}}, 0xA0004315u},
        {"a point in the last row", &img.buf, {{3, 5}}, 0xA0004315u},
        {"a point far outside", &img.buf, {{-100000, 3}}, 0xA0004315u},
        {"an image below 3 x 3", &tiny.buf, {{1, 1}}, 0xA0004315u},
    };
    for (const Case& c : cases) {
        // Prefilled so a refusal must leave both points untouched.
        Contour result = {{7, 7}, {8, 8}};
        EXPECT_EQ(SnakeImage(*c.image, params, c.initial, result), c.code) << c.what;
        EXPECT_EQ(Text(result), "(7,7)(8,8)") << c.what;
    }
}

namespace {

// The number of allocations FailingMalloc still allows; the test sets it before each call.
std::atomic<int> g_allocationsLeft{0};

void* FailingMalloc(std::uint64_t size)
{
    // fetch_sub returns the value before the decrement. With 2 allowed, the first two calls see 2
    // and 1 and succeed, and the third sees 0 and gets nullptr.
    return g_allocationsLeft.fetch_sub(1) > 0 ? std::malloc(size) : nullptr;
}

// A copy hook that reports failure without copying anything.
bool NoCopy(void*, const void*, std::uint64_t, std::uint64_t, std::uint64_t) { return false; }

} // namespace

TEST(SnakeImage, AFailedWorkingImageLeavesTheResult)
{
    TestImage img(8, 6, 1, eUInt8);
    FillStep(img, 100);
    // The gradient, edge, distance and energy images in turn.
    for (int allowed = 0; allowed < 4; ++allowed) {
        // Allowing 0 to 3 allocations makes each of the first four working images fail in turn.
        g_allocationsLeft = allowed;
        ASSERT_EQ(SetMemoryFuncPtrs(&FailingMalloc, &std::free, &NoCopy), 0u);
        Contour result = {{7, 7}};
        const unsigned int status = SnakeImage(img.buf, SxSnakeParams(), {{2, 2}}, result);
        // Restored right after the call and before any check, so later allocations use the default
        // functions.
        SetDefaultMemoryFuncPtr();
        // Each failed allocation gives the same status the Otsu tests expect when the histogram
        // cannot be made, and result keeps its single point.
        EXPECT_EQ(status, 0xA0000000u) << allowed << " images made";
        EXPECT_EQ(Text(result), "(7,7)") << allowed << " images made";
    }
}

TEST(CircleMask, OnesPerRowOfEveryDiameter)
{
    // From the top row to the middle.
    const std::vector<std::vector<int>> ones = {
        {2},
        {1, 3},
        {2, 4},
        {3, 5, 5},
        {2, 4, 6},
        {3, 5, 7, 7},
        {4, 6, 8, 8},
        {3, 7, 7, 9, 9},
        {4, 6, 8, 10, 10},
        {5, 7, 9, 11, 11, 11},
        {4, 8, 10, 10, 12, 12},
        {5, 7, 9, 11, 13, 13, 13},
        {6, 8, 10, 12, 14, 14, 14},
        {5, 9, 11, 13, 13, 15, 15, 15},
    };
    // ones[d - 2] lists the number of ones in each row of a d x d mask, from the top row to the
    // middle; d = 3 gives 1, then 3.
    for (int d = 2; d <= 15; ++d) {
        SCOPED_TRACE("diameter " + std::to_string(d));
        const uchar* mask = nullptr;
        // For d from 2 to 15 the call succeeds and points to d x d bytes in row-major order, with
        // 1 inside the disc and 0 outside.
        ASSERT_TRUE(GetCircleMaskByte(d, &mask));
        ASSERT_NE(mask, nullptr);
        const std::vector<int>& half = ones[std::size_t(d - 2)];
        for (int row = 0; row < d; ++row) {
            // Rows mirror about the middle; each row's ones are centred.
            const int count = half[std::size_t(std::min(row, d - 1 - row))];
            // In every table row each count has the parity of d, so the ones sit exactly centred;
            // d = 5 with count 3 puts them in columns 1 to 3.
            const int first = (d - count) / 2;
            for (int col = 0; col < d; ++col) {
                const bool inside = col >= first && col < first + count;
                EXPECT_EQ(mask[row * d + col], inside ? 1 : 0) << row << "," << col;
            }
        }
    }
}

TEST(CircleMask, DiameterThreeAndRefusals)
{
    const uchar* mask = nullptr;
    ASSERT_TRUE(GetCircleMaskByte(3, &mask));
    // Diameter 3 is a plus sign: a full centre row with one centre pixel above and below it.
    EXPECT_EQ(std::vector<uchar>(mask, mask + 9), (std::vector<uchar>{0, 1, 0, 1, 1, 1, 0, 1, 0}));
    // Diameters outside 2 to 15 fail and set the output pointer to nullptr, even though it held a
    // valid mask beforehand.
    for (int d : {1, 16, 0, -2}) {
        const uchar* out = mask;
        EXPECT_FALSE(GetCircleMaskByte(d, &out)) << d;
        EXPECT_EQ(out, nullptr) << d;
    }
    // A null output pointer fails as well, whether the diameter is valid or not.
    EXPECT_FALSE(GetCircleMaskByte(3, nullptr));
    EXPECT_FALSE(GetCircleMaskByte(20, nullptr));
}
