/*
 * Tests zv::Stretch with eLinearInterpolation against tent-kernel taps worked out by hand.
 * KernelCases gives, for each size change, the inputs and weights (in 1/65536 units) behind every
 * output. Expected sums the weighted inputs, clamped to the edges, and drops the 16 fraction bits;
 * the first test compares that against Stretch along a row and along a column. The other tests
 * cover both passes in sequence, a one-pixel source, an upper bound, the interpolation argument,
 * refusals that must leave the destination's bytes untouched, and planar one-channel buffers.
 */
#include "resamplingtest.h"

#include "zvimproc/operations/resampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using restest::Alloc;
using restest::At;
using restest::Bytes;
using zv::ScopedBuffer;

// The status every successful Stretch call here returns; refusals return the other codes listed
// below.
constexpr unsigned int kRan = 1;

struct Tap {
    int input; // before clamping
    // Weights are in units of 1/65536. For every output in KernelCases the taps sum to 65536, so a
    // flat input comes back unchanged.
    std::uint32_t weight;
};

// The taps of the tent kernel for output o, as the worked examples give them.
using TapRule = std::function<std::vector<Tap>(int o)>;

// n input samples are stretched to m outputs along one axis, together with the taps each output
// reads.
struct KernelCase {
    const char* name;
    int n, m;
    TapRule taps;
};

const std::vector<KernelCase>& KernelCases()
{
    static const std::vector<KernelCase> cases = {
        {"same size", 7, 7,
         [](int o) {
             // At o = 0 the tap at -1 clamps to 0, so the edge sample carries 13106 + 39324 of the
             // weight; o = 6 mirrors this at the other end.
             return std::vector<Tap>{{o - 1, 13106}, {o, 39324}, {o + 1, 13106}};
         }},
        {"doubling", 5, 10,
         [](int o) {
             // Outputs 0 and 1 copy input 0. From o = 2 onward, k = (o - 2) / 2 weights inputs k
             // and k + 1 at 3/4 and 1/4, swapped for odd o. For example, o = 9 gives k = 3, with
             // 16384 on input 3 and 49152 on input 4.
             if (o < 2)
                 return std::vector<Tap>{{0, 65536}};
             const int k = (o - 2) / 2;
             return o % 2 == 0 ? std::vector<Tap>{{k, 49152}, {k + 1, 16384}}
                               : std::vector<Tap>{{k, 16384}, {k + 1, 49152}};
         }},
        {"halving", 10, 5,
         [](int o) {
             // The weights are 1/4, 1/2 and 1/4 over inputs 2o to 2o + 2. The tap at 2o - 1 has
             // weight 0, and at o = 4 the tap at 10 clamps to 9.
             return std::vector<Tap>{
                 {2 * o - 1, 0}, {2 * o, 16384}, {2 * o + 1, 32768}, {2 * o + 2, 16384}};
         }},
        {"scale 3", 12, 4,
         [](int o) {
             // Five symmetric taps centred on 3o + 1: 2 x 5040 + 2 x 15123 + 25210 = 65536. For
             // the last output, the tap at 12 clamps to 11.
             return std::vector<Tap>{{3 * o - 1, 5040},
                                     {3 * o, 15123},
                                     {3 * o + 1, 25210},
                                     {3 * o + 2, 15123},
                                     {3 * o + 3, 5040}};
         }},
        {"scale 2.5", 5, 2,
         [](int o) {
             // The two outputs mirror each other. Output 0 reads inputs -1 to 2 (with -1 clamping
             // to 0), and output 1 reads 1 to 4 with the weights reversed.
             return o == 0 ? std::vector<Tap>{{-1, 4096}, {0, 20480}, {1, 28672}, {2, 12288}}
                           : std::vector<Tap>{{1, 12288}, {2, 28672}, {3, 20480}, {4, 4096}};
         }},
    };
    return cases;
}

// Samples far apart, so that any wrong weight or tap shows in the result.
std::uint32_t Input(int i, int c, zv::ExImageDataType type)
{
    // Wrapping in 32 bits does not disturb the result, because only the low 8 or 16 bits are kept.
    // For example, i = 1, c = 0 gives 41480, which stays 41480 as uint16 and becomes 8 as uint8.
    const std::uint32_t v = (std::uint32_t(i) * 40503u + std::uint32_t(c) * 21011u + 977u);
    return type == zv::eUInt8 ? v % 256u : v % 65536u;
}

std::uint32_t Expected(const KernelCase& k, int o, int c, zv::ExImageDataType type)
{
    std::uint64_t acc = 0;
    // Each tap's index is clamped into 0 to n - 1, so taps beyond either end reuse the edge
    // sample.
    for (const Tap& t : k.taps(o))
        acc += std::uint64_t(t.weight) * Input(std::clamp(t.input, 0, k.n - 1), c, type);
    // The shift truncates, so with weights summing to 65536 the result is the weighted mean
    // rounded down.
    return std::uint32_t(acc >> 16);
}

// Along a row (one-row images) and along a column (one-column images): the other axis keeps
// its single position, whose three taps all read it.
TEST(Stretch, KernelWeightSetsAlongEachAxis)
{
    // Covers every kernel, both sample types, several channel counts and both axes; SCOPED_TRACE
    // names the combination on failure.
    for (const KernelCase& k : KernelCases())
        for (zv::ExImageDataType type : {zv::eUInt8, zv::eUInt16})
            for (int channels : {1, 3, 4, 5})
                for (bool horizontal : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << k.name << " type " << type << " channels " << channels
                                 << (horizontal ? " horizontal" : " vertical"));
                    ScopedBuffer src, dst;
                    // The source is one row for the horizontal case and one column for the
                    // vertical case, so only the axis under test changes size.
                    Alloc(src, horizontal ? k.n : 1, horizontal ? 1 : k.n, channels, type);
                    Alloc(dst, horizontal ? k.m : 1, horizontal ? 1 : k.m, channels, type);
                    restest::Fill(src.get(), [&](int x, int y, int c) {
                        // Samples depend on the position along the stretched axis and on the
                        // channel, so a tap taken from the wrong index or channel changes the
                        // result.
                        return Input(horizontal ? x : y, c, type);
                    });
                    ASSERT_EQ(zv::Stretch(src.get(), dst.get(), zv::eLinearInterpolation), kRan);
                    for (int o = 0; o < k.m; ++o)
                        for (int c = 0; c < channels; ++c)
                            ASSERT_EQ(At(dst.get(), horizontal ? o : 0, horizontal ? 0 : o, c),
                                      Expected(k, o, c, type))
                                << "output " << o << " channel " << c;
                }
}

// Both passes: the same size truncates after the horizontal pass, then after the vertical.
TEST(Stretch, SameSizeBlursRowsThenColumns)
{
    ScopedBuffer src, dst;
    Alloc(src, 3, 3, 1, zv::eUInt8);
    Alloc(dst, 3, 3, 1, zv::eUInt8);
    // One bright pixel: the row pass leaves 50, 153, 50 in the middle row, which the column
    // pass weighs again with the same kernel.
    restest::Fill(src.get(), [](int x, int y, int) { return x == 1 && y == 1 ? 255u : 0u; });
    ASSERT_EQ(zv::Stretch(src.get(), dst.get(), zv::eLinearInterpolation), kRan);
    const std::uint32_t side = (13106u * 255u) >> 16;   // 50
    const std::uint32_t centre = (39324u * 255u) >> 16; // 153
    const std::uint32_t rows[3] = {side, centre, side};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Only the middle source row is nonzero, so each output row is that row's value times
            // the middle row's weight: the centre weight for y = 1, the side weight for rows 0 and
            // 2. For (1, 1) that is (39324 x 153) >> 16 = 91, and for (0, 0) it is (13106 x 50) >>
            // 16 = 9.
            const std::uint32_t w = y == 1 ? 39324u : 13106u;
            EXPECT_EQ(At(dst.get(), x, y, 0), (w * rows[x]) >> 16) << x << ", " << y;
        }
}

TEST(Stretch, OnePixelFillsAnyDestination)
{
    struct Case {
        zv::ExImageDataType type;
        int channels;
        int width, height;
    };
    for (const Case& c :
         {Case{zv::eUInt8, 1, 1, 1}, Case{zv::eUInt8, 3, 7, 3}, Case{zv::eUInt16, 4, 1, 9},
          Case{zv::eUInt16, 5, 40, 33}, Case{zv::eUInt16, 1, 1000, 2}}) {
        SCOPED_TRACE(testing::Message()
                     << c.type << " " << c.channels << " " << c.width << "x" << c.height);
        ScopedBuffer src, dst;
        // Every tap of every output clamps onto the single source pixel, and each output must
        // equal that pixel's sample exactly, whatever the destination size.
        Alloc(src, 1, 1, c.channels, c.type);
        Alloc(dst, c.width, c.height, c.channels, c.type);
        const auto value = [&](int, int, int ch) { return Input(3, ch, c.type); };
        restest::Fill(src.get(), value);
        ASSERT_EQ(zv::Stretch(src.get(), dst.get(), zv::eLinearInterpolation), kRan);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_EQ(At(dst.get(), x, y, ch), value(x, y, ch));
    }
}

TEST(Stretch, ResultsStayWithinTheInputs)
{
    // The largest of random 16-bit samples bounds every result, for shrinking and enlarging.
    for (const auto& size : {std::pair<int, int>{37, 11}, {11, 37}, {20, 20}}) {
        ScopedBuffer src, dst;
        Alloc(src, 23, 19, 2, zv::eUInt16);
        Alloc(dst, size.first, size.second, 2, zv::eUInt16);
        // A fixed linear congruential sequence gives repeatable samples from 0 to 50000.
        std::uint32_t seed = 7;
        restest::Fill(src.get(), [&](int, int, int) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % 50001u;
        });
        // The largest source sample over both channels; no output may exceed it.
        std::uint64_t top = 0;
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 23; ++x)
                top = std::max({top, At(src.get(), x, y, 0), At(src.get(), x, y, 1)});
        ASSERT_EQ(zv::Stretch(src.get(), dst.get(), zv::eLinearInterpolation), kRan);
        for (int y = 0; y < size.second; ++y)
            for (int x = 0; x < size.first; ++x)
                for (int c = 0; c < 2; ++c)
                    ASSERT_LE(At(dst.get(), x, y, c), top);
    }
}

TEST(Stretch, InterpolationValueDoesNotMatter)
{
    ScopedBuffer src;
    Alloc(src, 13, 9, 3, zv::eUInt8);
    restest::Fill(src.get(), [](int x, int y, int c) { return Input(x * 9 + y, c, zv::eUInt8); });
    std::vector<std::vector<unsigned char>> results;
    // The values 1, 0, 2 and 77 are passed as the interpolation, and all must produce the bytes
    // the first one gives.
    for (int value : {1, 0, 2, 77}) {
        ScopedBuffer dst;
        Alloc(dst, 20, 5, 3, zv::eUInt8);
        ASSERT_EQ(zv::Stretch(src.get(), dst.get(), zv::Interpolation(value)), kRan);
        results.push_back(Bytes(dst.get()));
    }
    for (const auto& r : results)
        EXPECT_EQ(r, results.front());
}

// Each refusal leaves the destination as it was.
TEST(Stretch, RefusesWhatItCannotWalk)
{
    struct Case {
        const char* name;
        std::function<void(zv::SxImageBuf& src, zv::SxImageBuf& dst)> change;
        unsigned int status;
    };
    // Sets planar packing on a three-channel buffer, which the planar rows expect to be refused.
    const auto planar = [](zv::SxImageBuf& img) { img.packing = zv::ePlanar; };
    const std::vector<Case> cases = {
        {"source without pixels", [](auto& s, auto&) { s.data = nullptr; }, 0xA0004313u},
        {"both without pixels",
         [](auto& s, auto& d) {
             s.data = nullptr;
             d.data = nullptr;
         },
         0xA0004313u},
        {"source width 0", [](auto& s, auto&) { s.width = 0; }, 0xA0004313u},
        {"source height 0", [](auto& s, auto&) { s.height = 0; }, 0xA0004313u},
        {"source planar, three channels", [&](auto& s, auto&) { planar(s); }, 0xA0004313u},
        {"destination without pixels", [](auto&, auto& d) { d.data = nullptr; }, 0xA0004314u},
        {"destination width 0", [](auto&, auto& d) { d.width = 0; }, 0xA0004314u},
        {"destination height 0", [](auto&, auto& d) { d.height = -1; }, 0xA0004314u},
        {"destination planar, three channels", [&](auto&, auto& d) { planar(d); }, 0xA0004314u},
        {"destination channels", [](auto&, auto& d) { d.channels = 1; }, 0xA0004314u},
        {"destination type", [](auto&, auto& d) { d.dataType = zv::eInt8; }, 0xA0004314u},
        {"int8", [](auto& s, auto& d) { s.dataType = d.dataType = zv::eInt8; }, 0xA000430Cu},
        {"int16", [](auto& s, auto& d) { s.dataType = d.dataType = zv::eInt16; }, 0xA000430Cu},
        {"uint32", [](auto& s, auto& d) { s.dataType = d.dataType = zv::eUInt32; }, 0xA000430Cu},
        {"float", [](auto& s, auto& d) { s.dataType = d.dataType = zv::eFloat; }, 0xA000430Cu},
        {"uint64", [](auto& s, auto& d) { s.dataType = d.dataType = zv::eUInt64; }, 0xA000430Cu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for any sample type the rows name: 8 bytes x 3 channels x 6 x 6.
        ScopedBuffer src, dst;
        // Both buffers are 48 pixels wide in bytes, but the copies are narrowed to 6 pixels below,
        // so even 8-byte samples of three channels stay inside the allocation.
        Alloc(src, 6 * 8, 6, 3, zv::eUInt8, 8, 0x11);
        Alloc(dst, 6 * 8, 6, 3, zv::eUInt8, 8, 0x5A);
        // These are header copies: each case changes only s and d, while dst.get() still describes
        // the real allocation, so Bytes reads the same memory before and after.
        zv::SxImageBuf s = src.get();
        zv::SxImageBuf d = dst.get();
        s.width = d.width = 6;
        c.change(s, d);
        const std::vector<unsigned char> before = Bytes(dst.get());
        EXPECT_EQ(zv::Stretch(s, d, zv::eLinearInterpolation), c.status);
        // A refusal must not alter a single destination byte.
        EXPECT_EQ(Bytes(dst.get()), before);
    }
}

// A destination of the other packing is refused; one plane of either side is walked like an
// interleaved one-channel image.
TEST(Stretch, OnePlaneIsOneChannel)
{
    ScopedBuffer src, dst, ref;
    Alloc(src, 9, 4, 1, zv::eUInt16);
    Alloc(dst, 5, 7, 1, zv::eUInt16);
    Alloc(ref, 5, 7, 1, zv::eUInt16);
    restest::Fill(src.get(), [](int x, int y, int) { return Input(x + 9 * y, 0, zv::eUInt16); });
    // An interleaved one-channel result that the planar run is compared against.
    ASSERT_EQ(zv::Stretch(src.get(), ref.get(), zv::eLinearInterpolation), kRan);

    zv::SxImageBuf s = src.get();
    zv::SxImageBuf d = dst.get();
    d.packing = zv::ePlanar;
    const std::vector<unsigned char> before = Bytes(dst.get());
    // An interleaved source with a planar destination is refused with the destination status, and
    // the destination stays as it was.
    EXPECT_EQ(zv::Stretch(s, d, zv::eLinearInterpolation), 0xA0004314u);
    EXPECT_EQ(Bytes(dst.get()), before);
    s.packing = zv::ePlanar;
    // With both sides planar and one channel, the output must match the interleaved reference byte
    // for byte.
    ASSERT_EQ(zv::Stretch(s, d, zv::eLinearInterpolation), kRan);
    EXPECT_EQ(Bytes(dst.get()), Bytes(ref.get()));
}

} // namespace
