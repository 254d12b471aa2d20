/*
 * Tests a calculator that scores each selected pixel by the change in entropy when that pixel is
 * removed from its row-and-column cross. Results are checked against hand-computed values, against
 * the whole-image calculator, against the other calculators, and between the calculator's
 * straightforward and fast paths. Every run goes through Calculate: it picks the path, initialises
 * the calculator with empty control parameters, and hands a fresh cancellation token and an
 * optional hook to hmtest::Run. Options gathers the entropy settings each test varies. Further
 * tests cover cancellation, sample depth, the line-histogram memory limit and reuse of one
 * instance.
 */
#include "hm_api/engine/calculators/cpucalculatorhistogram_p.h"
#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/cpucrosscalculator_p.h"
#include "hm_api/engine/calculators/cpuellipsecalculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/hmtest.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/services/cancellationtoken.h"
#include "zvimproc/histograms/masks/binarymask.h"

#include "imageinfo.h"

#include <QMetaClassInfo>

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Input = hmtest::Data;
using Outcome = hmtest::Result;

// Defaults are grey PIG, Shannon, alpha 2, distinct sums on, greens joined and the fast path;
// Calculate forwards them to hmtest::Params with the third argument fixed at 2.0.
struct Options {
    hm::EntropyType type = hm::ePIG_Gray;
    hm::EntropyFormula formula = hm::eShannon;
    double alpha = 2.0;
    // Tests clear this to run without the distinct (PIED) sums; the results must not change
    // otherwise.
    bool pied = true;
    bool separated = false;
    // Applied through hm::detail::UseStraightforwardPath before every run, so each pair of runs
    // compares the two code paths of one calculator.
    bool straightforward = false;
};

using Hook = std::function<void(util::Protocol&, zv::CxCancellationToken&)>;

// The path is set on every call so that a reused instance takes the requested path. The result is
// returned even when the run failed, so callers can inspect r.ok and the log.
Outcome Calculate(hm::CPUCalculatorHistogram& calc, const Options& s, const Input& d,
                  const Hook& hook = {})
{
    hm::detail::UseStraightforwardPath(calc, s.straightforward);
    // DescribesItself shows a cross calculator reports itself uninitialised until setControlParams
    // has been called; the return value is not checked here.
    calc.setControlParams({});
    zv::CxCancellationToken token;
    // The token starts reset so that only a hook can cancel the run.
    token.reset();
    Outcome r =
        hmtest::Run(calc, hmtest::Params(s.type, s.formula, 2.0, s.alpha, s.pied, s.separated), d,
                    &token, [&](util::Protocol& protocol) {
                        if (hook)
                            hook(protocol, token);
                    });
    // EXPECT rather than ASSERT, so the outcome still reaches the caller when the check fails.
    EXPECT_TRUE(r.described);
    return r;
}

// Builds a new calculator on every call, so no state carries over between runs;
// ReusedInstanceMatchesAFreshOne checks the opposite case.
Outcome Cross(const Options& s, const Input& d, const Hook& hook = {})
{
    hm::CPUCrossCalculator calc;
    return Calculate(calc, s, d, hook);
}

// Takes the options by value and returns the copy, so the reference run never changes the caller's
// settings.
Options Plain(Options s)
{
    s.straightforward = true;
    return s;
}

using hmtest::H2;
using hmtest::Threads;

// Checks the Qt class info, creation through newInstance, and that control parameters are accepted
// even with an unknown key. The output rectangle equals the whole 7 x 4 image because a cross
// needs no border.
TEST(CrossCalculator, DescribesItself)
{
    const QMetaObject& meta = hm::CPUCrossCalculator::staticMetaObject;
    const int info = meta.indexOfClassInfo("CustomName");
    ASSERT_GE(info, 0);
    EXPECT_STREQ(meta.classInfo(info).value(), "Cross Calculator");
    std::unique_ptr<QObject> made(meta.newInstance());
    auto* calc = qobject_cast<hm::CPUCrossCalculator*>(made.get());
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->calculationType(), hm::eCross);
    EXPECT_EQ(calc->computingDevice(), hm::eCPU);
    EXPECT_FALSE(calc->isInitialized());
    EXPECT_TRUE(calc->setControlParams({{QStringLiteral("anything"), 3}}));
    EXPECT_TRUE(calc->isInitialized());
    const zv::SxImageInfo img = quiltest::ImageInfo(7, 4);
    QRect rect;
    EXPECT_TRUE(calc->outputRect(img, rect));
    EXPECT_EQ(rect, QRect(0, 0, 7, 4));
}

TEST(CrossCalculator, ThreePixelRowByHand)
{
    // One row [0, 0, 255]: every cross is the row, counts {2, 1} over 3. Removing a 0 leaves
    // {1, 1}, removing the 255 leaves {2}; the two zeros share one distinct entry.
    Input d;
    d.width = 3;
    d.height = 1;
    d.images = {{0, 0, 255}};
    // Shannon entropy of counts {2, 1}: -(2/3)log2(2/3) - (1/3)log2(1/3) = log2 3 - 2/3, about
    // 0.918296.
    const double before = std::log2(3.0) - 2.0 / 3.0;
    for (const bool plain : {false, true}) {
        Options s;
        s.straightforward = plain;
        const Outcome r = Cross(s, d);
        ASSERT_TRUE(r.ok) << plain;
        // Each zero pixel gives 1 - 0.918296 = 0.081704.
        EXPECT_NEAR(r.gain(0, 0, 0), 0.081704, 1e-6);
        EXPECT_NEAR(r.gain(0, 1, 0), 0.081704, 1e-6);
        EXPECT_NEAR(r.gain(0, 2, 0), -0.918296, 1e-6);
        // The 1e-15 checks pin the same gains to their closed forms, not just to six digits.
        EXPECT_NEAR(r.gain(0, 0, 0), 1.0 - before, 1e-15);
        EXPECT_NEAR(r.gain(0, 2, 0), -before, 1e-15);
        // PIE sums every magnitude: 2 x 0.081704 + 0.918296 = 1.081704.
        EXPECT_NEAR(r.out->PIE(0), 1.081704, 1e-6);
        // PIED counts the two equal zero gains once: 0.081704 + 0.918296, which is exactly 1 in
        // closed form.
        EXPECT_NEAR(r.out->PIED(0), 1.0, 1e-6);
        EXPECT_NEAR(r.out->PIED(0), (1.0 - before) + before, 1e-15);
    }
}

// Compares gains and PIE bit for bit with the whole-image calculator on a random 23-pixel row, for
// every entropy type, both formulas and raw images. PIED is only compared to 1e-12.
TEST(CrossCalculator, OneRowGivesTheWholeImageGains)
{
    // In a single row the cross of every pixel is the masked row: the whole image.
    struct Case {
        const char* what;
        hm::EntropyType type;
        int channels;
        hm::ImageType imageType;
    };
    const Case cases[] = {
        {"grey PIG", hm::ePIG_Gray, 1, hm::eImageRGBOrGray},
        {"grey PDG", hm::ePDG_Gray, 1, hm::eImageRGBOrGray},
        {"RGB PIG", hm::ePIG_RGB, 3, hm::eImageRGBOrGray},
        {"raw PIG greens together", hm::ePIG_RGB, 4, hm::eImageBayerRaw},
        {"raw PDG greens together", hm::ePDG_RGB, 4, hm::eImageBayerRaw},
    };
    std::mt19937 random(5);
    for (const Case& c : cases)
        for (const hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi}) {
            Input d;
            d.width = 23;
            d.height = 1;
            d.channels = c.channels;
            d.type = c.imageType;
            // PDG types read a pair of images, PIG types a single one.
            for (int i = 0; i < (hm::Calculator::isPDG(c.type) ? 2 : 1); ++i) {
                std::vector<int> samples(std::size_t(d.width * d.channels));
                for (int& v : samples)
                    v = int(random() % 6) * 40;
                d.images.push_back(samples);
            }
            for (int x = 0; x < d.width; ++x)
                d.mask.push_back(random() % 4 ? 1 : 0);
            Options s;
            s.type = c.type;
            s.formula = formula;
            // Only the Renyi runs use alpha; 0.5 differs from the default of 2.
            s.alpha = 0.5;
            hm::CPUWholeImageCalculator whole;
            const Outcome expected = Calculate(whole, s, d);
            const Outcome cross = Cross(s, d);
            ASSERT_TRUE(expected.ok && cross.ok) << c.what;
            // Both calculators must report the same plane count before planes are compared one by
            // one.
            ASSERT_EQ(cross.planes(), expected.planes());
            for (int p = 0; p < cross.planes(); ++p) {
                for (int x = 0; x < d.width; ++x)
                    EXPECT_EQ(cross.gain(p, x, 0), expected.gain(p, x, 0))
                        << c.what << " " << formula << " plane " << p << " x " << x;
                EXPECT_EQ(cross.out->PIE(p), expected.out->PIE(p)) << c.what;
                // Same distinct gains, summed in another order; but the whole image tells
                // the green pairs (3, 7) and (7, 3) apart, the cross does not.
                if (c.type == hm::ePIG_RGB && c.imageType == hm::eImageBayerRaw && p == 1)
                    continue;
                EXPECT_NEAR(cross.out->PIED(p), expected.out->PIED(p), 1e-12) << c.what;
            }
        }
}

TEST(CrossCalculator, PixelAloneInItsRowAndColumn)
{
    // Only the diagonal is selected: every cross holds its pixel alone (N = 1), and after
    // the removal nothing is left.
    Input d;
    d.width = 3;
    d.height = 3;
    d.images = {{4, 9, 9, 9, 6, 9, 9, 9, 250}};
    d.mask = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        hm::EntropyFormula formula;
        double alpha;
        double gain;
    };
    // Shannon gives 0 for the emptied cross, Renyi gives +inf at alpha 2 and -inf at alpha 0.5;
    // the test fixes these exact values.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {hm::eShannon, 1.0, 0.0}, {hm::eRenyi, 2.0, inf}, {hm::eRenyi, 0.5, -inf}};
    for (const Case& k : cases)
        for (const bool plain : {false, true}) {
            Options s;
            s.formula = k.formula;
            s.alpha = k.alpha;
            s.pied = false;
            s.straightforward = plain;
            const Outcome r = Cross(s, d);
            ASSERT_TRUE(r.ok);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(r.gain(0, i, i), k.gain) << k.formula << " alpha " << k.alpha;
            // An unselected pixel beside a selected one keeps a zero gain.
            EXPECT_EQ(r.gain(0, 1, 0), 0.0);
        }
}

// Two identical images must give a zero PDG gain at every pixel and zero sums on every plane, for
// grey and raw layouts on both paths.
TEST(CrossCalculator, IdenticalImagesHaveNoDifferenceGain)
{
    std::mt19937 random(3);
    for (const bool raw : {false, true})
        for (const bool plain : {false, true}) {
            Input d;
            d.width = 6;
            d.height = 5;
            d.channels = raw ? 4 : 1;
            d.type = raw ? hm::eImageBayerRaw : hm::eImageRGBOrGray;
            std::vector<int> samples(std::size_t(d.width * d.height * d.channels));
            for (int& v : samples)
                v = int(random() % 256);
            // The same samples serve as both images of the pair.
            d.images = {samples, samples};
            Options s;
            s.type = raw ? hm::ePDG_RGB : hm::ePDG_Gray;
            s.formula = hm::eRenyi;
            s.straightforward = plain;
            const Outcome r = Cross(s, d);
            ASSERT_TRUE(r.ok);
            for (int p = 0; p < r.planes(); ++p) {
                for (int y = 0; y < d.height; ++y)
                    for (int x = 0; x < d.width; ++x)
                        EXPECT_EQ(r.gain(p, x, y), 0.0) << raw << plain;
                EXPECT_EQ(r.out->PIE(p), 0.0);
                EXPECT_EQ(r.out->PIED(p), 0.0);
            }
        }
}

// With every pixel unselected, raw PIG and PDG runs must give zero gains, zero sums and no failure
// message for the distinct sums, with PIED on and off.
TEST(CrossCalculator, EmptyMaskGivesZerosAndAZeroDistinctSum)
{
    for (const bool plain : {false, true})
        for (const hm::EntropyType type : {hm::ePIG_RGB, hm::ePDG_RGB}) {
            Input d;
            d.width = 4;
            d.height = 3;
            d.channels = 4;
            d.type = hm::eImageBayerRaw;
            for (int i = 0; i < (hm::Calculator::isPDG(type) ? 2 : 1); ++i)
                d.images.push_back(std::vector<int>(48, 7 + i));
            d.mask.assign(12, 0);
            Options s;
            s.type = type;
            s.straightforward = plain;
            // Channel 1 stands for both greens; its distinct sum is 0 like the others.
            const Outcome r = Cross(s, d);
            ASSERT_TRUE(r.ok);
            // The failure message is named PIED for PIG types and PDGED for PDG types.
            EXPECT_FALSE(r.logged(hm::Calculator::isPIG(type) ? "PIED calculation failed."
                                                              : "PDGED calculation failed."));
            // The same data runs again without distinct sums; both outcomes go through the checks
            // below.
            s.pied = false;
            const Outcome noSums = Cross(s, d);
            ASSERT_TRUE(noSums.ok);
            for (const Outcome* run : {&r, &noSums})
                for (int p = 0; p < run->planes(); ++p) {
                    for (int y = 0; y < d.height; ++y)
                        for (int x = 0; x < d.width; ++x)
                            EXPECT_EQ(run->gain(p, x, y), 0.0);
                    EXPECT_EQ(run->out->PIE(p), 0.0);
                    EXPECT_EQ(run->out->PIED(p), 0.0);
                }
        }
}

TEST(CrossCalculator, AllBlackImageWithBlackIgnoredGivesZerosLikeTheOtherCalculators)
{
    // Ignoring black pixels masks out every pixel of an all-black image, the mask made as the
    // batch run makes it. The second image of a pair is not black: its values are never read.
    const int width = 6;
    const int height = 5;
    // Three planes of zeros, 6 x 5 each.
    const std::vector<int> black(std::size_t(width * height * 3), 0);
    std::vector<int> second(black.size());
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = int(i * 37 % 256);
    Input d;
    d.width = width;
    d.height = height;
    d.channels = 3;
    {
        zv::SxImageBuf image = hmtest::Planar(width, height, 3, 8, black);
        zv::SxImageBuf mask = hmtest::Mask(width, height, std::vector<std::uint8_t>(30, 0));
        ASSERT_EQ(zv::BinaryMask(image, mask, 0), zv::eStatusOk);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                d.mask.push_back(mask.data[std::size_t(y) * mask.stride + std::size_t(x)]);
        // Both buffers are freed inside the block before the mask bytes are used.
        zv::FreeBuffer(image);
        zv::FreeBuffer(mask);
    }
    ASSERT_EQ(d.mask, std::vector<std::uint8_t>(30, 0));

    using Make = std::function<std::unique_ptr<hm::CPUCalculatorHistogram>()>;
    struct Case {
        const char* what;
        Make make;
        // The rectangle gets hw = hh = 1 and the ellipse a = 2, b = 1, phi = 0; the whole-image
        // and cross calculators get an empty map.
        QMap<QString, QVariant> control;
    };
    const Case cases[] = {
        {"whole image", [] { return std::make_unique<hm::CPUWholeImageCalculator>(); }, {}},
        {"rectangle",
         [] { return std::make_unique<hm::CPURectangleCalculator>(); },
         {{QStringLiteral("hw"), 1}, {QStringLiteral("hh"), 1}}},
        {"cross", [] { return std::make_unique<hm::CPUCrossCalculator>(); }, {}},
        {"ellipse",
         [] { return std::make_unique<hm::CPUEllipseCalculator>(); },
         {{QStringLiteral("a"), 2}, {QStringLiteral("b"), 1}, {QStringLiteral("phi"), 0.0}}},
    };
    for (const Case& c : cases)
        for (const hm::EntropyType type : {hm::ePIG_RGB, hm::ePDG_RGB})
            for (const bool plain : {false, true}) {
                const std::string what = std::string(c.what) +
                                         (hm::Calculator::isPIG(type) ? " PIG" : " PDG") +
                                         (plain ? " plain" : " fast");
                // d is shared across cases, so the image list is rebuilt for every type.
                d.images = {black};
                if (hm::Calculator::isPDG(type))
                    d.images.push_back(second);
                const std::unique_ptr<hm::CPUCalculatorHistogram> calc = c.make();
                ASSERT_TRUE(calc->setControlParams(c.control)) << what;
                hm::detail::UseStraightforwardPath(*calc, plain);
                const Outcome r = hmtest::Run(
                    *calc, hmtest::Params(type, hm::eShannon, 2.0, 2.0, true, false), d);
                ASSERT_TRUE(r.ok) << what;
                EXPECT_FALSE(r.logged(hm::Calculator::isPIG(type) ? "PIED calculation failed."
                                                                  : "PDGED calculation failed."))
                    << what;
                ASSERT_EQ(r.planes(), 3) << what;
                // Every output byte must be zero, not just the gains read through gain().
                EXPECT_EQ(r.bytes(), std::vector<unsigned char>(r.bytes().size(), 0)) << what;
                for (int p = 0; p < 3; ++p) {
                    EXPECT_EQ(r.out->PIE(p), 0.0) << what << " plane " << p;
                    EXPECT_EQ(r.out->PIED(p), 0.0) << what << " plane " << p;
                }
            }
}

TEST(CrossCalculator, SwappedGreensShareOneDistinctEntry)
{
    // One row of three raw pixels, greens (3, 7), (7, 3) and (3, 3): the joined cross is
    // {3: 4, 7: 2} for each, and the first two pixels give one combination.
    Input d;
    d.width = 3;
    d.height = 1;
    d.channels = 4;
    d.type = hm::eImageBayerRaw;
    // Planes are stored one after another, three samples each: R {1,1,1}, G1 {3,7,3}, B {2,2,2},
    // G2 {7,3,3}.
    d.images = {{1, 1, 1, 3, 7, 3, 2, 2, 2, 7, 3, 3}};
    const double before = H2({4, 2});
    // Removing the greens 3 and 7 from {3: 4, 7: 2} leaves {3: 3, 7: 1}.
    const double g37 = H2({3, 1}) - before;
    // Removing the greens 3 and 3 leaves {3: 2, 7: 2}.
    const double g33 = H2({2, 2}) - before;
    for (const bool plain : {false, true}) {
        Options s;
        s.type = hm::ePIG_RGB;
        s.straightforward = plain;
        const Outcome r = Cross(s, d);
        ASSERT_TRUE(r.ok);
        // The two greens are joined, so there are three planes and green is plane 1.
        ASSERT_EQ(r.planes(), 3);
        EXPECT_NEAR(r.gain(1, 0, 0), g37, 1e-15);
        EXPECT_EQ(r.gain(1, 1, 0), r.gain(1, 0, 0));
        EXPECT_NEAR(r.gain(1, 2, 0), g33, 1e-15);
        // PIE counts the first two pixels separately; PIED below counts their shared combination
        // once.
        EXPECT_NEAR(r.out->PIE(1), 2 * std::fabs(g37) + std::fabs(g33), 1e-15);
        EXPECT_NEAR(r.out->PIED(1), std::fabs(g37) + std::fabs(g33), 1e-15);
    }
}

TEST(CrossCalculator, CancelAfterARowKeepsTheFinishedRows)
{
    // Every pixel changes its value, so every gain is non-zero.
    Input d;
    d.width = 4;
    d.height = 8;
    // The first image is all 5 and the second all 9, so every PDG gain is non-zero and a zero gain
    // marks an untouched row.
    d.images = {std::vector<int>(32, 5), std::vector<int>(32, 9)};
    Options s;
    s.type = hm::ePDG_Gray;
    const Outcome full = Cross(s, d);
    ASSERT_TRUE(full.ok);
    const Hook cancelAfterInit = hmtest::CancelAfterInitialisation;
    struct Case {
        bool plain;
        int threads;
    };
    for (const Case c : {Case{true, 1}, Case{false, 1}, Case{false, 4}}) {
        Threads threads(c.threads);
        // The hook cancels the token right after initialisation.
        const Outcome cut = Cross(c.plain ? Plain(s) : s, d, cancelAfterInit);
        EXPECT_FALSE(cut.ok);
        // Each row is finished or untouched; on one thread only the first is finished.
        int finished = 0;
        for (int y = 0; y < d.height; ++y) {
            // Testing only the first gain of a row is enough, because the inner loop checks that
            // all of the row's gains are either full values or zeros.
            const bool done = cut.gain(0, 0, y) != 0.0;
            finished += done;
            for (int x = 0; x < d.width; ++x) {
                ASSERT_NE(full.gain(0, x, y), 0.0);
                EXPECT_EQ(cut.gain(0, x, y), done ? full.gain(0, x, y) : 0.0) << y;
            }
        }
        // With several threads, more than one row may finish before the cancellation is seen, so
        // only the bounds below are checked.
        if (c.threads == 1) {
            EXPECT_EQ(finished, 1);
        }
        EXPECT_GE(finished, 1);
        EXPECT_LT(finished, d.height);
    }
}

// A sample equal to 2^bits must fail initialisation, even on an unselected pixel or in the second
// image; 2^bits - 1 must pass.
TEST(CrossCalculator, SamplesAtOrAboveTheDepthFailTheInitialisation)
{
    struct Case {
        const char* what;
        hm::EntropyType type;
        int bits;
        int image; // which image gets the sample
        int plane;
        std::uint8_t maskByte;
    };
    const Case cases[] = {
        {"first image", hm::ePIG_Gray, 12, 0, 0, 1},
        {"first image, unselected pixel", hm::ePIG_Gray, 12, 0, 0, 0},
        {"first image, 8-bit samples of 7 bits", hm::ePIG_Gray, 7, 0, 0, 1},
        {"first image, blue plane", hm::ePIG_RGB, 10, 0, 2, 1},
        {"second image", hm::ePDG_Gray, 12, 1, 0, 1},
        {"second image, green plane", hm::ePDG_RGB, 12, 1, 3, 1},
    };
    for (const Case& c : cases)
        for (const bool plain : {false, true}) {
            Input d;
            d.width = 3;
            d.height = 2;
            d.bits = c.bits;
            // The RGB types run on four-channel raw images; grey types run on one channel.
            d.channels = c.type == hm::ePDG_RGB || c.type == hm::ePIG_RGB ? 4 : 1;
            d.type = d.channels == 4 ? hm::eImageBayerRaw : hm::eImageRGBOrGray;
            for (int i = 0; i < (hm::Calculator::isPDG(c.type) ? 2 : 1); ++i)
                d.images.push_back(std::vector<int>(std::size_t(6 * d.channels), 1));
            d.mask.assign(6, 1);
            // Pixel 4 is (1, 1) in the 3 x 2 image; a mask byte of 0 leaves it unselected.
            d.mask[4] = c.maskByte;
            std::vector<int>& samples = d.images[std::size_t(c.image)];
            // Each plane holds 6 samples, so the pixel's sample in the chosen plane sits at plane
            // x 6 + 4.
            samples[std::size_t(c.plane) * 6 + 4] = 1 << c.bits;
            Options s;
            s.type = c.type;
            s.straightforward = plain;
            const Outcome r = Cross(s, d);
            EXPECT_FALSE(r.ok) << c.what << " " << plain;
            EXPECT_TRUE(r.logged("Initialization failed.")) << c.what << " " << plain;
            // One level lower passes.
            samples[std::size_t(c.plane) * 6 + 4] = (1 << c.bits) - 1;
            EXPECT_TRUE(Cross(s, d).ok) << c.what << " " << plain;
        }
}

// The block of row and column histograms may not exceed a size while the object lives.
struct LineLimit {
    // The limit is set in the constructor and set back to 0 in the destructor, the value the other
    // tests run under. Copying is deleted, so the reset happens only once.
    explicit LineLimit(std::uint64_t bytes) { hm::detail::SetLineHistogramLimit(bytes); }
    ~LineLimit() { hm::detail::SetLineHistogramLimit(0); }
    LineLimit(const LineLimit&) = delete;
    LineLimit& operator=(const LineLimit&) = delete;
};

TEST(CrossCalculator, LineHistogramsBeyondTheMemoryFailTheInitialisation)
{
    // 16 bits over 9 + 7 lines and 3 channels: a little over 12 MiB of counters.
    Input d;
    d.width = 9;
    d.height = 7;
    d.channels = 3;
    d.bits = 16;
    std::vector<int> samples(std::size_t(9 * 7 * 3));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int(i * 997 % 65536);
    d.images = {samples};
    for (const bool plain : {false, true}) {
        Options s;
        s.type = hm::ePIG_RGB;
        s.straightforward = plain;
        {
            // 12 << 20 is 12 MiB, just under what the counters need, so initialisation must fail;
            // the 16 MiB limit below leaves room.
            LineLimit limit(12u << 20);
            const Outcome r = Cross(s, d);
            EXPECT_FALSE(r.ok) << plain;
            EXPECT_TRUE(r.logged("Initialization failed.")) << plain;
        }
        {
            LineLimit limit(16u << 20);
            EXPECT_TRUE(Cross(s, d).ok) << plain;
        }
    }
}

// Compares the fast path with the straightforward path bit for bit over depths, layouts, PIG and
// PDG, both formulas and three mask kinds, on 1 and 4 threads, with and without distinct sums.
TEST(CrossCalculator, FastPathGivesTheStraightforwardBits)
{
    struct Layout {
        const char* what;
        int channels;
        hm::ImageType type;
        bool rgb;
        bool separated;
    };
    const Layout layouts[] = {
        {"grey", 1, hm::eImageRGBOrGray, false, false},
        {"RGB", 3, hm::eImageRGBOrGray, true, false},
        {"raw greens together", 4, hm::eImageBayerRaw, true, false},
        {"raw greens separate", 4, hm::eImageBayerRaw, true, true},
    };
    std::uint32_t seed = 100;
    int compared = 0;
    for (const int bits : {8, 12, 16})
        for (const Layout& layout : layouts)
            for (const bool pdg : {false, true})
                for (const hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi})
                    for (const int maskKind : {0, 1, 2}) {
                        // 16 bits once per layout and type: the keys then hash 256 kB.
                        if (bits == 16 && (formula == hm::eRenyi || maskKind != 1))
                            continue;
                        const Input d =
                            hmtest::RandomData(seed++, bits == 16 ? 5 : 9, 7, layout.channels, bits,
                                               pdg ? 2 : 1, maskKind, layout.type);
                        Options s;
                        s.type = layout.rgb ? (pdg ? hm::ePDG_RGB : hm::ePIG_RGB)
                                            : (pdg ? hm::ePDG_Gray : hm::ePIG_Gray);
                        s.formula = formula;
                        // seed has already been incremented, so alpha switches between 0.5 and 2.0
                        // from one data set to the next.
                        s.alpha = seed % 2 ? 0.5 : 2.0;
                        s.separated = layout.separated;
                        const std::string what =
                            std::string(layout.what) + (pdg ? " PDG" : " PIG") + " bits " +
                            std::to_string(bits) + " formula " + std::to_string(formula) +
                            " mask " + std::to_string(maskKind);
                        const Outcome plain = Cross(Plain(s), d);
                        ASSERT_TRUE(plain.ok) << what;
                        for (const int threads : {1, 4}) {
                            Threads scope(threads);
                            hmtest::ExpectSameBits(plain, Cross(s, d), true,
                                                   what + " threads " + std::to_string(threads));
                            // Without distinct sums the fast path reads the row and column
                            // counters summed in place.
                            Options noKeys = s;
                            noKeys.pied = false;
                            hmtest::ExpectSameBits(plain, Cross(noKeys, d), false,
                                                   what + " no PIED threads " +
                                                       std::to_string(threads));
                        }
                        ++compared;
                    }
    // 8 and 12 bits run every combination (2 x 4 layouts x 2 types x 2 formulas x 3 masks = 96);
    // 16 bits add one run per layout and type (8), for 104 in all.
    EXPECT_EQ(compared, 2 * 4 * 2 * 2 * 3 + 4 * 2);
}

TEST(CrossCalculator, ReusedInstanceMatchesAFreshOne)
{
    // One instance serves every image of a run; sizes and depths change between them.
    hm::CPUCrossCalculator shared;
    std::uint32_t seed = 7;
    for (const bool plain : {false, true})
        for (const int bits : {8, 12, 10}) {
            // Depths 8, 12 and 10 give sizes 5 x 6, 5 x 4 and 7 x 5, so the shared instance sees
            // the depth rise and then fall, and the size change each time.
            const Input d = hmtest::RandomData(seed++, 5 + bits % 4, 4 + bits % 3, 4, bits, 2, 1,
                                               hm::eImageBayerRaw);
            Options s;
            s.type = hm::ePDG_RGB;
            s.straightforward = plain;
            const Outcome reused = Calculate(shared, s, d);
            const Outcome fresh = Cross(s, d);
            ASSERT_TRUE(reused.ok && fresh.ok);
            hmtest::ExpectSameBits(reused, fresh, true, plain ? "plain" : "fast");
        }
}

} // namespace
