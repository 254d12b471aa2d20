/*
 * Tests the step arithmetic and move-step setting that the focus drive and z-stage interfaces
 * provide. Each interface is driven through a small subclass that supplies only its range, step
 * and position, so every other result comes from the interface itself. FixedController stores
 * whatever position it is sent, so a move by steps can be checked by reading position() back.
 * Cases run from tables under SCOPED_TRACE. The z-stage cases compare captured log lines with the
 * one expected error message.
 */
#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include "zvcore/pipeline/autofocus/focuscontroller.h"
#include "zvcore/pipeline/autofocus/zstage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zv::CxLength;
using zv::CxUnits;
using zvtest::ErrorLine;

// Short unit aliases keep the case tables on one line each; kNaN and kInf feed the degenerate
// cases below.
constexpr CxUnits::ExLength um = CxUnits::eMicrometer;
constexpr CxUnits::ExLength mm = CxUnits::eMillimeter;
constexpr CxUnits::ExLength cm = CxUnits::eCentimeter;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A drive with a fixed range and step that notes where it is sent.
class FixedController : public zv::IxFocusController
{
public:
    FixedController(CxLength min, CxLength max, CxLength step)
        : m_min(min), m_max(max), m_step(step)
    {}

    CxLength minPosition() override { return m_min; }
    CxLength maxPosition() override { return m_max; }
    CxLength position() override { return m_position; }
    // Always succeeds, so the ASSERT_TRUE checks on moves test only the interface's own step
    // conversions, which end in this call.
    bool setPosition(const CxLength& position) override
    {
        m_position = position;
        return true;
    }
    CxLength positionStep() override { return m_step; }

private:
    CxLength m_min, m_max, m_step, m_position;
};

// 7.3 mm in steps of 0.5 mm is 14.6, and the expected 14 shows the fraction is dropped. The
// expected unit is millimetres in every case, even where the minimum or step is given in
// micrometres or centimetres.
TEST(FocusController, StepsCountAndConvertInEachOthersUnits)
{
    struct Case {
        const char* what;
        CxLength min, max, step;
        int count;
        int steps;           // for positionForSteps
        // A position in steps outside 0..count is not clamped: the last case expects step -2 to
        // give -1 mm.
        CxLength atSteps;    // expected
        CxLength position;   // for stepsForPosition
        int stepsAtPosition; // expected
    };
    // 0-10 mm by 0.5 mm: 20 steps; step 5 is 2.5 mm; 7.3 mm lies 14.6 steps up.
    const Case cases[] = {
        {"millimetres", {0, mm}, {10, mm}, {0.5, mm}, 20, 5, {2.5, mm}, {7.3, mm}, 14},
        {"minimum and step in micrometres",
         {0, um},
         {10, mm},
         {500, um},
         20,
         5,
         {2.5, mm},
         {7300, um},
         14},
        {"position in centimetres",
         {0, mm},
         {10, mm},
         {0.05, cm},
         20,
         20,
         {10, mm},
         {0.73, cm},
         14},
        // 10-30 mm by 2.5 mm: 8 steps; step 2 is 15 mm; 2.2 cm is 4.8 steps up.
        {"offset range", {1, cm}, {30, mm}, {0.25, cm}, 8, 2, {15, mm}, {2.2, cm}, 4},
        // A step that does not divide the range: 10 / 3 gives 3 steps.
        {"uneven step", {0, mm}, {10, mm}, {3, mm}, 3, 1, {10.0 / 3, mm}, {9.9, mm}, 2},
        {"below the minimum", {0, mm}, {10, mm}, {0.5, mm}, 20, -2, {-1, mm}, {-0.5, mm}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedController drive(c.min, c.max, c.step);
        EXPECT_EQ(drive.stepsCount(), c.count);
        const CxLength at = drive.positionForSteps(c.steps);
        EXPECT_NEAR(at.value, c.atSteps.value, 1e-12);
        EXPECT_EQ(at.unit, c.atSteps.unit);
        EXPECT_EQ(drive.stepsForPosition(c.position), c.stepsAtPosition);
        // The present position and a move by steps go through the same conversions.
        ASSERT_TRUE(drive.setPosition(c.position));
        EXPECT_EQ(drive.positionSteps(), c.stepsAtPosition);
        ASSERT_TRUE(drive.setPositionSteps(c.steps));
        EXPECT_NEAR(drive.position().value, c.atSteps.value, 1e-12);
        EXPECT_EQ(drive.position().unit, c.atSteps.unit);
    }
}

// Every case must give 0 steps, and every step number must map to the 2 mm minimum. A 9 mm step
// over the 8 mm range of 2 to 10 mm also counts as 0 steps.
TEST(FocusController, DegenerateStepsOrRangesMakeNoSteps)
{
    struct Case {
        const char* what;
        CxLength min, max, step;
    };
    const Case cases[] = {
        {"zero step", {2, mm}, {10, mm}, {0, mm}},
        {"negative step", {2, mm}, {10, mm}, {-0.5, mm}},
        {"step not a number", {2, mm}, {10, mm}, {kNaN, mm}},
        {"infinite step", {2, mm}, {10, mm}, {kInf, mm}},
        {"step wider than the range", {2, mm}, {10, mm}, {9, mm}},
        {"empty range", {2, mm}, {2, mm}, {0.5, mm}},
        {"reversed range", {2, mm}, {1, mm}, {0.5, mm}},
        {"infinite maximum", {2, mm}, {kInf, mm}, {0.5, mm}},
        {"maximum not a number", {2, mm}, {kNaN, mm}, {0.5, mm}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedController drive(c.min, c.max, c.step);
        EXPECT_EQ(drive.stepsCount(), 0);
        for (int n : {0, 3, -3}) {
            const CxLength at = drive.positionForSteps(n);
            EXPECT_EQ(at.value, 2.0) << n;
            EXPECT_EQ(at.unit, mm);
        }
        EXPECT_EQ(drive.stepsForPosition({5, mm}), 0);
        // Even a position that is not a number maps to step 0.
        EXPECT_EQ(drive.stepsForPosition({kNaN, mm}), 0);
        // The move is still accepted but lands on the minimum, so reading back in steps gives 0.
        ASSERT_TRUE(drive.setPositionSteps(4));
        EXPECT_EQ(drive.position().value, 2.0);
        EXPECT_EQ(drive.positionSteps(), 0);
    }
}

// 1e6 mm / 1e-9 mm is 1e15 steps, far above INT_MAX, so the count is expected to saturate rather
// than wrap.
TEST(FocusController, PositionsOutsideIntStayFinite)
{
    // A tiny step over a wide range would overflow an int.
    FixedController drive({0, mm}, {1e6, mm}, {1e-9, mm});
    EXPECT_EQ(drive.stepsCount(), std::numeric_limits<int>::max());
    FixedController fine({0, mm}, {10, mm}, {0.5, mm});
    // Positions beyond int in either direction saturate at the matching int limit.
    EXPECT_EQ(fine.stepsForPosition({1e300, mm}), std::numeric_limits<int>::max());
    EXPECT_EQ(fine.stepsForPosition({-1e300, mm}), std::numeric_limits<int>::min());
}

// Supplies only step(); every other stage call under test comes from the interface.
class TestStage : public zv::IxZStage
{
public:
    explicit TestStage(double step) : m_step(step) {}
    double step() override { return m_step; }

private:
    double m_step;
};

// The move step starts at 1.0 and is accepted only when its absolute value is at least step().
// With step 2.0, -2.0 passes and 1.999 fails; 0.0 always fails. A refusal keeps 1.0 and logs
// exactly one error line.
TEST(ZStage, MoveStepValueIsNeverBelowTheStageStep)
{
    struct Case {
        double step;
        double value;
        bool accepted;
    };
    const Case cases[] = {
        {0.5, -2.0, true}, {3.0, -2.0, false}, {2.0, -2.0, true}, {2.0, 1.999, false},
        {0.5, 0.5, true},  {0.5, 4.0, true},   {0.5, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << ", value " << c.value);
        // Created per case so each case sees only its own log lines.
        quiltest::LogCapture log;
        TestStage stage(c.step);
        EXPECT_EQ(stage.moveStepValue(), 1.0);
        EXPECT_EQ(stage.setMoveStepValue(c.value), c.accepted);
        EXPECT_EQ(stage.moveStepValue(), c.accepted ? c.value : 1.0);
        const QStringList expected =
            c.accepted
                ? QStringList()
                : QStringList{ErrorLine(QStringLiteral(
                      "The absolute value of the step must be greater or equal to step()."))};
        EXPECT_EQ(log.lines(), expected);
    }
}

// The interface's own moves and settings calls all report failure; nullptr is passed since the
// result must not depend on a settings object.
TEST(ZStage, UnimplementedMovesAndSettingsRefuse)
{
    TestStage stage(0.5);
    EXPECT_FALSE(stage.moveToPos(1.0));
    EXPECT_FALSE(stage.moveStepUp());
    EXPECT_FALSE(stage.moveStepDown());
    EXPECT_FALSE(stage.loadSettings(nullptr));
    EXPECT_FALSE(stage.saveSettings(nullptr));
}

} // namespace
