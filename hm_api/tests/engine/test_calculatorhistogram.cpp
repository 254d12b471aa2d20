/*
 * Tests a histogram entropy calculator through hmtest::RecordingCalculator, which exposes its
 * precomputed log and power tables, the active alpha and the sum step. Preparation builds a planar
 * 8-bit input with a mask, sets entropy type, formula, log base and optional alpha, then calls
 * initPrecalculation. The tests then read logTable and powTable (values, size, key) and check
 * three things: tables are reused or grown as image sizes change, they are rebuilt when the key
 * changes, and they are left intact when allocation fails. SumFixture wires a 5 x 4 input to a
 * two-plane 3 x 2 double output to check piepdge.
 */
#include "hm_api/engine/calculators/calculatorhistogram.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/hmtest.h"
#include "hm_api/tests/engine/recordingcalculator.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using hmtest::RecordingCalculator;

// Prepares calc's tables for planar inputs of the given size, as a calculation would.
struct Preparation {
    // Owned here so calc.input stays valid after prepare returns; the next prepare replaces it,
    // and the previous input is released only after calc.input has been repointed.
    std::unique_ptr<hm::InputData> in;

    // Returns initPrecalculation's result, so false means the tables could not be prepared for
    // these parameters.
    bool prepare(RecordingCalculator& calc, int width, int height, int channels,
                 hm::ImageType imageType, hm::EntropyType type,
                 hm::EntropyFormula formula = hm::eShannon, double base = 2.0, double alpha = -1.0)
    {
        in = std::make_unique<hm::InputData>(
            QList<zv::SxImageBuf>{hmtest::Planar(width, height, channels, 8, {})},
            hmtest::Mask(width, height), imageType, zv::eBayerNone);
        calc.input = in.get();
        calc.params.entType = type;
        calc.params.formula = formula;
        calc.params.formulaParams["logbase"] = base;
        // A negative alpha is the "no alpha" marker; the key is removed so an alpha left from an
        // earlier Rényi call cannot leak into a Shannon preparation.
        if (alpha >= 0.0)
            calc.params.formulaParams["alpha"] = alpha;
        else
            calc.params.formulaParams.remove("alpha");
        return calc.initPrecalculation();
    }

    bool gray(RecordingCalculator& calc, int width, int height, double base = 2.0)
    {
        return prepare(calc, width, height, 1, hm::eImageRGBOrGray, hm::ePIG_Gray, hm::eShannon,
                       base);
    }

    bool renyi(RecordingCalculator& calc, int width, int height, double alpha)
    {
        return prepare(calc, width, height, 1, hm::eImageRGBOrGray, hm::ePIG_Gray, hm::eRenyi, 2.0,
                       alpha);
    }
};

// Copies raw bit patterns so comparisons tell +0 from -0 and catch any rewrite of kept entries,
// not just value changes.
std::vector<std::uint64_t> Bits(const double* table, qint64 count)
{
    std::vector<std::uint64_t> bits(std::size_t(count), 0);
    std::memcpy(bits.data(), table, std::size_t(count) * sizeof(double));
    return bits;
}

// The logarithm of i in base b, as the entropy kernels expect it.
double LogIn(double i, double b) { return std::log(i) * (1.0 / std::log(b)); }

// A fresh calculator owns no tables and has zero alpha and log base until a preparation runs.
TEST(CalculatorHistogram, StartsWithoutTablesAndWithBothFormulas)
{
    RecordingCalculator calc;
    EXPECT_EQ(calc.logTable.values, nullptr);
    EXPECT_EQ(calc.logTable.size, 0);
    EXPECT_EQ(calc.powTable.values, nullptr);
    EXPECT_EQ(calc.powTable.size, 0);
    EXPECT_EQ(calc.alpha, 0.0);
    EXPECT_EQ(calc.lnLogBase, 0.0);
    EXPECT_EQ(calc.probabilityType(), hm::eHistogram);
    EXPECT_EQ(calc.supportedFormulas(), QSet<hm::EntropyFormula>({hm::eShannon, hm::eRenyi}));
}

TEST(CalculatorHistogram, LogTableIsKeptForSmallerImagesAndGrownForLargerOnes)
{
    RecordingCalculator calc;
    Preparation prep;
    ASSERT_TRUE(prep.gray(calc, 10, 10));
    // A 10 x 10 plane holds at most 100 counts, so the table covers counts 0 to 100: 101 entries.
    ASSERT_EQ(calc.logTable.size, 101);
    EXPECT_EQ(calc.logTable.key, 2.0);
    EXPECT_EQ(calc.lnLogBase, std::log(2.0));
    EXPECT_EQ(calc.alpha, 1.0);
    // Counts 0 and 1 both map to 0, so empty and single-pixel bins add nothing.
    EXPECT_EQ(calc.logTable.values[0], 0.0);
    EXPECT_EQ(calc.logTable.values[1], 0.0);
    EXPECT_EQ(calc.logTable.values[2], 1.0);
    // Exact equality, not nearness, shows each entry is computed as ln(i) times 1/ln(base), with
    // that rounding.
    EXPECT_EQ(calc.logTable.values[64], LogIn(64, 2.0));
    EXPECT_NEAR(calc.logTable.values[64], 6.0, 1e-14);
    const double* first = calc.logTable.values.get();
    const std::vector<std::uint64_t> old = Bits(first, 101);

    // 5 x 4 needs only 21 entries; the larger table is kept, same pointer and same bits.
    ASSERT_TRUE(prep.gray(calc, 5, 4));
    EXPECT_EQ(calc.logTable.size, 101);
    EXPECT_EQ(calc.logTable.values.get(), first);
    EXPECT_EQ(Bits(calc.logTable.values.get(), 101), old);

    // 20 x 10 needs 201 entries: the first 101 keep their bits and only 101 to 200 are new, so
    // growth extends rather than recomputes.
    ASSERT_TRUE(prep.gray(calc, 20, 10));
    ASSERT_EQ(calc.logTable.size, 201);
    EXPECT_EQ(Bits(calc.logTable.values.get(), 101), old);
    for (int i = 101; i <= 200; ++i)
        EXPECT_EQ(calc.logTable.values[i], LogIn(i, 2.0)) << i;
    EXPECT_NEAR(calc.logTable.values[200], std::log2(200.0), 1e-13);
    EXPECT_EQ(calc.lnLogBase, std::log(2.0));
}

TEST(CalculatorHistogram, AnotherBaseRebuildsTheLogTable)
{
    RecordingCalculator calc;
    Preparation prep;
    ASSERT_TRUE(prep.gray(calc, 10, 10, 2.0));
    ASSERT_TRUE(prep.gray(calc, 3, 3, 10.0));
    // With a new base the table is rebuilt at exactly the needed size (3 x 3 gives 10), even
    // though it shrinks from 101.
    ASSERT_EQ(calc.logTable.size, 10);
    EXPECT_EQ(calc.logTable.key, 10.0);
    EXPECT_EQ(calc.lnLogBase, std::log(10.0));
    // Entry 0 must be +0, not -0.
    EXPECT_EQ(Bits(calc.logTable.values.get(), 1)[0], 0u); // a positive zero
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(calc.logTable.values[i], LogIn(i, 10.0)) << i;
    EXPECT_NEAR(calc.logTable.values[9], std::log10(9.0), 1e-15);

    // Base e, then back to 2 on a larger image.
    ASSERT_TRUE(prep.gray(calc, 2, 2, M_E));
    // 2 x 2 gives 5 entries; base e makes entry 4 equal ln 4.
    EXPECT_EQ(calc.logTable.size, 5);
    EXPECT_NEAR(calc.logTable.values[4], std::log(4.0), 1e-15);
    ASSERT_TRUE(prep.gray(calc, 4, 4, 2.0));
    EXPECT_EQ(calc.logTable.size, 17);
    EXPECT_NEAR(calc.logTable.values[16], 4.0, 1e-14);
}

TEST(CalculatorHistogram, ShannonAfterRenyiSetsAlphaOneAndLeavesThePowers)
{
    RecordingCalculator calc;
    Preparation prep;
    // Rényi with alpha 2 on 4 x 4 fills a 17-entry power table with i squared.
    ASSERT_TRUE(prep.renyi(calc, 4, 4, 2.0));
    ASSERT_EQ(calc.powTable.size, 17);
    EXPECT_EQ(calc.alpha, 2.0);
    for (int i = 0; i <= 16; ++i)
        EXPECT_EQ(calc.powTable.values[i], double(i * i)) << i;
    const double* powers = calc.powTable.values.get();
    const std::vector<std::uint64_t> old = Bits(powers, 17);

    // Shannon sets alpha to 1 but neither frees nor touches the power table; only the log table
    // grows to 65 for 8 x 8.
    ASSERT_TRUE(prep.gray(calc, 8, 8));
    EXPECT_EQ(calc.alpha, 1.0);
    EXPECT_EQ(calc.powTable.values.get(), powers);
    EXPECT_EQ(calc.powTable.size, 17);
    EXPECT_EQ(Bits(calc.powTable.values.get(), 17), old);
    EXPECT_EQ(calc.logTable.size, 65);

    // A different alpha rebuilds the power table at the smaller size 5 with cubes.
    ASSERT_TRUE(prep.renyi(calc, 2, 2, 3.0));
    EXPECT_EQ(calc.alpha, 3.0);
    ASSERT_EQ(calc.powTable.size, 5);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(calc.powTable.values[i], double(i * i * i)) << i;
}

TEST(CalculatorHistogram, PowerOfAZeroCountIsZeroForEveryAlpha)
{
    // Entry 0 is checked separately because std::pow(0, 0) is 1, yet the table stores +0 for alpha
    // 0 too.
    for (double a : {0.0, 0.25, 0.5, 2.0, 3.0}) {
        SCOPED_TRACE(a);
        RecordingCalculator calc;
        Preparation prep;
        ASSERT_TRUE(prep.renyi(calc, 3, 3, a));
        ASSERT_EQ(calc.powTable.size, 10);
        EXPECT_EQ(Bits(calc.powTable.values.get(), 1)[0], 0u);
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(calc.powTable.values[i], std::pow(double(i), a)) << i;
    }
    // Order 0 counts every occupied level once.
    RecordingCalculator zero;
    Preparation prep;
    // With alpha 0, every count from 1 up maps to 1 while count 0 stays 0.
    ASSERT_TRUE(prep.renyi(zero, 3, 3, 0.0));
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(zero.powTable.values[i], 1.0) << i;
    EXPECT_EQ(zero.powTable.values[0], 0.0);
}

TEST(CalculatorHistogram, PowerTableIsKeptAndGrownLikeTheLogTable)
{
    RecordingCalculator calc;
    Preparation prep;
    // Same alpha on a smaller image keeps the pointer; on 8 x 4 the table grows to 33, and old
    // bits survive.
    ASSERT_TRUE(prep.renyi(calc, 4, 4, 0.5));
    const std::vector<std::uint64_t> old = Bits(calc.powTable.values.get(), 17);
    const double* first = calc.powTable.values.get();
    ASSERT_TRUE(prep.renyi(calc, 2, 2, 0.5));
    EXPECT_EQ(calc.powTable.values.get(), first);
    EXPECT_EQ(calc.powTable.size, 17);
    ASSERT_TRUE(prep.renyi(calc, 8, 4, 0.5));
    ASSERT_EQ(calc.powTable.size, 33);
    EXPECT_EQ(Bits(calc.powTable.values.get(), 17), old);
    for (int i = 17; i <= 32; ++i)
        EXPECT_EQ(calc.powTable.values[i], std::sqrt(double(i))) << i;
    EXPECT_EQ(calc.powTable.values[0], 0.0);
}

TEST(CalculatorHistogram, TablesCoverTwiceThePlaneForGreensTogether)
{
    // Expected table size for 100 x 80 planes (8000 pixels) per entropy type and image type.
    struct Case {
        hm::EntropyType type;
        hm::ImageType imageType;
        int channels;
        qint64 size;
    };
    // Bayer raw with RGB types needs 2 x 8000 + 1 = 16001; gray types on Bayer and RGB on a
    // 3-channel image need 8000 + 1.
    const std::vector<Case> cases{
        {hm::ePIG_RGB, hm::eImageBayerRaw, 4, 16001}, {hm::ePDG_RGB, hm::eImageBayerRaw, 4, 16001},
        {hm::ePIG_Gray, hm::eImageBayerRaw, 4, 8001}, {hm::ePDG_Gray, hm::eImageBayerRaw, 4, 8001},
        {hm::ePIG_RGB, hm::eImageRGBOrGray, 3, 8001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.imageType);
        RecordingCalculator calc;
        Preparation prep;
        ASSERT_TRUE(
            prep.prepare(calc, 100, 80, c.channels, c.imageType, c.type, hm::eRenyi, 2.0, 2.0));
        EXPECT_EQ(calc.logTable.size, c.size);
        EXPECT_EQ(calc.powTable.size, c.size);
        // The last entry being (size-1) squared shows the whole table was filled.
        EXPECT_EQ(calc.powTable.values[c.size - 1], double(c.size - 1) * double(c.size - 1));
    }
}

TEST(CalculatorHistogram, UnknownFormulaFailsThePreparation)
{
    RecordingCalculator calc;
    Preparation prep;
    EXPECT_FALSE(
        prep.prepare(calc, 4, 4, 1, hm::eImageRGBOrGray, hm::ePIG_Gray, hm::EntropyFormula(2)));
    // Preparation fails before any log table is allocated.
    EXPECT_EQ(calc.logTable.values, nullptr);
}

TEST(CalculatorHistogram, TableThatCannotBeAllocatedFailsAndKeepsTheOldOne)
{
    RecordingCalculator calc;
    Preparation prep;
    ASSERT_TRUE(prep.renyi(calc, 4, 4, 2.0));
    const double* logs = calc.logTable.values.get();
    const double* powers = calc.powTable.values.get();
    const std::vector<std::uint64_t> logBits = Bits(logs, 17);
    const std::vector<std::uint64_t> powBits = Bits(powers, 17);

    // Counts no table can be allocated for, including a negative one.
    std::vector<qint64> sizes{LLONG_MAX / 8, LLONG_MAX, LLONG_MAX - 1, -2};
#if !defined(__SANITIZE_ADDRESS__)
    // More than any address space holds: the allocator itself says no (the address
    // sanitizer stops the program on such a request instead).
    sizes.push_back(qint64(1) << 50);
#endif
    for (qint64 n : sizes) {
        SCOPED_TRACE(n);
        // Both the current key and a new one must fail without touching pointer, size, key or
        // contents.
        for (double base : {2.0, 3.0}) {
            EXPECT_FALSE(calc.precalcLogarithms(n, base));
            EXPECT_EQ(calc.logTable.values.get(), logs);
            EXPECT_EQ(calc.logTable.size, 17);
            EXPECT_EQ(calc.logTable.key, 2.0);
            EXPECT_EQ(Bits(calc.logTable.values.get(), 17), logBits);
        }
        for (double a : {2.0, 0.5}) {
            // A failed power precalculation must also leave alpha at its old value.
            EXPECT_FALSE(calc.precalcPowers(n, a));
            EXPECT_EQ(calc.powTable.values.get(), powers);
            EXPECT_EQ(calc.powTable.size, 17);
            EXPECT_EQ(calc.powTable.key, 2.0);
            EXPECT_EQ(calc.alpha, 2.0);
            EXPECT_EQ(Bits(calc.powTable.values.get(), 17), powBits);
        }
    }
}

// Planes of INT_MAX x 2^29 pixels: with the green planes together, 2^61 - 2^30 counts.
// Pixels that are never read: the preparation fails before any step looks at them.
zv::SxImageBuf Huge(int channels, zv::ExImageDataType type, int bits)
{
    // Stride equals width, so planes are INT_MAX x 2^29 bytes apart in the header.
    zv::SxImageBuf buf = quiltest::ImageInfo(INT_MAX, 1 << 29, channels, type, bits)
                             .stride(INT_MAX)
                             .packing(zv::ePlanar);
    // dataSize matches the 16 bytes really allocated, not what the dimensions imply.
    buf.data = static_cast<unsigned char*>(std::malloc(16));
    buf.dataSize = 16;
    return buf;
}

TEST(CalculatorHistogram, RunWhoseTablesCannotBeAllocatedFailsItsInitialisation)
{
    RecordingCalculator calc;
    hm::CalculationParams params;
    params.entType = hm::ePIG_RGB;
    // Greens counted together, so the needed table length doubles as in the Bayer RGB case above.
    params.calcG1G2Separated = false;
    calc.setCalculationParams(params);
    hm::InputData in({Huge(4, zv::eUInt8, 8)}, hmtest::Mask(1, 1), hm::eImageBayerRaw, zv::eRGGB);
    zv::SxImageInfo info;
    // The output buffer takes the format the calculator reports for this input, so it is equally
    // huge.
    ASSERT_TRUE(calc.queryOutputFormat(params.entType, in.images().first(), info));
    hm::OutputData out(Huge(info.channels, info.dataType, info.colorBitDepth));
    util::Protocol log;
    calc.watch(nullptr, &log);
    // doCalculation stops at initPrecalculation; the trace holds that call and then the protocol's
    // failure message, and no log table remains.
    EXPECT_FALSE(calc.doCalculation(&in, &out, params, &log, nullptr, nullptr));
    EXPECT_EQ(calc.trace, QStringList({"initPrecalculation", "log: Initialization failed."}));
    EXPECT_EQ(calc.logTable.values, nullptr);
}

// ---- sum step ----------------------------------------------------------------------------

struct SumFixture {
    RecordingCalculator calc;
    std::unique_ptr<hm::InputData> in;
    std::unique_ptr<hm::OutputData> out;

    // A 5 x 4 input whose output rect leaves one pixel out on every side: 3 x 2 outputs.
    SumFixture(const std::vector<std::uint8_t>& mask, int outHeight = 2)
    {
        // With inset 1 the output rect drops one pixel per side: 5 x 4 becomes 3 x 2.
        calc.inset = 1;
        in = std::make_unique<hm::InputData>(QList<zv::SxImageBuf>{hmtest::Planar(5, 4, 1, 8, {})},
                                             hmtest::Mask(5, 4, mask), hm::eImageRGBOrGray,
                                             zv::eBayerNone);
        const zv::SxImageInfo info =
            quiltest::ImageInfo(3, outHeight, 2, zv::eDouble, 64).packing(zv::ePlanar);
        // outHeight 0 yields an output with format but no pixel buffer.
        if (outHeight > 0) {
            out = std::make_unique<hm::OutputData>(hmtest::Output(info));
            // Plane 0 and plane 1 gains, mixed signs so the test can tell absolute sums from plain
            // ones.
            const double values[2][2][3] = {{{1, -2, 3}, {-4, 5, -6}},
                                            {{10, 20, -30}, {40, -50, 60}}};
            zv::SxImageBuf& img = out->image();
            // Planes are stacked: row y of plane p starts (p * height + y) * stride bytes in.
            for (int p = 0; p < 2; ++p)
                for (int y = 0; y < 2; ++y)
                    std::memcpy(img.data + (std::size_t(p) * img.height + y) * img.stride,
                                values[p][y], sizeof(values[p][y]));
        } else {
            zv::SxImageBuf empty;
            // Only the info part is assigned; data stays as a default buffer has it.
            static_cast<zv::SxImageInfo&>(empty) = info;
            out = std::make_unique<hm::OutputData>(empty);
        }
        calc.input = in.get();
        calc.output = out.get();
    }
};

TEST(CalculatorHistogram, SumStepAddsAbsoluteGainsUnderTheMaskAtTheRectOffset)
{
    // Rows 1 and 2, columns 1 to 3 of the mask lie over the outputs.
    SumFixture f({1, 1, 1, 1,   1, //
                  9, 0, 1, 255, 0, //
                  0, 7, 0, 1,   9, //
                  1, 1, 1, 1,   1});
    // Selected outputs are (0,1), (0,2), (1,0), (1,2), gains -2, 3, -4, -6; any nonzero mask byte
    // (1, 255, 7) selects.
    ASSERT_TRUE(f.calc.piepdge(0, 0));
    EXPECT_EQ(f.out->PIE(0), 2.0 + 3.0 + 4.0 + 6.0);
    // Summing plane 0 leaves plane 1's slot untouched.
    EXPECT_EQ(f.out->PIE(1), 0.0);
    // The input channel plays no part.
    ASSERT_TRUE(f.calc.piepdge(7, 1));
    // Same positions in plane 1: 20, -30, 40, 60 give 150, while plane 0's earlier 15 stays.
    EXPECT_EQ(f.out->PIE(1), 20.0 + 30.0 + 40.0 + 60.0);
    EXPECT_EQ(f.out->PIE(0), 15.0);
    EXPECT_EQ(f.out->PIED(0), 0.0);
    EXPECT_EQ(f.out->PIED(1), 0.0);
}

TEST(CalculatorHistogram, SumStepOverAnEmptyMaskOrOutputStoresZero)
{
    SumFixture zeros(std::vector<std::uint8_t>(20, 0));
    zeros.out->setPIE(1, 7.0);
    // A mask with nothing selected still succeeds and overwrites the old 7 with 0.
    EXPECT_TRUE(zeros.calc.piepdge(1, 1));
    EXPECT_EQ(zeros.out->PIE(1), 0.0);

    SumFixture flat({}, 0);
    flat.out->setPIE(0, 4.0);
    // An output without height succeeds and stores 0.
    EXPECT_TRUE(flat.calc.piepdge(0, 0));
    EXPECT_EQ(flat.out->PIE(0), 0.0);
}

TEST(CalculatorHistogram, SumStepRefusesPlanesOutsideTheOutput)
{
    SumFixture f({});
    f.out->setPIE(0, 3.0);
    f.out->setPIE(1, 3.0);
    // Planes 2 and -1 lie outside the two-plane output and fail without writing.
    EXPECT_FALSE(f.calc.piepdge(0, 2));
    EXPECT_FALSE(f.calc.piepdge(0, -1));
    EXPECT_EQ(f.out->PIE(0), 3.0);
    EXPECT_EQ(f.out->PIE(1), 3.0);
    f.calc.output = nullptr;
    // With no output at all, the step fails.
    EXPECT_FALSE(f.calc.piepdge(0, 0));
    // All selected: every absolute gain of the plane.
    f.calc.output = f.out.get();
    ASSERT_TRUE(f.calc.piepdge(0, 1));
    // 10 + 20 + 30 + 40 + 50 + 60 = 210.
    EXPECT_EQ(f.out->PIE(1), 210.0);
}

} // namespace
