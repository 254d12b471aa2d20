// The chamfer distance: worked examples of every mask, images without or with only set
// pixels, strides that do not keep doubles aligned, and the refusals.

#include "histtest.h"

#include "zvimproc/operations/chamferdistance.h"

#include "zvcore/tests/imagebuilder.h"

#include <cmath>
#include <map>

using namespace zv;
using zvtest::CodeCase;
using zvtest::TestImage;

namespace {

constexpr double kCanary = -123.5;

// The distances of a uint8 image with the given set pixels (column, row).
std::vector<double> Distances(int w, int h, const std::vector<std::pair<int, int>>& set,
                              ExChamferMask mask, int dstStride = 0)
{
    // Each listed pixel is set to 1 and the rest of the source is left as TestImage makes it; the
    // refused-call test shows that a uint16 or 3-channel source is rejected.
    TestImage src(w, h, 1, eUInt8);
    for (const auto& [x, y] : set)
        src.set<std::uint8_t>(x, y, 0, 1);
    // dstStride is passed straight to TestImage, which lets the padded-stride test reuse this
    // helper; every other caller keeps the 0 default.
    TestImage dst(w, h, 1, eDouble, ePixel, dstStride);
    // This is EXPECT_EQ rather than ASSERT_EQ because googletest's fatal assertions need a
    // function that returns void, and this one returns the distances.
    EXPECT_EQ(ChamferDistance(src.buf, dst.buf, mask), 0u);
    // samples() yields width × height values in row order with any row padding left out. The
    // callers' y * width + x indexing and the comparison of padded with tight results both rely on
    // that.
    return dst.samples<double>();
}

struct OffsetCase {
    ExChamferMask mask;
    // An odd size keeps size / 2 the exact centre: 13 gives 6, so offsets up to ±6 stay inside the
    // image.
    int size; // of the square image, the set pixel in its centre
    int dx;
    int dy;
    double expected;
};

} // namespace

// Comparisons are exact, so fractions are written as double quotients such as 4.0 / 3 and 413.0 /
// 68. On the 5711 mask the decimals 1.4, 2.2 and 2.8 equal 7 / 5, 11 / 5 and 14 / 5. Most offsets
// appear with a mirrored or swapped partner, which shows both directions give the same value.
TEST(ChamferDistance, WorkedExamplesFromOneSetPixel)
{
    const std::vector<OffsetCase> cases = {
        {eChamfer5711, 5, 0, 0, 0.0},           {eChamfer5711, 5, 1, 0, 1.0},
        {eChamfer5711, 5, 2, 0, 2.0},           {eChamfer5711, 5, -2, 0, 2.0},
        {eChamfer5711, 5, 0, -2, 2.0},          {eChamfer5711, 5, 1, 1, 1.4},
        {eChamfer5711, 5, 2, 2, 2.8},           {eChamfer5711, 5, -2, -2, 2.8},
        {eChamfer5711, 5, 2, 1, 2.2},           {eChamfer5711, 5, -1, 2, 2.2},
        {eChamfer34, 5, 1, 1, 4.0 / 3},         {eChamfer34, 5, 2, 2, 8.0 / 3},
        {eChamfer34, 5, -2, 2, 8.0 / 3},        {eChamfer13x13, 13, 4, 3, 5.0},
        {eChamfer13x13, 13, -3, -4, 5.0},       {eChamfer13x13, 13, 6, 1, 413.0 / 68},
        {eChamfer13x13, 13, -1, 6, 413.0 / 68}, {eChamfer7x7, 9, 3, 1, 44.0 / 14},
        {eChamfer7x7, 9, 1, -3, 44.0 / 14},
    };
    // One image per mask and size.
    std::map<std::pair<int, int>, std::vector<double>> images;
    for (const OffsetCase& c : cases) {
        const int centre = c.size / 2;
        // try_emplace inserts an empty vector only for a new (mask, size) key and reports it as
        // fresh. Each image is therefore computed once and shared by all its cases. The mask
        // converts to int for the key.
        auto [image, fresh] = images.try_emplace({c.mask, c.size});
        if (fresh)
            image->second = Distances(c.size, c.size, {{centre, centre}}, c.mask);
        const std::vector<double>& d = image->second;
        // This is the row-major index of the offset pixel. On the 13 × 13 image the centre is 6,
        // so offset (6, 1) reads row 7, column 12, which is index 7 * 13 + 12 = 103.
        EXPECT_EQ(d[std::size_t((centre + c.dy) * c.size + centre + c.dx)], c.expected)
            << "mask " << c.mask << " offset " << c.dx << "," << c.dy;
    }
}

TEST(ChamferDistance, ChessboardRingsAroundTheCentre)
{
    // The chessboard distance is the larger of the two offsets. The corner (0, 0) of the 5 × 5
    // image is therefore 2, and every neighbour of the centre, diagonal or not, is 1.
    const std::vector<double> d = Distances(5, 5, {{2, 2}}, eChamferChessboard);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(d[std::size_t(y * 5 + x)], std::max(std::abs(x - 2), std::abs(y - 2)))
                << x << "," << y;
}

TEST(ChamferDistance, UnreachedAndSetImages)
{
    struct Case {
        ExChamferMask mask;
        bool set;
        double expected;
    };
    // With no set pixel, every sample gets one negative value: -1 over the divisor that mask's
    // worked examples use (5, 3, 14, 68, and 1 for the chessboard). A fully set image is 0
    // everywhere.
    const std::vector<Case> cases = {
        {eChamfer5711, false, -0.2},       {eChamferChessboard, false, -1.0},
        {eChamfer34, false, -1.0 / 3},     {eChamfer7x7, false, -1.0 / 14},
        {eChamfer13x13, false, -1.0 / 68}, {eChamferChessboard, true, 0.0},
        {eChamfer5711, true, 0.0},         {eChamfer13x13, true, 0.0},
    };
    for (const Case& c : cases) {
        TestImage src(7, 4, 1, eUInt8);
        // Filling with 200 rather than 1 shows that any nonzero source byte counts as set.
        src.fill(std::vector<std::uint8_t>(28, c.set ? 200 : 0));
        TestImage dst(7, 4, 1, eDouble);
        ASSERT_EQ(ChamferDistance(src.buf, dst.buf, c.mask), 0u);
        EXPECT_EQ(dst.samples<double>(), std::vector<double>(28, c.expected))
            << "mask " << c.mask << (c.set ? " all set" : " none set");
    }
}

TEST(ChamferDistance, OneRowCountsUnitSteps)
{
    // With a single row only horizontal steps exist, so even the 13x13 mask counts whole unit
    // steps from the set pixel at column 0.
    TestImage src(8, 1, 1, eUInt8);
    src.fill<std::uint8_t>({1, 0, 0, 0, 0, 0, 0, 0});
    TestImage dst(8, 1, 1, eDouble);
    ASSERT_EQ(ChamferDistance(src.buf, dst.buf, eChamfer13x13), 0u);
    EXPECT_EQ(dst.samples<double>(), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ChamferDistance, PaddedStridesGiveTheSameDistances)
{
    // Two set pixels whose areas meet, with the destination's rows 4 bytes apart from a
    // multiple of 8 and the source's padded.
    const std::vector<std::pair<int, int>> set = {{1, 1}, {9, 5}};
    const std::vector<double> tight = Distances(11, 7, set, eChamfer7x7);
    // A row of 11 * 8 + 4 = 92 bytes puts every odd row's start 4 bytes off a multiple of 8 from
    // the first row. A row of 101 bytes is odd, so doubles in those rows are misaligned. Neither
    // stride may change any distance.
    EXPECT_EQ(Distances(11, 7, set, eChamfer7x7, 11 * 8 + 4), tight);
    EXPECT_EQ(Distances(11, 7, set, eChamfer7x7, 11 * 8 + 13), tight);
    // The pixel halfway between: 4 columns and 2 rows from (1, 1) or (9, 5) is 2 x (2, 1).
    EXPECT_EQ(tight[std::size_t(3 * 11 + 5)], 62.0 / 14);
}

TEST(ChamferDistance, ARefusedCallWritesNothing)
{
    TestImage src(6, 5, 1, eUInt8);
    src.set<std::uint8_t>(2, 2, 0, 1);
    TestImage dst(6, 5, 1, eDouble);
    TestImage words(6, 5, 1, eUInt16);
    TestImage colour(6, 5, 3, eUInt8);
    TestImage floats(6, 5, 1, eFloat);
    TestImage narrower(5, 5, 1, eDouble);
    TestImage shorter(6, 4, 1, eDouble);
    TestImage twoChannels(6, 5, 2, eDouble);
    SxImageBuf noSource = src.buf;
    noSource.data = nullptr;
    SxImageBuf noDestination = dst.buf;
    noDestination.data = nullptr;
    // The mask travels as an int and is cast only inside the returned closure, so values outside
    // the named masks, such as 5, -1 and 1 << 30, reach the check. The closure keeps pointers, so
    // it calls on the same buffers that the canary fill writes later.
    const auto call = [](const SxImageBuf& s, SxImageBuf& d, int mask) {
        return [ps = &s, pd = &d, mask] { return ChamferDistance(*ps, *pd, ExChamferMask(mask)); };
    };
    // The code rises with the offending argument: 0xA0004313 for the source, 0xA0004314 for the
    // destination and 0xA0004315 for the mask. The last two cases pass two bad arguments to show
    // which one is checked first.
    const std::vector<CodeCase> cases = {
        {"source without pixels", call(noSource, dst.buf, 2), 0xA0004313u},
        {"uint16 source", call(words.buf, dst.buf, 2), 0xA0004313u},
        {"3-channel source", call(colour.buf, dst.buf, 2), 0xA0004313u},
        {"destination without pixels", call(src.buf, noDestination, 2), 0xA0004314u},
        {"float destination", call(src.buf, floats.buf, 2), 0xA0004314u},
        {"destination a column narrower", call(src.buf, narrower.buf, 2), 0xA0004314u},
        {"destination a row shorter", call(src.buf, shorter.buf, 2), 0xA0004314u},
        {"2-channel destination", call(src.buf, twoChannels.buf, 2), 0xA0004314u},
        {"mask 5", call(src.buf, dst.buf, 5), 0xA0004315u},
        {"mask -1", call(src.buf, dst.buf, -1), 0xA0004315u},
        {"mask far out", call(src.buf, dst.buf, 1 << 30), 0xA0004315u},
        {"source checked first", call(words.buf, floats.buf, 9), 0xA0004313u},
        {"destination before the mask", call(src.buf, narrower.buf, 9), 0xA0004314u},
    };
    // Only dst holds the canary and is checked afterwards. The cases aimed at other destinations,
    // such as narrower or floats, are judged by their codes alone.
    dst.fill(std::vector<double>(30, kCanary));
    zvtest::ExpectCodes(cases);
    EXPECT_EQ(dst.samples<double>(), std::vector<double>(30, kCanary));
}
