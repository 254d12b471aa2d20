/*
 * Tests the two-handle slider bar. It checks the track arithmetic that maps values to pixel
 * positions and back, which setters accept or clamp, and mouse handling: dragging one handle,
 * dragging both from between them, hover cursors and clicks. It also checks painting pixel by
 * pixel on grabbed images. Widget tests build a bar with makeBar, send synthetic mouse events
 * straight to it and watch its signals with QSignalSpy. Tests whose pixel numbers assume 96 dpi
 * skip at other scale factors, and screenshots are saved only when QUILLAINE_SCREENSHOTS names a
 * folder.
 */
#include "zvgui/services/guihelper.h"
#include "zvgui/viewer/histogram/doublesliderbar.h"
#include "zvgui/viewer/histogram/doublesliderbar_p.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <memory>

namespace {

using zv::CxDoubleSliderBar;
using zv::detail::SxSliderTrack;
using Side = CxDoubleSliderBar::SliderSide;

constexpr Qt::Orientation H = Qt::Horizontal;
constexpr Qt::Orientation V = Qt::Vertical;

// The worked numbers below hold at 96 dpi: base radius 4, handle radius 6.8, margin 6.
bool At96Dpi() { return zv::CxGuiHelper::dpiScaleFactor() == 1.0; }

// A bar 200 pixels long and 12 across, range 0-255.
std::unique_ptr<CxDoubleSliderBar> makeBar(Qt::Orientation o, int low = 0, int high = 255,
                                           int length = 200)
{
    // The thickness of 12 puts the middle line at 6, which is where along() places every pointer.
    auto bar = std::make_unique<CxDoubleSliderBar>(o);
    if (o == H)
        bar->resize(length, 12);
    else
        bar->resize(12, length);
    // The values are set after the resize. A pair that setValues refuses, such as a crossed one,
    // leaves the bar at its full range of 0 to 255.
    bar->setValues(low, high);
    return bar;
}

// A point on the bar's middle line, at pixel p along it.
QPoint along(Qt::Orientation o, int p) { return o == H ? QPoint(p, 6) : QPoint(6, p); }

// Mouse moves go straight to the widget: QTest would move the real cursor instead.
void moveTo(QWidget* w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton)
{
    // The button that changed is NoButton, and the held buttons go in the buttons argument, so a
    // move with LeftButton reads as a drag.
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

std::pair<int, int> valuesOf(const CxDoubleSliderBar& bar)
{
    int low = 0;
    int high = 0;
    bar.values(low, high);
    return {low, high};
}

// Positions: m + (v - min) * (L - 2m) / (max - min), rounded half up; vertical from L - m.
TEST(SliderTrack, PositionOfValue)
{
    // The value 128 on the vertical track, for example, gives 194 - 128 * 188 / 255 = 99.63, which
    // rounds to 100.
    const struct {
        int length, margin, minimum, maximum;
        bool vertical;
        int value, expected;
    } cases[] = {
        {200, 6, 0, 255, false, 0, 6},
        {200, 6, 0, 255, false, 255, 194},
        {200, 6, 0, 255, false, 128, 100}, // 100.37
        {200, 6, 0, 255, false, 50, 43},   // 42.86
        {200, 6, 0, 255, false, 200, 153}, // 153.45
        {200, 6, 0, 255, false, 100, 80},  // 79.73
        {200, 6, 0, 255, false, 101, 80},  // 80.47
        {200, 6, 0, 255, true, 0, 194},
        {200, 6, 0, 255, true, 255, 6},
        {200, 6, 0, 255, true, 128, 100}, // 99.63
        {200, 6, 0, 255, true, 50, 157},  // 157.14
        {206, 3, -100, 100, false, -100, 3},
        {206, 3, -100, 100, false, 0, 103},
        {206, 3, -100, 100, false, 50, 153},
        {14, 6, 0, 4, false, 1, 7}, // 6.5 rounds up
        {14, 6, 0, 4, true, 1, 8},  // 7.5 rounds up
        {200, 6, INT_MIN, INT_MAX, false, INT_MIN, 6},
        {200, 6, INT_MIN, INT_MAX, false, INT_MAX, 194},
        {200, 6, INT_MIN, INT_MAX, false, 0, 100},
        // No room to move: every value sits at the margin, whatever the orientation.
        {12, 6, 0, 255, false, 200, 6},
        {12, 6, 0, 255, true, 200, 6},
        {10, 6, 0, 255, false, 0, 6},
        {10, 6, 0, 255, true, 255, 6},
        {0, 6, 0, 255, false, 255, 6},
    };
    // In the INT_MIN to INT_MAX rows, 0 - INT_MIN does not fit in an int. The value 0 gives 6 +
    // 2^31 * 188 / (2^32 - 1) ≈ 100, and this holds only if the track computes without int
    // overflow. Lengths of 12, 10 and 0 leave a track of zero or negative length.
    for (const auto& c : cases) {
        const SxSliderTrack t{c.length, c.margin, c.minimum, c.maximum, c.vertical};
        EXPECT_EQ(t.position(c.value), c.expected)
            << c.length << (c.vertical ? " vertical" : " horizontal") << " value " << c.value;
    }
}

// Values: (p - m) * (max - min) / (L - 2m) + min (vertical: L - m - p), rounded half up and
// not clamped to the range.
TEST(SliderTrack, ValueAtPosition)
{
    // On the vertical track, position 150 gives 200 - 6 - 150 = 44, and 44 * 255 / 188 = 59.68,
    // which rounds to 60. At position 100000 on the full int range, the product far exceeds
    // INT_MAX and comes out as INT_MAX.
    const struct {
        int length, margin, minimum, maximum;
        bool vertical;
        int position, expected;
    } cases[] = {
        {200, 6, 0, 255, false, 6, 0},
        {200, 6, 0, 255, false, 194, 255},
        {200, 6, 0, 255, false, 100, 128}, // 127.5 exactly
        {200, 6, 0, 255, false, 61, 75},   // 74.60
        {200, 6, 0, 255, false, 150, 195}, // 195.32
        {200, 6, 0, 255, false, 0, -8},    // -8.14, outside the range
        {200, 6, 0, 255, false, 300, 399}, // 398.78
        {200, 6, 0, 255, true, 194, 0},
        {200, 6, 0, 255, true, 6, 255},
        {200, 6, 0, 255, true, 150, 60}, // 59.68
        {200, 6, 0, 255, true, 100, 128},
        {14, 6, 0, 1, false, 5, 0},  // -0.5 rounds up, not away from 0
        {14, 6, 0, 1, false, 3, -1}, // -1.5
        {206, 3, -100, 100, false, 3, -100},
        {206, 3, -100, 100, false, 104, 1},
        // Far outside a range of the whole int span: saturated, never wrapped.
        {200, 6, INT_MIN, INT_MAX, false, 100000, INT_MAX},
        {200, 6, INT_MIN, INT_MAX, false, -100000, INT_MIN},
        // No room to move: the minimum everywhere.
        {12, 6, 7, 255, false, 100, 7},
        {10, 6, 7, 255, false, 0, 7},
        {10, 6, 7, 255, true, 3, 7},
    };
    for (const auto& c : cases) {
        const SxSliderTrack t{c.length, c.margin, c.minimum, c.maximum, c.vertical};
        EXPECT_EQ(t.valueAt(c.position), c.expected)
            << c.length << (c.vertical ? " vertical" : " horizontal") << " position " << c.position;
    }
}

// At 96 dpi, a horizontal bar needs a height of 12 and no particular width, and a vertical bar is
// the reverse. The handle radius is 6.8.
TEST(DoubleSliderBar, StartsWithFullRangeAndScaledSize)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    const struct {
        Qt::Orientation orientation;
        int minimumWidth, minimumHeight;
    } cases[] = {{H, 0, 12}, {V, 12, 0}};
    for (const auto& c : cases) {
        CxDoubleSliderBar bar(c.orientation);
        EXPECT_EQ(bar.orientation(), c.orientation);
        EXPECT_EQ(bar.minimumWidth(), c.minimumWidth);
        EXPECT_EQ(bar.minimumHeight(), c.minimumHeight);
        EXPECT_TRUE(bar.hasMouseTracking());
        EXPECT_DOUBLE_EQ(bar.sliderRadius(), 6.8);
        EXPECT_EQ(bar.minimum(), 0);
        EXPECT_EQ(bar.maximum(), 255);
        EXPECT_EQ(valuesOf(bar), std::make_pair(0, 255));
        EXPECT_EQ(bar.colorMin(), QColor(Qt::black));
        EXPECT_EQ(bar.colorMax(), QColor(Qt::white));
        EXPECT_FALSE(bar.barColorMin().isValid());
        EXPECT_FALSE(bar.sliderColorMax(CxDoubleSliderBar::High).isValid());
        EXPECT_TRUE(bar.allowSynchronizedMove());
        EXPECT_EQ(bar.sliderStyle(), CxDoubleSliderBar::Circle);
    }
    // A bar built without an orientation is horizontal.
    EXPECT_EQ(CxDoubleSliderBar().orientation(), H);
}

TEST(DoubleSliderBar, LimitsAndStepKeepMinimumBelowMaximum)
{
    CxDoubleSliderBar bar;
    bar.setValues(10, 200);
    // Each row runs on a fresh range 0-255.
    const struct {
        const char* what;
        // A pointer to a member setter returning bool, so one table drives both setMinimum and
        // setMaximum.
        bool (CxDoubleSliderBar::*set)(int);
        int value;
        bool accepted;
        int minimum, maximum;
    } cases[] = {
        {"minimum below maximum", &CxDoubleSliderBar::setMinimum, 254, true, 254, 255},
        {"minimum at maximum", &CxDoubleSliderBar::setMinimum, 255, false, 0, 255},
        {"negative minimum", &CxDoubleSliderBar::setMinimum, -40, true, -40, 255},
        {"maximum above minimum", &CxDoubleSliderBar::setMaximum, 1, true, 0, 1},
        {"maximum at minimum", &CxDoubleSliderBar::setMaximum, 0, false, 0, 255},
        {"maximum below minimum", &CxDoubleSliderBar::setMaximum, -3, false, 0, 255},
    };
    // Each row gets a fresh bar, so a refused limit is compared against the untouched range of 0
    // to 255. A negative minimum is taken even though the handles at 10 and 200 stay where they
    // are.
    for (const auto& c : cases) {
        CxDoubleSliderBar b;
        b.setValues(10, 200);
        EXPECT_EQ((b.*c.set)(c.value), c.accepted) << c.what;
        int minimum = 0;
        int maximum = 0;
        b.range(minimum, maximum);
        EXPECT_EQ(minimum, c.minimum) << c.what;
        EXPECT_EQ(maximum, c.maximum) << c.what;
        // The handles keep their values.
        EXPECT_EQ(valuesOf(b), std::make_pair(10, 200)) << c.what;
    }

    const struct {
        int step;
        bool accepted;
    } steps[] = {{1, true}, {255, true}, {0, false}, {-1, false}, {256, false}, {17, true}};
    // Steps are applied one after another to the same bar, so a refused step must leave the last
    // accepted one in place. Only 1 to 255 is taken.
    int expected = bar.step();
    for (const auto& s : steps) {
        EXPECT_EQ(bar.setStep(s.step), s.accepted) << s.step;
        if (s.accepted)
            expected = s.step;
        EXPECT_EQ(bar.step(), expected) << s.step;
    }
}

TEST(DoubleSliderBar, SetValueClampsToTheOtherHandleAndTheRange)
{
    // Low is clamped to the range from the minimum to the high value, so 300 becomes 200. High is
    // clamped to the range from the low value to the maximum, so -5 becomes 10. With emits false,
    // the value is still stored and only the signal is suppressed.
    const struct {
        int low, high;
        Side side;
        int value;
        bool emits;
        int expectedLow, expectedHigh;
    } cases[] = {
        {0, 200, CxDoubleSliderBar::Low, 300, true, 200, 200},
        {0, 200, CxDoubleSliderBar::Low, 120, true, 120, 200},
        {10, 200, CxDoubleSliderBar::Low, -5, true, 0, 200},
        {10, 200, CxDoubleSliderBar::High, -5, true, 10, 10},
        {10, 200, CxDoubleSliderBar::High, 300, true, 10, 255},
        {10, 200, CxDoubleSliderBar::High, 30, false, 10, 30},
    };
    for (const auto& c : cases) {
        CxDoubleSliderBar bar;
        bar.setValues(c.low, c.high);
        QSignalSpy changed(&bar, &CxDoubleSliderBar::valueChanged);
        bar.setValue(c.side, c.value, c.emits);
        EXPECT_EQ(valuesOf(bar), std::make_pair(c.expectedLow, c.expectedHigh))
            << c.side << " " << c.value;
        ASSERT_EQ(changed.count(), c.emits ? 1 : 0) << c.side << " " << c.value;
        if (c.emits) {
            // The signal carries the side first and the stored value second.
            EXPECT_EQ(changed[0][0].value<Side>(), c.side);
            EXPECT_EQ(changed[0][1].toInt(),
                      c.side == CxDoubleSliderBar::Low ? c.expectedLow : c.expectedHigh);
        }
    }
    // The two-argument form emits.
    CxDoubleSliderBar bar;
    QSignalSpy changed(&bar, &CxDoubleSliderBar::valueChanged);
    bar.setValue(CxDoubleSliderBar::High, 99);
    EXPECT_EQ(changed.count(), 1);
}

TEST(DoubleSliderBar, SetValuesTakesOnlyConsistentPairs)
{
    // In these rows, a pair is taken when low does not exceed high, low does not exceed the
    // maximum and high is at least the minimum. Neither an accepted nor a refused pair emits
    // either signal.
    const struct {
        int low, high;
        bool accepted;
    } cases[] = {
        {10, 5, false},    // crossed
        {300, 400, false}, // low above the maximum
        {-10, -5, false},  // high below the minimum
        {-10, 300, true},  // taken as given, not clamped
        {40, 40, true},    {255, 255, true}, {0, 0, true},
    };
    for (const auto& c : cases) {
        CxDoubleSliderBar bar;
        bar.setValues(20, 30);
        QSignalSpy changed(&bar, &CxDoubleSliderBar::valueChanged);
        QSignalSpy pair(&bar, &CxDoubleSliderBar::valuesChanged);
        bar.setValues(c.low, c.high);
        EXPECT_EQ(valuesOf(bar),
                  c.accepted ? std::make_pair(c.low, c.high) : std::make_pair(20, 30))
            << c.low << ", " << c.high;
        EXPECT_EQ(changed.count() + pair.count(), 0);
    }
}

TEST(DoubleSliderBar, ColourSettersDeriveHandleColours)
{
    CxDoubleSliderBar bar;
    // HSV (30, 255, 100): lighter by 150 is value 150, i.e. (150, 75, 0).
    bar.setColorMin(QColor(100, 50, 0));
    EXPECT_EQ(bar.colorMin(), QColor(100, 50, 0));
    EXPECT_EQ(bar.barColorMin(), QColor(100, 50, 0));
    EXPECT_EQ(bar.sliderColorMin(CxDoubleSliderBar::Low), QColor(100, 50, 0));
    // Derived colours are compared through rgb() alone, so only their RGB values count.
    EXPECT_EQ(bar.sliderColorMin(CxDoubleSliderBar::High).rgb(), QColor(150, 75, 0).rgb());
    // HSV (30, 255, 200): darker by 200 is value 100, i.e. (100, 50, 0).
    bar.setColorMax(QColor(200, 100, 0));
    EXPECT_EQ(bar.colorMax(), QColor(200, 100, 0));
    EXPECT_EQ(bar.barColorMax(), QColor(200, 100, 0));
    EXPECT_EQ(bar.sliderColorMax(CxDoubleSliderBar::Low).rgb(), QColor(100, 50, 0).rgb());
    EXPECT_EQ(bar.sliderColorMax(CxDoubleSliderBar::High), QColor(200, 100, 0));
    // The low handle's outer colour is untouched by setColorMax.
    EXPECT_EQ(bar.sliderColorMin(CxDoubleSliderBar::Low), QColor(100, 50, 0));

    // Explicit colour setters replace the derived colours, and colorMin still returns the colour
    // it was given.
    bar.setBarColorMin(Qt::red);
    bar.setSliderColorMax(CxDoubleSliderBar::High, Qt::blue);
    bar.setSliderColorMin(CxDoubleSliderBar::Low, Qt::green);
    EXPECT_EQ(bar.barColorMin(), QColor(Qt::red));
    EXPECT_EQ(bar.sliderColorMax(CxDoubleSliderBar::High), QColor(Qt::blue));
    EXPECT_EQ(bar.sliderColorMin(CxDoubleSliderBar::Low), QColor(Qt::green));
    EXPECT_EQ(bar.colorMin(), QColor(100, 50, 0));
}

// Press on a handle, drag with the left button held, release.
TEST(DoubleSliderBar, DraggingAHandleStopsAtTheOtherAndAtTheEnds)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    // The handle jumps to the pointer instead of keeping the grab offset. In "grabbed off centre",
    // the press is 4 pixels right of the handle at 6, and the move to 150 gives 195, the value at
    // 150 itself, not the 190 that would sit at 146. In "vertical high past the top", high 200
    // sits at 194 - 147.45 ≈ 47.
    const struct {
        const char* what;
        Qt::Orientation orientation;
        int low, high;
        int press, move; // pixels along the bar
        int expectedLow, expectedHigh;
        Side moved;
    } cases[] = {
        {"low to the middle", H, 0, 255, 6, 100, 128, 255, CxDoubleSliderBar::Low},
        {"low past high", H, 0, 150, 6, 190, 150, 150, CxDoubleSliderBar::Low},
        {"low past the start", H, 50, 255, 43, -50, 0, 255, CxDoubleSliderBar::Low},
        {"high past the end", H, 0, 255, 194, 400, 0, 255, CxDoubleSliderBar::High},
        {"high past low", H, 100, 200, 153, 20, 100, 100, CxDoubleSliderBar::High},
        {"grabbed off centre", H, 0, 255, 10, 150, 195, 255, CxDoubleSliderBar::Low},
        {"vertical low", V, 0, 255, 194, 100, 128, 255, CxDoubleSliderBar::Low},
        {"vertical high", V, 0, 255, 6, 150, 0, 60, CxDoubleSliderBar::High},
        {"vertical high past the top", V, 0, 200, 47, -30, 0, 255, CxDoubleSliderBar::High},
        // 100 and 101 both sit at 80: each handle is grabbed through its own half.
        {"left half takes low", H, 100, 101, 78, 40, 46, 101, CxDoubleSliderBar::Low},
        {"centre takes low", H, 100, 101, 80, 40, 46, 101, CxDoubleSliderBar::Low},
        {"right half takes high", H, 100, 101, 82, 150, 100, 195, CxDoubleSliderBar::High},
        {"vertical lower half takes low", V, 100, 101, 122, 180, 19, 101, CxDoubleSliderBar::Low},
        {"vertical upper half takes high", V, 100, 101, 118, 50, 100, 195, CxDoubleSliderBar::High},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bar = makeBar(c.orientation, c.low, c.high);
        QSignalSpy changed(bar.get(), &CxDoubleSliderBar::valueChanged);
        QSignalSpy clicked(bar.get(), &CxDoubleSliderBar::clicked);
        QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, along(c.orientation, c.press));
        moveTo(bar.get(), along(c.orientation, c.move), Qt::LeftButton);
        QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier,
                            along(c.orientation, c.move));
        EXPECT_EQ(valuesOf(*bar), std::make_pair(c.expectedLow, c.expectedHigh));
        // Press, move and release together emit exactly one valueChanged, so the press and the
        // release add none.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].value<Side>(), c.moved);
        EXPECT_EQ(changed[0][1].toInt(),
                  c.moved == CxDoubleSliderBar::Low ? c.expectedLow : c.expectedHigh);
        EXPECT_EQ(clicked.count(), 0) << "a release that ends a drag is no click";

        // The drag has ended: moving on changes nothing.
        moveTo(bar.get(), along(c.orientation, c.press));
        EXPECT_EQ(valuesOf(*bar), std::make_pair(c.expectedLow, c.expectedHigh));
    }
}

// Low 50 (x 43) and high 100 (x 80), grabbed at x 61, the value 75.
TEST(DoubleSliderBar, DraggingBetweenTheHandlesMovesBoth)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    // Both handles shift by the pointer's change in value and keep their gap of 50. In "inside",
    // 75 becomes 128, a shift of 53, giving 103 and 153. Pushed past either end, the pair stops
    // with one handle at the limit. Vertically, 75 sits at 194 - 55.29 ≈ 139.
    const struct {
        const char* what;
        Qt::Orientation orientation;
        int grab, move;
        int expectedLow, expectedHigh;
        bool emits;
    } cases[] = {
        {"far left", H, 61, -100, 0, 50, true},
        {"far right", H, 61, 500, 205, 255, true},
        {"inside", H, 61, 100, 103, 153, true}, // value 128
        {"paused over the high handle", H, 61, 80, 50, 100, false},
        {"vertical far down", V, 139, 400, 0, 50, true},
        {"vertical far up", V, 139, -100, 205, 255, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bar = makeBar(c.orientation, 50, 100);
        QSignalSpy pair(bar.get(), &CxDoubleSliderBar::valuesChanged);
        QSignalSpy single(bar.get(), &CxDoubleSliderBar::valueChanged);
        QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, along(c.orientation, c.grab));
        // A press between the handles sets an application-wide override cursor, split in the bar's
        // direction. The release must remove it again.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(),
                  c.orientation == H ? Qt::SplitHCursor : Qt::SplitVCursor);
        moveTo(bar.get(), along(c.orientation, c.move), Qt::LeftButton);
        EXPECT_EQ(valuesOf(*bar), std::make_pair(c.expectedLow, c.expectedHigh));
        ASSERT_EQ(pair.count(), c.emits ? 1 : 0);
        if (c.emits) {
            EXPECT_EQ(pair[0][0].toInt(), c.expectedLow);
            EXPECT_EQ(pair[0][1].toInt(), c.expectedHigh);
        } else {
            EXPECT_EQ(bar->cursor().shape(), Qt::PointingHandCursor);
        }
        EXPECT_EQ(single.count(), 0);
        QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier,
                            along(c.orientation, c.move));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// The split cursor of a synchronised move is application-wide: a bar destroyed before the
// release must not leave it behind.
TEST(DoubleSliderBar, DestroyedDuringASynchronisedMoveRestoresTheCursor)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    auto bar = makeBar(H, 50, 100);
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, along(H, 61));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // The bar is destroyed while the button is still held and before any release arrives.
    bar.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(DoubleSliderBar, PressesThatGrabNothingAreIgnored)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    const struct {
        const char* what;
        bool allowSync;
        Qt::MouseButton button;
        int press;
    } cases[] = {
        {"between, synchronised moves off", false, Qt::LeftButton, 61},
        {"outside the handles", true, Qt::LeftButton, 150},
        {"right button on a handle", true, Qt::RightButton, 43},
        {"right button between", true, Qt::RightButton, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bar = makeBar(H, 50, 100);
        bar->setAllowSynchronizedMove(c.allowSync);
        QSignalSpy pair(bar.get(), &CxDoubleSliderBar::valuesChanged);
        QSignalSpy single(bar.get(), &CxDoubleSliderBar::valueChanged);
        // The event is built by hand rather than through QTest, so the test can read isAccepted
        // afterwards. An ignored press is passed on to the parent widget.
        QMouseEvent press(QEvent::MouseButtonPress, along(H, c.press), c.button, c.button,
                          Qt::NoModifier);
        QApplication::sendEvent(bar.get(), &press);
        EXPECT_FALSE(press.isAccepted());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        moveTo(bar.get(), along(H, 20), c.button);
        EXPECT_EQ(valuesOf(*bar), std::make_pair(50, 100));
        EXPECT_EQ(pair.count() + single.count(), 0);
    }
}

TEST(DoubleSliderBar, HoverSetsTheCursor)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    // Low 50 sits at 43 and high 100 at 80, with a reach of 6.8. So 84 is still on the high
    // handle, while 150 and 5 are off both. Vertically, 157 is the low handle and 139 lies between
    // the two.
    const struct {
        Qt::Orientation orientation;
        bool allowSync;
        int at;
        Qt::CursorShape expected;
    } cases[] = {
        {H, true, 43, Qt::PointingHandCursor},  {H, true, 84, Qt::PointingHandCursor},
        {H, true, 61, Qt::SplitHCursor},        {H, false, 61, Qt::ArrowCursor},
        {H, true, 150, Qt::ArrowCursor},        {H, true, 5, Qt::ArrowCursor},
        {V, true, 157, Qt::PointingHandCursor}, {V, true, 139, Qt::SplitVCursor},
        {V, true, 190, Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        auto bar = makeBar(c.orientation, 50, 100);
        bar->setAllowSynchronizedMove(c.allowSync);
        // The cursor is first set to a wait cursor, so each row shows that the hover set the
        // expected cursor rather than leaving an earlier one.
        bar->setCursor(Qt::WaitCursor);
        moveTo(bar.get(), along(c.orientation, c.at));
        EXPECT_EQ(bar->cursor().shape(), c.expected)
            << (c.orientation == H ? "horizontal " : "vertical ") << c.at;
    }
}

TEST(DoubleSliderBar, EnterAndLeaveSignalAndLeaveEndsTheSplitCursor)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    auto bar = makeBar(H, 50, 100);
    QSignalSpy entered(bar.get(), &CxDoubleSliderBar::mouseEnter);
    QSignalSpy left(bar.get(), &CxDoubleSliderBar::mouseLeave);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar.get(), &enter);
    EXPECT_EQ(entered.count(), 1);
    moveTo(bar.get(), along(H, 61));
    ASSERT_EQ(bar->cursor().shape(), Qt::SplitHCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar.get(), &leave);
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);

    // Without a split cursor the leave keeps whatever cursor the widget has.
    bar->setCursor(Qt::WaitCursor);
    QApplication::sendEvent(bar.get(), &leave);
    EXPECT_EQ(left.count(), 2);
    EXPECT_EQ(bar->cursor().shape(), Qt::WaitCursor);
}

// A left release that ends no drag reports the value under the pointer, unclamped.
TEST(DoubleSliderBar, ClicksReportTheValueUnderThePointer)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    // Horizontally, 250 gives 244 * 255 / 188 = 330.96, which rounds to 331, and 2 gives -5.43,
    // which rounds to -5. Vertically, 170 gives 24 * 255 / 188 = 32.55, which rounds to 33.
    // Right-button clicks and double clicks report nothing.
    const struct {
        Qt::Orientation orientation;
        int at;
        int expected;
    } cases[] = {
        {H, 150, 195}, {H, 250, 331}, {H, 2, -5}, {V, 170, 33}, {V, 198, -5}, {V, 20, 236},
    };
    for (const auto& c : cases) {
        auto bar = makeBar(c.orientation, 50, 100);
        QSignalSpy clicked(bar.get(), &CxDoubleSliderBar::clicked);
        QSignalSpy doubleClicked(bar.get(), &CxDoubleSliderBar::doubleClicked);
        QTest::mouseClick(bar.get(), Qt::LeftButton, Qt::NoModifier, along(c.orientation, c.at));
        ASSERT_EQ(clicked.count(), 1) << c.at;
        EXPECT_EQ(clicked[0][0].toInt(), c.expected) << c.at;
        QMouseEvent twice(QEvent::MouseButtonDblClick, along(c.orientation, c.at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar.get(), &twice);
        ASSERT_EQ(doubleClicked.count(), 1) << c.at;
        EXPECT_EQ(doubleClicked[0][0].toInt(), c.expected) << c.at;

        QTest::mouseClick(bar.get(), Qt::RightButton, Qt::NoModifier, along(c.orientation, c.at));
        QMouseEvent rightTwice(QEvent::MouseButtonDblClick, along(c.orientation, c.at),
                               Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(bar.get(), &rightTwice);
        EXPECT_EQ(clicked.count(), 1) << "right button";
        EXPECT_EQ(doubleClicked.count(), 1) << "right button";
    }
}

// A bar shorter than two margins has no track: every handle sits at the margin and every
// pointer position stands for the minimum, without dividing by zero.
TEST(DoubleSliderBar, BarWithoutRoomToMove)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    for (Qt::Orientation o : {H, V}) {
        for (int length : {10, 12}) {
            SCOPED_TRACE(length);
            // makeBar's pair (-5, 5) is taken on the range 0 to 255 because low stays below the
            // maximum and high stays above the minimum. The limits are then narrowed around it.
            auto bar = makeBar(o, -5, 5, length);
            bar->setMinimum(-5);
            bar->setMaximum(5);
            QSignalSpy changed(bar.get(), &CxDoubleSliderBar::valueChanged);
            QSignalSpy clicked(bar.get(), &CxDoubleSliderBar::clicked);
            // Each of the six styles is painted on a track of zero or negative length, and each
            // must still produce an image.
            for (int style = 0; style <= 5; ++style) {
                bar->setSliderStyle(CxDoubleSliderBar::SliderStyle(style));
                EXPECT_FALSE(bar->grab().isNull());
            }
            // Both handles sit at 6 on the middle line: the low half takes the press.
            QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, along(o, 6));
            moveTo(bar.get(), along(o, o == H ? 9 : 3), Qt::LeftButton);
            QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, along(o, 9));
            // The drag emits once even though the low value stays at -5.
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed[0][0].value<Side>(), CxDoubleSliderBar::Low);
            EXPECT_EQ(changed[0][1].toInt(), -5);
            // Off both handles (QTest would take (0, 0) for the centre): a click reports the
            // minimum.
            QTest::mouseClick(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 0));
            ASSERT_EQ(clicked.count(), 1);
            EXPECT_EQ(clicked[0][0].toInt(), -5);
        }
    }
}

// The thresholds allow for antialiased edges, which blend with neighbouring colours.
bool IsRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool IsGreen(QColor c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; }
bool IsBlue(QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }

void SaveShot(const QImage& image, const QString& name)
{
    // With the variable unset or empty, nothing is written.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty())
        image.save(QDir(shots).filePath(name));
}

// Solid colours: a green bar, red (or blue low) handles.
std::unique_ptr<CxDoubleSliderBar> makeSolidBar(int low, int high, int style, Qt::Orientation o = H)
{
    // Equal end colours give the bar and handles flat colours, so each pixel reads as pure green,
    // blue or red.
    auto bar = makeBar(o, low, high);
    bar->setBarColorMin(Qt::green);
    bar->setBarColorMax(Qt::green);
    for (Side side : {CxDoubleSliderBar::Low, CxDoubleSliderBar::High}) {
        const QColor colour = side == CxDoubleSliderBar::Low ? Qt::blue : Qt::red;
        bar->setSliderColorMin(side, colour);
        bar->setSliderColorMax(side, colour);
    }
    bar->setSliderStyle(CxDoubleSliderBar::SliderStyle(style));
    return bar;
}

// The red pixels of row y, as the middle of their first and last column.
double RedMiddle(const QImage& image, int y, int from, int to)
{
    // The function returns -1 when the row has no red pixel in the range from to (excluding to).
    // The middle is the average of the first and last red column indices.
    int first = -1;
    int last = -1;
    for (int x = from; x < to; ++x)
        if (IsRed(image.pixelColor(x, y))) {
            if (first < 0)
                first = x;
            last = x;
        }
    return first < 0 ? -1 : (first + last) / 2.0;
}

TEST(DoubleSliderBarScreen, HandlesSitAtTheirValues)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    // The low handle is made red as well, so RedMiddle can find both handles. High 200 sits at
    // 153.45, which rounds to 153.
    auto bar = makeSolidBar(50, 200, CxDoubleSliderBar::Circle);
    bar->setSliderColorMin(CxDoubleSliderBar::Low, Qt::red);
    bar->setSliderColorMax(CxDoubleSliderBar::Low, Qt::red);
    bar->show();
    QApplication::processEvents();
    const QImage image = bar->grab().toImage();
    SaveShot(image, QStringLiteral("slider-solid.png"));
    // grab renders at the widget's own size, which is the 200 by 12 set by makeBar.
    ASSERT_EQ(image.size(), QSize(200, 12));
    // Pixel x covers x to x + 1: a circle around 43 fills the pixels 37 to 48.
    EXPECT_NEAR(RedMiddle(image, 6, 0, 100), 42.5, 1);
    EXPECT_NEAR(RedMiddle(image, 6, 100, 200), 152.5, 1);
    EXPECT_TRUE(IsGreen(image.pixelColor(100, 6))) << "the bar between the handles";
    EXPECT_TRUE(IsGreen(image.pixelColor(180, 6))) << "the bar beyond the high handle";
    EXPECT_FALSE(IsGreen(image.pixelColor(1, 6))) << "the bar starts half a thickness early";
    EXPECT_TRUE(IsGreen(image.pixelColor(5, 6)));
    EXPECT_FALSE(IsGreen(image.pixelColor(100, 1))) << "the bar is 4 pixels thick";

    // The gradient look, once each way, for the eye.
    for (Qt::Orientation o : {H, V}) {
        auto shaded = makeBar(o, 50, 200);
        shaded->setColorMin(QColor(20, 60, 140));
        shaded->setColorMax(QColor(250, 210, 90));
        shaded->show();
        QApplication::processEvents();
        SaveShot(shaded->grab().toImage(),
                 QStringLiteral("slider-%1.png").arg(o == H ? "horizontal" : "vertical"));
    }
}

// Pixels on rows 1 and 10 lie above and below the 4-pixel bar: only handles paint there.
TEST(DoubleSliderBarScreen, HandleShapes)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    // Styles 3 and 4 are expected to paint like 1 and 2. Style 5 paints no handle, so the bar
    // shows green where the handles would be.
    const struct {
        const char* what;
        int style;
        QPoint point;
        bool red;
    } cases[] = {
        // Circle of radius 6 around (153, 6): row 1 is covered only near the middle.
        {"circle top", 0, {153, 1}, true},
        {"circle top corner", 0, {157, 1}, false},
        // Apex down: (146.2, -0.8), (159.8, -0.8), (153, 12.8); row 1 spans 147.1-158.9.
        {"apex down, wide top", 2, {157, 1}, true},
        {"apex down, narrow bottom", 2, {157, 10}, false},
        {"apex down again", 4, {157, 1}, true},
        // Apex up: (146.2, 12.8), (153, -0.8), (159.8, 12.8).
        {"apex up, narrow top", 1, {157, 1}, false},
        {"apex up, wide bottom", 1, {157, 10}, true},
        {"apex up again", 3, {157, 10}, true},
        {"no handles", 5, {153, 6}, false},
    };
    for (const auto& c : cases) {
        auto bar = makeSolidBar(50, 200, c.style);
        bar->show();
        QApplication::processEvents();
        const QImage image = bar->grab().toImage();
        EXPECT_EQ(IsRed(image.pixelColor(c.point)), c.red) << c.what;
        if (c.style == 5) {
            EXPECT_TRUE(IsGreen(image.pixelColor(c.point))) << c.what;
            EXPECT_TRUE(IsGreen(image.pixelColor(43, 6))) << c.what;
        }
    }
}

// 100 and 101 share x 80 (y 120 on a vertical bar): the low half is drawn on the low side of
// it, the high half on the high side.
TEST(DoubleSliderBarScreen, CloseHandlesAreDrawnAsHalves)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    // 100 gives 79.73 and 101 gives 80.47, and both round to 80. The test points sit 3 pixels to
    // either side of the shared centre.
    const struct {
        const char* what;
        Qt::Orientation orientation;
        int style;
        QPoint low, high;
    } cases[] = {
        {"circles", H, 0, {77, 6}, {83, 6}},
        {"apex up", H, 1, {77, 10}, {83, 10}},
        {"apex down", H, 2, {77, 2}, {83, 2}},
        {"vertical circles", V, 0, {6, 123}, {6, 117}},
        {"vertical apex left", V, 1, {10, 123}, {10, 117}},
        {"vertical apex right", V, 2, {2, 123}, {2, 117}},
    };
    for (const auto& c : cases) {
        auto bar = makeSolidBar(100, 101, c.style, c.orientation);
        bar->show();
        QApplication::processEvents();
        const QImage image = bar->grab().toImage();
        SaveShot(image, QStringLiteral("slider-halves-%1-%2.png")
                            .arg(c.orientation == H ? "h" : "v")
                            .arg(c.style));
        EXPECT_TRUE(IsBlue(image.pixelColor(c.low))) << c.what;
        EXPECT_TRUE(IsRed(image.pixelColor(c.high))) << c.what;
    }
    // Apart, each handle is whole: the high circle at 153 is red on both sides.
    auto bar = makeSolidBar(50, 200, 0);
    // grab renders the widget even though it has never been shown.
    const QImage image = bar->grab().toImage();
    EXPECT_TRUE(IsRed(image.pixelColor(150, 6)));
    EXPECT_TRUE(IsBlue(image.pixelColor(46, 6)));
}

// A disabled bar ignores its colours: the bar takes the disabled Button colour, the low
// handle's edge that colour darkened, the high handle's middle that colour lightened.
TEST(DoubleSliderBarScreen, DisabledBarPaintsInTheDisabledButtonColour)
{
    if (!At96Dpi())
        GTEST_SKIP() << "needs 96 dpi";
    // The window colour is set to white so that the background differs from the grey under test.
    auto bar = makeSolidBar(50, 200, 0);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(100, 100, 100));
    palette.setColor(QPalette::Window, Qt::white);
    bar->setPalette(palette);
    bar->setEnabled(false);
    bar->show();
    QApplication::processEvents();
    const QImage image = bar->grab().toImage();
    SaveShot(image, QStringLiteral("slider-disabled.png"));
    EXPECT_EQ(image.pixelColor(100, 6).rgb(), QColor(100, 100, 100).rgb());
    // The centres and rims of both handles must come out grey, with equal red, green and blue,
    // whatever colours were set.
    for (QPoint handle : {QPoint(43, 6), QPoint(153, 6), QPoint(38, 6), QPoint(158, 6)}) {
        const QColor c = image.pixelColor(handle);
        EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue()) << handle.x();
    }
    // The gradient runs from the inner colour near the highlight to the outer one at the rim:
    // grey 100 to 50 on the low handle, 150 to 100 on the high one.
    EXPECT_LT(image.pixelColor(40, 9).red(), 100);
    EXPECT_GT(image.pixelColor(153, 3).red(), 100);
}

} // namespace
