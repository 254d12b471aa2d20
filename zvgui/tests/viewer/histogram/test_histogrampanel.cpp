#include "zvgui/tests/viewer/histogram/histogramfixtures.h"

#include "zvgui/viewer/histogram/histogrampanel.h"
#include "zvgui/viewer/histogram/histogramview.h"
#include "zvgui/viewer/histogram/histogramworker.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"

#include "logcapture.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using histtest::FakeWatchedImage;
using histtest::Frame;
using histtest::MakeImage;
using zv::CxHistogramPanel;
using zv::CxHistogramView;
using zv::CxImageHistogram;

// Waits (generously) until the condition holds, running the GUI thread's events.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Counts the paintings of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The panel with its widgets found by name.
struct Panel {
    explicit Panel(const QSize& size = QSize())
    {
        if (size.isValid())
            panel.resize(size);
        panel.show();
        view = panel.findChild<CxHistogramView*>();
        modes = panel.findChild<QComboBox*>(QStringLiteral("cbMode"));
        log = panel.findChild<QCheckBox*>(QStringLiteral("chkLogarithmic"));
        for (const char* name : {"chkRed", "chkGreen1", "chkGreen2", "chkBlue", "chkGray"})
            boxes.append(panel.findChild<QCheckBox*>(QLatin1String(name)));
        view->installEventFilter(&counter);
        // On a real screen the window's first paintings come late: they are over before a
        // painting can tell that a result has arrived.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
        QTest::qWait(100);
    }

    QCheckBox* box(const char* name) const
    {
        return panel.findChild<QCheckBox*>(QLatin1String(name));
    }

    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < modes->count(); ++i)
            texts << modes->itemText(i);
        return texts;
    }

    // "name:text" of every box shown.
    QStringList shownBoxes() const
    {
        QStringList shown;
        for (QCheckBox* b : boxes)
            if (b->isVisibleTo(&panel))
                shown << b->objectName() + QLatin1Char(':') + b->text();
        return shown;
    }

    // Shows the frame in the watched image and waits until the panel has shown its result.
    bool showAndWait(FakeWatchedImage& watched, zv::CxImageData* frame)
    {
        const int paints = counter.paints;
        const int clones = watched.clones();
        watched.show(frame);
        if (watched.clones() != clones + 1)
            return false;
        return WaitFor([&] { return counter.paints > paints; });
    }

    const CxImageHistogram& shown() const { return *view->histogram(); }

    CxHistogramPanel panel;
    CxHistogramView* view = nullptr;
    QComboBox* modes = nullptr;
    QCheckBox* log = nullptr;
    QList<QCheckBox*> boxes;
    PaintCounter counter;
};

zv::SxImageBuf Colour8(unsigned base = 0)
{
    return MakeImage(4, 3, 3, zv::eUInt8, 8, zv::eBayerNone,
                     [base](std::int64_t s) { return unsigned(base + s % 3); });
}

zv::SxImageBuf Mosaic12(zv::ExBayerGrid grid = zv::eRGGB)
{
    return MakeImage(4, 4, 1, zv::eUInt16, 12, grid,
                     [](std::int64_t s) { return unsigned(1000 + s); });
}

zv::SxImageBuf Mono8(unsigned value)
{
    return MakeImage(5, 2, 1, zv::eUInt8, 8, zv::eBayerNone,
                     [value](std::int64_t) { return value; });
}

TEST(HistogramPanel, FormAndWorkerThread)
{
    auto gate = std::make_shared<histtest::Gate>();
    Panel p;
    EXPECT_EQ(p.panel.objectName(), QStringLiteral("CxHistogramPanel"));
    EXPECT_EQ(p.panel.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(p.panel.minimumSize(), QSize(400, 300));
    EXPECT_EQ(p.modes->count(), 0);
    EXPECT_EQ(p.shownBoxes().size(), 5);
    for (QCheckBox* b : p.boxes)
        EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(p.view->parentWidget(), p.panel.findChild<QFrame*>(QStringLiteral("panelHistogram")));

    // The calculation runs on the panel's own thread, named for the worker.
    FakeWatchedImage watched;
    const zv::SxImageBuf orig = Mono8(3);
    watched.show(new histtest::GatedFrame(orig, gate));
    p.panel.setImageView(&watched);
    ASSERT_TRUE(gate->entered.tryAcquire(1, 30000));
    EXPECT_EQ(gate->threadName, QStringLiteral("CxHistogramWorker"));
    gate->open.release();
    ASSERT_TRUE(WaitFor([&] { return p.shown().planes == 1; }));
    EXPECT_EQ(p.shown().data[0][3], 10u);
}

TEST(HistogramPanel, ModeListsFallbacksAndBoxesFollowTheImages)
{
    const QString gray = QStringLiteral("chkGray:Gray");
    const QStringList rgbBoxes = {"chkRed:R", "chkGreen1:G", "chkBlue:B"};
    const QStringList rawBoxes = {"chkRed:R", "chkGreen1:G1", "chkGreen2:G2", "chkBlue:B"};
    const struct Step {
        const char* name;
        std::function<zv::SxImageBuf()> image; // null: choose the mode instead
        const char* choose;
        QStringList items;
        QString selected;
        QStringList boxes;
        int planes;
        int lastValue;
    } steps[] = {
        {"colour first opens in Gray",
         [] { return Colour8(); },
         nullptr,
         {"Gray", "RGB"},
         "Gray",
         {gray},
         1,
         255},
        {"RGB chosen", nullptr, "RGB", {"Gray", "RGB"}, "RGB", rgbBoxes, 3, 255},
        {"mosaic keeps RGB",
         [] { return Mosaic12(); },
         nullptr,
         {"Gray", "RGB", "RAW"},
         "RGB",
         rgbBoxes,
         3,
         4095},
        {"RAW chosen", nullptr, "RAW", {"Gray", "RGB", "RAW"}, "RAW", rawBoxes, 4, 4095},
        {"colour after RAW falls back to RGB",
         [] { return Colour8(); },
         nullptr,
         {"Gray", "RGB"},
         "RGB",
         rgbBoxes,
         3,
         255},
        {"grey after RGB has Gray alone",
         [] { return Mono8(7); },
         nullptr,
         {"Gray"},
         "Gray",
         {gray},
         1,
         255},
        {"mosaic after Gray keeps Gray",
         [] { return Mosaic12(zv::eBGGR); },
         nullptr,
         {"Gray", "RGB", "RAW"},
         "Gray",
         {gray},
         1,
         4095},
        {"RAW chosen from Gray", nullptr, "RAW", {"Gray", "RGB", "RAW"}, "RAW", rawBoxes, 4, 4095},
    };
    Panel p;
    FakeWatchedImage watched;
    p.panel.setImageView(&watched);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.image) {
            ASSERT_TRUE(p.showAndWait(watched, Frame(s.image())));
        } else {
            p.modes->setCurrentIndex(p.modes->findText(QLatin1String(s.choose)));
        }
        EXPECT_EQ(p.items(), s.items);
        EXPECT_EQ(p.modes->currentText(), s.selected);
        EXPECT_EQ(p.shownBoxes(), s.boxes);
        EXPECT_EQ(p.shown().planes, s.planes);
        EXPECT_EQ(p.view->painterOptions()->lastValue, s.lastValue);
        EXPECT_EQ(p.view->painterOptions()->channels.size(), s.planes);
        EXPECT_EQ(p.shown().levels, s.lastValue + 1);
    }
}

TEST(HistogramPanel, FirstMosaicOpensInGrayAndSumsItsPlanes)
{
    Panel p;
    FakeWatchedImage watched;
    p.panel.setImageView(&watched);
    ASSERT_TRUE(p.showAndWait(watched, Frame(Mosaic12())));
    EXPECT_EQ(p.modes->currentText(), QStringLiteral("Gray"));
    ASSERT_EQ(p.shown().planes, 1);
    // Sixteen values 1000 .. 1015, once each.
    for (int v = 990; v < 1030; ++v)
        EXPECT_EQ(p.shown().data[0][v], v >= 1000 && v < 1016 ? 1u : 0u) << v;
}

// The panel follows the program's own view of a pipe as it follows any watched image.
TEST(HistogramPanel, WatchesAPipeImageView)
{
    Panel p;
    zv::CxPipeImageView pipeView;
    p.panel.setImageView(&pipeView);
    const int paints = p.counter.paints;
    pipeView.setImage(Frame(Mono8(7)));
    ASSERT_TRUE(WaitFor([&] {
        return p.counter.paints > paints && p.view->histogram() && p.shown().planes == 1 &&
               p.shown().data[0][7] == 10u;
    }));
    EXPECT_EQ(p.shown().data[0][6], 0u);
}

TEST(HistogramPanel, UnsupportedShapesLogAndShowNothing)
{
    // An 8-bit mosaic on display, then images whose histograms the panel cannot show: the
    // list stays, nothing is drawn, and the shown range fits the (empty) display.
    const struct {
        const char* name;
        std::function<zv::SxImageBuf()> image;
        bool logged;
    } cases[] = {
        {"two channels of 16 bits",
         [] {
             return MakeImage(3, 3, 2, zv::eUInt16, 16, zv::eBayerNone,
                              [](std::int64_t s) { return unsigned(s * 999); });
         },
         true},
        {"32-bit grey",
         [] {
             return MakeImage(3, 3, 1, zv::eUInt32, 32, zv::eBayerNone,
                              [](std::int64_t s) { return unsigned(s); });
         },
         false},
        {"values beyond the bit depth",
         [] {
             return MakeImage(3, 3, 1, zv::eUInt16, 4, zv::eBayerNone,
                              [](std::int64_t) { return 100u; });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        FakeWatchedImage watched;
        p.panel.setImageView(&watched);
        ASSERT_TRUE(
            p.showAndWait(watched, Frame(MakeImage(4, 4, 1, zv::eUInt8, 8, zv::eGRBG,
                                                   [](std::int64_t s) { return unsigned(s); }))));
        p.modes->setCurrentIndex(p.modes->findText(QStringLiteral("RAW")));
        ASSERT_EQ(p.shown().planes, 4);
        quiltest::LogCapture log;
        ASSERT_TRUE(p.showAndWait(watched, Frame(c.image())));
        EXPECT_EQ(p.shown().planes, 0);
        EXPECT_LE(p.view->painterOptions()->lastValue, 0);
        for (const auto& channel : p.view->painterOptions()->channels)
            EXPECT_LE(channel.rangeMax, 0);
        const bool logged =
            log.lines().contains(QStringLiteral("ERROR | \"Unsupported image format.\"")) &&
            log.types().contains(QtCriticalMsg);
        EXPECT_EQ(logged, c.logged) << log.lines().join(QLatin1Char('\n')).toStdString();
        if (c.logged) {
            EXPECT_EQ(p.items(), QStringList({"Gray", "RGB", "RAW"}));
        }
        p.panel.grab(); // paints what the panel now holds
    }
}

TEST(HistogramPanel, BoxesSwitchTheirChannels)
{
    Panel p;
    FakeWatchedImage watched;
    p.panel.setImageView(&watched);
    ASSERT_TRUE(p.showAndWait(watched, Frame(Mosaic12())));
    const struct {
        const char* mode;
        const char* box;
        int channel;
    } cases[] = {{"Gray", "chkGray", 0},  {"RGB", "chkRed", 0}, {"RGB", "chkGreen1", 1},
                 {"RGB", "chkBlue", 2},   {"RAW", "chkRed", 0}, {"RAW", "chkGreen1", 1},
                 {"RAW", "chkGreen2", 2}, {"RAW", "chkBlue", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.box);
        p.modes->setCurrentIndex(p.modes->findText(QLatin1String(c.mode)));
        QCheckBox* box = p.box(c.box);
        ASSERT_TRUE(box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        const auto& channels = p.view->painterOptions()->channels;
        for (int i = 0; i < channels.size(); ++i)
            EXPECT_EQ(channels[i].visible, i != c.channel) << i;
        // Another mode and back: the box shows the mode's own choice.
        p.modes->setCurrentIndex(p.modes->findText(QLatin1String(c.mode)) == 0 ? 1 : 0);
        p.modes->setCurrentIndex(p.modes->findText(QLatin1String(c.mode)));
        EXPECT_FALSE(box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        EXPECT_TRUE(p.view->painterOptions()->channels[c.channel].visible);
    }
    EXPECT_FALSE(p.view->painterOptions()->logarithmic);
    QTest::mouseClick(p.log, Qt::LeftButton, {}, QPoint(5, p.log->height() / 2));
    EXPECT_TRUE(p.view->painterOptions()->logarithmic);
}

TEST(HistogramPanel, AViewChangeWhileComputingDropsTheOldResult)
{
    auto gate = std::make_shared<histtest::Gate>();
    Panel p;
    FakeWatchedImage first, second;
    const zv::SxImageBuf a = Mono8(10);
    first.show(new histtest::GatedFrame(a, gate));
    second.show(Frame(Mono8(200)));
    p.panel.setImageView(&first);
    ASSERT_TRUE(gate->entered.tryAcquire(1, 30000));
    p.panel.setImageView(&second);
    EXPECT_EQ(second.clones(), 0);
    EXPECT_EQ(p.panel.imageView(), &second);
    gate->open.release();

    // Every display until the new view's result holds nothing of the old image.
    bool oldShown = false;
    ASSERT_TRUE(WaitFor([&] {
        const CxImageHistogram& h = p.shown();
        oldShown = oldShown || (h.planes == 1 && h.data[0][10] != 0);
        return h.planes == 1 && h.data[0][200] == 10;
    }));
    EXPECT_FALSE(oldShown);
    EXPECT_EQ(first.clones(), 1);
    EXPECT_EQ(second.clones(), 1);
    // The old view's updates no longer reach the panel.
    first.show(Frame(Mono8(11)));
    EXPECT_EQ(first.clones(), 1);
}

// The watched view changes after its predecessor's image was handed to the worker and before
// the worker's thread took it up: that image is not shown for the new view, whose own image
// is computed next.
TEST(HistogramPanel, AViewChangeBeforeTheWorkerStartsComputesTheNewView)
{
    auto gate = std::make_shared<histtest::Gate>();
    Panel p;
    FakeWatchedImage start, first, second;
    const zv::SxImageBuf opening = Mono8(3);
    start.show(new histtest::GatedFrame(opening, gate));
    p.panel.setImageView(&start);
    ASSERT_TRUE(gate->entered.tryAcquire(1, 30000));
    // The worker's thread, held in its event loop once this calculation is over.
    histtest::ThreadHold hold(gate->thread);
    gate->open.release();
    ASSERT_TRUE(hold.waitUntilHeld());
    ASSERT_TRUE(WaitFor([&] { return p.shown().planes == 1 && p.shown().data[0][3] == 10; }));

    first.show(Frame(Mono8(10)));
    second.show(Frame(Mono8(200)));
    p.panel.setImageView(&first);
    ASSERT_EQ(first.clones(), 1); // handed over; its calculation waits behind the hold
    p.panel.setImageView(&second);
    hold.release();

    // The next display after the opening one is the second view's image.
    ASSERT_TRUE(WaitFor([&] { return p.shown().planes == 1 && p.shown().data[0][3] == 0; }));
    EXPECT_EQ(p.shown().data[0][10], 0u);
    EXPECT_EQ(p.shown().data[0][200], 10u);
}

// A frame that the histogram function refuses is shown as nothing; the next frame of the same
// description is shown over the whole range of its depth again.
TEST(HistogramPanel, AFrameAfterARefusedOneIsShownOverItsWholeRange)
{
    // Sample s of the valid frames is s: 3 x 3 grey values 0 .. 8; a 4 x 4 RGGB mosaic puts
    // 0, 2, 8, 10 into red (the first plane) and 5, 7, 13, 15 into blue (the last).
    const struct {
        const char* name;
        std::function<zv::SxImageBuf(unsigned)> image; // every sample the argument, unless 0
        unsigned refused;                              // above the depth
        const char* mode;
        bool validFirst;
        int lastValue;
        int planes;
        std::vector<int> firstPlane, lastPlane; // values counted once; the others none
    } cases[] = {
        {"4-bit grey, refused first",
         [](unsigned v) {
             return MakeImage(3, 3, 1, zv::eUInt16, 4, zv::eBayerNone,
                              [v](std::int64_t s) { return v ? v : unsigned(s); });
         },
         100,
         "Gray",
         false,
         15,
         1,
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"10-bit mosaic in RAW, refused in between",
         [](unsigned v) {
             return MakeImage(4, 4, 1, zv::eUInt16, 10, zv::eRGGB,
                              [v](std::int64_t s) { return v ? v : unsigned(s); });
         },
         2000,
         "RAW",
         true,
         1023,
         4,
         {0, 2, 8, 10},
         {5, 7, 13, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        FakeWatchedImage watched;
        p.panel.setImageView(&watched);
        if (c.validFirst) {
            ASSERT_TRUE(p.showAndWait(watched, Frame(c.image(0))));
            p.modes->setCurrentIndex(p.modes->findText(QLatin1String(c.mode)));
        }
        ASSERT_TRUE(p.showAndWait(watched, Frame(c.image(c.refused))));
        ASSERT_EQ(p.shown().planes, 0);
        ASSERT_TRUE(p.showAndWait(watched, Frame(c.image(0))));
        ASSERT_EQ(p.modes->currentText(), QLatin1String(c.mode));

        const zv::CxHistogramPainter::Options& options = *p.view->painterOptions();
        EXPECT_EQ(options.firstValue, 0);
        EXPECT_EQ(options.lastValue, c.lastValue);
        EXPECT_EQ(options.maxValue, c.lastValue);
        ASSERT_EQ(options.channels.size(), c.planes);
        for (const auto& channel : options.channels) {
            EXPECT_EQ(channel.rangeMin, 0);
            EXPECT_EQ(channel.rangeMax, c.lastValue);
        }
        const CxImageHistogram& h = p.shown();
        ASSERT_EQ(h.planes, c.planes);
        ASSERT_EQ(h.levels, c.lastValue + 1);
        for (const auto& [plane, ones] :
             {std::make_pair(0, &c.firstPlane), std::make_pair(c.planes - 1, &c.lastPlane)})
            for (int v = 0; v < h.levels; ++v) {
                const bool once = std::find(ones->begin(), ones->end(), v) != ones->end();
                EXPECT_EQ(h.data[plane][v], once ? 1u : 0u) << plane << " " << v;
            }
    }
}

TEST(HistogramPanel, AHiddenPanelComputesNothing)
{
    Panel p;
    FakeWatchedImage watched;
    watched.show(Frame(Mono8(1)));
    p.panel.hide();
    p.panel.setImageView(&watched);
    watched.show(Frame(Mono8(2)));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(watched.clones(), 0);
    p.panel.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(watched.clones(), 0);
    EXPECT_EQ(p.shown().planes, 0);
    ASSERT_TRUE(p.showAndWait(watched, Frame(Mono8(3))));
    EXPECT_EQ(p.shown().data[0][3], 10u);
}

TEST(HistogramPanel, ADestroyedViewResetsTheDisplay)
{
    Panel p;
    auto watched = std::make_unique<FakeWatchedImage>();
    p.panel.setImageView(watched.get());
    ASSERT_TRUE(p.showAndWait(*watched, Frame(Colour8())));
    ASSERT_EQ(p.shown().planes, 1);
    watched.reset();
    EXPECT_EQ(p.panel.imageView(), nullptr);
    EXPECT_EQ(p.shown().planes, 0);
    EXPECT_EQ(p.view->painterOptions()->colorMode, zv::eHistogramNone);

    // A result that arrives after the view went empties the panel and disables its controls.
    auto gate = std::make_shared<histtest::Gate>();
    auto gated = std::make_unique<FakeWatchedImage>();
    const zv::SxImageBuf orig = Mono8(4);
    gated->show(new histtest::GatedFrame(orig, gate));
    p.panel.setImageView(gated.get());
    ASSERT_TRUE(gate->entered.tryAcquire(1, 30000));
    gated.reset();
    gate->open.release();
    QWidget* controls = p.panel.findChild<QWidget*>(QStringLiteral("panelControls"));
    QWidget* frame = p.panel.findChild<QWidget*>(QStringLiteral("panelHistogram"));
    ASSERT_TRUE(WaitFor([&] { return !controls->isEnabled(); }));
    EXPECT_FALSE(frame->isEnabled());
    EXPECT_EQ(p.shown().planes, 0);
}

TEST(HistogramPanel, FramesReplacedWhileComputing)
{
    // Another thread replaces the watched frame as fast as it can while the panel computes;
    // then one last frame: the panel ends up showing it, and every copy was freed once.
    Panel p;
    FakeWatchedImage watched;
    p.panel.setImageView(&watched);
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (unsigned k = 0; !stop; ++k) {
            const unsigned value = k % 200;
            watched.show(Frame(MakeImage(64, 48, 3, zv::eUInt8, 8, zv::eBayerNone,
                                         [value](std::int64_t) { return value; })));
        }
    });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents();
    stop = true;
    producer.join();
    EXPECT_GT(watched.clones(), 0);
    // Queued updates of the producer still arrive; the last frame is the one to show.
    QCoreApplication::processEvents();
    ASSERT_TRUE(WaitFor([&] {
        if (p.shown().planes == 1 && p.shown().levels == 256 && p.shown().data[0][250] == 10)
            return true;
        watched.show(Frame(Mono8(250)));
        return false;
    }));
}

// The screen tests: a real X server, 96 dpi.
bool OnScreen() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Saved for a look only when QUILLAINE_SCREENSHOTS names a folder: no test reads them back.
void SaveHistogramPanelShot(const QImage& image, const char* name)
{
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty())
        image.save(
            QDir(shots).filePath(QStringLiteral("histogrampanel-%1.png").arg(QLatin1String(name))));
}

// The humps crossing row y (from x0 on): runs of columns whose pixel differs from the
// background, gaps of up to 4 columns bridged (sparse values are drawn as separate lines).
QVector<QPair<int, int>> Runs(const QImage& image, int y, int x0, QRgb background)
{
    QVector<QPair<int, int>> runs;
    for (int x = x0; x < image.width(); ++x) {
        if (image.pixel(x, y) == background)
            continue;
        if (!runs.isEmpty() && x - runs.last().second <= 5)
            runs.last().second = x;
        else
            runs.append({x, x});
    }
    return runs;
}

// The colour of the pixel in row y between first and last that differs most from the
// background.
QColor CurveColour(const QImage& image, int y, const QPair<int, int>& run, QRgb background)
{
    QColor best;
    int distance = -1;
    for (int x = run.first; x <= run.second; ++x) {
        const QRgb c = image.pixel(x, y);
        const int d = std::abs(qRed(c) - qRed(background)) +
                      std::abs(qGreen(c) - qGreen(background)) +
                      std::abs(qBlue(c) - qBlue(background));
        if (d > distance) {
            distance = d;
            best = QColor(c);
        }
    }
    return best;
}

TEST(HistogramPanelScreen, BimodalGreyShowsTwoHumps)
{
    if (!OnScreen())
        GTEST_SKIP() << "runs under Xvfb";
    // Two humps around 64 and 192 (triangles 30 values wide), nothing in between.
    std::vector<unsigned> values;
    for (int centre : {64, 192})
        for (int d = -15; d <= 15; ++d)
            for (int n = 0; n < 16 - std::abs(d); ++n)
                values.push_back(unsigned(centre + d));
    const int width = int(values.size());
    Panel p(QSize(500, 360));
    FakeWatchedImage watched;
    p.panel.setImageView(&watched);
    ASSERT_TRUE(p.showAndWait(
        watched, Frame(MakeImage(width, 1, 1, zv::eUInt8, 8, zv::eBayerNone,
                                 [&](std::int64_t s) { return values[std::size_t(s)]; }))));
    QApplication::processEvents();
    const QImage shot = p.panel.grab().toImage();
    SaveHistogramPanelShot(shot, "bimodal");
    const QImage view = p.view->grab().toImage();
    const QRgb background = p.view->painterOptions()->backgroundColor.rgb();
    // Half-way up the humps, right of the count axis and its labels.
    const QVector<QPair<int, int>> runs =
        Runs(view, view.height() / 2, view.width() / 8, background);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_LT((runs[0].first + runs[0].second) / 2, view.width() / 2);
    EXPECT_GT((runs[1].first + runs[1].second) / 2, view.width() / 2);
    for (const auto& run : runs) {
        const QColor c = CurveColour(view, view.height() / 2, run, background);
        EXPECT_LT(std::abs(c.red() - c.blue()), 12) << c.name().toStdString();
        EXPECT_LT(std::abs(c.red() - c.green()), 12) << c.name().toStdString();
    }
}

TEST(HistogramPanelScreen, ColourModeDrawsThreeColours)
{
    if (!OnScreen())
        GTEST_SKIP() << "runs under Xvfb";
    // Red around 40, green around 128, blue around 215: three separate humps.
    const int centres[3] = {40, 128, 215};
    std::vector<unsigned> rows[3];
    for (int c = 0; c < 3; ++c)
        for (int d = -12; d <= 12; ++d)
            for (int n = 0; n < 13 - std::abs(d); ++n)
                rows[c].push_back(unsigned(centres[c] + d));
    const int width = int(rows[0].size());
    Panel p(QSize(500, 360));
    FakeWatchedImage watched;
    p.panel.setImageView(&watched);
    // 8-bit colour lies blue, green, red in memory.
    ASSERT_TRUE(p.showAndWait(
        watched, Frame(MakeImage(width, 1, 3, zv::eUInt8, 8, zv::eBayerNone, [&](std::int64_t s) {
            return rows[2 - s % 3][std::size_t(s / 3)];
        }))));
    p.modes->setCurrentIndex(p.modes->findText(QStringLiteral("RGB")));
    QApplication::processEvents();
    SaveHistogramPanelShot(p.panel.grab().toImage(), "rgb");
    const QImage view = p.view->grab().toImage();
    const QRgb background = p.view->painterOptions()->backgroundColor.rgb();
    const QVector<QPair<int, int>> runs =
        Runs(view, view.height() / 2, view.width() / 8, background);
    ASSERT_EQ(runs.size(), 3);
    const char* dominant[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(dominant[i]);
        const QColor c = CurveColour(view, view.height() / 2, runs[i], background);
        const int own[3] = {c.red(), c.green(), c.blue()};
        for (int k = 0; k < 3; ++k)
            if (k != i) {
                EXPECT_GT(own[i], own[k] + 10) << c.name().toStdString();
            }
    }
}

TEST(HistogramPanelScreen, DenseMosaicPlanesAreFilledAreas)
{
    if (!OnScreen())
        GTEST_SKIP() << "runs under Xvfb";
    // A 12-bit RGGB mosaic whose four planes spread over 600 values each, around 600, 1500,
    // 2400 and 3300: more values than pixels, so each plane is one filled area.
    const int centres[4] = {600, 1500, 2400, 3300};
    const int side = 256;
    Panel p(QSize(500, 360));
    FakeWatchedImage watched;
    p.panel.setImageView(&watched);
    ASSERT_TRUE(p.showAndWait(
        watched, Frame(MakeImage(side, side, 1, zv::eUInt16, 12, zv::eRGGB, [&](std::int64_t s) {
            const int cell = int((s / side) % 2 * 2 + s % 2); // R, G1, G2, B in RGGB
            return unsigned(centres[cell] + int((s * 7919) % 301) + int((s * 104729) % 301) - 300);
        }))));
    p.modes->setCurrentIndex(p.modes->findText(QStringLiteral("RAW")));
    QApplication::processEvents();
    SaveHistogramPanelShot(p.panel.grab().toImage(), "raw");
    EXPECT_EQ(p.shownBoxes(),
              QStringList({"chkRed:R", "chkGreen1:G1", "chkGreen2:G2", "chkBlue:B"}));
    const QImage view = p.view->grab().toImage();
    const QRgb background = p.view->painterOptions()->backgroundColor.rgb();
    const int y = view.height() * 2 / 3;
    const QVector<QPair<int, int>> runs = Runs(view, y, view.width() / 8, background);
    ASSERT_EQ(runs.size(), 4);
    const int dominant[4] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A filled area: every pixel across the hump differs from the background (its edges
        // may be ragged, where the random values thin out).
        const int edge = (runs[i].second - runs[i].first) / 5;
        int gaps = 0;
        for (int x = runs[i].first + edge; x <= runs[i].second - edge; ++x)
            gaps += view.pixel(x, y) == background;
        EXPECT_EQ(gaps, 0);
        EXPECT_GT(runs[i].second - runs[i].first, 15);
        const QColor c = view.pixelColor((runs[i].first + runs[i].second) / 2, y);
        const int own[3] = {c.red(), c.green(), c.blue()};
        for (int k = 0; k < 3; ++k) {
            if (k != dominant[i]) {
                EXPECT_GT(own[dominant[i]], own[k] + 10) << c.name().toStdString();
            }
        }
    }
}

TEST(HistogramWorker, HoldsOneInputAndHandsOverOneResult)
{
    zv::CxHistogramWorker worker;
    CxImageHistogram* result = nullptr;
    zv::SxImageInfo info;
    EXPECT_FALSE(worker.takeResult(result, info));
    CxImageHistogram histogram;
    EXPECT_FALSE(worker.setInput(nullptr, &histogram));
    const std::unique_ptr<zv::CxImageData> lone(Frame(Mono8(1)));
    EXPECT_FALSE(worker.setInput(lone.get(), nullptr));

    // A display frame is evaluated by its source image.
    const zv::SxImageBuf orig = MakeImage(3, 2, 1, zv::eUInt16, 10, zv::eBayerNone,
                                          [](std::int64_t s) { return unsigned(700 + s); });
    auto* frame = new zv::CxViewImageData;
    frame->setImageShallow(Mono8(9), 0, 0, QDateTime());
    frame->setOrigImageShallow(orig);
    auto* first = new CxImageHistogram;
    ASSERT_TRUE(worker.setInput(frame, first));
    // Loaded: a second input is refused and stays the caller's.
    zv::CxImageData* second = Frame(Mono8(2));
    auto* secondHistogram = new CxImageHistogram;
    EXPECT_FALSE(worker.setInput(second, secondHistogram));
    delete second;
    delete secondHistogram;
    EXPECT_FALSE(worker.isReady());
    EXPECT_FALSE(worker.takeResult(result, info));

    QSignalSpy ready(&worker, &zv::CxHistogramWorker::histogramReady);
    worker.startCalculation();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(worker.isReady());
    EXPECT_FALSE(worker.isBusy());
    worker.startCalculation(); // nothing to do while ready
    EXPECT_EQ(ready.count(), 1);
    ASSERT_TRUE(worker.takeResult(result, info));
    EXPECT_EQ(result, first);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.colorBitDepth, 10);
    ASSERT_EQ(result->levels, 1024);
    for (int v = 700; v < 706; ++v)
        EXPECT_EQ(result->data[0][v], 1u);
    delete result;
    EXPECT_FALSE(worker.isReady());
    EXPECT_FALSE(worker.takeResult(result, info));

    // Idle again: a new input is taken, and one never computed is freed with the worker.
    EXPECT_TRUE(worker.setInput(Frame(Mono8(5)), new CxImageHistogram));
}

} // namespace
