/*
 * Checks the CPU whole-image calculator's PIG and PDG gains, with their PIE and PIED sums, against
 * hand-worked numbers and against its own runs in the modes the tests name dense table, pair map
 * and per pixel (direct). Which mode a run takes depends on the bit depth, on whether the distinct
 * sums (pied) are asked for, and on two process-wide hooks: the free-memory probe and the dense
 * cells allowed per pixel. The guard objects RamFigure, AnyTableSize and AllocLimit swap these
 * hooks, or the buffer allocator, for their scope, so their scopes decide what each Calculate call
 * sees. Each test builds a Data, runs it through hmtest::Run and reads gains, sums and log lines
 * from the Result.
 */
#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator_p.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/hmtest.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/core/services/cancellationtoken.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The figure FakeRam hands out. It is a single global, so only one RamFigure may be alive at a
// time; a second would overwrite it, and the first one's destructor would clear the probe under
// the second.
std::uint64_t g_ram = 0;
std::uint64_t FakeRam() { return g_ram; }

// A free-memory figure for the life of the object.
struct RamFigure {
    // The figure is stored before the probe is installed, so the calculator never reads an unset
    // value. The destructor installs nullptr, which is the probe that runs made without this
    // object see.
    explicit RamFigure(std::uint64_t bytes)
    {
        g_ram = bytes;
        hm::detail::SetAvailableRamProbe(&FakeRam);
    }
    ~RamFigure() { hm::detail::SetAvailableRamProbe(nullptr); }
    RamFigure(const RamFigure&) = delete;
    RamFigure& operator=(const RamFigure&) = delete;
};
// 2^62 bytes is more than any table in these tests could ask for, so memory never rules out the
// dense table.
constexpr std::uint64_t kPlenty = std::uint64_t(1) << 62;

// The dense pair table taken whatever its size against the image while the object lives, so
// that small images reach it when the memory allows.
struct AnyTableSize {
    // With 2^40 cells allowed per pixel, even a 2 x 2 image pays for a 256 x 256 table of 65536
    // cells. Setting 0 again gives back the limit that tests without this object run under, which
    // DenseTableOnlyUpToSixteenCellsASelectedPixel pins at 16 cells per selected pixel.
    AnyTableSize() { hm::detail::SetDenseCellsPerPixel(std::uint64_t(1) << 40); }
    ~AnyTableSize() { hm::detail::SetDenseCellsPerPixel(0); }
    AnyTableSize(const AnyTableSize&) = delete;
    AnyTableSize& operator=(const AnyTableSize&) = delete;
};

// Allocations through the buffer hooks above a size fail while the object lives.
std::uint64_t g_allocLimit = 0;
// Any request above the limit gets null, so the calculator meets a failed buffer allocation.
// Smaller requests go to malloc, which matches the std::free installed beside this function.
void* LimitedMalloc(std::uint64_t size)
{
    return size > g_allocLimit ? nullptr : std::malloc(std::size_t(size));
}
// A plain copy that always reports success. The two trailing arguments are ignored.
bool CopyBytes(void* dst, const void* src, std::uint64_t size, std::uint64_t, std::uint64_t)
{
    std::memcpy(dst, src, std::size_t(size));
    return true;
}
struct AllocLimit {
    // The limit is set before the hooks go in, so the first allocation already sees it. The
    // destructor returns to the default memory functions.
    explicit AllocLimit(std::uint64_t bytes)
    {
        g_allocLimit = bytes;
        zv::SetMemoryFuncPtrs(&LimitedMalloc, &std::free, &CopyBytes);
    }
    ~AllocLimit() { zv::SetDefaultMemoryFuncPtr(); }
    AllocLimit(const AllocLimit&) = delete;
    AllocLimit& operator=(const AllocLimit&) = delete;
};

using hmtest::Data;
using hmtest::ExpectSameBits;
using hmtest::H2;
using hmtest::Result;

// One run's settings. The defaults are Shannon in base 2, together rather than separated, with the
// distinct sums on.
struct Config {
    Config(hm::EntropyType t, hm::EntropyFormula f = hm::eShannon, double b = 2.0, double a = 2.0,
           bool sep = false, bool sums = true)
        : type(t), formula(f), base(b), alpha(a), separated(sep), pied(sums)
    {}
    hm::EntropyType type;
    hm::EntropyFormula formula;
    double base;
    double alpha;
    bool separated;
    // Whether PIED is asked for. With it off, the tests compare runs without PIED (ExpectSameBits'
    // third argument) and call the mode direct or per pixel.
    bool pied;
};

// One run on the given calculator, which may have served earlier runs.
Result CalculateWith(hm::CPUWholeImageCalculator& calc, const Config& s, const Data& d,
                     zv::CxCancellationToken* token = nullptr,
                     const hmtest::ProtocolHook& hook = {})
{
    // Empty control parameters before every run, so that a reused calculator starts from the same
    // controls as a fresh one.
    calc.setControlParams({});
    // Params takes pied before separated, the reverse of Config's constructor order.
    Result r =
        hmtest::Run(calc, hmtest::Params(s.type, s.formula, s.base, s.alpha, s.pied, s.separated),
                    d, token, hook);
    // Checked for every run, including those expected to fail, such as cancelled or refused ones.
    EXPECT_TRUE(r.described);
    return r;
}

Result Calculate(const Config& s, const Data& d, zv::CxCancellationToken* token = nullptr,
                 const hmtest::ProtocolHook& hook = {})
{
    // A new instance for each call; ReusedInstanceMatchesAFreshOneWhenTheModeChanges uses it as
    // the reference.
    hm::CPUWholeImageCalculator calc;
    return CalculateWith(calc, s, d, token, hook);
}

TEST(WholeImage, HandWorkedGreyPig)
{
    // Counts {2, 2}: removing either value leaves {1, 2}.
    const Data d{2, 2, 1, 8, {{0, 0, 1, 1}}};
    const Result r = Calculate({hm::ePIG_Gray}, d);
    ASSERT_TRUE(r.ok);
    // The entropy is 1 bit before. After one value is removed, counts {1, 2} over 3 give log2 3 -
    // 2/3 ≈ 0.918, so g ≈ -0.082 for every pixel.
    const double g = std::log2(3.0) - 2.0 / 3.0 - 1.0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_NEAR(r.gain(0, x, y), g, 1e-15);
    // PIE adds |g| over the 4 selected pixels, while PIED adds it once for each of the 2 distinct
    // values.
    EXPECT_NEAR(r.out->PIE(0), 4 * std::fabs(g), 1e-14);
    EXPECT_NEAR(r.out->PIED(0), 2 * std::fabs(g), 1e-14);
}

TEST(WholeImage, HandWorkedGreyPdgInDenseAndMapMode)
{
    // Only pixel (1, 0) changes, 0 -> 1: {2, 2} becomes {1, 3}.
    const Data d{2, 2, 1, 8, {{0, 0, 1, 1}, {0, 1, 1, 1}}};
    // Counts {1, 3} give H = 2 - 0.75 log2 3 ≈ 0.811. Subtracting the 1 bit of {2, 2} gives g ≈
    // -0.189 at the only changed pixel.
    const double g = (2.0 - 0.75 * std::log2(3.0)) - 1.0;
    const AnyTableSize anySize;
    // kPlenty lets the dense table be taken, and 0 forces the map. AnyTableSize is needed because
    // 65536 cells for 4 pixels is far above the usual per-pixel allowance.
    for (const std::uint64_t ram : {kPlenty, std::uint64_t(0)}) {
        RamFigure figure(ram);
        const Result r = Calculate({hm::ePDG_Gray}, d);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.gain(0, 0, 0), 0.0);
        EXPECT_NEAR(r.gain(0, 1, 0), g, 1e-15);
        EXPECT_EQ(r.gain(0, 0, 1), 0.0);
        EXPECT_EQ(r.gain(0, 1, 1), 0.0);
        // The three unchanged pixels give exactly 0, so PIE and PIED both reduce to |g|.
        EXPECT_NEAR(r.out->PIE(0), std::fabs(g), 1e-15);
        EXPECT_NEAR(r.out->PIED(0), std::fabs(g), 1e-15);
    }
}

TEST(WholeImage, HandWorkedGreenPairTogether)
{
    // Planes R, G1, B, G2 of 2 x 1: the greens {0, 1} and {0, 0} give H = {3, 1} over 4.
    Data d{2, 1, 4, 8, {{5, 5, 0, 1, 9, 9, 0, 0}}};
    // Bayer raw turns the 4 planes into 3 output planes. Plane 1 takes both greens of a pixel
    // together: here G1 {0, 1} and G2 {0, 0}.
    d.type = hm::eImageBayerRaw;
    const Result r = Calculate({hm::ePIG_RGB}, d);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.planes(), 3);
    const double before = H2({3, 1});
    const double g0 = H2({1, 1}) - before; // greens (0, 0) removed
    const double g1 = H2({2, 0}) - before; // greens (1, 0) removed
    EXPECT_NEAR(r.gain(1, 0, 0), g0, 1e-15);
    EXPECT_NEAR(r.gain(1, 1, 0), g1, 1e-15);
    EXPECT_NEAR(r.out->PIE(1), std::fabs(g0) + std::fabs(g1), 1e-15);
    EXPECT_NEAR(r.out->PIED(1), std::fabs(g0) + std::fabs(g1), 1e-15);
    // Red {5, 5} and blue {9, 9} hold one value each, so the entropy is 0 before and after any
    // removal.
    for (int p : {0, 2}) {
        EXPECT_EQ(r.gain(p, 0, 0), 0.0);
        EXPECT_EQ(r.gain(p, 1, 0), 0.0);
        EXPECT_EQ(r.out->PIE(p), 0.0);
        EXPECT_EQ(r.out->PIED(p), 0.0);
    }
}

// Random samples from a small palette, so that values and pairs repeat; the second image
// keeps about half of the first image's samples.
Data RandomData(std::uint32_t seed, int width, int height, int channels, int bits, int images,
                hm::ImageType type = hm::eImageRGBOrGray)
{
    // The images and then the mask come from one generator, so a seed fixes both.
    std::mt19937 random(seed);
    Data d{width, height, channels, bits, {}, type};
    d.images =
        hmtest::RandomImages(random, bits, 14, std::size_t(width) * height * channels, images);
    for (int i = 0; i < width * height; ++i)
        d.mask.push_back(random() % 5 ? 1 : 0);
    return d;
}

TEST(WholeImage, PdgModesAgreeBitForBit)
{
    // The same samples described as 12 bits (dense, or map with little memory) and as 13 bits
    // (map with the distinct sums, per pixel without them): unused levels add exact zeros.
    const AnyTableSize anySize;
    for (const bool separated : {false, true})
        for (const hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi}) {
            // Seeds 7 and 8 give the together and separated runs different data.
            Data d = RandomData(7 + separated, 9, 7, 4, 12, 2, hm::eImageBayerRaw);
            Config s{hm::ePDG_RGB, formula, 2.0, 0.5, separated};
            Result dense, map, map13, direct13;
            {
                // This scope ends before RamFigure(0) is made. Otherwise this object's destructor
                // would later clear the probe under the map runs.
                RamFigure figure(kPlenty);
                dense = Calculate(s, d);
            }
            RamFigure figure(0);
            map = Calculate(s, d);
            // The samples stay the same, but 8192 levels are declared. ExpectSameBits then demands
            // that the extra, unused levels change no bit.
            d.bits = 13;
            map13 = Calculate(s, d);
            // Without the sums the 13-bit run goes per pixel, so PIED is left out of the
            // comparison below.
            s.pied = false;
            direct13 = Calculate(s, d);
            ExpectSameBits(dense, map, true, "dense and map");
            ExpectSameBits(dense, map13, true, "dense and 13-bit map");
            ExpectSameBits(dense, direct13, false, "dense and 13-bit direct");
            // These are the same figures that MemoryLinesComeFromTheMemoryFigure expects for its
            // grey images under another free-memory figure.
            EXPECT_TRUE(map.logged(QStringLiteral("RAM required for PDG: 221459251 B")));
            EXPECT_TRUE(direct13.logged(QStringLiteral("RAM required for PDG: 295279001 B")));
        }
}

TEST(WholeImage, GreenPairPigModesAgreeBitForBit)
{
    // No RamFigure or AnyTableSize here: the probe and the table limit are the ones the calculator
    // has by itself.
    Data d = RandomData(11, 8, 6, 4, 12, 1, hm::eImageBayerRaw);
    const Config s{hm::ePIG_RGB, hm::eRenyi, M_E, 2.0};
    const Result dense = Calculate(s, d);
    d.bits = 13;
    const Result map = Calculate(s, d);
    Config noSums = s;
    noSums.pied = false;
    const Result direct = Calculate(noSums, d);
    ExpectSameBits(dense, map, true, "dense and map");
    ExpectSameBits(dense, direct, false, "dense and direct");
}

TEST(WholeImage, ThreadCountChangesNoBit)
{
    // Gains of distinct values, pairs and quadruples, and per-pixel gains, are spread over
    // threads; each must come out as a single thread computes it.
    struct Case {
        const char* what;
        Config config;
        int bits;
        int images;
        hm::ImageType type;
        std::uint64_t ram;
    };
    const Case cases[] = {
        {"grey PIG", {hm::ePIG_Gray, hm::eShannon}, 12, 1, hm::eImageRGBOrGray, kPlenty},
        {"green PIG dense",
         {hm::ePIG_RGB, hm::eRenyi, 2.0, 0.5},
         12,
         1,
         hm::eImageBayerRaw,
         kPlenty},
        {"green PIG map", {hm::ePIG_RGB}, 13, 1, hm::eImageBayerRaw, kPlenty},
        {"green PIG per pixel",
         {hm::ePIG_RGB, hm::eShannon, 2.0, 2.0, false, false},
         13,
         1,
         hm::eImageBayerRaw,
         kPlenty},
        {"PDG dense", {hm::ePDG_RGB, hm::eShannon, M_E}, 12, 2, hm::eImageBayerRaw, kPlenty},
        {"PDG map", {hm::ePDG_RGB, hm::eRenyi, 2.0, 2.0}, 12, 2, hm::eImageBayerRaw, 0},
        {"PDG per pixel",
         {hm::ePDG_RGB, hm::eShannon, 2.0, 2.0, false, false},
         13,
         2,
         hm::eImageBayerRaw,
         kPlenty},
        {"PDG separated per pixel",
         {hm::ePDG_RGB, hm::eRenyi, 2.0, 0.5, true, false},
         13,
         2,
         hm::eImageBayerRaw,
         kPlenty},
    };
    // Saved so that the thread count can be put back for later cases and tests.
    const int threads = omp_get_max_threads();
    const AnyTableSize anySize;
    for (const Case& c : cases) {
        // Only the grey case is single-channel. All the other cases are Bayer raw with 4 planes.
        const int channels = c.config.type == hm::ePIG_Gray ? 1 : 4;
        const Data d = RandomData(23, 37, 29, channels, c.bits, c.images, c.type);
        RamFigure figure(c.ram);
        omp_set_num_threads(1);
        const Result one = Calculate(c.config, d);
        omp_set_num_threads(5);
        const Result many = Calculate(c.config, d);
        // The count is restored before the comparison, so a failing expectation does not leave 5
        // threads behind.
        omp_set_num_threads(threads);
        ExpectSameBits(one, many, c.config.pied, c.what);
    }
}

TEST(WholeImage, ReusedInstanceMatchesAFreshOneWhenTheModeChanges)
{
    // One instance serves every image of a configuration; each image decides its mode anew
    // and must not see anything of the one before.
    struct Step {
        int bits;
        int width;
        int height;
        bool pied;
        std::uint64_t ram;
    };
    const Step steps[] = {
        {12, 9, 7, true, kPlenty},         // dense
        {12, 6, 5, true, 0},               // map
        {13, 9, 7, false, kPlenty},        // direct
        {8, 11, 8, true, kPlenty},         // dense, larger image
        {13, 7, 6, true, 0},               // map
        {16, 5, 4, true, std::uint64_t(0)} // map at 16 bits
    };
    const AnyTableSize anySize;
    // PDG needs two images and PIG one, hence pdg ? 2 : 1 below.
    for (const hm::EntropyType type : {hm::ePDG_RGB, hm::ePIG_RGB}) {
        const bool pdg = hm::Calculator::isPDG(type);
        // One instance per entropy type, fed every step in turn, so that each step follows a step
        // in another mode.
        hm::CPUWholeImageCalculator shared;
        // The seed increments per step, so every step gets new data.
        std::uint32_t seed = 40;
        for (const Step& step : steps) {
            const Data d = RandomData(seed++, step.width, step.height, 4, step.bits, pdg ? 2 : 1,
                                      hm::eImageBayerRaw);
            Config s{type, hm::eRenyi, 2.0, 0.5};
            s.pied = step.pied;
            // Both the reused run and the fresh run see the same memory figure and therefore
            // choose the same mode.
            RamFigure figure(step.ram);
            const Result reused = CalculateWith(shared, s, d);
            const Result fresh = Calculate(s, d);
            ExpectSameBits(
                fresh, reused, step.pied,
                (std::string(pdg ? "PDG" : "PIG") + " at " + std::to_string(step.bits) + " bits")
                    .c_str());
        }
    }
}

TEST(WholeImage, SixteenBitGreenPairPigNeedsNoPairTable)
{
    // With the distinct sums the green pairs go to the map; a table of 2^32 doubles would
    // be refused here.
    const Data d = RandomData(21, 6, 5, 4, 16, 1, hm::eImageBayerRaw);
    Config s{hm::ePIG_RGB};
    Result map;
    {
        // A limit of 2^30 bytes, while a table of 2^32 doubles needs 2^35 bytes.
        AllocLimit limit(std::uint64_t(1) << 30);
        map = Calculate(s, d);
    }
    // Success under the limit, with a positive PIED, shows that the sums came through without the
    // table.
    ASSERT_TRUE(map.ok);
    EXPECT_GT(map.out->PIED(1), 0.0);
    s.pied = false;
    Result direct;
    {
        AllocLimit limit(std::uint64_t(1) << 30);
        // The direct run gets the same limit, so both paths are held to 1 GiB.
        direct = Calculate(s, d);
    }
    ExpectSameBits(map, direct, false, "16-bit green map and direct");
}

TEST(WholeImage, MemoryLinesComeFromTheMemoryFigure)
{
    struct Case {
        hm::EntropyType type;
        int bits;
        bool pied;
        QString need; // empty: no line
    };
    const Case cases[] = {
        {hm::ePDG_Gray, 8, true, QStringLiteral("865075")},
        {hm::ePDG_Gray, 12, true, QStringLiteral("221459251")},
        {hm::ePDG_Gray, 13, false, QStringLiteral("295279001")},
        {hm::ePDG_RGB, 16, false, QStringLiteral("18897856102")},
        {hm::ePDG_RGB, 16, true, QStringLiteral("56693568307")},
        {hm::ePIG_Gray, 8, true, QString()},
        {hm::ePIG_RGB, 16, false, QString()},
    };
    // A fixed figure, so that the logged "Free RAM" line can be matched in full.
    RamFigure figure(123456789);
    for (const Case& c : cases) {
        // RGB here means three planes of eImageRGBOrGray, with no Bayer.
        const int channels = c.type == hm::ePDG_RGB || c.type == hm::ePIG_RGB ? 3 : 1;
        const Data d = RandomData(3, 5, 4, channels, c.bits, hm::Calculator::isPDG(c.type) ? 2 : 1);
        Config s{c.type};
        s.pied = c.pied;
        const Result r = Calculate(s, d);
        EXPECT_TRUE(r.ok) << c.bits;
        EXPECT_TRUE(r.logged(QStringLiteral("Free RAM: 123456789 B"))) << c.bits;
        // filter keeps every log line that contains the text. A PDG case must log exactly one such
        // line with its figure, and a PIG case none.
        const QStringList need = r.log.filter(QStringLiteral("RAM required for PDG"));
        if (c.need.isEmpty())
            EXPECT_TRUE(need.isEmpty()) << c.bits;
        else
            EXPECT_EQ(need, QStringList{QStringLiteral("RAM required for PDG: %1 B").arg(c.need)})
                << c.bits;
    }
}

TEST(WholeImage, SixteenBitPdgWithSumsAndLittleMemoryUsesThePairMap)
{
    // A dense pair table of 2^32 cells would be refused here.
    const Data d = RandomData(5, 6, 5, 3, 16, 2);
    // 1 GiB of free memory is too little for the 2^32-cell table, which the AllocLimit below would
    // refuse anyway.
    RamFigure figure(1u << 30);
    Config s{hm::ePDG_RGB};
    Result map;
    {
        AllocLimit limit(std::uint64_t(1) << 30);
        map = Calculate(s, d);
    }
    s.pied = false;
    // Run without the limit, because the per-pixel path is the reference here.
    const Result direct = Calculate(s, d);
    ExpectSameBits(map, direct, false, "16-bit map and direct");
    // A positive PIED shows that the sums were computed, by the map.
    EXPECT_GT(map.out->PIED(0), 0.0);
}

TEST(WholeImage, DenseTableThatCannotBeAllocatedFailsTheInitialisation)
{
    const Data pdg = RandomData(9, 6, 4, 1, 12, 2);
    Data pig = RandomData(9, 6, 4, 4, 12, 1, hm::eImageBayerRaw);
    RamFigure figure(kPlenty);
    const AnyTableSize anySize;
    // Each pair is copied into the list, so data and setup are fixed per iteration.
    for (const auto& [setup, data] :
         {std::make_pair(Config{hm::ePDG_Gray}, pdg), std::make_pair(Config{hm::ePIG_RGB}, pig)}) {
        Result r;
        {
            // Inputs and output are small; the 4096 x 4096 table of doubles is not.
            AllocLimit limit(64u << 20);
            r = Calculate(setup, data);
        }
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.logged(QStringLiteral("Initialization failed.")));
        // The same data succeed without the limit, so only the allocation failed.
        EXPECT_TRUE(Calculate(setup, data).ok);
    }
}

// Peak resident size of the process so far, in kB.
long PeakResidentKb()
{
    // ru_maxrss is a peak in kB on Linux, so it never decreases. The difference counts only growth
    // that raises the peak above earlier runs.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(WholeImage, SmallFifteenBitPdgPairNeedsNoPairTable)
{
    // A pair table of 2^15 x 2^15 cells would take 12 GB for 196 pixels: the memory figure
    // allows it, the size of the image does not.
    const Data d = RandomData(31, 14, 14, 1, 15, 2);
    RamFigure figure(kPlenty);
    const long before = PeakResidentKb();
    const Result map = Calculate({hm::ePDG_Gray}, d);
    const long grown = PeakResidentKb() - before;
    ASSERT_TRUE(map.ok);
    // 32L << 10 kB is 32 MiB, far below the table's size.
    EXPECT_LT(grown, 32L << 10) << grown << " kB";
    EXPECT_GT(map.out->PIED(0), 0.0);
    Config noSums{hm::ePDG_Gray};
    noSums.pied = false;
    ExpectSameBits(map, Calculate(noSums, d), false, "15-bit map and direct");
}

TEST(WholeImage, DenseTableOnlyUpToSixteenCellsASelectedPixel)
{
    // 8 bits: 65536 cells, which 4096 selected pixels pay for and 4095 do not. The table's
    // 512 kB are refused here, so only a run that takes it fails.
    std::mt19937 random(17);
    Data d{64, 64, 1, 8, hmtest::RandomImages(random, 8, 14, 4096, 2)};
    RamFigure figure(kPlenty);
    struct Case {
        int unselected;
        bool dense;
    };
    // All 4096 selected gives 65536 / 4096 = 16 cells per pixel, so the dense table is taken. With
    // 4095 selected the ratio is just over 16, so the map is taken.
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        d.mask.assign(4096, 1);
        // The mask is reset before every case, so only the first c.unselected pixels are off.
        std::fill_n(d.mask.begin(), c.unselected, 0);
        Result r;
        {
            // 256 KiB lets through the 4096-byte images and mask but not the table's 65536 * 8 =
            // 512 KiB.
            AllocLimit limit(256u << 10);
            r = Calculate({hm::ePDG_Gray}, d);
        }
        EXPECT_EQ(r.ok, !c.dense) << c.unselected;
        EXPECT_EQ(r.logged(QStringLiteral("Initialization failed.")), c.dense) << c.unselected;
    }
}

TEST(WholeImage, DenseTableWhereItPaysGivesThePairMapsGains)
{
    // 96 x 64 pixels, about 4900 selected: 8-bit pairs take the dense table unless the memory
    // is short. The two modes add the distinct gains in orders of their own.
    for (const hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi}) {
        // 6144 pixels with about 4/5 selected gives ≈ 4900, and 65536 / 4900 ≈ 13.4 cells per
        // pixel, within the 16 allowed.
        const Data d = RandomData(13, 96, 64, 3, 8, 2);
        const Config s{hm::ePDG_RGB, formula, 2.0, 0.5};
        Result dense;
        {
            RamFigure figure(kPlenty);
            {
                AllocLimit limit(256u << 10);
                // A failure under the limit proves that this configuration takes the dense table.
                EXPECT_FALSE(Calculate(s, d).ok) << "the dense table is taken";
            }
            dense = Calculate(s, d);
        }
        Result map;
        {
            RamFigure figure(0);
            map = Calculate(s, d);
        }
        // Gains must match bit for bit. PIED is only checked to a relative 1e-12, since each mode
        // adds the distinct gains in its own order.
        ExpectSameBits(dense, map, false, "dense and map");
        for (int p = 0; p < 3; ++p) {
            EXPECT_GT(dense.out->PIED(p), 0.0);
            EXPECT_NEAR(map.out->PIED(p), dense.out->PIED(p), 1e-12 * dense.out->PIED(p)) << p;
        }
    }
}

TEST(WholeImage, EmptyMaskGivesZeros)
{
    for (const hm::EntropyType type : {hm::ePIG_RGB, hm::ePDG_RGB})
        for (const hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi}) {
            Data d = RandomData(2, 4, 3, 3, 8, hm::Calculator::isPDG(type) ? 2 : 1);
            // 4 x 3 = 12 pixels, all unselected.
            d.mask.assign(12, 0);
            const Result r = Calculate({type, formula}, d);
            ASSERT_TRUE(r.ok);
            // Every output byte is zero, so no gain was written anywhere.
            EXPECT_EQ(r.bytes(), std::vector<unsigned char>(r.bytes().size(), 0));
            for (int p = 0; p < 3; ++p) {
                EXPECT_EQ(r.out->PIE(p), 0.0);
                EXPECT_EQ(r.out->PIED(p), 0.0);
            }
        }
}

TEST(WholeImage, ConstantImageHasNoGain)
{
    for (const int bits : {8, 12}) {
        // 5 * 3 * 3 = 45 samples, all 200. A one-value histogram keeps entropy 0 after any
        // removal.
        Data d{5, 3, 3, bits, {std::vector<int>(45, 200)}};
        const Result r = Calculate({hm::ePIG_RGB}, d);
        ASSERT_TRUE(r.ok);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(r.gain(p, x, y), 0.0);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(r.out->PIE(p), 0.0);
            EXPECT_EQ(r.out->PIED(p), 0.0);
        }
    }
}

TEST(WholeImage, RepeatedValueCountsOnceInTheDistinctSum)
{
    // Channel 0: value 7 five times, 3 once, 9 twice; one more 9 outside the mask.
    Data d{3, 3, 3, 8, {{7, 7, 3, 7, 9, 7, 9, 7, 9}}};
    // Planes 1 and 2 are filled with 1s, so only plane 0 carries the case.
    d.images[0].resize(27, 1);
    // The last pixel is unselected, so the selected counts of 7, 3 and 9 are {5, 1, 2}.
    d.mask = {1, 1, 1, 1, 1, 1, 1, 1, 0};
    const Result r = Calculate({hm::ePIG_RGB}, d);
    ASSERT_TRUE(r.ok);
    const double before = H2({5, 1, 2});
    const double g7 = H2({4, 1, 2}) - before;
    const double g3 = H2({5, 0, 2}) - before;
    const double g9 = H2({5, 1, 1}) - before;
    EXPECT_NEAR(r.gain(0, 0, 0), g7, 1e-15);
    EXPECT_NEAR(r.gain(0, 2, 0), g3, 1e-15);
    EXPECT_NEAR(r.gain(0, 1, 1), g9, 1e-15);
    // The 9 outside the mask gets no gain and is absent from the counts.
    EXPECT_EQ(r.gain(0, 2, 2), 0.0);
    EXPECT_NEAR(r.out->PIE(0), 5 * std::fabs(g7) + std::fabs(g3) + 2 * std::fabs(g9), 1e-14);
    EXPECT_NEAR(r.out->PIED(0), std::fabs(g7) + std::fabs(g3) + std::fabs(g9), 1e-14);
}

TEST(WholeImage, GreenPairGainIsSymmetricInTheTwoGreens)
{
    // Pixel 0 has greens (3, 7), pixel 1 (7, 3); in the second image (2, 5) and (5, 2).
    Data d{3, 1, 4, 8, {{1, 1, 1, 3, 7, 4, 2, 2, 2, 7, 3, 4}}};
    d.type = hm::eImageBayerRaw;
    const Result pig = Calculate({hm::ePIG_RGB}, d);
    ASSERT_TRUE(pig.ok);
    ASSERT_EQ(pig.planes(), 3);
    // Removing (3, 7) or (7, 3) from the greens {3, 7, 7, 3, 4, 4} leaves the same histogram, so
    // the gains must be equal bit for bit.
    EXPECT_EQ(pig.gain(1, 0, 0), pig.gain(1, 1, 0));
    // Pixel 2 removes (4, 4), which leaves a different histogram.
    EXPECT_NE(pig.gain(1, 0, 0), pig.gain(1, 2, 0));
    // Ordered pairs (3, 7), (7, 3) and (4, 4) are distinct.
    EXPECT_NEAR(pig.out->PIED(1), 2 * std::fabs(pig.gain(1, 0, 0)) + std::fabs(pig.gain(1, 2, 0)),
                1e-15);

    // In the second image pixel 2 keeps (4, 4), and the other two pixels swap to (2, 5) and (5,
    // 2).
    d.images.push_back({1, 1, 1, 2, 5, 4, 2, 2, 2, 5, 2, 4});
    const AnyTableSize anySize;
    // The dense table, then the map.
    for (const std::uint64_t ram : {kPlenty, std::uint64_t(0)}) {
        RamFigure figure(ram);
        const Result pdg = Calculate({hm::ePDG_RGB}, d);
        ASSERT_TRUE(pdg.ok);
        ASSERT_EQ(pdg.planes(), 3);
        EXPECT_EQ(pdg.gain(1, 0, 0), pdg.gain(1, 1, 0));
        EXPECT_NE(pdg.gain(1, 0, 0), 0.0);
        // Pixel 2 is unchanged, so its gain is exactly 0.
        EXPECT_EQ(pdg.gain(1, 2, 0), 0.0);
        // One quadruple for both changed pixels, one for the unchanged.
        EXPECT_NEAR(pdg.out->PIED(1), std::fabs(pdg.gain(1, 0, 0)), 1e-15);
        EXPECT_NEAR(pdg.out->PIE(1), 2 * std::fabs(pdg.gain(1, 0, 0)), 1e-15);
    }
}

TEST(WholeImage, CancelDuringDensePdgStopsAfterTheRow)
{
    // Every pixel changes its value, so every gain is non-zero.
    const Data d{4, 3, 1, 8, {std::vector<int>(12, 5), std::vector<int>(12, 9)}};
    RamFigure figure(kPlenty);
    const AnyTableSize anySize;
    const Result full = Calculate({hm::ePDG_Gray}, d);
    ASSERT_TRUE(full.ok);

    zv::CxCancellationToken token;
    // The token is reset before use, so it starts uncancelled.
    token.reset();
    // Cancelled once the working data is built, so the gain step itself sees it.
    const hmtest::ProtocolHook cancelAfterInit = [&token](util::Protocol& protocol) {
        hmtest::CancelAfterInitialisation(protocol, token);
    };
    const Result cut = Calculate({hm::ePDG_Gray}, d, &token, cancelAfterInit);
    EXPECT_FALSE(cut.ok);
    for (int x = 0; x < 4; ++x) {
        // Row 0 must match the full run exactly, while rows 1 and 2, whose full gains are
        // non-zero, stay 0 in the cut run.
        EXPECT_EQ(cut.gain(0, x, 0), full.gain(0, x, 0));
        for (int y = 1; y < 3; ++y) {
            EXPECT_NE(full.gain(0, x, y), 0.0);
            EXPECT_EQ(cut.gain(0, x, y), 0.0);
        }
    }
}

TEST(WholeImage, SamplesAtOrAboveTheDepthFailTheInitialisation)
{
    struct Case {
        const char* what;
        Config setup;
        int bits;
        int image; // which image gets the sample
        int plane;
        std::uint8_t maskByte;
    };
    const Case cases[] = {
        {"first image", {hm::ePIG_Gray}, 12, 0, 0, 1},
        {"first image, unmasked", {hm::ePIG_Gray}, 12, 0, 0, 0},
        {"second image, dense", {hm::ePDG_Gray}, 12, 1, 0, 1},
        {"second image, direct",
         {hm::ePDG_Gray, hm::eShannon, 2.0, 2.0, false, false},
         13,
         1,
         0,
         1},
        {"second image, green plane, direct",
         {hm::ePDG_RGB, hm::eShannon, 2.0, 2.0, false, false},
         13,
         1,
         3,
         1},
    };
    RamFigure figure(kPlenty);
    const AnyTableSize anySize;
    for (const Case& c : cases) {
        const bool raw = c.setup.type == hm::ePDG_RGB;
        Data d =
            RandomData(4, 3, 2, raw ? 4 : 1, c.bits, hm::Calculator::isPDG(c.setup.type) ? 2 : 1,
                       raw ? hm::eImageBayerRaw : hm::eImageRGBOrGray);
        // With 3 x 2 pixels, each plane holds 6 samples, so index plane * 6 + 4 is pixel 4 of the
        // chosen plane.
        d.images[std::size_t(c.image)][std::size_t(c.plane) * 6 + 4] = 1 << c.bits;
        // Mask byte 0 shows that the depth check applies to unselected pixels as well.
        d.mask[4] = c.maskByte;
        const Result r = Calculate(c.setup, d);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.logged(QStringLiteral("Initialization failed."))) << c.what;
        // One level lower passes.
        d.images[std::size_t(c.image)][std::size_t(c.plane) * 6 + 4] = (1 << c.bits) - 1;
        EXPECT_TRUE(Calculate(c.setup, d).ok) << c.what;
    }
}

} // namespace
