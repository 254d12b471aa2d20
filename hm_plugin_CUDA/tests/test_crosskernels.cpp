// The cross kernels' bodies run on the host over the arrays a host entry uploads, checked
// against a worked example and against the processor cross calculator.

#include "hm_plugin_CUDA/crosskernelparams.h"

#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/tests/engine/hmtest.h"

#include "zvcore/buffers/memory.h"
#include "zvimproc/histograms/histogram_line.h"
#include "zvimproc/histograms/imagehistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using quiltest::Bits;

using hm::plugins::CrossKernelFamily;
using hm::plugins::crossKernelParams;

// The processor cross calculator, showing the tables its preparation built (the tables a GPU
// calculation copies from the same base).
class TableCross : public hm::CPUCrossCalculator
{
public:
    // Expose the tables and settings that the processor calculator's run built, so that Prepare
    // hands the host kernel exactly what the processor used.
    const double* logs() const { return logTable.values.get(); }
    const double* powers() const { return powTable.values.get(); }
    double lnBase() const { return lnLogBase; }
    double order() const { return alpha; }
};

// The processor's settings for a run; the defaults are grey PIG with Shannon, order 1 and greens
// not separated.
struct Choice {
    hm::EntropyType type = hm::ePIG_Gray;
    hm::EntropyFormula formula = hm::eShannon;
    double alpha = 1.0;
    bool separated = false;
};

// The processor's run over d, its tables kept in `calc`.
hmtest::Result RunProcessor(TableCross& calc, const Choice& s, const hmtest::Data& d)
{
    // Clears the control parameters, then runs with base 2, as the hand-worked example assumes,
    // and with the choice's type, formula, order and separation.
    calc.setControlParams({});
    return hmtest::Run(calc, hmtest::Params(s.type, s.formula, 2.0, s.alpha, true, s.separated), d);
}

// Owns the planar buffers of a test's images and mask.
struct Buffers {
    std::vector<zv::SxImageBuf> images;
    zv::SxImageBuf mask;
    // One planar buffer per image of d, plus the mask, all freed by the destructor.
    explicit Buffers(const hmtest::Data& d)
    {
        for (const std::vector<int>& samples : d.images)
            images.push_back(hmtest::Planar(d.width, d.height, d.channels, d.bits, samples));
        mask = hmtest::Mask(d.width, d.height, d.mask);
    }
    ~Buffers()
    {
        for (zv::SxImageBuf& b : images)
            zv::FreeBuffer(b);
        zv::FreeBuffer(mask);
    }
    // Copying would free the same buffers twice.
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
    // Start of plane c of an image: planes lie back to back, height × stride bytes each.
    const unsigned char* plane(int image, int c) const
    {
        const zv::SxImageBuf& b = images[std::size_t(image)];
        return b.data + std::size_t(c) * std::size_t(b.height) * std::size_t(b.stride);
    }
};

// The arrays one host entry uploads for one plane: the plane's row and column counters laid
// out bins + 4 apart, the planes, mask and tables, an output plane with a padded stride and
// the keys, both filled with sentinels so that untouched entries show.
struct KernelRun {
    // Fill values for the output and keys; a pixel the kernel skips keeps them, and the checks
    // compare against them.
    static constexpr double kUntouched = 7.25;
    static constexpr std::int64_t kNoKey = 99;

    int levels = 0;
    int bits = 0;
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> cols;
    std::vector<std::int64_t> rowHashes;
    std::vector<std::int64_t> colHashes;
    std::vector<double> output;
    std::vector<std::int64_t> keys;
    crossKernelParams p;
    // Output rows are width + 3 doubles apart, so a kernel that wrote past the end of a row would
    // show in the padding.
    int outPitch = 0; // doubles per output row

    double gain(int x, int y) const { return output[std::size_t(y * outPitch + x)]; }
    // Keys are packed width per row, with no padding.
    std::int64_t key(int x, int y) const { return keys[std::size_t(y * p.cols + x)]; }
};

// Greens are summed into plane 1 only for raw Bayer data under an RGB entropy type, and only when
// the greens are not kept separate.
bool GreensTogether(const Choice& s, const hmtest::Data& d)
{
    return !s.separated && d.type == hm::eImageBayerRaw &&
           (s.type == hm::ePIG_RGB || s.type == hm::ePDG_RGB);
}

// Counters of plane c of a line histogram, greens summed into plane 1 when they go together.
void Lay(const zv::CxImageHistogram& h, int c, bool greens, std::uint32_t* to)
{
    // Copies the levels counters of plane c into to; with greens together, plane 1 also gets plane
    // 3's count in each bin.
    for (int i = 0; i < h.levels; ++i)
        to[i] = h.data[c][i] + (greens && c == 1 ? h.data[3][i] : 0u);
}

// Builds the kernel inputs for one plane. These are masked row and column histograms of the first
// image only, laid out levels + 4 apart, with their line hashes, an output and optional keys full
// of fill values, and the parameters. For example, 8 bits give 256 levels and lines of 260
// counters, so 7 rows need 1820. Hash arrays reach the kernel only with keys and above
// kCrossWideDepth, and powers only for Renyi.
KernelRun Prepare(const Buffers& b, const hmtest::Data& d, const Choice& s, const TableCross& calc,
                  int channel, bool green, bool pied)
{
    KernelRun k;
    const zv::SxImageBuf& first = b.images.front();
    k.bits = d.bits;
    k.levels = 1 << d.bits;
    const std::size_t line = std::size_t(k.levels) + 4;
    // Prefilled with a nonzero value that Lay overwrites for the levels counters, so the 4 padding
    // counters of each line are not zero.
    k.rows.assign(line * std::size_t(d.height), 0xDEADu);
    k.cols.assign(line * std::size_t(d.width), 0xDEADu);
    const bool greens = green && GreensTogether(s, d);
    for (int y = 0; y < d.height; ++y) {
        zv::CxImageHistogram h;
        h.init(d.channels, k.levels, 4);
        // The top bit of the histogram call's result must be clear.
        EXPECT_EQ(zv::RowHistogramMasked(first, b.mask, y, h) & 0x80000000u, 0u);
        Lay(h, channel, greens, &k.rows[std::size_t(y) * line]);
        // The hash covers the laid-out levels counters, with greens already summed.
        k.rowHashes.push_back(hm::plugins::CrossLineHash(&k.rows[std::size_t(y) * line], k.levels));
    }
    for (int x = 0; x < d.width; ++x) {
        zv::CxImageHistogram h;
        h.init(d.channels, k.levels, 4);
        EXPECT_EQ(zv::ColHistogramMasked(first, b.mask, x, h) & 0x80000000u, 0u);
        Lay(h, channel, greens, &k.cols[std::size_t(x) * line]);
        k.colHashes.push_back(hm::plugins::CrossLineHash(&k.cols[std::size_t(x) * line], k.levels));
    }
    k.outPitch = d.width + 3;
    k.output.assign(std::size_t(k.outPitch * d.height), KernelRun::kUntouched);
    if (pied)
        k.keys.assign(std::size_t(d.width * d.height), KernelRun::kNoKey);

    crossKernelParams& p = k.p;
    // One byte per sample up to 8 bits, two beyond that.
    p.bytesPerChannel = d.bits <= 8 ? 1 : 2;
    p.colHist = k.cols.data();
    p.rowHist = k.rows.data();
    p.output = k.output.data();
    p.stride1 = first.stride;
    p.maskStride = b.mask.stride;
    // The kernel takes the output stride in bytes: outPitch doubles of 8 bytes each.
    p.outStride = k.outPitch * int(sizeof(double));
    p.rows = d.height;
    p.cols = d.width;
    p.lnLogBase = calc.lnBase();
    p.alpha = calc.order();
    p.keys = pied ? k.keys.data() : nullptr;
    const bool wide = d.bits > hm::plugins::kCrossWideDepth;
    p.rowHashes = pied && wide ? k.rowHashes.data() : nullptr;
    p.colHashes = pied && wide ? k.colHashes.data() : nullptr;
    p.in11 = b.plane(0, channel);
    p.in12 = green ? b.plane(0, 3) : nullptr;
    // Only pairs set the second image's stride and planes; with a single image they are not set
    // here.
    if (b.images.size() > 1) {
        p.stride2 = b.images[1].stride;
        p.in21 = b.plane(1, channel);
        p.in22 = green ? b.plane(1, 3) : nullptr;
    }
    p.mask = b.mask.data;
    p.logTable = calc.logs();
    p.powTable = s.formula == hm::eRenyi ? calc.powers() : nullptr;
    return k;
}

// Picks the kernel family from single image or pair, and from greens together or not.
CrossKernelFamily FamilyOf(bool pig, bool green)
{
    if (pig)
        return green ? CrossKernelFamily::PIG_G1G2 : CrossKernelFamily::PIG;
    return green ? CrossKernelFamily::PDG_G1G2 : CrossKernelFamily::PDG;
}

// What fixes a pixel's gain, written out in full: the cross with the pixel once and the
// values, greens of one image in ascending order.
std::vector<std::uint32_t> Content(const KernelRun& k, const Buffers& b, bool green, bool pair,
                                   int channel, int x, int y)
{
    // Lists what a pixel's gain depends on: its row plus column counters with the pixel itself
    // counted once, then its values. For the row 0, 0, 255 at (0, 0), the row {0: 2, 255: 1} plus
    // the column {0: 1} gives {0: 3, 255: 1}. Removing the double count leaves {0: 2, 255: 1},
    // followed by the value 0. Only image 0 is subtracted, because the lines come from the first
    // image.
    const std::size_t line = std::size_t(k.levels) + 4;
    const std::uint32_t* row = &k.rows[std::size_t(y) * line];
    const std::uint32_t* col = &k.cols[std::size_t(x) * line];
    auto sample = [&](int image, int c) {
        const zv::SxImageBuf& img = b.images[std::size_t(image)];
        const unsigned char* at = b.plane(image, c) + std::size_t(y) * std::size_t(img.stride);
        // 8-bit samples are single bytes; wider ones are read as two bytes, copied to avoid an
        // unaligned load.
        if (img.dataType == zv::eUInt8)
            return std::uint32_t(at[x]);
        std::uint16_t v;
        std::memcpy(&v, at + 2 * x, 2);
        return std::uint32_t(v);
    };
    std::vector<std::uint32_t> values;
    for (int image = 0; image < (pair ? 2 : 1); ++image) {
        std::uint32_t a = sample(image, channel);
        if (green) {
            std::uint32_t g = sample(image, 3);
            // Ordering the two greens makes swapped greens give the same content.
            if (g < a)
                std::swap(a, g);
            values.push_back(a);
            values.push_back(g);
        } else {
            values.push_back(a);
        }
    }
    std::vector<std::uint32_t> content;
    for (int i = 0; i < k.levels; ++i)
        content.push_back(row[i] + col[i]);
    content[sample(0, channel)] -= 1;
    // With greens together, the line counts plane 3 within plane 1, so the pixel's own green is
    // also counted twice and is removed once.
    if (green)
        content[sample(0, 3)] -= 1;
    content.insert(content.end(), values.begin(), values.end());
    return content;
}

// Runs every plane of d through the host executor and compares with the processor: every
// gain to the bit; masked-out pixels untouched and without key; keys equal exactly where
// what fixes the gain is equal; the sum over distinct keys is the processor's PIED.
void ExpectProcessorGains(const hmtest::Data& d, const Choice& s, const std::string& what)
{
    // The processor runs first, so calc holds the tables that Prepare copies from.
    TableCross calc;
    const hmtest::Result r = RunProcessor(calc, s, d);
    ASSERT_TRUE(r.ok) << what;
    const Buffers b(d);
    const bool pig = hm::Calculator::isPIG(s.type);
    for (int plane = 0; plane < r.planes(); ++plane) {
        // Only plane 1 of raw data with greens together uses the greens kernels.
        const bool green = GreensTogether(s, d) && plane == 1;
        const std::string at = what + " plane " + std::to_string(plane);
        // Keys are always asked for here, so every selected pixel must get one.
        KernelRun k = Prepare(b, d, s, calc, plane, green, true);
        ASSERT_TRUE(hm::plugins::RunCrossKernelOnHost(FamilyOf(pig, green), k.levels, k.bits, k.p))
            << at;
        std::map<std::int64_t, std::vector<std::uint32_t>> contentOfKey;
        std::map<std::vector<std::uint32_t>, std::int64_t> keyOfContent;
        std::map<std::int64_t, double> gainOfKey;
        double distinct = 0.0;
        int mismatches = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                if (!d.selected(x, y)) {
                    EXPECT_EQ(Bits(k.gain(x, y)), Bits(KernelRun::kUntouched)) << at;
                    EXPECT_EQ(k.key(x, y), KernelRun::kNoKey) << at;
                    continue;
                }
                const double g = k.gain(x, y);
                // Gains must match to the bit; every mismatch is counted, but only the first three
                // are reported.
                if (Bits(g) != Bits(r.gain(plane, x, y)) && ++mismatches <= 3)
                    ADD_FAILURE() << at << " (" << x << ", " << y << "): " << g << " against "
                                  << r.gain(plane, x, y);
                const std::int64_t key = k.key(x, y);
                const std::vector<std::uint32_t> content = Content(k, b, green, !pig, plane, x, y);
                // The first pixel with a given key fixes that key's gain and content and adds
                // |gain| once to the sum; later pixels with the same key must repeat both.
                const auto known = gainOfKey.find(key);
                if (known == gainOfKey.end()) {
                    gainOfKey[key] = g;
                    contentOfKey[key] = content;
                    distinct += std::fabs(g);
                } else {
                    EXPECT_EQ(Bits(known->second), Bits(g)) << at << " equal keys";
                    EXPECT_TRUE(contentOfKey[key] == content) << at << " one key, two contents";
                }
                // The reverse map catches one content filed under two keys.
                const auto seen = keyOfContent.emplace(content, key);
                EXPECT_EQ(seen.first->second, key) << at << " one content, two keys";
            }
        EXPECT_EQ(mismatches, 0) << at;
        // Several distinct combinations, else the key checks above say little.
        EXPECT_GT(gainOfKey.size(), 3u) << at;
        // The sum of |gain| over distinct keys must equal the processor's PIED for the plane,
        // within a relative 1e-12.
        EXPECT_NEAR(distinct, r.out->PIED(plane), 1e-12 * (1.0 + r.out->PIED(plane))) << at;
    }
}

TEST(CrossKernels, ThreePixelRowByHand)
{
    // One row 0, 0, 255, all selected, Shannon base 2. Pixel (0, 0): the row {0: 2, 255: 1}
    // plus its column {0: 1} is h = {0: 3, 255: 1}, N = 4; the gain is
    // E({0: 1, 255: 1}, 2) - E({0: 2, 255: 1}, 3) = 1 - (log2 3 - 2/3). Pixel (2, 0):
    // h = {0: 2, 255: 2}; E({0: 2}, 2) - E({0: 2, 255: 1}, 3) = -(log2 3 - 2/3).
    const hmtest::Data d(3, 1, 1, 8, {{0, 0, 255}});
    // log2 3 - 2/3 is E({0: 2, 255: 1}, 3), which all three pixels share; pixel (1, 0) sees the
    // same cross and value as (0, 0), so it has the same gain.
    const double before = std::log2(3.0) - 2.0 / 3.0;
    const double expected[] = {1.0 - before, 1.0 - before, -before};
    TableCross calc;
    const Choice s;
    ASSERT_TRUE(RunProcessor(calc, s, d).ok);
    const Buffers b(d);
    // Plane 0, no greens, with keys.
    KernelRun k = Prepare(b, d, s, calc, 0, false, true);
    ASSERT_TRUE(hm::plugins::RunCrossKernelOnHost(CrossKernelFamily::PIG, 256, 8, k.p));
    for (int x = 0; x < 3; ++x)
        EXPECT_NEAR(k.gain(x, 0), expected[x], 1e-15) << x;
    // 1 - (log2 3 - 2/3) is about 0.0817, and the 255 pixel's gain is exactly 1 less.
    EXPECT_NEAR(k.gain(0, 0), 0.081704, 1e-6);
    EXPECT_NEAR(k.gain(2, 0), -0.918296, 1e-6);
    // The two zeros see the same cross and value; the 255 another.
    EXPECT_EQ(k.key(0, 0), k.key(1, 0));
    EXPECT_NE(k.key(0, 0), k.key(2, 0));
    // The padding behind each output row is not written.
    EXPECT_EQ(k.gain(3, 0), KernelRun::kUntouched);
}

// A case run under every formula and mask: its label, entropy type, channels, bit depth, image
// type, and whether greens stay separate.
struct Plain {
    const char* what;
    hm::EntropyType type;
    int channels;
    int bits;
    hm::ImageType imageType;
    bool separated;
};

// Every case with Shannon and Renyi of orders 0, 0.5, 2, 0.3 (whose 1 / (1 - alpha) is not
// exact), 300 and 1e9 (where the power of every count above 1 overflows a double), each under
// a full, a random and a checkerboard mask.
void ExpectProcessorGainsForAll(const std::vector<Plain>& cases, std::uint32_t seed)
{
    // Each case runs 7 formulas × 3 mask kinds on new 9 × 7 random data, with the seed rising by
    // one per run, so three cases give 63 runs.
    struct Formula {
        hm::EntropyFormula formula;
        double alpha;
    };
    const Formula formulas[] = {{hm::eShannon, 1.0}, {hm::eRenyi, 0.0}, {hm::eRenyi, 0.5},
                                {hm::eRenyi, 2.0},   {hm::eRenyi, 0.3}, {hm::eRenyi, 300.0},
                                {hm::eRenyi, 1e9}};
    for (const Plain& c : cases)
        for (const Formula& f : formulas)
            for (const int maskKind : {0, 1, 2}) {
                // PDG types need a second image.
                const int images = hm::Calculator::isPDG(c.type) ? 2 : 1;
                const hmtest::Data d = hmtest::RandomData(seed++, 9, 7, c.channels, c.bits, images,
                                                          maskKind, c.imageType);
                Choice s;
                s.type = c.type;
                s.formula = f.formula;
                s.alpha = f.alpha;
                s.separated = c.separated;
                ExpectProcessorGains(d, s,
                                     std::string(c.what) + " formula " + std::to_string(f.formula) +
                                         " alpha " + std::to_string(f.alpha) + " mask " +
                                         std::to_string(maskKind));
            }
}

TEST(CrossKernels, HostExecutorGivesTheProcessorGainsOfGreyImages)
{
    ExpectProcessorGainsForAll(
        {
            {"grey 8-bit", hm::ePIG_Gray, 1, 8, hm::eImageRGBOrGray, false},
            {"grey 1-bit", hm::ePIG_Gray, 1, 1, hm::eImageRGBOrGray, false},
            {"grey 8-bit pair", hm::ePDG_Gray, 1, 8, hm::eImageRGBOrGray, false},
        },
        11);
}

TEST(CrossKernels, HostExecutorGivesTheProcessorGainsOfTwelveBitImages)
{
    ExpectProcessorGainsForAll(
        {
            {"grey 12-bit", hm::ePIG_Gray, 1, 12, hm::eImageRGBOrGray, false},
            {"grey 12-bit pair", hm::ePDG_Gray, 1, 12, hm::eImageRGBOrGray, false},
        },
        111);
}

// The pair runs at 9 bits, which gives lines of 512 counters.
TEST(CrossKernels, HostExecutorGivesTheProcessorGainsOfColourImages)
{
    ExpectProcessorGainsForAll(
        {
            {"RGB 8-bit", hm::ePIG_RGB, 3, 8, hm::eImageRGBOrGray, false},
            {"RGB pair", hm::ePDG_RGB, 3, 9, hm::eImageRGBOrGray, false},
        },
        211);
}

// With greens apart, plane 1 goes through the single-plane kernel at 10 bits; with greens together
// it goes through the greens kernel.
TEST(CrossKernels, HostExecutorGivesTheProcessorGainsOfRawImages)
{
    ExpectProcessorGainsForAll(
        {
            {"raw greens together", hm::ePIG_RGB, 4, 8, hm::eImageBayerRaw, false},
            {"raw greens apart", hm::ePIG_RGB, 4, 10, hm::eImageBayerRaw, true},
        },
        311);
}

TEST(CrossKernels, HostExecutorGivesTheProcessorGainsOfRawPairs)
{
    ExpectProcessorGainsForAll(
        {
            {"raw pair greens together", hm::ePDG_RGB, 4, 8, hm::eImageBayerRaw, false},
            {"raw pair greens apart", hm::ePDG_RGB, 4, 8, hm::eImageBayerRaw, true},
        },
        411);
}

// 14 and 16 bits: the "_2" kernels, keyed through the row and column hashes.
struct Wide {
    // Like Plain, but with one formula and order per case; greens are never separated, since
    // Choice keeps its default.
    const char* what;
    hm::EntropyType type;
    int channels;
    int bits;
    hm::ImageType imageType;
    hm::EntropyFormula formula;
    double alpha;
};

// Each case runs once on 7 × 6 random data under mask kind 1, with the seed rising per case.
void ExpectWideGains(const std::vector<Wide>& cases, std::uint32_t seed)
{
    for (const Wide& c : cases) {
        const int images = hm::Calculator::isPDG(c.type) ? 2 : 1;
        const hmtest::Data d =
            hmtest::RandomData(seed++, 7, 6, c.channels, c.bits, images, 1, c.imageType);
        Choice s;
        s.type = c.type;
        s.formula = c.formula;
        s.alpha = c.alpha;
        ExpectProcessorGains(d, s, c.what);
    }
}

TEST(CrossKernels, WideDepthsReadTheCountersInPlace)
{
    ExpectWideGains(
        {
            {"grey 14-bit", hm::ePIG_Gray, 1, 14, hm::eImageRGBOrGray, hm::eShannon, 1.0},
            {"grey 14-bit Renyi", hm::ePIG_Gray, 1, 14, hm::eImageRGBOrGray, hm::eRenyi, 0.3},
            {"raw 14-bit greens together", hm::ePIG_RGB, 4, 14, hm::eImageBayerRaw, hm::eShannon,
             1.0},
        },
        101);
}

TEST(CrossKernels, WideDepthsReadTheCountersInPlaceForPairs)
{
    ExpectWideGains(
        {
            {"grey 14-bit pair", hm::ePDG_Gray, 1, 14, hm::eImageRGBOrGray, hm::eRenyi, 2.0},
            {"raw 14-bit pair greens together", hm::ePDG_RGB, 4, 14, hm::eImageBayerRaw, hm::eRenyi,
             0.0},
            {"grey 16-bit pair", hm::ePDG_Gray, 1, 16, hm::eImageRGBOrGray, hm::eShannon, 1.0},
        },
        201);
}

// The second image is a copy of the first. Every selected pixel's difference gain must be exactly
// 0, and every other pixel must keep the fill value; keys are not asked for.
TEST(CrossKernels, EqualImagesHaveNoDifferenceGain)
{
    struct Case {
        const char* what;
        int channels;
        int bits;
        hm::ImageType imageType;
        hm::EntropyFormula formula;
    };
    const Case cases[] = {
        {"grey 8-bit", 1, 8, hm::eImageRGBOrGray, hm::eShannon},
        {"raw greens together", 4, 8, hm::eImageBayerRaw, hm::eRenyi},
        {"grey 14-bit", 1, 14, hm::eImageRGBOrGray, hm::eRenyi},
        {"raw 14-bit greens together", 4, 14, hm::eImageBayerRaw, hm::eShannon},
    };
    std::uint32_t seed = 201;
    for (const Case& c : cases) {
        hmtest::Data d = hmtest::RandomData(seed++, 6, 5, c.channels, c.bits, 1, 1, c.imageType);
        d.images.push_back(d.images.front());
        Choice s;
        // alpha 2 matters only for the Renyi cases.
        s.type = c.channels == 1 ? hm::ePDG_Gray : hm::ePDG_RGB;
        s.formula = c.formula;
        s.alpha = 2.0;
        TableCross calc;
        ASSERT_TRUE(RunProcessor(calc, s, d).ok) << c.what;
        const Buffers b(d);
        const bool green = c.imageType == hm::eImageBayerRaw;
        // Raw cases run plane 1 through the greens kernel; grey ones run plane 0.
        KernelRun k = Prepare(b, d, s, calc, green ? 1 : 0, green, false);
        ASSERT_TRUE(
            hm::plugins::RunCrossKernelOnHost(FamilyOf(false, green), k.levels, k.bits, k.p));
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                EXPECT_EQ(Bits(k.gain(x, y)), Bits(d.selected(x, y) ? 0.0 : KernelRun::kUntouched))
                    << c.what << " (" << x << ", " << y << ")";
    }
}

TEST(CrossKernels, PixelAloneInItsCrossHasNoGain)
{
    // Only the diagonal is selected: each cross holds its pixel alone, and after the removal
    // nothing is left, which counts as entropy 0 for every formula.
    hmtest::Data d(3, 3, 1, 8, {{4, 9, 9, 9, 6, 9, 9, 9, 250}});
    // Only (0, 0), (1, 1) and (2, 2) are selected, so each pixel's row and column hold no other
    // selected pixel.
    d.mask = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Order 1 runs as Shannon and the rest as Renyi.
    for (const double alpha : {1.0, 0.0, 0.5, 2.0}) {
        Choice s;
        s.formula = alpha == 1.0 ? hm::eShannon : hm::eRenyi;
        s.alpha = alpha;
        TableCross calc;
        ASSERT_TRUE(RunProcessor(calc, s, d).ok);
        const Buffers b(d);
        KernelRun k = Prepare(b, d, s, calc, 0, false, false);
        ASSERT_TRUE(hm::plugins::RunCrossKernelOnHost(CrossKernelFamily::PIG, 256, 8, k.p));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Bits(k.gain(i, i)), Bits(0.0)) << alpha;
        // (1, 0) is outside the mask, so the kernel leaves it.
        EXPECT_EQ(k.gain(1, 0), KernelRun::kUntouched);
    }
}

// Kernels are built for the listed pairs with levels = 1 << bits at 1, 8, 9 and 12 to 16 bits. The
// listed depths of 0, 2, 5, 7 and 17 bits are not built. Neither are mismatched pairs such as 256
// levels at 14 bits, or negative and oversized values.
TEST(CrossKernels, BuiltKernels)
{
    struct Case {
        int levels;
        int bits;
        bool built;
    };
    const Case cases[] = {
        {2, 1, true},     {256, 8, true},     {512, 9, true},    {4096, 12, true},
        {8192, 13, true}, {16384, 14, true},  {32768, 15, true}, {65536, 16, true},
        {1, 0, false},    {4, 2, false},      {32, 5, false},    {128, 7, false},
        {256, 14, false}, {16384, 13, false}, {8192, 14, false}, {131072, 17, false},
        {0, 0, false},    {-256, 8, false},   {256, -8, false},  {65536, 40, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hm::plugins::CrossKernelBuilt(c.levels, c.bits), c.built)
            << c.levels << " levels, " << c.bits << " bits";
        // Without a kernel nothing runs and nothing is written, on the host and the device.
        if (!c.built) {
            // One pixel whose output is a single double; outStride 8 is one double per row.
            double out = KernelRun::kUntouched;
            crossKernelParams p;
            p.rows = 1;
            p.cols = 1;
            p.output = &out;
            p.outStride = 8;
            for (const CrossKernelFamily f :
                 {CrossKernelFamily::PIG, CrossKernelFamily::PIG_G1G2, CrossKernelFamily::PDG,
                  CrossKernelFamily::PDG_G1G2}) {
                EXPECT_FALSE(hm::plugins::RunCrossKernelOnHost(f, c.levels, c.bits, p));
                // The device launch reports a nonzero status instead of running.
                EXPECT_NE(hm::plugins::LaunchCrossKernel(f, c.levels, c.bits, 1, 1, p), 0);
            }
            EXPECT_EQ(out, KernelRun::kUntouched);
        }
    }
}

TEST(CrossKernels, LineHashesAddUpAsTheirCounts)
{
    // The hash of a sum of lines is the sum of their hashes (modulo 2^64), whatever the
    // lines; every counter counts, and so does every unit of it.
    std::mt19937 random(5);
    // The hash is called here on 300 counters, which is not one of the built level counts.
    const int levels = 300;
    std::vector<std::uint32_t> a(levels);
    std::vector<std::uint32_t> b(levels);
    std::vector<std::uint32_t> sum(levels);
    for (int i = 0; i < levels; ++i) {
        // About three counters in four are 0, and the rest range from 0 to 39.
        a[std::size_t(i)] = random() % 4 ? 0u : std::uint32_t(random() % 40);
        b[std::size_t(i)] = random() % 4 ? 0u : std::uint32_t(random() % 40);
        sum[std::size_t(i)] = a[std::size_t(i)] + b[std::size_t(i)];
    }
    // Taken as unsigned, so the sum of two hashes below wraps modulo 2^64.
    const auto hash = [levels](const std::vector<std::uint32_t>& counts) {
        return std::uint64_t(hm::plugins::CrossLineHash(counts.data(), levels));
    };
    EXPECT_EQ(hash(sum), hash(a) + hash(b));
    EXPECT_EQ(hash(std::vector<std::uint32_t>(levels, 0)), 0u);
    // Indices go up to levels - 2, so i + 1 stays in range.
    for (const std::size_t i :
         {std::size_t(0), std::size_t(1), std::size_t(150), std::size_t(levels - 2)}) {
        std::vector<std::uint32_t> more = a;
        more[i] += 1;
        EXPECT_NE(hash(more), hash(a)) << i;
        // One count moved to the next bin: the same total, another histogram.
        std::vector<std::uint32_t> moved = more;
        moved[i] -= 1;
        moved[i + 1] += 1;
        EXPECT_NE(hash(moved), hash(more)) << i;
    }
}

} // namespace
