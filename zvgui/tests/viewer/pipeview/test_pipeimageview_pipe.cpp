// The pipe image view on real pipes: hand-over, tabs per colour plane, read-out, assume-RAW,
// clones and their trees, connection failures, the window title and teardown while running.
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/pipeview/pipeimageview_p.h"
#include "zvgui/viewer/views/graphicsview.h"

#include "zvcore/pipeline/convertors/viewdataconvertor.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/sources/staticimagesource.h"

#include "logcapture.h"
#include "zvcore/tests/pipeline/pipelinefakes.h"
#include "zvgui/tests/viewer/viewtestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using viewtest::MakeFrame;
using viewtest::MonoFrame;
using zv::CxPipeImageView;
using zv::CxViewDataConvertor;

// Opens the view's protected hooks to the tests.
class Probe : public CxPipeImageView
{
public:
    using CxPipeImageView::convertorModeForTabIndex;
    using CxPipeImageView::pixelValue;
    using CxPipeImageView::tabIcon;
    using CxPipeImageView::tabScaleFactor;
    using CxPipeImageView::tabsCountForImage;
    using CxPipeImageView::tabTitle;

    // Reaches the protected tree queries of any view, clones included.
    static CxPipeImageView* top(const CxPipeImageView& view)
    {
        // Naming the protected member through Probe satisfies C++'s protected-access rule, and the
        // resulting member pointer applies to any CxPipeImageView. Clones that the view builds
        // itself are not Probe objects, and this is how they can still be queried.
        return (view.*(&Probe::superMaster))();
    }
    // This works the same way as top(). The tests use it to find which view of a clone tree has no
    // master above it.
    static bool isTop(const CxPipeImageView& view) { return (view.*(&Probe::isSuperMaster))(); }
};

// The cast yields null if the view's receiver is not a CxViewDataConvertor. Every test calls
// through the result unchecked, so each one relies on the view's receiver being the convertor.
CxViewDataConvertor* ConvertorOf(const CxPipeImageView& view)
{
    return qobject_cast<CxViewDataConvertor*>(view.viewDataReceiver());
}

// The result only describes an image and carries no pixels. The samples are always 8-bit unsigned,
// and a single mosaic value sets both cell sides, so passing 3 gives the 3x3 multispectral cell.
// The default of 0 is for non-multispectral layouts.
zv::SxImageInfo Info(int width, int height, int channels, zv::ExBayerGrid grid, int mosaic = 0)
{
    zv::SxImageInfo info;
    info.width = width;
    info.height = height;
    info.channels = channels;
    info.colorBitDepth = 8;
    info.dataType = zv::eUInt8;
    info.bayerGrid = grid;
    info.mosaicWidth = mosaic;
    info.mosaicHeight = mosaic;
    return info;
}

// A 16-bit mosaic whose sample at (x, y) is x + 100 y.
zv::CxImageData* Mosaic(int width, int height, zv::ExBayerGrid grid)
{
    // The samples are 12-bit values in 16-bit storage. As an example, the sample at (20, 14) is 20
    // + 1400 = 1420, and its right neighbour is 1421. The read-out test traces these numbers back
    // to their coordinates.
    return MakeFrame<std::uint16_t>(
        width, height, 1, zv::eUInt16, 12, [](int x, int y, int) { return x + 100 * y; }, grid);
}

// A still-image pipe shown in view, waited for until the first frame is on screen.
// The pipe goes first: it lets go of its items.
struct ShownPipe {
    // Members are destroyed in reverse order of declaration. Because source is declared before
    // pipe, the pipe is destroyed first and the source afterwards, which is the order the struct
    // comment asks for.
    std::unique_ptr<zv::IxPipeItem> source;
    std::unique_ptr<zv::CxPipe> pipe;
};

// The view builds its own pipe around the frame. The result takes ownership of that pipe and of
// its root item, and the caller must keep it alive for as long as the view shows the frame.
ShownPipe ShowThroughPipe(CxPipeImageView& view, zv::CxImageData* frame)
{
    // The spy is attached before the pipe is created, so the first emission cannot slip past it.
    QSignalSpy shown(&view, &CxPipeImageView::frameReceived);
    EXPECT_TRUE(view.setImageCreatePipe(frame));
    ShownPipe result;
    // If no pipe was created, both pointers stay null, the wait below times out and fails the
    // test, and callers assert on pipe.
    result.pipe.reset(view.connectedPipe());
    if (result.pipe)
        result.source.reset(result.pipe->rootItem());
    // The first frame, and the same frame once more as its new tabs ask for it again: a
    // request made before that second one comes back would be overtaken by it.
    EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown.count() >= 2; }, 5000));
    // Both owners move to the caller. The source is still released after the pipe because of the
    // member order.
    return result;
}

// This searches every descendant action depth-first and returns the first one whose tooltip
// matches exactly. It returns null when none matches, and the callers that use the result
// unchecked rely on the action existing.
QAction* ActionWithToolTip(const QWidget& view, const QString& tip)
{
    for (QAction* action : view.findChildren<QAction*>())
        if (action->toolTip() == tip)
            return action;
    return nullptr;
}

// The assume-RAW control is a QWidgetAction whose default widget is a tool button carrying a menu
// of grid choices. Each step of that chain is checked, so the function returns null if the action,
// the button, the menu or the named choice is missing.
QAction* AssumeRawChoice(const QWidget& view, const char* text)
{
    auto* raw = qobject_cast<QWidgetAction*>(ActionWithToolTip(
        view, QStringLiteral("Assume the current image as RAW with the selected Bayer mask")));
    auto* button = raw ? qobject_cast<QToolButton*>(raw->defaultWidget()) : nullptr;
    if (!button || !button->menu())
        return nullptr;
    for (QAction* choice : button->menu()->actions())
        if (choice->text() == QLatin1String(text))
            return choice;
    return nullptr;
}

// The view can be fed from a non-GUI thread. All three frames arrive before the GUI thread runs,
// so one notification carrying the last frame's value (13) must stand for all of them, and the two
// superseded frames must already be deleted.
TEST(PipeImageViewPipe, FramesFromAnotherThreadGiveOneNotificationAndTheLatestFrame)
{
    CxPipeImageView view;
    QSignalSpy received(&view, &CxPipeImageView::frameReceived);
    QSignalSpy first(&view, &CxPipeImageView::firstFrameReceived);
    // QPointer becomes null once the view deletes the frame, which lets the test see that frames a
    // and b were dropped.
    QPointer<zv::CxImageData> a = MonoFrame(8, 6, 11);
    QPointer<zv::CxImageData> b = MonoFrame(8, 6, 12);
    // A plain pointer is enough for this frame, because the view still owns and shows it at the
    // end of the test.
    zv::CxImageData* c = MonoFrame(8, 6, 13);
    // Frames and the view's deletions happen on the worker; the GUI runs afterwards.
    std::thread consumer([&] {
        for (zv::CxImageData* frame : {a.data(), b.data(), c})
            EXPECT_TRUE(view.eatData(frame));
    });
    // Joining before any event processing guarantees that all three frames are queued before the
    // GUI thread handles any of them.
    consumer.join();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    // Two rounds of processEvents give the view time to deliver frameReceived and also
    // firstFrameReceived, whichever comes later.
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toInt(), 13);
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(view.image(), c);
}

// The first-frame signal must fire once per pipe run, not once per view. A later frame in the same
// run must not add to the count, and disconnecting must clear both the connection and the image
// source.
TEST(PipeImageViewPipe, EveryStartAnnouncesItsFirstFrameOnce)
{
    CxPipeImageView view;
    QSignalSpy first(&view, &CxPipeImageView::firstFrameReceived);
    ShownPipe shown = ShowThroughPipe(view, MonoFrame(8, 6));
    ASSERT_TRUE(shown.pipe);
    EXPECT_EQ(first.count(), 1);
    EXPECT_TRUE(view.isConnectedToPipe());
    EXPECT_EQ(view.imageSource(), shown.source.get());

    // A frame handed over later in the same run is no first frame.
    QSignalSpy received(&view, &CxPipeImageView::frameReceived);
    // Handing a frame straight to eatData while the pipe is still running counts as the second
    // frame of the same run.
    EXPECT_TRUE(view.eatData(MonoFrame(8, 6, 7)));
    ASSERT_TRUE(received.wait(5000));
    EXPECT_EQ(first.count(), 1);

    // The run counter starts at 2 because ShowThroughPipe already performed run 1. After each stop
    // and start pair, the first-frame count must equal the run number.
    for (int run = 2; run <= 3; ++run) {
        ASSERT_TRUE(shown.pipe->stop());
        ASSERT_TRUE(shown.pipe->start());
        ASSERT_TRUE(first.wait(5000)) << run;
        QApplication::processEvents();
        EXPECT_EQ(first.count(), run);
    }
    // The pipe is stopped before disconnecting, because the connection-failure test shows that
    // disconnecting is refused while a pipe runs.
    ASSERT_TRUE(shown.pipe->stop());
    EXPECT_TRUE(view.disconnectFromPipe());
    EXPECT_FALSE(view.isConnectedToPipe());
    EXPECT_EQ(view.imageSource(), nullptr);
    // A second disconnect finds nothing to undo and reports failure.
    EXPECT_FALSE(view.disconnectFromPipe());
}

// Each row pairs an image description with the expected title, convertor mode and scale factor of
// every tab. A Bayer image gets a raw tab at scale 1, four half-size planes at scale 2 whose modes
// follow the grid order, and an RGB tab at mode 5. For BGGR, for example, the "Blue" tab at index
// 1 uses mode 4.
TEST(PipeImageViewPipe, TabsModesAndScalesFollowTheColourPlanes)
{
    // In the multispectral row, ten tabs are expected, all using mode 0 and scale 1, with only the
    // raw tab and the tab at index 5 having titles.
    struct Case {
        const char* name;
        zv::SxImageInfo info;
        std::vector<const char*> titles;
        std::vector<int> modes;
        std::vector<double> scales;
    } const cases[] = {
        {"RGGB",
         Info(1280, 1024, 1, zv::eRGGB),
         {"RAW RGGB", "Red", "Green 1", "Green 2", "Blue", "RGB"},
         {0, 1, 2, 3, 4, 5},
         {1, 2, 2, 2, 2, 2}},
        {"BGGR",
         Info(1280, 1024, 1, zv::eBGGR),
         {"RAW BGGR", "Blue", "Green 1", "Green 2", "Red", "RGB"},
         {0, 4, 2, 3, 1, 5},
         {1, 2, 2, 2, 2, 2}},
        {"GRBG",
         Info(64, 64, 1, zv::eGRBG),
         {"RAW GRBG", "Green 1", "Red", "Blue", "Green 2", "RGB"},
         {0, 2, 1, 4, 3, 5},
         {1, 2, 2, 2, 2, 2}},
        {"multispectral 3x3",
         Info(300, 300, 1, zv::eMultispectral, 3),
         {"RAW Multispectral", "", "", "", "", "RGB", "", "", "", ""},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"RGB",
         Info(8, 6, 3, zv::eBayerNone),
         {"RGB", "Red", "Green", "Blue"},
         {0, 1, 2, 4},
         {1, 1, 1, 1}},
        {"mono", Info(8, 6, 1, zv::eBayerNone), {"MONO"}, {0}, {1}},
        {"two channels", Info(8, 6, 2, zv::eBayerNone), {"Unknown format"}, {0}, {1}},
    };
    // One view is enough for every row, because the queries take the description as an argument
    // rather than reading the image the view holds.
    Probe view;
    for (const Case& c : cases) {
        // The title list fixes the tab count, so the mode and scale lists of each row must be the
        // same length as its title list.
        const int count = int(c.titles.size());
        ASSERT_EQ(view.tabsCountForImage(c.info), count) << c.name;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(view.tabTitle(i, c.info), QLatin1String(c.titles[i])) << c.name << i;
            EXPECT_EQ(int(Probe::convertorModeForTabIndex(c.info, i)), c.modes[i]) << c.name << i;
            EXPECT_EQ(view.tabScaleFactor(i, c.info), c.scales[i]) << c.name << i;
        }
        // Indices just past the end and below zero fall back to an empty title. The lines after
        // this check the matching fallbacks of mode 0 and scale 1.
        EXPECT_EQ(view.tabTitle(count, c.info), QString()) << c.name;
        EXPECT_EQ(view.tabTitle(-1, c.info), QString()) << c.name;
        EXPECT_EQ(int(Probe::convertorModeForTabIndex(c.info, count)), 0) << c.name;
        EXPECT_EQ(view.tabScaleFactor(count, c.info), 1.0) << c.name;
    }
    // No tabs for an incomplete description.
    EXPECT_EQ(view.tabsCountForImage(Info(0, 6, 1, zv::eRGGB)), 0);
    // A description with zero width gets no tabs, so any index falls back to mode 0.
    EXPECT_EQ(int(Probe::convertorModeForTabIndex(Info(0, 6, 1, zv::eRGGB), 4)), 0);
}

// Each tab's icon has to match the colour of its plane. For BGGR, the raw tab shows the grid's own
// icon, and the plane tabs follow blue, green, green, red in the same order as their titles.
TEST(PipeImageViewPipe, TabIconsNameTheColourOfEachPlane)
{
    Probe view;
    const auto name = [&](int index, const zv::SxImageInfo& info) {
        return view.tabIcon(index, info).name();
    };
    // Icons are compared by the file they come from.
    const auto file = [](const char* icon) {
        // Building the expected icon the same way, from a resource path, lets both sides be
        // compared through QIcon::name() instead of by their pixels.
        return QIcon(QStringLiteral(":/images/icons/%1.svg").arg(QLatin1String(icon))).name();
    };
    const zv::SxImageInfo bggr = Info(8, 6, 1, zv::eBGGR);
    const char* expected[] = {"bggr", "blue", "green", "green", "red", "rgb"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(name(i, bggr), file(expected[i])) << i;
    // An index past the six BGGR tabs gets the "unknown" icon.
    EXPECT_EQ(name(6, bggr), file("unknown"));
    const zv::SxImageInfo ms = Info(30, 30, 1, zv::eMultispectral, 3);
    // Multispectral tabs other than RGB, including the raw tab at index 0, use the "unknown" icon.
    EXPECT_EQ(name(0, ms), file("unknown"));
    EXPECT_EQ(name(5, ms), file("rgb"));
    EXPECT_EQ(name(6, ms), file("unknown"));
}

// A 24x16 mosaic holds 12x8 cells of 2x2 samples. At (10, 7), the RGB mode lists the cell's four
// samples, and each plane mode picks the one sample its grid puts that colour on. In BGGR, for
// example, red is bottom-right, which gives 1521. Points outside the cells give an empty string.
TEST(PipeImageViewPipe, ReadOutFollowsTheOutputMode)
{
    // Mosaic sample (x, y) is x + 100 y: the RGB tab at (10, 7) reads the cell at (20, 14).
    std::unique_ptr<zv::CxImageData> rggb(Mosaic(24, 16, zv::eRGGB));
    std::unique_ptr<zv::CxImageData> bggr(Mosaic(24, 16, zv::eBGGR));
    std::unique_ptr<zv::CxImageData> grbg(Mosaic(24, 16, zv::eGRBG));
    // This is an 8-bit colour frame whose channel c at (x, y) is 10c + x + 3y. At (2, 1) that
    // gives channel 0 = 5, channel 1 = 15 and channel 2 = 25, and the read-out lists channel 2
    // first.
    std::unique_ptr<zv::CxImageData> rgb(MakeFrame<std::uint8_t>(
        8, 6, 3, zv::eUInt8, 8, [](int x, int y, int c) { return 10 * c + x + 3 * y; }));
    struct Case {
        const zv::CxImageData* frame;
        int mode;
        QPoint point;
        const char* text;
    } const cases[] = {
        {rggb.get(), 5, {10, 7}, "(1420,1421,1520,1521)"},
        {rggb.get(), 1, {10, 7}, "1420"}, // red top-left
        {rggb.get(), 2, {10, 7}, "1421"},
        {rggb.get(), 3, {10, 7}, "1520"},
        {rggb.get(), 4, {10, 7}, "1521"}, // blue bottom-right
        {bggr.get(), 1, {10, 7}, "1521"},
        {bggr.get(), 4, {10, 7}, "1420"},
        {grbg.get(), 1, {10, 7}, "1421"},
        {grbg.get(), 4, {10, 7}, "1520"},
        {rggb.get(), 5, {11, 7}, "(1422,1423,1522,1523)"}, // last whole cell
        {rggb.get(), 5, {12, 7}, ""},                      // cell outside the mosaic
        {rggb.get(), 4, {11, 8}, ""},
        {rggb.get(), 5, {-1, 0}, ""},
        {rgb.get(), 0, {2, 1}, "(25,15,5)"}, // 8-bit colour lies blue first
        {rgb.get(), 1, {2, 1}, "25"},
        {rgb.get(), 2, {2, 1}, "15"},
        {rgb.get(), 4, {2, 1}, "5"}, // the Blue tab's mode
        {rgb.get(), 4, {8, 1}, ""},
    };
    // A single view serves every row. Its convertor's mode is set before each read, and pixelValue
    // takes the image directly, so no frame ever has to be shown.
    Probe view;
    for (const Case& c : cases) {
        ConvertorOf(view)->setOutputMode(CxViewDataConvertor::ExOutputMode(c.mode));
        EXPECT_EQ(view.pixelValue(c.frame->image(), c.point), QLatin1String(c.text))
            << c.mode << " at " << c.point.x() << "," << c.point.y();
    }
}

// The convertor's mode must follow the selected tab through the grid's plane order. On this BGGR
// frame, tab 1 is Blue and uses mode 4, and tab 4 is Red and uses mode 1. The raw tab must keep
// scale 1, while the half-size tabs use scale 2.
TEST(PipeImageViewPipe, ClickingATabSetsItsModeOnTheConvertor)
{
    CxPipeImageView view;
    ShownPipe shown = ShowThroughPipe(view, Mosaic(16, 12, zv::eBGGR));
    auto* tabs = view.findChild<QTabWidget*>();
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Blue"));
    EXPECT_EQ(tabs->tabText(4), QStringLiteral("Red"));
    // The entries of modes are aligned with order, not with the tab index.
    const int modes[] = {4, 2, 3, 1, 5, 0};
    // Tab 0 is visited last because it is current after showing. Selecting an already-current
    // index emits no change in QTabWidget.
    const int order[] = {1, 2, 3, 4, 5, 0};
    for (int i = 0; i < 6; ++i) {
        tabs->setCurrentIndex(order[i]);
        EXPECT_EQ(int(ConvertorOf(view)->outputMode()), modes[i]) << order[i];
        auto* plane = qobject_cast<zv::CxGraphicsView*>(tabs->widget(order[i]));
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->scaleFactor(), order[i] == 0 ? 1.0 : 2.0);
    }
    // The pipe is stopped before the locals are destroyed. Because shown was declared after view,
    // it goes first.
    shown.pipe->stop();
}

// Taken out of its pipe on the last of a mosaic's six tabs, the view is handed frames of fewer
// tabs directly: each is drawn in the tab the widget shows.
TEST(PipeImageViewPipe, OutOfItsPipeTheViewDrawsInATabThatExists)
{
    struct Case {
        const char* name;
        // A plain function pointer works here because the lambdas in the table capture nothing.
        // Each case also gets a fresh frame for its own view.
        zv::CxImageData* (*frame)();
        int tabs;
    } const cases[] = {
        {"mono", [] { return MonoFrame(8, 6); }, 1},
        {"colour", [] { return viewtest::RgbFrame(8, 6); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxPipeImageView view;
        ShownPipe shown = ShowThroughPipe(view, Mosaic(16, 12, zv::eRGGB));
        ASSERT_TRUE(shown.pipe);
        auto* tabs = view.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 6);
        // Tab 5 is the RGB tab. A one-channel frame has only one tab and a colour frame has four,
        // so index 5 exists in neither.
        tabs->setCurrentIndex(5);
        // The demosaiced frame, half the mosaic, is the last one asked for.
        ASSERT_TRUE(QTest::qWaitFor([&view] { return view.displayedImage().width == 8; }, 5000));
        ASSERT_TRUE(shown.pipe->stop());
        ASSERT_TRUE(view.disconnectFromPipe());
        // Pending queued events from the run are flushed before the view is handed a frame
        // directly.
        QApplication::processEvents();

        view.setImage(c.frame());
        // The tab count must already reflect the new frame right after setImage returns, with no
        // event processing in between.
        ASSERT_EQ(tabs->count(), c.tabs);
        QGraphicsScene* scene = view.scene();
        ASSERT_NE(scene, nullptr);
        auto* shownTab = qobject_cast<zv::CxGraphicsView*>(tabs->currentWidget());
        ASSERT_NE(shownTab, nullptr);
        EXPECT_EQ(shownTab->scene(), scene);
        // Counting 8x6 pixmap items checks that the frame is drawn exactly once, in the scene of
        // the tab the widget currently shows. The bool comparison adds either 0 or 1.
        int pictures = 0;
        for (QGraphicsItem* item : scene->items())
            if (auto* picture = dynamic_cast<QGraphicsPixmapItem*>(item))
                pictures += picture->pixmap().size() == QSize(8, 6);
        EXPECT_EQ(pictures, 1);
    }
}

// The zoom on screen must carry over between tabs so that a mosaic pixel keeps its size. At 150%
// on the raw tab, each half-size plane and the RGB tab must show 300%, and going back to the raw
// tab must return it to 150%.
TEST(PipeImageViewPipe, ZoomCarriesOverBetweenTabsOfDifferentScale)
{
    CxPipeImageView view;
    // A fixed size gives the graphics views a real viewport to zoom in.
    view.resize(480, 360);
    ShownPipe shown = ShowThroughPipe(view, Mosaic(64, 48, zv::eRGGB));
    auto* tabs = view.findChild<QTabWidget*>();
    ASSERT_EQ(tabs->count(), 6);
    auto* raw = qobject_cast<zv::CxGraphicsView*>(tabs->widget(0));
    ASSERT_NE(raw, nullptr);
    raw->setZoom(150);
    ASSERT_DOUBLE_EQ(raw->zoom(), 150.0);
    // A mosaic pixel keeps its size on screen: the half-size planes are drawn twice as large.
    struct Step {
        int tab;
        double zoom;
    } const steps[] = {{1, 300.0}, {4, 300.0}, {5, 300.0}, {0, 150.0}};
    for (const Step& step : steps) {
        tabs->setCurrentIndex(step.tab);
        auto* plane = qobject_cast<zv::CxGraphicsView*>(tabs->widget(step.tab));
        ASSERT_NE(plane, nullptr);
        EXPECT_NEAR(plane->zoom(), step.zoom, 1e-9) << step.tab;
    }
    shown.pipe->stop();
}

// Assume-RAW must be offered only for one-channel frames whose width and height are both even. The
// 9x6 and 8x5 frames fail on one side each, and a three-channel frame is never offered the option.
TEST(PipeImageViewPipe, AssumeRawIsOfferedForEvenOneChannelFrames)
{
    struct Case {
        const char* name;
        zv::CxImageData* frame;
        bool offered;
    } const cases[] = {
        {"mono 8x6", MonoFrame(8, 6), true},          {"mono 9x6", MonoFrame(9, 6), false},
        {"mono 8x5", MonoFrame(8, 5), false},         {"RGGB 8x6", Mosaic(8, 6, zv::eRGGB), true},
        {"RGB 8x6", viewtest::RgbFrame(8, 6), false},
    };
    for (const Case& c : cases) {
        CxPipeImageView view;
        ShownPipe shown = ShowThroughPipe(view, c.frame);
        auto* toolbar = view.findChild<QToolBar*>();
        EXPECT_TRUE(toolbar->isEnabled()) << c.name;
        QAction* raw = ActionWithToolTip(
            view, QStringLiteral("Assume the current image as RAW with the selected Bayer mask"));
        EXPECT_EQ(raw->isEnabled(), c.offered) << c.name;
        // A view without clones has nothing to synchronise with.
        EXPECT_FALSE(
            ActionWithToolTip(view, QStringLiteral("Enable synchronization with the other views"))
                ->isEnabled())
            << c.name;
        // Each case stops its pipe before the view and the pipe are destroyed in reverse order of
        // declaration.
        shown.pipe->stop();
    }
}

// Picking a grid must uncheck the other choices and restart the running pipe exactly once. Picking
// the checked choice again must switch the assumption off, which is also followed by a restart.
// Once the pipe is stopped, a choice still applies but the pipe must not start.
TEST(PipeImageViewPipe, AssumeRawChoicesExcludeEachOtherAndRestartTheRunningPipe)
{
    CxPipeImageView view;
    ShownPipe shown = ShowThroughPipe(view, MonoFrame(8, 6));
    QSignalSpy stopped(shown.pipe.get(), &zv::CxPipe::stopped);
    QSignalSpy started(shown.pipe.get(), &zv::CxPipe::started);
    QAction* mono = AssumeRawChoice(view, "MONO");
    QAction* rggb = AssumeRawChoice(view, "RGGB");
    QAction* gbrg = AssumeRawChoice(view, "GBRG");
    // All three choices must exist. The steps trigger them through their pointers without
    // checking.
    ASSERT_TRUE(mono && rggb && gbrg);

    struct Step {
        QAction* action;
        bool enabled;
        zv::ExBayerGrid grid;
        std::vector<bool> checked; // MONO, RGGB, GBRG
    } const steps[] = {
        {mono, true, zv::eBayerNone, {true, false, false}},
        {rggb, true, zv::eRGGB, {false, true, false}},
        {gbrg, true, zv::eGBRG, {false, false, true}},
        {gbrg, false, zv::eGBRG, {false, false, false}}, // unchecking switches it off
    };
    // Every step is expected to add exactly one stop and one start, so both counts must equal the
    // number of steps done.
    int restarts = 0;
    for (const Step& step : steps) {
        step.action->trigger();
        ++restarts;
        EXPECT_EQ(ConvertorOf(view)->assumeBayerGridEnabled(), step.enabled);
        // The grid is checked only while the assumption is on. Once it is switched off, the grid
        // value is not part of the contract.
        if (step.enabled) {
            EXPECT_EQ(ConvertorOf(view)->assumeBayerGrid(), step.grid);
        }
        EXPECT_EQ(mono->isChecked(), step.checked[0]);
        EXPECT_EQ(rggb->isChecked(), step.checked[1]);
        EXPECT_EQ(gbrg->isChecked(), step.checked[2]);
        EXPECT_EQ(stopped.count(), restarts);
        EXPECT_EQ(started.count(), restarts);
        EXPECT_TRUE(shown.pipe->isStarted());
    }

    // A stopped pipe stays stopped.
    ASSERT_TRUE(shown.pipe->stop());
    // The assumption is enabled even though the pipe stays stopped and the started count is
    // unchanged.
    rggb->trigger();
    EXPECT_TRUE(shown.pipe->isStopped());
    EXPECT_EQ(started.count(), restarts);
    EXPECT_TRUE(ConvertorOf(view)->assumeBayerGridEnabled());
}

// A clone is refused while the pipe runs. Once the pipe is stopped, the clone joins the same pipe
// behind the same source, and it copies the assume-RAW grid and the synchronisation state. The
// original becomes the top of the clone tree, and the zoom is synchronised between the two views
// until synchronisation is switched off from either one.
TEST(PipeImageViewPipe, ClonesHangBehindTheSameItemWithTheSameSettings)
{
    auto view = std::make_unique<CxPipeImageView>();
    ShownPipe shown = ShowThroughPipe(*view, MonoFrame(64, 48));
    EXPECT_EQ(view->clone(), nullptr); // running
    ASSERT_TRUE(shown.pipe->stop());

    ConvertorOf(*view)->setAssumeBayerGridEnabled(true, zv::eGBRG);
    QAction* sync =
        ActionWithToolTip(*view, QStringLiteral("Enable synchronization with the other views"));
    // setChecked alone changes only the state of the action. Each trigger then toggles it, so the
    // action ends up checked after two triggers.
    sync->setChecked(true);
    sync->trigger(); // toggles back to unchecked: nothing changes
    sync->trigger();
    ASSERT_TRUE(sync->isChecked());

    // copy is declared after view, so it is destroyed first, which keeps the original as the top
    // of the tree until then.
    std::unique_ptr<CxPipeImageView> copy(view->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->connectedPipe(), shown.pipe.get());
    // The clone's receiver must have exactly one predecessor, the pipe's source, which means it
    // hangs beside the original rather than behind it.
    ASSERT_EQ(copy->viewDataReceiver()->precedessors().size(), 1);
    EXPECT_EQ(copy->viewDataReceiver()->precedessors().first(), shown.source.get());
    EXPECT_TRUE(ConvertorOf(*copy)->assumeBayerGridEnabled());
    EXPECT_EQ(ConvertorOf(*copy)->assumeBayerGrid(), zv::eGBRG);
    EXPECT_TRUE(
        ActionWithToolTip(*copy, QStringLiteral("Enable synchronization with the other views"))
            ->isChecked());
    EXPECT_EQ(Probe::top(*copy), view.get());
    EXPECT_TRUE(Probe::isTop(*view));

    // Both show the frame; zooming either moves the other.
    QSignalSpy copyShown(copy.get(), &CxPipeImageView::frameReceived);
    QSignalSpy viewShown(view.get(), &CxPipeImageView::frameReceived);
    ASSERT_TRUE(shown.pipe->start());
    // The frame may already have arrived by the time start returns, so the count is checked before
    // waiting.
    ASSERT_TRUE(copyShown.count() > 0 || copyShown.wait(5000));
    ASSERT_TRUE(viewShown.count() > 0 || viewShown.wait(5000));
    auto* mine = qobject_cast<zv::CxGraphicsView*>(view->findChild<QTabWidget*>()->currentWidget());
    auto* theirs =
        qobject_cast<zv::CxGraphicsView*>(copy->findChild<QTabWidget*>()->currentWidget());
    ASSERT_TRUE(mine && theirs);
    mine->setZoom(300);
    EXPECT_DOUBLE_EQ(theirs->zoom(), mine->zoom());
    theirs->setZoom(50);
    EXPECT_DOUBLE_EQ(mine->zoom(), theirs->zoom());

    // Switched off for the whole tree from the clone: zoom no longer follows.
    QAction* copySync =
        ActionWithToolTip(*copy, QStringLiteral("Enable synchronization with the other views"));
    // A single trigger on the clone clears the original's action as well, which shows the setting
    // is held for the whole tree.
    copySync->trigger();
    EXPECT_FALSE(sync->isChecked());
    mine->setZoom(200);
    EXPECT_NE(theirs->zoom(), mine->zoom());
    ASSERT_TRUE(shown.pipe->stop());
}

// For one to three direct clones, plus a clone of the first clone, destroying the top must hand
// the tree on. A single clone becomes the top. With two or more clones, exactly one of them
// becomes the top and the others hang below it.
TEST(PipeImageViewPipe, DestroyingTheTopOfATreeReparentsItsClones)
{
    for (int clones : {1, 2, 3}) {
        // Each round builds a new tree from a new pipe, so no state carries over between rounds.
        auto top = std::make_unique<CxPipeImageView>();
        ShownPipe shown = ShowThroughPipe(*top, MonoFrame(8, 6));
        ASSERT_TRUE(shown.pipe->stop());
        std::vector<std::unique_ptr<CxPipeImageView>> copies;
        for (int i = 0; i < clones; ++i)
            copies.emplace_back(top->clone());
        // A clone of a clone hangs below it.
        std::unique_ptr<CxPipeImageView> grandchild(copies.front()->clone());
        ASSERT_NE(grandchild, nullptr);
        EXPECT_EQ(Probe::top(*grandchild), top.get());

        // The top is destroyed while all of its clones still exist.
        top.reset();
        int tops = 0;
        CxPipeImageView* newTop = nullptr;
        for (const auto& copy : copies)
            if (Probe::isTop(*copy)) {
                ++tops;
                newTop = copy.get();
            }
        // With one clone, that clone is the new top and also the grandchild's top.
        if (clones == 1) {
            EXPECT_EQ(tops, 1);
            EXPECT_EQ(Probe::top(*grandchild), copies.front().get());
        } else {
            ASSERT_EQ(tops, 1) << clones;
            for (const auto& copy : copies)
                if (copy.get() != newTop) {
                    EXPECT_EQ(Probe::top(*copy), newTop);
                }
        }
        // Destroying a view with a master hands its clones to that master; a top with two or
        // more clones makes one of them the new top.
        CxPipeImageView* master = Probe::top(*copies.front());
        copies.front().reset();
        // A null master means the first copy had become the top, so the grandchild must be left
        // either with no top or below one of the copies. The freed slot in copies holds null,
        // which also counts as acceptable.
        if (master) {
            EXPECT_EQ(Probe::top(*grandchild), master) << clones;
        } else {
            CxPipeImageView* after = Probe::top(*grandchild);
            bool known = after == nullptr;
            for (const auto& copy : copies)
                known = known || after == copy.get();
            EXPECT_TRUE(known) << clones;
        }
        // The clones are destroyed before shown, whose pipe they are connected to, goes out of
        // scope.
        grandchild.reset();
        copies.clear();
    }
}

// Each refusal to connect must fail and log exactly one critical ERROR line naming its cause,
// after any lines the pipe logs itself. The cases are a null item, a view that is already
// connected, an item not in a pipe, and a running pipe into which the convertor cannot be
// inserted.
TEST(PipeImageViewPipe, ConnectionFailuresAreLogged)
{
    auto* source = new zv::CxStaticImageSource(MonoFrame(8, 6));
    // ownedSource is declared before the pipe, so the pipe is destroyed first and lets go of the
    // source.
    std::unique_ptr<zv::IxPipeItem> ownedSource(source);
    zv::CxPipe pipe;
    ASSERT_TRUE(pipe.insertAfter(source, nullptr));
    // The loose source never joins a pipe, so it is used for the "must be in a pipe" case.
    zv::CxStaticImageSource loose(MonoFrame(8, 6));

    CxPipeImageView connected;
    ASSERT_TRUE(connected.connectToPipeItem(source));
    CxPipeImageView other;
    struct Case {
        CxPipeImageView* view;
        zv::IxPipeItem* item;
        bool start;
        const char* message;
    } const cases[] = {
        {&other, nullptr, false, "The item is null."},
        {&connected, source, false, "The view is already connected to a pipe."},
        {&other, &loose, false, "The item must be in a pipe."},
        {&other, source, true, "Failed to insert the image convertor."},
    };
    for (const Case& c : cases) {
        // Only the last case starts the pipe, and the pipe keeps running for the checks after the
        // loop.
        if (c.start) {
            ASSERT_TRUE(pipe.start());
        }
        // A new capture for each case limits the lines to that single call, so the count of one
        // line per message holds case by case.
        quiltest::LogCapture log;
        EXPECT_FALSE(c.view->connectToPipeItem(c.item)) << c.message;
        // The pipe may explain its refusal first; the view's line comes last.
        ASSERT_FALSE(log.lines().isEmpty()) << c.message;
        EXPECT_TRUE(log.lines().last().contains(QStringLiteral("ERROR")));
        EXPECT_TRUE(log.lines().last().contains(QLatin1String(c.message)))
            << log.lines().last().toStdString();
        EXPECT_EQ(log.types().last(), QtCriticalMsg);
        EXPECT_EQ(log.lines().filter(QLatin1String(c.message)).size(), 1) << c.message;
    }
    // None of the failed attempts left the other view connected.
    EXPECT_FALSE(other.isConnectedToPipe());
    EXPECT_FALSE(connected.disconnectFromPipe()); // refused while the pipe runs
    ASSERT_TRUE(pipe.stop());
    EXPECT_TRUE(connected.disconnectFromPipe());
    // Once the connected view has disconnected, only the source remains in the pipe. The view's
    // own items have been taken out.
    EXPECT_EQ(pipe.allItems().size(), 1);
}

// PipeViewTitle appends the frame rate with one decimal, so 24.94 becomes 24.9 and 24.96 rounds up
// to 25.0. Without a rate, the title is left alone. The view must leave its title untouched while
// unconnected, and once connected to a still source it must show the source title without a rate.
TEST(PipeImageViewPipe, TitleShowsTheSourceAndTheRateOfARunningVideo)
{
    struct Case {
        const char* title;
        bool withFps;
        double fps;
        const char* expected;
    } const cases[] = {
        {"camera", true, 24.94, "camera @ 24.9fps"},
        {"camera", true, 24.96, "camera @ 25.0fps"},
        {"camera", true, 0.0, "camera @ 0.0fps"},
        {"still.tif", false, 30.0, "still.tif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv::PipeViewTitle(QLatin1String(c.title), c.withFps, c.fps),
                  QLatin1String(c.expected));

    CxPipeImageView view;
    view.setWindowTitle(QStringLiteral("before"));
    view.updateTitle(); // not connected: unchanged
    EXPECT_EQ(view.windowTitle(), QStringLiteral("before"));
    ShownPipe shown = ShowThroughPipe(view, MonoFrame(8, 6));
    view.updateTitle();
    EXPECT_EQ(view.windowTitle(), shown.source->title());
    EXPECT_FALSE(view.windowTitle().contains(QStringLiteral("fps")));
    // A running pipe may report a zero rate, so the check only requires a rate that is not
    // negative.
    EXPECT_EQ(view.currentFps() >= 0.0, true);
    shown.pipe->stop();
    // Stopping the pipe must bring the reported rate back to exactly zero.
    EXPECT_EQ(view.currentFps(), 0.0);
}

// A view destroyed while a thread keeps triggering frames must take its consumer with it and stop
// the pipe. It must leave only the source in that pipe, and the source must still belong to the
// pipe. Three rounds repeat the race.
TEST(PipeImageViewPipe, DestroyedWhileItsPipeRuns)
{
    for (int round = 0; round < 3; ++round) {
        auto source = std::make_unique<zv::CxStaticImageSource>(MonoFrame(32, 24));
        zv::CxPipe pipe;
        // With a software trigger, frames come only from the feeder thread's triggerData calls.
        ASSERT_TRUE(source->setDataTriggerType(zv::IxDataSource::eSoftwareTrigger));
        ASSERT_TRUE(pipe.insertAfter(source.get(), nullptr));
        auto view = std::make_unique<CxPipeImageView>();
        ASSERT_TRUE(view->connectToPipeItem(source.get()));
        QSignalSpy received(view.get(), &CxPipeImageView::frameReceived);
        ASSERT_TRUE(pipe.start());
        // QPointer reveals whether the view's consumer was deleted together with the view.
        QPointer<zv::CxDataConsumer> consumer = view->dataConsumer();
        // Frames keep coming from another thread while the view goes.
        std::atomic<bool> feeding{true};
        std::thread feeder([&] {
            while (feeding)
                source->triggerData();
        });
        // Waiting for one frame guarantees the view is destroyed while data is actually flowing,
        // not before it starts.
        ASSERT_TRUE(received.wait(5000));
        view.reset();
        // The feeder is stopped only after the view is gone, so triggers continue throughout the
        // destruction.
        feeding = false;
        feeder.join();
        EXPECT_TRUE(consumer.isNull());
        EXPECT_TRUE(pipe.isStopped());
        EXPECT_EQ(pipe.allItems().size(), 1);
        EXPECT_EQ(source->pipe(), &pipe);
        // Events queued during the round are flushed before the next round's objects are made.
        QApplication::processEvents();
    }
}

// A recorder that cannot close its file keeps a failed start's rollback from stopping the pipe,
// which then stays stopping with the view's items in it. The view destroyed then must leave
// nothing of its own there: the pipe reads its items when it stops or goes.
TEST(PipeImageViewPipe, DestroyedAfterAFailedStartLeavesNothingInThePipe)
{
    // One consumer fails to start once, which makes the pipe's start fail. The other fails to stop
    // either once or every time, so the pipe is left stopping. In both cases, destroying the view
    // must delete its consumer and leave exactly the source and the two consumers in the pipe.
    struct Case {
        const char* what;
        int closeFailures;
        zv::CxPipe::ExState after;
    } const cases[] = {
        {"the next stop succeeds", 1, zv::CxPipe::eStopped},
        {"every stop fails", 1000, zv::CxPipe::eStopping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quiltest::LogCapture log;
        zvtest::TestEater closingEater, openingEater;
        zvtest::FailingConsumer closing(&closingEater);
        zvtest::FailingConsumer opening(&openingEater);
        auto source = std::make_unique<zv::CxStaticImageSource>(MonoFrame(32, 24));
        auto pipe = std::make_unique<zv::CxPipe>();
        ASSERT_TRUE(pipe->setDataFeed(zv::CxPipe::ePush));
        ASSERT_TRUE(pipe->insertAfter(source.get(), nullptr));
        auto view = std::make_unique<CxPipeImageView>();
        ASSERT_TRUE(view->connectToPipeItem(source.get()));
        ASSERT_TRUE(pipe->branchAfter(&closing, source.get()));
        ASSERT_TRUE(pipe->branchAfter(&opening, source.get()));
        // Setting the failure counts after the consumers are placed in the pipe means they apply
        // to the start below.
        closing.stopFailures = c.closeFailures;
        opening.startFailures = 1;
        // Start must fail, and the rollback that follows must leave the pipe in the stopping
        // state.
        ASSERT_FALSE(pipe->start());
        ASSERT_EQ(pipe->state(), zv::CxPipe::eStopping);

        const QPointer<zv::CxDataConsumer> consumer = view->dataConsumer();
        view.reset();
        EXPECT_TRUE(consumer.isNull());
        // In the first case, the pipe's next stop succeeds during the view's teardown and the pipe
        // ends stopped. In the second case, it stays stopping.
        EXPECT_EQ(pipe->state(), c.after);
        EXPECT_EQ(pipe->allItems(), (QSet<zv::IxPipeItem*>{source.get(), &closing, &opening}));
        // Once the recorder closes, the pipe stops what it holds and lets it go.
        closing.stopFailures = 0;
        // This stop is needed only in the case where every stop fails, because only then is the
        // pipe still stopping.
        if (pipe->state() != zv::CxPipe::eStopped) {
            EXPECT_TRUE(pipe->stop());
        }
        // The pipe is released while the consumers it holds still exist. After that, the source
        // must report no pipe, and the closing consumer must be stopped.
        pipe.reset();
        EXPECT_EQ(source->pipe(), nullptr);
        EXPECT_TRUE(closing.isStopped());
    }
}

// Each colour tab must show its own plane, both in the displayed buffer and on screen. With only
// the red samples lit, the red tab must be bright, and the blue and green tabs must be dark.
TEST(PipeImageViewPipe, ColourTabsShowTheirOwnSamples)
{
    // A 12-bit RGGB mosaic whose red samples are full scale and all others zero.
    CxPipeImageView view;
    view.resize(480, 360);
    // The view is shown and the window is waited on until it is exposed, so that grabbing the
    // viewport yields rendered pixels.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ShownPipe shown = ShowThroughPipe(
        view,
        MakeFrame<std::uint16_t>(
            64, 48, 1, zv::eUInt16, 12,
            [](int x, int y, int) { return x % 2 == 0 && y % 2 == 0 ? 4095 : 0; }, zv::eRGGB));
    ASSERT_TRUE(shown.pipe);
    auto* tabs = view.findChild<QTabWidget*>();
    ASSERT_EQ(tabs->count(), 6);

    // Bright and dark planes take turns, so the plane a tab asks for differs from the one
    // shown before it: the frames still on their way (the new tabs ask for one more) cannot
    // pass for it.
    struct Case {
        int tab;
        bool bright;
    } const cases[] = {{1, true}, {4, false}, {1, true}, {2, false}, {1, true}, {3, false}};
    // The view holds a colour plane (half the mosaic) whose centre is bright or dark.
    const auto holdsPlane = [&view](bool bright) {
        const zv::SxImageBuf& shown = view.displayedImage();
        if (!shown.data || shown.width != 32 || shown.height != 24)
            return false;
        const unsigned char* centre =
            shown.data + std::int64_t(shown.height / 2) * shown.stride + (shown.width / 2) * 4;
        return bright ? centre[0] > 200 && centre[1] > 200 && centre[2] > 200
                      : centre[0] < 60 && centre[1] < 60 && centre[2] < 60;
    };
    for (const Case& c : cases) {
        tabs->setCurrentIndex(c.tab);
        // This waits for the buffer first and then processes events, so the repaint reaches the
        // viewport before it is grabbed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return holdsPlane(c.bright); }, 5000)) << c.tab;
        QApplication::processEvents();
        auto* plane = qobject_cast<zv::CxGraphicsView*>(tabs->currentWidget());
        ASSERT_NE(plane, nullptr);
        // Converting to RGB32 gives pixel() a packed value that qRed and qGray can read, whatever
        // format the grab returned.
        const QImage shot =
            plane->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb centre = shot.pixel(shot.width() / 2, shot.height() / 2);
        EXPECT_EQ(qRed(centre) > 200, c.bright) << c.tab << " " << qRed(centre);
        EXPECT_EQ(qGray(centre) < 60, !c.bright) << c.tab << " " << qGray(centre);
    }
    // The pipe is stopped before shown and view go out of scope, in reverse order of declaration.
    shown.pipe->stop();
}

} // namespace
