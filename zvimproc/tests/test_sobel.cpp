// The Sobel gradient magnitude: worked examples on steps, a single sample and the extremes,
// the untouched border, and the refusals.

#include "histtest.h"

#include "zvimproc/operations/sobel.h"

#include "zvcore/tests/imagebuilder.h"

using namespace zv;
using zvtest::CodeCase;
using zvtest::TestImage;

namespace {

// Sentinel written over every destination sample before a call, so a -7 that survives marks a
// sample the operation left unwritten.
constexpr std::int32_t kCanary = -7;

// One worked example: a single-channel source of width x height samples and the magnitudes
// expected at its (width - 2) x (height - 2) interior pixels.
struct GradientCase {
    const char* what;
    ExImageDataType type;
    int width;
    int height;
    std::vector<int> samples;  // row by row
    std::vector<int> interior; // expected interior, row by row
};

// Converts a case's int list to the source's sample type; each listed value fits that type, 255 at
// most for uint8 and 65535 for uint16.
template <class T> std::vector<T> As(const std::vector<int>& v)
{
    return std::vector<T>(v.begin(), v.end());
}

} // namespace

// The expected interiors match the 3x3 Sobel kernels with the magnitude sqrt(Gx^2 + Gy^2) brought
// to an integer. In the 8-bit extreme Gx = 4 x 255 = 1020 and Gy = 765 - 255 = 510, about 1140.4,
// so 1140; the centre 9 has weight zero in both kernels. Beside the single 1 a diagonal neighbour
// gets Gx = Gy = 1, about 1.41, so 1, and an edge neighbour gets 2.
TEST(Sobel, GradientsOfWorkedExamples)
{
    // clang-format off
    const std::vector<GradientCase> cases = {
        {"constant", eUInt8, 4, 4, std::vector<int>(16, 77), {0, 0, 0, 0}},
        {"vertical step 0 to 100 at column 3", eUInt8, 6, 3,
         {0, 0, 0, 100, 100, 100,
          0, 0, 0, 100, 100, 100,
          0, 0, 0, 100, 100, 100},
         {0, 400, 400, 0}},
        {"horizontal step 0 to 100 at row 2", eUInt16, 3, 5,
         {0, 0, 0,
          0, 0, 0,
          100, 100, 100,
          100, 100, 100,
          100, 100, 100},
         {400, 400, 0}},
        {"a single 1", eUInt8, 5, 5,
         {0, 0, 0, 0, 0,
          0, 0, 0, 0, 0,
          0, 0, 1, 0, 0,
          0, 0, 0, 0, 0,
          0, 0, 0, 0, 0},
         {1, 2, 1,
          2, 0, 2,
          1, 2, 1}},
        {"largest 8-bit", eUInt8, 3, 3, {0, 0, 255, 0, 9, 255, 0, 255, 255}, {1140}},
        {"largest 16-bit", eUInt16, 3, 3, {0, 0, 65535, 0, 9, 65535, 0, 65535, 65535}, {293081}},
    };
    // clang-format on
    for (const GradientCase& gc : cases) {
        SCOPED_TRACE(gc.what);
        TestImage src(gc.width, gc.height, 1, gc.type);
        if (gc.type == eUInt8)
            src.fill(As<std::uint8_t>(gc.samples));
        else
            src.fill(As<std::uint16_t>(gc.samples));
        // An int32 destination, since magnitudes reach 293081 in the 16-bit extreme, beyond any
        // 16-bit type.
        TestImage dst(gc.width, gc.height, 1, eInt32);
        dst.fill(std::vector<std::int32_t>(std::size_t(gc.width) * gc.height, kCanary));
        ASSERT_EQ(Sobel(src.buf, dst.buf), 0u);
        std::vector<int> interior;
        for (int y = 0; y < gc.height; ++y)
            for (int x = 0; x < gc.width; ++x) {
                const std::int32_t v = dst.at<std::int32_t>(x, y);
                // Border pixels lack a full 3x3 neighbourhood and must keep the sentinel; only
                // interior values are gathered, in row order.
                if (x == 0 || y == 0 || x == gc.width - 1 || y == gc.height - 1)
                    EXPECT_EQ(v, kCanary) << x << "," << y;
                else
                    interior.push_back(v);
            }
        EXPECT_EQ(interior, gc.interior);
    }
}

TEST(Sobel, ImagesLessThanThreeSamplesAcrossAreLeftAlone)
{
    // Each size has no interior pixel, as width or height is below 3, so the call still succeeds
    // but writes nothing; 1x1 covers both directions at once.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{2, 5}, {5, 2}, {1, 1}}) {
        TestImage src(w, h, 1, eUInt8);
        zvtest::FillCounting<std::uint8_t>(src, 50);
        TestImage dst(w, h, 1, eInt32);
        dst.fill(std::vector<std::int32_t>(std::size_t(w) * h, kCanary));
        EXPECT_EQ(Sobel(src.buf, dst.buf), 0u);
        EXPECT_EQ(dst.samples<std::int32_t>(),
                  std::vector<std::int32_t>(std::size_t(w) * h, kCanary));
    }
}

TEST(Sobel, ARefusedCallWritesNothing)
{
    TestImage src(6, 5, 1, eUInt8);
    zvtest::FillCounting<std::uint8_t>(src, 3);
    TestImage colour(6, 5, 3, eUInt8);
    TestImage signedWords(6, 5, 1, eInt16);
    TestImage dst(6, 5, 1, eInt32);
    TestImage words(6, 5, 1, eUInt16);
    TestImage shorter(6, 4, 1, eInt32);
    TestImage narrower(5, 5, 1, eInt32);
    TestImage twoChannels(6, 5, 2, eInt32);
    // Copies of valid buffer descriptions with only the pixel pointer cleared, so missing data is
    // the sole fault in those cases.
    SxImageBuf noSource = src.buf;
    noSource.data = nullptr;
    SxImageBuf noDestination = dst.buf;
    noDestination.data = nullptr;
    // Each case breaks one requirement; every source fault expects one code and every destination
    // fault another, whatever the requirement broken.
    const std::vector<CodeCase> cases = {
        {"source without pixels", [&] { return Sobel(noSource, dst.buf); }, 0xA0004313u},
        {"3-channel source", [&] { return Sobel(colour.buf, dst.buf); }, 0xA0004313u},
        {"int16 source", [&] { return Sobel(signedWords.buf, dst.buf); }, 0xA0004313u},
        {"destination without pixels", [&] { return Sobel(src.buf, noDestination); }, 0xA0004314u},
        {"uint16 destination", [&] { return Sobel(src.buf, words.buf); }, 0xA0004314u},
        {"destination a row shorter", [&] { return Sobel(src.buf, shorter.buf); }, 0xA0004314u},
        {"destination a column narrower", [&] { return Sobel(src.buf, narrower.buf); },
         0xA0004314u},
        {"2-channel destination", [&] { return Sobel(src.buf, twoChannels.buf); }, 0xA0004314u},
    };
    // The sentinel goes into the shared destination just before the calls; the source-fault cases,
    // which pass dst.buf, must leave it as it was.
    dst.fill(std::vector<std::int32_t>(30, kCanary));
    zvtest::ExpectCodes(cases);
    EXPECT_EQ(dst.samples<std::int32_t>(), std::vector<std::int32_t>(30, kCanary));
}
