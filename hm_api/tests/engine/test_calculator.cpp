/*
 * Drives the histogram calculator's doCalculation through RecordingCalculator and checks the exact
 * interleaving of step calls, task messages and protocol lines. CalcRun bundles one run: its
 * constructor builds inputs sized for the entropy and image types and an output sized by
 * queryOutputFormat. run() then ties the trace to the log and progress objects before calling
 * doCalculation. ExpectedTrace rebuilds a successful trace from the plane plan, and the other
 * tests change one thing at a time: refused parameters or buffers, a failing or cancelled step, or
 * a missing log or progress. The rest cover the output and input format rules, the class-info name
 * and the static entropy-type helpers.
 */
#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/hmtest.h"
#include "hm_api/tests/engine/recordingcalculator.h"

#include "zvcore/buffers/memory.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using hmtest::RecordingCalculator;

// Everything one doCalculation call needs, with a calculator that records what it is asked.
struct CalcRun {
    RecordingCalculator calc;
    util::Protocol log;
    util::ProgressInfo progress;
    zv::CxCancellationToken token;
    hm::CalculationParams params;
    std::unique_ptr<hm::InputData> in;
    std::unique_ptr<hm::OutputData> out;
    // These three flags decide whether run() passes the log, progress and token or a null pointer
    // in their place.
    bool withLog = true;
    bool withProgress = true;
    bool withToken = true;

    explicit CalcRun(hm::EntropyType type, hm::ImageType imageType = hm::eImageRGBOrGray,
                     bool separated = true)
    {
        params.entType = type;
        params.calcG1G2Separated = separated;
        token.reset();
        const bool gray = type == hm::ePIG_Gray || type == hm::ePDG_Gray;
        // A Bayer raw input always has 4 planes, whatever the type. Otherwise gray types get 1
        // plane and RGB types 3.
        const int channels = imageType == hm::eImageBayerRaw ? 4 : gray ? 1 : 3;
        QList<zv::SxImageBuf> images;
        // This builds as many images as the type needs: one for PIG types and two for PDG types.
        for (unsigned i = 0; i < hm::Calculator::queryInputsCount(type); ++i)
            images << hmtest::Planar(4, 3, channels, 8, {});
        in = std::make_unique<hm::InputData>(images, hmtest::Mask(4, 3), imageType,
                                             imageType == hm::eImageBayerRaw ? zv::eRGGB
                                                                             : zv::eBayerNone);
        // This must follow the inputs, because the output format is derived from the first input
        // image.
        makeOutput();
    }

    // An output buffer of the format the calculator asks for under the current parameters.
    void makeOutput()
    {
        // The parameters go in first because the plane count of the output depends on
        // calcG1G2Separated. For example, an RGB type on a 4-plane mosaic yields 3 planes with the
        // greens together and 4 without.
        calc.setCalculationParams(params);
        zv::SxImageInfo info;
        EXPECT_TRUE(calc.queryOutputFormat(params.entType, in->images().first(), info));
        out = std::make_unique<hm::OutputData>(hmtest::Output(info));
    }

    bool run()
    {
        // watch connects new slots on every call, so each CalcRun is run once; a second run would
        // record every message twice.
        calc.watch(withProgress ? &progress : nullptr, withLog ? &log : nullptr);
        return calc.doCalculation(in.get(), out.get(), params, withLog ? &log : nullptr,
                                  withProgress ? &progress : nullptr, withToken ? &token : nullptr);
    }

    QStringList lines()
    {
        QStringList result;
        // The stored lines carry a time stamp, which StripTime cuts off so that they compare equal
        // to the trace's "log: " entries.
        for (const QString& line : log.getProtocol())
            result << RecordingCalculator::StripTime(line);
        return result;
    }
};

// The trace of a run without failures, written from the plane plan: which planes run in
// which order, and the messages, lines and calls of each step.
QStringList ExpectedTrace(hm::EntropyType type, hm::ImageType imageType, bool separated, bool pie,
                          bool pied)
{
    const bool pigRun = type == hm::ePIG_RGB || type == hm::ePIG_Gray;
    const QString gain = pigRun ? "PIG" : "PDG";
    const QString sum = pigRun ? "PIE" : "PDGE";
    const QString distinct = pigRun ? "PIED" : "PDGED";
    const QString mainOp = pigRun ? "pig" : "pdg";

    QStringList t{"initPrecalculation", "initCalculation", "log: Initialization exec time: #ms"};
    // The value -1 stands for the green pair of a raw mosaic calculated as one step into plane 1.
    // Plane 3 is then absent from the plan.
    std::vector<int> planes; // -1: the two green planes together into plane 1
    if (type == hm::ePIG_Gray || type == hm::ePDG_Gray)
        planes = {0};
    else if (imageType == hm::eImageRGBOrGray)
        planes = {0, 1, 2};
    else if (separated)
        planes = {0, 1, 2, 3};
    else
        planes = {0, -1, 2};

    for (int plane : planes) {
        // The green pair reuses index 1, so its sums are reported on channel 2 and called as
        // piepdge(1,1).
        const int p = plane < 0 ? 1 : plane;
        const QString ch = QString::number(p + 1);
        const QString pp = QStringLiteral("(%1,%1)").arg(p);
        if (plane < 0) {
            t << "task: Calculating " + gain + " on channels 2 and 4..." << mainOp + "G1G2(1)"
              << "log: " + gain + " on channels 2 and 4 exec time: #ms";
        } else {
            // A gain step sets a task message, makes its call and writes only its exec line
            // afterwards.
            t << "task: Calculating " + gain + " on channel " + ch + "..." << mainOp + pp
              << "log: " + gain + " on channel " + ch + " exec time: #ms";
        }
        // Each sum step, unlike a gain step, writes its "Calculating" line to the log as well as
        // the task message before the call.
        if (pie)
            t << "task: Calculating " + sum + " on channel " + ch + "..."
              << "log: Calculating " + sum + " on channel " + ch + "..."
              << "piepdge" + pp << "log: " + sum + " on channel " + ch + " exec time: #ms";
        if (pied)
            t << "task: Calculating " + distinct + " on channel " + ch + "..."
              << "log: Calculating " + distinct + " on channel " + ch + "..."
              << "piedpdged" + pp << "log: " + distinct + " on channel " + ch + " exec time: #ms";
    }
    // The release comes once, after every plane, and only once preparation has succeeded.
    t << "releaseCalculation";
    return t;
}

TEST(CalculatorRun, FollowsThePlanePlanForEveryTypeInputAndSwitch)
{
    // This runs 4 types, 2 image types, and both settings of each of three switches: 64 runs. The
    // separated switch changes only the RGB runs on a raw mosaic.
    for (hm::EntropyType type : {hm::ePIG_Gray, hm::ePDG_Gray, hm::ePIG_RGB, hm::ePDG_RGB})
        for (hm::ImageType imageType : {hm::eImageRGBOrGray, hm::eImageBayerRaw})
            for (bool separated : {true, false})
                for (bool pie : {true, false})
                    for (bool pied : {true, false}) {
                        SCOPED_TRACE(testing::Message()
                                     << "type " << type << " image " << imageType << " separated "
                                     << separated << " pie " << pie << " pied " << pied);
                        CalcRun r(type, imageType, separated);
                        // The sum switches are set after construction, since the output format
                        // made there depends on the type and the separated switch only.
                        r.params.calcPIE = pie;
                        r.params.calcPIED = pied;
                        EXPECT_TRUE(r.run());
                        EXPECT_EQ(r.calc.trace,
                                  ExpectedTrace(type, imageType, separated, pie, pied));
                    }
}

TEST(CalculatorRun, RawMosaicWithGreensTogetherWritesThisExactTrace)
{
    // With the greens together, the 4 input planes produce an output of 3 channels, checked below.
    CalcRun r(hm::ePIG_RGB, hm::eImageBayerRaw, false);
    r.params.calcPIED = false;
    ASSERT_TRUE(r.run());
    const QStringList expected{
        "initPrecalculation",
        "initCalculation",
        "log: Initialization exec time: #ms",
        "task: Calculating PIG on channel 1...",
        "pig(0,0)",
        "log: PIG on channel 1 exec time: #ms",
        "task: Calculating PIE on channel 1...",
        "log: Calculating PIE on channel 1...",
        "piepdge(0,0)",
        "log: PIE on channel 1 exec time: #ms",
        "task: Calculating PIG on channels 2 and 4...",
        "pigG1G2(1)",
        "log: PIG on channels 2 and 4 exec time: #ms",
        "task: Calculating PIE on channel 2...",
        "log: Calculating PIE on channel 2...",
        "piepdge(1,1)",
        "log: PIE on channel 2 exec time: #ms",
        "task: Calculating PIG on channel 3...",
        "pig(2,2)",
        "log: PIG on channel 3 exec time: #ms",
        "task: Calculating PIE on channel 3...",
        "log: Calculating PIE on channel 3...",
        "piepdge(2,2)",
        "log: PIE on channel 3 exec time: #ms",
        "releaseCalculation",
    };
    EXPECT_EQ(r.calc.trace, expected);
    EXPECT_EQ(r.out->image().channels, 3);
    // The protocol lines themselves carry a time stamp in brackets.
    const QStringList raw = r.log.getProtocol();
    // There are 10 lines: one initialization line plus, for each of 3 steps, a gain exec line, a
    // PIE "Calculating" line and a PIE exec line.
    ASSERT_EQ(raw.size(), 10);
    EXPECT_TRUE(raw[1].contains(QRegularExpression("^\\[.+\\]: PIG on channel 1 exec time: "
                                                   "[0-9]+ms$")))
        << raw[1].toStdString();
}

TEST(CalculatorRun, PdgGrayWithBothSumsWritesThisExactTrace)
{
    // A gray type on a raw mosaic still reads 4 planes per image but calculates a single plane.
    CalcRun r(hm::ePDG_Gray, hm::eImageBayerRaw);
    ASSERT_TRUE(r.run());
    const QStringList expected{
        "initPrecalculation",
        "initCalculation",
        "log: Initialization exec time: #ms",
        "task: Calculating PDG on channel 1...",
        "pdg(0,0)",
        "log: PDG on channel 1 exec time: #ms",
        "task: Calculating PDGE on channel 1...",
        "log: Calculating PDGE on channel 1...",
        "piepdge(0,0)",
        "log: PDGE on channel 1 exec time: #ms",
        "task: Calculating PDGED on channel 1...",
        "log: Calculating PDGED on channel 1...",
        "piedpdged(0,0)",
        "log: PDGED on channel 1 exec time: #ms",
        "releaseCalculation",
    };
    EXPECT_EQ(r.calc.trace, expected);
}

// ---- refusals --------------------------------------------------------------------------

struct Refusal {
    const char* name;
    // This changes one thing in a freshly built run so that doCalculation must refuse it.
    std::function<void(CalcRun&)> spoil;
    // These are the exact protocol lines expected after time stamps are stripped.
    QStringList lines;
};

zv::SxImageBuf Alloc(int width, int height, int channels, int bits, zv::ExPixelPacking packing,
                     int stride = 0)
{
    zv::SxImageBuf buf;
    EXPECT_EQ(zv::AllocBuffer(buf, width, height, channels, zv::eUInt8, stride, bits, packing, true,
                              zv::eNoCompression),
              zv::eStatusOk);
    return buf;
}

void SetInputs(CalcRun& r, QList<zv::SxImageBuf> images, hm::ImageType type = hm::eImageRGBOrGray)
{
    r.in = std::make_unique<hm::InputData>(images, hmtest::Mask(4, 3), type, zv::eBayerNone);
}

void SetOutput(CalcRun& r, int width, int height, int channels,
               zv::ExPixelPacking packing = zv::ePlanar)
{
    zv::SxImageBuf buf;
    EXPECT_EQ(zv::AllocBuffer(buf, width, height, channels, zv::eDouble, 0, 64, packing, true,
                              zv::eNoCompression),
              zv::eStatusOk);
    r.out = std::make_unique<hm::OutputData>(buf);
}

const QString kInvalidParams = "Invalid input calculation parameters.";

TEST(CalculatorRun, RefusesWithOneMessageAndCallsNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // base and renyi return spoilers for a given value, so each numeric case is one line in the
    // table.
    auto base = [](double b) { return [b](CalcRun& r) { r.params.formulaParams["logbase"] = b; }; };
    auto renyi = [](double a) {
        return [a](CalcRun& r) {
            r.params.formula = hm::eRenyi;
            r.params.formulaParams["alpha"] = a;
        };
    };
    // A missing logbase writes only the generic message, while a bad value adds its own line
    // first. Both alpha and logbase texts print inf and nan as they are.
    const std::vector<Refusal> cases{
        {"not initialised",
         [](CalcRun& r) { r.calc.initialised = false; },
         {"Calculator instance was not initialized."}},
        {"no logbase",
         [](CalcRun& r) { r.params.formulaParams.remove("logbase"); },
         {kInvalidParams}},
        {"base 1", base(1.0), {"Invalid logarithm base of 1", kInvalidParams}},
        {"base 0", base(0.0), {"Invalid logarithm base of 0", kInvalidParams}},
        {"base -2", base(-2.0), {"Invalid logarithm base of -2", kInvalidParams}},
        {"base inf", base(inf), {"Invalid logarithm base of inf", kInvalidParams}},
        {"base nan", base(nan), {"Invalid logarithm base of nan", kInvalidParams}},
        {"renyi without alpha",
         [](CalcRun& r) { r.params.formula = hm::eRenyi; },
         {"Missing Renyi alpha.", kInvalidParams}},
        {"alpha 1", renyi(1.0), {"Invalid Renyi alpha value of 1.", kInvalidParams}},
        {"alpha -1", renyi(-1.0), {"Invalid Renyi alpha value of -1.", kInvalidParams}},
        {"alpha inf", renyi(inf), {"Invalid Renyi alpha value of inf.", kInvalidParams}},
        {"alpha nan", renyi(nan), {"Invalid Renyi alpha value of nan.", kInvalidParams}},
        {"null input", [](CalcRun& r) { r.in.reset(); }, {"Input data is Q_NULLPTR."}},
        {"too few images",
         [](CalcRun& r) { SetInputs(r, {hmtest::Planar(4, 3, 1, 8, {})}); },
         {"Not enough input images for calculation. Required: 2, actual: 1."}},
        {"interleaved input",
         [](CalcRun& r) {
             // An interleaved first image fails the format rule, while the same image second
             // (below) fails the sameness check instead. So the format is checked on the first
             // image and the others are compared against it.
             SetInputs(r, {Alloc(4, 3, 1, 8, zv::ePixel), hmtest::Planar(4, 3, 1, 8, {})});
         },
         {"Input image has not required format for calculation."}},
        {"second image interleaved",
         [](CalcRun& r) {
             SetInputs(r, {hmtest::Planar(4, 3, 1, 8, {}), Alloc(4, 3, 1, 8, zv::ePixel)});
         },
         {"Input images must have the same size and format."}},
        {"input without pixels",
         [](CalcRun& r) {
             zv::SxImageBuf empty = hmtest::Planar(4, 3, 1, 8, {});
             // This keeps the first image's description but with null pixels; the buffer itself is
             // freed at once.
             const zv::SxImageBuf described = quiltest::ImageInfo(empty).data(nullptr);
             zv::FreeBuffer(empty);
             SetInputs(r, {described, hmtest::Planar(4, 3, 1, 8, {})});
         },
         {"Input image has not required format for calculation."}},
        {"three channels under a gray type",
         [](CalcRun& r) {
             // Three planes per image are refused under the gray type these runs use.
             SetInputs(r, {hmtest::Planar(4, 3, 3, 8, {}), hmtest::Planar(4, 3, 3, 8, {})});
         },
         {"Input image has not required format for calculation."}},
        {"raw mosaic of three planes",
         [](CalcRun& r) {
             // A raw mosaic needs 4 planes, so 3 are refused.
             SetInputs(r, {hmtest::Planar(4, 3, 3, 8, {}), hmtest::Planar(4, 3, 3, 8, {})},
                       hm::eImageBayerRaw);
         },
         {"Input image has not required format for calculation."}},
        {"differing only in bit depth",
         [](CalcRun& r) {
             // Bit depth alone counts as a different format.
             SetInputs(r, {hmtest::Planar(4, 3, 1, 8, {}), hmtest::Planar(4, 3, 1, 7, {})});
         },
         {"Input images must have the same size and format."}},
        {"differing in size",
         [](CalcRun& r) {
             SetInputs(r, {hmtest::Planar(4, 3, 1, 8, {}), hmtest::Planar(4, 2, 1, 8, {})});
         },
         {"Input images must have the same size and format."}},
        {"null output", [](CalcRun& r) { r.out.reset(); }, {"Output data is invalid."}},
        {"output without pixels",
         [](CalcRun& r) {
             // The OutputData is rebuilt from a copy of the buffer description with the data
             // pointer cleared.
             zv::SxImageBuf buf = r.out->image();
             buf.data = nullptr;
             r.out = std::make_unique<hm::OutputData>(buf);
         },
         {"Output data is invalid."}},
        {"output of two planes",
         [](CalcRun& r) { SetOutput(r, 4, 3, 2); },
         {"Output data is invalid."}},
        {"output one column short",
         [](CalcRun& r) { SetOutput(r, 3, 3, 1); },
         {"Output data is invalid."}},
        {"interleaved output",
         [](CalcRun& r) { SetOutput(r, 4, 3, 1, zv::ePixel); },
         {"Output data is invalid."}},
        {"output of floats",
         [](CalcRun& r) {
             zv::SxImageBuf buf;
             EXPECT_EQ(zv::AllocBuffer(buf, 4, 3, 1, zv::eFloat, 0, 32, zv::ePlanar, true,
                                       zv::eNoCompression),
                       zv::eStatusOk);
             r.out = std::make_unique<hm::OutputData>(buf);
         },
         {"Output data is invalid."}},
        {"output with a Bayer grid",
         [](CalcRun& r) { r.out->image().bayerGrid = zv::eRGGB; },
         {"Output data is invalid."}},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a gray PDG run, which takes two single-plane images.
        CalcRun r(hm::ePDG_Gray);
        c.spoil(r);
        EXPECT_FALSE(r.run());
        EXPECT_EQ(r.lines(), c.lines);
        // Refusals happen before initPrecalculation, so no step of the calculator is called at
        // all.
        EXPECT_TRUE(r.calc.calls().isEmpty()) << r.calc.calls().join(' ').toStdString();
        double total = 0, task = 0;
        QString totalMessage, taskMessage;
        r.progress.getInfo(total, totalMessage, task, taskMessage);
        // No task message was ever set, so no progress step started.
        EXPECT_TRUE(taskMessage.isEmpty());
    }
}

TEST(CalculatorRun, AcceptsAlphaZeroAndInputsDifferingOnlyInStride)
{
    CalcRun renyi(hm::ePIG_Gray);
    renyi.params.formula = hm::eRenyi;
    // An alpha of 0 is accepted, although 1, negative values, inf and nan are refused.
    renyi.params.formulaParams["alpha"] = 0.0;
    EXPECT_TRUE(renyi.run());
    EXPECT_EQ(renyi.calc.calls().first(), "initPrecalculation");

    CalcRun stride(hm::ePDG_Gray);
    // The second image has an explicit stride of 64 but the same size and format, and it passes
    // because stride is not compared.
    SetInputs(stride, {hmtest::Planar(4, 3, 1, 8, {}), Alloc(4, 3, 1, 8, zv::ePlanar, 64)});
    // This guards the premise: if both strides happened to match, the case would test nothing.
    ASSERT_NE(stride.in->images()[0].stride, stride.in->images()[1].stride);
    EXPECT_TRUE(stride.run());
    EXPECT_EQ(stride.calc.calls().last(), "releaseCalculation");
}

// When preparation fails, releaseCalculation is never called.
TEST(CalculatorRun, FailedPreparationEndsWithoutRelease)
{
    CalcRun pre(hm::ePIG_Gray);
    pre.calc.failing = "initPrecalculation";
    EXPECT_FALSE(pre.run());
    // A failed initPrecalculation skips initCalculation and the initialization exec line.
    EXPECT_EQ(pre.calc.trace, QStringList({"initPrecalculation", "log: Initialization failed."}));

    CalcRun init(hm::ePIG_Gray);
    init.calc.failing = "initCalculation";
    EXPECT_FALSE(init.run());
    // A failed initCalculation still writes the initialization exec line before the failure line.
    EXPECT_EQ(init.calc.trace,
              QStringList({"initPrecalculation", "initCalculation",
                           "log: Initialization exec time: #ms", "log: Initialization failed."}));

    // A formula the tables do not know fails the preparation.
    CalcRun formula(hm::ePIG_Gray);
    formula.params.formula = hm::EntropyFormula(2);
    EXPECT_FALSE(formula.run());
    // The recorded call succeeds, so the false comes from the base initPrecalculation.
    EXPECT_EQ(formula.calc.trace,
              QStringList({"initPrecalculation", "log: Initialization failed."}));
}

// ---- step outcomes ---------------------------------------------------------------------

TEST(CalculatorRun, FailedGainStepEndsTheRunWithoutItsLine)
{
    CalcRun rgb(hm::ePIG_RGB);
    // Plane 0 runs in full, then the gain step of plane 1 fails. Release still follows, but no
    // exec line is written for that step.
    rgb.calc.failing = "pig(1,1)";
    EXPECT_FALSE(rgb.run());
    EXPECT_EQ(rgb.calc.calls(),
              QStringList({"initPrecalculation", "initCalculation", "pig(0,0)", "piepdge(0,0)",
                           "piedpdged(0,0)", "pig(1,1)", "releaseCalculation"}));
    // The last line is plane 0's PIED exec line, since the failed gain step writes none.
    EXPECT_EQ(rgb.lines().last(), "PIED on channel 1 exec time: #ms");
    // Nothing follows the last line of plane 0 but the release.
    EXPECT_EQ(
        rgb.calc.trace.mid(rgb.calc.trace.size() - 3),
        QStringList({"task: Calculating PIG on channel 2...", "pig(1,1)", "releaseCalculation"}));

    // The green-pair gain step behaves like a single-channel gain step when it fails.
    CalcRun green(hm::ePDG_RGB, hm::eImageBayerRaw, false);
    green.calc.failing = "pdgG1G2(1)";
    EXPECT_FALSE(green.run());
    EXPECT_EQ(green.calc.trace.mid(green.calc.trace.size() - 3),
              QStringList({"task: Calculating PDG on channels 2 and 4...", "pdgG1G2(1)",
                           "releaseCalculation"}));

    // The single-plane types write the exec line first.
    for (hm::EntropyType type : {hm::ePIG_Gray, hm::ePDG_Gray}) {
        CalcRun gray(type);
        const QString op = type == hm::ePIG_Gray ? "pig(0,0)" : "pdg(0,0)";
        const QString name = type == hm::ePIG_Gray ? "PIG" : "PDG";
        gray.calc.failing = op;
        // Unlike the RGB runs, the gray gain step writes its exec line even when it fails.
        EXPECT_FALSE(gray.run());
        EXPECT_EQ(
            gray.calc.trace.mid(3),
            QStringList({"task: Calculating " + name + " on channel 1...", op,
                         "log: " + name + " on channel 1 exec time: #ms", "releaseCalculation"}));
    }
}

TEST(CalculatorRun, FailedSumStepEndsTheRunWithItsLine)
{
    for (hm::EntropyType type : {hm::ePIG_RGB, hm::ePDG_RGB}) {
        const QString sum = type == hm::ePIG_RGB ? "PIE" : "PDGE";
        CalcRun r(type);
        // A failed sum still writes its exec line, then a failure line. No further step or plane
        // runs, and only the release follows.
        r.calc.failing = "piepdge(1,1)";
        EXPECT_FALSE(r.run());
        EXPECT_EQ(r.calc.trace.mid(r.calc.trace.size() - 6),
                  QStringList({"task: Calculating " + sum + " on channel 2...",
                               "log: Calculating " + sum + " on channel 2...", "piepdge(1,1)",
                               "log: " + sum + " on channel 2 exec time: #ms",
                               "log: " + sum + " calculation failed.", "releaseCalculation"}));
    }
}

TEST(CalculatorRun, FailedDistinctSumLetsTheOtherPlanesRunAndFailsTheCall)
{
    CalcRun first(hm::ePIG_RGB);
    first.calc.failing = "piedpdged(0,0)";
    EXPECT_FALSE(first.run());
    // A failed distinct sum only adds its failure line after its exec line. Every later step still
    // runs as in a clean run, but the call returns false.
    QStringList expected = ExpectedTrace(hm::ePIG_RGB, hm::eImageRGBOrGray, true, true, true);
    expected.insert(expected.indexOf("log: PIED on channel 1 exec time: #ms") + 1,
                    "log: PIED calculation failed.");
    EXPECT_EQ(first.calc.trace, expected);

    CalcRun last(hm::ePDG_RGB, hm::eImageBayerRaw, true);
    // Plane 3 is the last plane of a separated raw mosaic, so the failure line falls just before
    // the release.
    last.calc.failing = "piedpdged(3,3)";
    EXPECT_FALSE(last.run());
    EXPECT_EQ(last.calc.trace.mid(last.calc.trace.size() - 3),
              QStringList({"log: PDGED on channel 4 exec time: #ms",
                           "log: PDGED calculation failed.", "releaseCalculation"}));
}

TEST(CalculatorRun, CancelEndsTheRunAfterTheCurrentStep)
{
    struct Case {
        const char* inside;
        QStringList lastCalls;
    };
    // The cancel takes effect after the step it happens in. For example, cancelling inside
    // piepdge(1,1) skips plane 1's distinct sum and plane 2, while cancelling inside
    // piedpdged(0,0) stops before plane 1.
    const std::vector<Case> cases{
        {"pig(0,0)", {"pig(0,0)", "releaseCalculation"}},
        {"piepdge(1,1)", {"pig(1,1)", "piepdge(1,1)", "releaseCalculation"}},
        {"piedpdged(0,0)", {"piepdge(0,0)", "piedpdged(0,0)", "releaseCalculation"}},
        {"piedpdged(2,2)", {"piepdge(2,2)", "piedpdged(2,2)", "releaseCalculation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inside);
        CalcRun r(hm::ePIG_RGB);
        r.calc.cancelIn = c.inside;
        // A cancelled run still returns true when no step failed.
        EXPECT_TRUE(r.run());
        const QStringList calls = r.calc.calls();
        EXPECT_EQ(calls.mid(calls.size() - c.lastCalls.size()), c.lastCalls);
        // This makes sure the cancelled step ran once and was not retried.
        EXPECT_EQ(calls.count(c.inside), 1);
        // The step's own exec line is still written.
        EXPECT_TRUE(r.lines().last().endsWith("exec time: #ms"));
    }

    // Without sums the cancel inside a gain step stops before the next plane.
    CalcRun bare(hm::ePDG_RGB, hm::eImageBayerRaw, false);
    // With both sums off, the check comes right after the gain step, so plane 2 is skipped.
    bare.params.calcPIE = bare.params.calcPIED = false;
    bare.calc.cancelIn = "pdgG1G2(1)";
    EXPECT_TRUE(bare.run());
    EXPECT_EQ(bare.calc.calls(), QStringList({"initPrecalculation", "initCalculation", "pdg(0,0)",
                                              "pdgG1G2(1)", "releaseCalculation"}));

    // An earlier failed distinct sum still fails a cancelled call.
    CalcRun failed(hm::ePIG_RGB);
    failed.calc.failing = "piedpdged(0,0)";
    failed.calc.cancelIn = "pig(1,1)";
    // The earlier distinct-sum failure wins over the cancel: the call returns false and still
    // releases.
    EXPECT_FALSE(failed.run());
    EXPECT_EQ(failed.calc.calls().last(), "releaseCalculation");
}

TEST(CalculatorRun, WithoutLogOnlyTaskMessagesAndWithoutProgressOnlyLines)
{
    const QStringList all = ExpectedTrace(hm::ePIG_RGB, hm::eImageBayerRaw, false, true, true);

    CalcRun quiet(hm::ePIG_RGB, hm::eImageBayerRaw, false);
    quiet.withLog = false;
    EXPECT_TRUE(quiet.run());
    // The negative lookahead keeps every entry that does not start with "log: ", so the task
    // messages and calls must appear in the same order.
    EXPECT_EQ(quiet.calc.trace, all.filter(QRegularExpression("^(?!log: )")));
    EXPECT_TRUE(quiet.log.getProtocol().isEmpty());

    CalcRun blind(hm::ePIG_RGB, hm::eImageBayerRaw, false);
    blind.withProgress = false;
    EXPECT_TRUE(blind.run());
    EXPECT_EQ(blind.calc.trace, all.filter(QRegularExpression("^(?!task: )")));
    double total = 0, task = 0;
    QString totalMessage, taskMessage;
    blind.progress.getInfo(total, totalMessage, task, taskMessage);
    // The progress object was never passed, so it holds no task message.
    EXPECT_TRUE(taskMessage.isEmpty());

    // Refusals without a log say nothing either.
    CalcRun refused(hm::ePIG_RGB);
    refused.withLog = false;
    refused.params.formulaParams["logbase"] = 1.0;
    EXPECT_FALSE(refused.run());
    // Without a log, a refusal leaves the trace empty, because there are no lines, no calls and no
    // task message.
    EXPECT_TRUE(refused.calc.trace.isEmpty());
}

TEST(CalculatorRun, KeepsItsPointersAndParametersAfterTheCall)
{
    CalcRun r(hm::ePIG_Gray);
    r.params.formulaParams["logbase"] = 10.0;
    EXPECT_TRUE(r.run());
    // After the call, the calculator still points at the run's input and output and keeps the
    // parameters it was given.
    EXPECT_EQ(r.calc.input, r.in.get());
    EXPECT_EQ(r.calc.output, r.out.get());
    EXPECT_EQ(r.calc.calculationParams().formulaParams.value("logbase").toDouble(), 10.0);
}

// ---- output format, names, small functions ------------------------------------------------

zv::SxImageInfo Described(int width, int height, int channels)
{
    return quiltest::ImageInfo(width, height, channels, zv::eUInt8, 8).packing(zv::ePlanar);
}

TEST(CalculatorFormat, QueryOutputFormatGivesPlanesOfDoublesOverTheOutputRect)
{
    struct Case {
        hm::EntropyType type;
        int inputChannels;
        bool separated;
        int planes;
    };
    const std::vector<Case> cases{
        {hm::ePIG_Gray, 1, true, 1}, {hm::ePDG_Gray, 4, true, 1}, {hm::ePIG_RGB, 3, false, 3},
        {hm::ePDG_RGB, 4, true, 4},  {hm::ePIG_RGB, 4, false, 3}, {hm::ePIG_RGB, 3, true, 3},
        {hm::ePDG_RGB, 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.inputChannels << " " << c.separated);
        RecordingCalculator calc;
        calc.inset = 1;
        hm::CalculationParams params;
        params.calcG1G2Separated = c.separated;
        calc.setCalculationParams(params);
        zv::SxImageInfo out =
            quiltest::ImageInfo().stride(77).compression(zv::ExPixelCompression(5));
        ASSERT_TRUE(calc.queryOutputFormat(c.type, Described(10, 7, c.inputChannels), out));
        // With an inset of 1 on every side, the 10x7 input gives 10 - 2 = 8 columns and 7 - 2 = 5
        // rows.
        EXPECT_EQ(out.width, 8);
        EXPECT_EQ(out.height, 5);
        // For example, a gray PDG type on 4 input planes gives 1 plane, while an RGB type on 4
        // planes gives 4 when separated and 3 when not.
        EXPECT_EQ(out.channels, c.planes);
        EXPECT_EQ(out.colorBitDepth, 64);
        EXPECT_EQ(out.dataType, zv::eDouble);
        EXPECT_EQ(out.packing, zv::ePlanar);
        // Nothing else is touched.
        EXPECT_EQ(out.stride, 77);
        EXPECT_EQ(out.channelLayout, 1);
        EXPECT_EQ(out.bayerGrid, zv::eBayerNone);
        EXPECT_EQ(out.compression, zv::ExPixelCompression(5));

        EXPECT_TRUE(calc.checkOutputFormat(c.type, Described(10, 7, c.inputChannels), out));
        zv::SxImageInfo other = out;
        other.stride = 3; // the stride is not compared
        // Changing only the stride still passes, whereas a changed channel layout below fails the
        // check.
        EXPECT_TRUE(calc.checkOutputFormat(c.type, Described(10, 7, c.inputChannels), other));
        other.channelLayout = 0;
        EXPECT_FALSE(calc.checkOutputFormat(c.type, Described(10, 7, c.inputChannels), other));
    }
}

TEST(CalculatorFormat, QueryOutputFormatRefusesWithoutTouchingTheOutput)
{
    RecordingCalculator uninitialised;
    uninitialised.initialised = false;
    zv::SxImageInfo out = Described(3, 2, 5);
    // The uninitialised calculator's outputRect returns false, so both queries refuse and the
    // pre-filled info stays as it was.
    EXPECT_FALSE(uninitialised.queryOutputFormat(hm::ePIG_Gray, Described(10, 7, 1), out));
    EXPECT_FALSE(uninitialised.checkOutputFormat(hm::ePIG_Gray, Described(10, 7, 1), out));
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.channels, 5);
    EXPECT_EQ(out.dataType, zv::eUInt8);

    RecordingCalculator calc;
    // An initialised calculator also refuses this type value and leaves the output untouched.
    EXPECT_FALSE(calc.queryOutputFormat(hm::EntropyType(5), Described(10, 7, 1), out));
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.channels, 5);
}

TEST(CalculatorFormat, InputFormatRule)
{
    RecordingCalculator calc;
    struct Case {
        hm::EntropyType type;
        int channels;
        zv::ExPixelPacking packing;
        hm::ImageType imageType;
        bool ok;
    };
    // Under RGBOrGray, gray types need 1 plane and RGB types 3. A raw mosaic needs 4 planes for
    // any type, interleaved packing is refused, and this image-type value is refused.
    const std::vector<Case> cases{
        {hm::ePIG_Gray, 1, zv::ePlanar, hm::eImageRGBOrGray, true},
        {hm::ePDG_Gray, 1, zv::ePlanar, hm::eImageRGBOrGray, true},
        {hm::ePIG_Gray, 3, zv::ePlanar, hm::eImageRGBOrGray, false},
        {hm::ePIG_RGB, 3, zv::ePlanar, hm::eImageRGBOrGray, true},
        {hm::ePDG_RGB, 1, zv::ePlanar, hm::eImageRGBOrGray, false},
        {hm::ePIG_RGB, 3, zv::ePixel, hm::eImageRGBOrGray, false},
        {hm::ePIG_Gray, 4, zv::ePlanar, hm::eImageBayerRaw, true},
        {hm::ePDG_RGB, 4, zv::ePlanar, hm::eImageBayerRaw, true},
        {hm::ePDG_RGB, 3, zv::ePlanar, hm::eImageBayerRaw, false},
        {hm::ePIG_RGB, 3, zv::ePlanar, hm::ImageType(2), false},
    };
    for (const Case& c : cases) {
        zv::SxImageInfo info = Described(4, 4, c.channels);
        info.packing = c.packing;
        EXPECT_EQ(calc.checkInputFormat(c.type, info, c.imageType), c.ok)
            << c.type << " " << c.channels << " " << c.packing << " " << c.imageType;
    }
}

// Q_OBJECT makes this class get its own meta-object from the moc file included at the end, which
// carries the class info.
class NamedCalculator : public RecordingCalculator
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Recording Calculator")
};

TEST(Calculator, NameComesFromTheClassInformation)
{
    EXPECT_EQ(NamedCalculator().name(), "Recording Calculator");
    // Without a CustomName entry, the name is an empty string.
    EXPECT_EQ(RecordingCalculator().name(), QString());
}

TEST(Calculator, EntropyTypeFunctions)
{
    using C = hm::Calculator;
    // Every type but the two PIG ones needs two inputs, including a value outside the named types.
    EXPECT_EQ(C::queryInputsCount(hm::ePIG_RGB), 1u);
    EXPECT_EQ(C::queryInputsCount(hm::ePIG_Gray), 1u);
    EXPECT_EQ(C::queryInputsCount(hm::ePDG_Gray), 2u);
    EXPECT_EQ(C::queryInputsCount(hm::ePDG_RGB), 2u);
    EXPECT_EQ(C::queryInputsCount(hm::EntropyType(5)), 2u);
    // Across 12 raw values, only 3 and 4 count as PIG and only 8 and 9 as PDG.
    for (int t = 0; t < 12; ++t) {
        EXPECT_EQ(C::isPIG(hm::EntropyType(t)), t == 3 || t == 4) << t;
        EXPECT_EQ(C::isPDG(hm::EntropyType(t)), t == 8 || t == 9) << t;
    }
}

TEST(Calculator, ValidationWritesOnlyWithALog)
{
    RecordingCalculator calc;
    hm::CalculationParams params;
    // A base below 1 is valid as long as it is positive and not 1.
    params.formulaParams["logbase"] = 0.5;
    EXPECT_TRUE(calc.validateCalculationParams(params));
    params.formulaParams["logbase"] = M_E;
    params.formula = hm::eRenyi;
    params.formulaParams["alpha"] = 0.5;
    EXPECT_TRUE(calc.validateCalculationParams(params));
    // Formulas the tables do not know pass here; the preparation refuses them.
    params.formula = hm::EntropyFormula(7);
    params.formulaParams.remove("alpha");
    EXPECT_TRUE(calc.validateCalculationParams(params));
    // No log set: refusals say nothing and do not crash.
    params.formulaParams["logbase"] = -1.0;
    EXPECT_FALSE(calc.validateCalculationParams(params));
}

} // namespace

#include "test_calculator.moc"
