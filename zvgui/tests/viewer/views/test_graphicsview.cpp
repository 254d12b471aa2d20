/*
 * Tests the zoom ladder functions on their own, and then a live CxGraphicsView driven through
 * ViewFixture with mouse and wheel events sent straight to its viewport. The expected zoom values,
 * scroll positions and counts of viewChanged and mousePosChanged signals are traced from the
 * ladder and from the fit scale. The fixture shows a real window and waits for it to be exposed,
 * so these tests need a running QApplication that can show windows.
 */
#include "zvgui/viewer/views/graphicsview.h"
#include "zvgui/viewer/views/graphicsview_p.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace {

using zv::CxGraphicsView;

// The scale is a factor (1.0 is 100 %), and the result is a percent. Scales are matched to ladder
// steps at five decimals, so 0.330000001 moves like 0.33 and goes on to 50. A step that would land
// below the fit gives the fit instead. From 0.2 with a fit of 0.4, zooming in gives 40. Outside
// the ladder, zooming in leaves 150 unchanged and zooming out drops to the top step, 100. From
// 0.005, zooming out leaves it unchanged and zooming in gives 1.
TEST(ZoomLadder, StepsFollowTheTableToFiveDecimalsAndStayAboveTheFit)
{
    struct Case {
        double scale;
        bool in;
        double fit;
        double percent;
    } const cases[] = {
        {1.0, true, 0.1, 130.0},
        {1.0, false, 0.1, 75.0},
        {0.330000001, true, 0.0, 50.0}, // counts as the step 0.33
        {0.330000001, false, 0.0, 25.0},
        {0.33, true, 0.0, 50.0},
        {0.999996, true, 0.0, 130.0}, // rounds to 1.0
        {0.4, true, 0.4, 50.0},       // between two steps after a fit
        {0.4, false, 0.4, 40.0},      // the next smaller step lies below the fit
        {0.4, false, 0.2, 33.0},
        {0.2, true, 0.4, 40.0}, // the next step is below the fit: the fit is taken
        {100.0, true, 0.0, 10000.0},
        {0.01, false, 0.0, 1.0},
        {0.01, false, 0.02, 2.0},
        {150.0, true, 0.0, 15000.0}, // beyond the ladder: unchanged
        {150.0, false, 0.0, 10000.0},
        {0.005, false, 0.0, 0.5},
        {0.005, true, 0.0, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(zv::NextZoomPercent(c.scale, c.in, c.fit), c.percent, 1e-9)
            << c.scale << (c.in ? " in" : " out") << " fit " << c.fit;
}

TEST(ZoomLadder, LadderHasThirtyOneAscendingSteps)
{
    // The ladder must run strictly upward for the step search to work. The ends and index 9 pin
    // the values used by the cases above.
    EXPECT_DOUBLE_EQ(zv::kZoomSteps.front(), 0.01);
    EXPECT_DOUBLE_EQ(zv::kZoomSteps.back(), 100.0);
    EXPECT_DOUBLE_EQ(zv::kZoomSteps[9], 0.33);
    for (size_t i = 1; i < zv::kZoomSteps.size(); ++i)
        EXPECT_LT(zv::kZoomSteps[i - 1], zv::kZoomSteps[i]);
}

TEST(ZoomLadder, FitScaleTakesTheTighterSide)
{
    // The fit is the smaller of the two viewport-to-scene ratios. For 300 × 240 on 64 × 48, that
    // is min(4.6875, 5) = 4.6875. A zero viewport side gives 0.
    struct Case {
        QSizeF viewport;
        QRectF scene;
        double scale;
    } const cases[] = {
        {{320, 240}, {0, 0, 64, 48}, 5.0},
        {{400, 100}, {0, 0, 100, 50}, 2.0}, // wider window: the height decides
        {{100, 400}, {0, 0, 50, 100}, 2.0}, // taller window: the width decides
        {{300, 240}, {0, 0, 64, 48}, 4.6875},
        {{100, 100}, {0, 0, 400, 200}, 0.25},
        {{0, 100}, {0, 0, 40, 40}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(zv::FitScale(c.viewport, c.scene), c.scale) << c.viewport.width();
}

// A frameless view whose viewport has exactly the given size, on a 64 x 48 scene.
struct ViewFixture {
    // The scene rect is set before the view exists. With no frame, the viewport is exactly the
    // widget size. Mouse tracking makes moves with no button held reach the view.
    explicit ViewFixture(QSize viewport = QSize(320, 240), QRectF rect = QRectF(0, 0, 64, 48))
    {
        scene.setSceneRect(rect);
        view = std::make_unique<CxGraphicsView>(&scene);
        view->setFrameShape(QFrame::NoFrame);
        view->setMouseTracking(true);
        view->resize(viewport);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::processEvents();
    }
    // Zooms and lets the scroll bars settle.
    void zoom(double percent, int h = 0, int v = 0)
    {
        view->setZoom(percent);
        // Events are processed before scrolling, so the scroll bar ranges grow to the new zoom
        // first. Without this, the position would be clamped to the old range.
        QApplication::processEvents();
        view->setScrollPosition(h, v);
    }
    void move(QPoint p, Qt::MouseButtons buttons = Qt::NoButton)
    {
        // The event is built by hand, so the held buttons can be given, with no button changing
        // state. A QTest move carries no buttons.
        QMouseEvent e(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
    void wheel(QPoint p, int delta)
    {
        // The delta is a vertical angle delta, with no pixel delta and no inversion.
        QWheelEvent e(QPointF(p), QPointF(view->viewport()->mapToGlobal(p)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    }
    QGraphicsScene scene;
    std::unique_ptr<CxGraphicsView> view;
};

TEST(GraphicsView, StartsFittedAndZoomsAlongTheLadder)
{
    // 300 / 64 = 4.6875 is below 240 / 48 = 5, so the view opens at 468.75 %. The first step in is
    // 500 %. Zooming out from the fit stays at the fit. From 650 %, two steps out go to 500 % and
    // then to the fit.
    ViewFixture f(QSize(300, 240));
    // 300 / 64 is the tighter side.
    EXPECT_NEAR(f.view->zoom(), 468.75, 1e-9);
    EXPECT_NEAR(f.view->fitToScreenScale(), 4.6875, 1e-12);
    EXPECT_NEAR(f.view->nextZoomStep(true), 500.0, 1e-9);
    f.view->zoomOut(); // never below the fit
    EXPECT_NEAR(f.view->zoom(), 468.75, 1e-9);
    f.view->zoomIn();
    EXPECT_NEAR(f.view->zoom(), 500.0, 1e-9);
    f.view->zoomIn();
    EXPECT_NEAR(f.view->zoom(), 650.0, 1e-9);
    f.view->zoomOut();
    f.view->zoomOut();
    EXPECT_NEAR(f.view->zoom(), 468.75, 1e-9);
    f.view->zoomToOrig();
    EXPECT_NEAR(f.view->zoom(), 100.0, 1e-9);
    f.view->setZoom(33.0000001);
    f.view->zoomIn();
    EXPECT_NEAR(f.view->zoom(), 468.75, 1e-9); // 50 % lies below the fit
}

TEST(GraphicsView, EachChangeAnnouncesItselfOnce)
{
    // Each case first resets to 1000 % and scroll position (100, 100), so no change is a no-op.
    // zoomAtPoint and the wheel each announce twice.
    ViewFixture f;
    f.view->setZoom(1000.0);
    struct Case {
        const char* name;
        std::function<void(CxGraphicsView&)> change;
        int announced;
    } const cases[] = {
        {"setZoom", [](CxGraphicsView& v) { v.setZoom(800.0); }, 1},
        {"zoomIn", [](CxGraphicsView& v) { v.zoomIn(); }, 1},
        {"zoomOut", [](CxGraphicsView& v) { v.zoomOut(); }, 1},
        {"zoomToOrig", [](CxGraphicsView& v) { v.zoomToOrig(); }, 1},
        {"zoomFitToScreen", [](CxGraphicsView& v) { v.zoomFitToScreen(); }, 1},
        {"scrollBy", [](CxGraphicsView& v) { v.scrollBy(5, 7); }, 1},
        {"setScrollPosition", [](CxGraphicsView& v) { v.setScrollPosition(40, 30); }, 1},
        {"zoomAtPoint", [](CxGraphicsView& v) { v.zoomAtPoint(2000.0, QPoint(100, 80)); }, 2},
        {"user scroll", [](CxGraphicsView& v) { v.horizontalScrollBar()->setValue(3); }, 1},
    };
    for (const Case& c : cases) {
        f.view->setZoom(1000.0);
        f.view->setScrollPosition(100, 100);
        QSignalSpy spy(f.view.get(), &CxGraphicsView::viewChanged);
        c.change(*f.view);
        EXPECT_EQ(spy.count(), c.announced) << c.name;
    }
    QSignalSpy spy(f.view.get(), &CxGraphicsView::viewChanged);
    f.wheel(QPoint(100, 80), 120);
    EXPECT_EQ(spy.count(), 2);
}

TEST(GraphicsView, WheelZoomsOneStepAroundTheCursor)
{
    struct Case {
        int delta;
        double zoom;
    } const cases[] = {{120, 1300.0}, {0, 1300.0}, {-120, 800.0}, {1, 1300.0}};
    for (const Case& c : cases) {
        ViewFixture f;
        // At 1000 % the 640 × 480 scene overflows the 320 × 240 viewport, so both scroll bars can
        // move.
        f.zoom(1000.0, 100, 80); // larger than the window: both scroll bars show
        const QPoint p(100, 80);
        const QPointF before = f.view->mapToScene(p);
        f.wheel(p, c.delta);
        EXPECT_NEAR(f.view->zoom(), c.zoom, 1e-9) << c.delta;
        // The point stays under the cursor within one screen pixel.
        const QPointF after = f.view->mapToScene(p);
        // One screen pixel spans 100 / zoom scene units, for example about 0.077 at 1300 %.
        const double tolerance = 100.0 / c.zoom;
        EXPECT_NEAR(after.x(), before.x(), tolerance) << c.delta;
        EXPECT_NEAR(after.y(), before.y(), tolerance) << c.delta;
    }
}

TEST(GraphicsView, ReportsTheScenePixelWithEdgesIncluded)
{
    // At scale 5, viewport x from 0 to 4 is scene pixel 0. x = 320 is still pixel 64, because the
    // far edge counts. Points past it, or negative, report (-1, -1). Every move, inside or
    // outside, emits exactly once.
    ViewFixture f; // scale 5, scene fills the viewport
    QSignalSpy spy(f.view.get(), &CxGraphicsView::mousePosChanged);
    struct Case {
        QPoint viewport;
        QPoint pixel;
    } const cases[] = {
        {{0, 0}, {0, 0}},       {{4, 4}, {0, 0}},       {{5, 9}, {1, 1}},
        {{319, 239}, {63, 47}}, {{320, 120}, {64, 24}}, // the right edge itself
        {{160, 240}, {32, 48}}, {{321, 120}, {-1, -1}}, {{100, 241}, {-1, -1}},
        {{-1, 10}, {-1, -1}},
    };
    for (const Case& c : cases) {
        spy.clear();
        f.move(c.viewport);
        ASSERT_EQ(spy.count(), 1) << c.viewport.x() << "," << c.viewport.y();
        EXPECT_EQ(spy.at(0).at(0).toPoint(), c.pixel) << c.viewport.x() << "," << c.viewport.y();
    }
}

TEST(GraphicsView, LeftDragPansAndRestoresTheCursor)
{
    ViewFixture f;
    // The press saves the current cursor and shows a closed hand until release.
    f.zoom(1000.0, 100, 100); // 640 x 480 in 320 x 240
    f.view->viewport()->setCursor(Qt::CrossCursor);
    QSignalSpy positions(f.view.get(), &CxGraphicsView::mousePosChanged);

    QTest::mousePress(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_EQ(f.view->viewport()->cursor().shape(), Qt::ClosedHandCursor);
    // Scrolling moves against the drag, by the change since the last position. Going from (200,
    // 150) to (170, 130) adds 30 and 20 to give (130, 120). Going on to (180, 160) subtracts 10
    // and 30 to give (120, 90).
    f.move(QPoint(170, 130), Qt::LeftButton);
    EXPECT_EQ(f.view->horizontalScrollPosition(), 130);
    EXPECT_EQ(f.view->verticalScrollPosition(), 120);
    f.move(QPoint(180, 160), Qt::LeftButton);
    EXPECT_EQ(f.view->horizontalScrollPosition(), 120);
    EXPECT_EQ(f.view->verticalScrollPosition(), 90);
    EXPECT_EQ(positions.count(), 0); // panning reports no pixel
    QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(180, 160));
    EXPECT_EQ(f.view->viewport()->cursor().shape(), Qt::CrossCursor);

    // Other buttons neither pan nor change the cursor.
    QTest::mousePress(f.view->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_EQ(f.view->viewport()->cursor().shape(), Qt::CrossCursor);
    // A right-button drag leaves the scroll position where the left drag put it.
    f.move(QPoint(100, 100), Qt::RightButton);
    EXPECT_EQ(f.view->horizontalScrollPosition(), 120);
    QTest::mouseRelease(f.view->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
}

TEST(GraphicsView, DoubleClickRefitsAndFittingFollowsResizes)
{
    ViewFixture f;
    f.view->setZoom(1000.0);
    // A resize changes the zoom only while the view is fitted.
    f.view->resize(640, 360); // not fitted: the zoom stays
    QApplication::processEvents();
    EXPECT_NEAR(f.view->zoom(), 1000.0, 1e-9);
    // A double-click refits: min(640/64, 360/48) = 7.5, or 750 %. The next resize then refits to
    // 120 / 48 = 2.5, or 250 %.
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_NEAR(f.view->zoom(), 750.0, 1e-9); // 360 / 48
    f.view->resize(320, 120);
    QApplication::processEvents();
    EXPECT_NEAR(f.view->zoom(), 250.0, 1e-9); // 120 / 48
    // Zooming in from 250 % goes to the 300 % step and ends the fitted state, so the later resize
    // keeps 300 %.
    f.view->zoomIn();
    f.view->resize(640, 480);
    QApplication::processEvents();
    EXPECT_NEAR(f.view->zoom(), 300.0, 1e-9);
}

TEST(GraphicsView, ZoomsOnAnEmptySceneChangeNothing)
{
    // With a null scene rect, every zoom path, wheel included, leaves 100 % and emits nothing.
    ViewFixture f(QSize(320, 240), QRectF());
    QSignalSpy spy(f.view.get(), &CxGraphicsView::viewChanged);
    f.view->setZoom(400.0);
    f.view->zoomIn();
    f.view->zoomOut();
    f.view->zoomToOrig();
    f.view->zoomFitToScreen();
    f.view->zoomAtPoint(300.0, QPoint(10, 10));
    f.wheel(QPoint(10, 10), 120);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_NEAR(f.view->zoom(), 100.0, 1e-9);
}

TEST(GraphicsView, SynchronisationScalesTheZoomByTheScaleFactors)
{
    ViewFixture a;
    ViewFixture b; // a plane whose pixels stand for two of the reference plane
    // Synchronising multiplies the source zoom by this view's scale factor: 1000 × 2 = 2000 %. The
    // scroll positions are copied as they are. Passing null keeps the current zoom.
    b.view->setScaleFactor(2.0);
    a.zoom(1000.0, 30, 20);
    QSignalSpy spy(b.view.get(), &CxGraphicsView::viewChanged);
    b.view->synchronizeWith(a.view.get());
    EXPECT_NEAR(b.view->zoom(), 2000.0, 1e-9);
    EXPECT_EQ(b.view->horizontalScrollPosition(), 30);
    EXPECT_EQ(b.view->verticalScrollPosition(), 20);
    EXPECT_EQ(spy.count(), 2); // the zoom, then the scroll position
    b.view->synchronizeWith(nullptr);
    EXPECT_NEAR(b.view->zoom(), 2000.0, 1e-9);
}

} // namespace
