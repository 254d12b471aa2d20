/*
 * Tests the timelapse progress dialog against the test doubles from the shared support header. A
 * RunningRig starts a timelapse that never triggers, and the dialog is built on it. Each test
 * writes the counters the dialog will read into Knobs' progress fields, then calls the onTimeout
 * slot by name so no timer has to fire. The tests check the bars and labels, that Stop ends the
 * run only from the event loop, and the dialog's size and layout, optionally saving screenshots.
 */
#include "zvgui/tests/viewer/dialogs/timelapsetestsupport.h"

#include "zvgui/viewer/dialogs/timelapseprogressdlg.h"
#include "zvgui/viewer/dialogs/timelapsesettingsdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>
#include <QTest>

namespace {

using tltest::Knobs;

// A timelapse running on the first camera with A's timing and action; nothing is triggered, so
// it runs until it is stopped.
struct RunningRig {
    RunningRig()
    {
        // Resets every knob first so values left by an earlier test do not reach the doubles.
        Knobs::get() = Knobs();
        // Only TimingA and ActionA are offered to the timelapse.
        tltest::OfferOnly({"TimingA", "ActionA"});
        timelapse.setPipe(&sources.pipe1);
        timelapse.setTimelapseTiming(new tltest::TimingA);
        timelapse.setAction(new tltest::ActionA, &sources.cam1);
    }
    // Stops the run before the members go, so nothing is left running when the test ends.
    ~RunningRig() { timelapse.stop(); }

    // Declared before the timelapse, so it is destroyed after it; the timelapse points into pipe1
    // and cam1 until then.
    tltest::Sources sources;
    zv::CxTimelapse timelapse;
};

QProgressBar* Bar(const QWidget* dialog, const char* name)
{
    // Looks the bar up by object name; a missing bar records a non-fatal failure naming it.
    auto* bar = dialog->findChild<QProgressBar*>(QLatin1String(name));
    EXPECT_TRUE(bar) << name;
    return bar;
}

TEST(TimelapseProgress, ShowsTheCountersOfTheRun)
{
    // Fields total to done are written into progress int0 to int5 in that order; the rest are the
    // bar values and texts the dialog should then show.
    struct Case {
        const char* name;
        int total, elapsed, wait, waited, count, done;
        double unit, partial;
        int timeValue;
        const char* timeText;
        bool waiting;
        int waitValue;
        const char* waitText;
        int dataValue;
    };
    // Worked by hand: 3725 s = 1 h 2 min 5 s; 360000 s = 100 h; 2/3 of 100 truncates to 66.
    const Case cases[] = {
        {"an hour and more", 7450, 3725, 0, 0, 4, 1, 1, 0, 50, "01:02:05", false, 0, "", 25},
        {"a hundred hours", 720000, 360000, 0, 0, 4, 2, 1, 0, 50, "100:00:00", false, 0, "", 50},
        {"no total", 0, 10, 0, 0, 0, 0, 1, 0, 0, "00:00:10", false, 0, "", 0},
        {"short wait hidden", 3, 2, 2, 1, 3, 2, 1, 0, 66, "00:00:02", false, 0, "", 66},
        {"wait shown", 100, 1, 3, 1, 2, 0, 2, 1, 1, "00:00:01", true, 33, "00:00:02", 25},
        {"past the wait", 100, 100, 10, 25, 1, 1, 1, 0, 100, "00:01:40", true, 100, "00:00:00",
         100},
    };
    // One rig and one dialog serve every case; only the knobs change between rounds.
    RunningRig rig;
    zv::CxTimelapseProgressDlg dialog(&rig.timelapse);
    // The run must be started, or the state label would not read "Started".
    ASSERT_TRUE(rig.timelapse.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zv::SxTimelapseProgress& p = Knobs::get().progress;
        p.int0 = c.total;
        p.int1 = c.elapsed;
        p.int2 = c.wait;
        p.int3 = c.waited;
        p.int4 = c.count;
        p.int5 = c.done;
        Knobs::get().unit = c.unit;
        Knobs::get().partial = c.partial;
        // Calls the refresh slot directly by name; invokeMethod returns false if no such slot
        // exists, which fails the test.
        ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "onTimeout"));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lbState"))->text(),
                  QStringLiteral("Started"));
        EXPECT_EQ(Bar(&dialog, "progressTime")->value(), c.timeValue);
        EXPECT_EQ(Bar(&dialog, "progressTime")->format(), QLatin1String(c.timeText));
        EXPECT_EQ(Bar(&dialog, "progressData")->value(), c.dataValue);
        // The 2 s wait of "short wait hidden" leaves the next-shot bar and label hidden, while the
        // 3 s wait of "wait shown" shows them.
        EXPECT_EQ(Bar(&dialog, "progressNextShot")->isHidden(), !c.waiting);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lbNextShot"))->isHidden(), !c.waiting);
        if (c.waiting) {
            EXPECT_EQ(Bar(&dialog, "progressNextShot")->value(), c.waitValue);
            EXPECT_EQ(Bar(&dialog, "progressNextShot")->format(), QLatin1String(c.waitText));
        }
    }
}

TEST(TimelapseProgress, StopIsQueuedAndStopsTheRun)
{
    RunningRig rig;
    zv::CxTimelapseProgressDlg dialog(&rig.timelapse);
    // Construction state, checked before the run starts: the state label and the time format are
    // still empty.
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(358, 195));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Timelapse progress"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("lbState"))->text().isEmpty());
    EXPECT_TRUE(Bar(&dialog, "progressTime")->format().isEmpty());

    ASSERT_TRUE(rig.timelapse.start());
    // The start set the once-a-second refresh going.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return dialog.findChild<QLabel*>(QStringLiteral("lbState"))->text() ==
                   QStringLiteral("Started");
        },
        5000));
    auto* stop = dialog.findChild<QPushButton*>(QStringLiteral("btStop"));
    ASSERT_TRUE(stop);
    stop->click();
    // Not inside the click, but from the event loop after it.
    EXPECT_TRUE(rig.timelapse.isStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.timelapse.isStarted(); }, 5000));
    // Stopping the run also stops the pipe it was given.
    EXPECT_EQ(rig.sources.pipe1.isStarted(), false);
}

// The two dialogs as a user sees them.
TEST(TimelapseScreen, DialogsAreLaidOut)
{
    // A settings scope of this test's own, cleared so the settings dialog opens from defaults.
    QCoreApplication::setOrganizationName(QStringLiteral("QuillaineTests"));
    QCoreApplication::setApplicationName(QStringLiteral("timelapse-screen"));
    QSettings().clear();
    RunningRig rig;
    // Screenshots are written only when this variable names a folder.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    {
        zv::CxTimelapseSettingsDlg dialog(&rig.sources);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = dialog.grab().toImage();
        // Divides by the device pixel ratio so the size is compared in logical pixels on high-DPI
        // screens too.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(660, 723));
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("timelapsesettings.png")));
        for (const char* name : {"btSave", "btLoad"}) {
            auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
            ASSERT_TRUE(button) << name;
            EXPECT_TRUE(button->isEnabled()) << name;
            // Inside the dialog, fully.
            const QRect inDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            EXPECT_TRUE(dialog.rect().contains(inDialog)) << name;
        }
        EXPECT_FALSE(dialog.findChild<QWidget*>(QStringLiteral("dtStartAt"))->isEnabled());
        dialog.hide();
    }
    {
        // Set before the dialog is built. A 60 s wait of which 15 s have passed makes the
        // next-shot bar appear in the screenshot.
        Knobs::get().progress.int0 = 7450;
        Knobs::get().progress.int1 = 3725;
        Knobs::get().progress.int2 = 60;
        Knobs::get().progress.int3 = 15;
        Knobs::get().progress.int4 = 4;
        Knobs::get().progress.int5 = 1;
        Knobs::get().unit = 1;
        zv::CxTimelapseProgressDlg dialog(&rig.timelapse);
        ASSERT_TRUE(rig.timelapse.start());
        ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "onTimeout"));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = dialog.grab().toImage();
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(358, 195));
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("timelapseprogress.png")));
        auto* stop = dialog.findChild<QPushButton*>(QStringLiteral("btStop"));
        ASSERT_TRUE(stop);
        EXPECT_TRUE(stop->isEnabled());
        // Centred below the bars.
        const int centre = stop->mapTo(&dialog, stop->rect().center()).x();
        // The button centre may sit up to 3 pixels from the dialog's middle.
        EXPECT_NEAR(centre, dialog.width() / 2, 3);
        EXPECT_FALSE(Bar(&dialog, "progressNextShot")->isHidden());
        dialog.hide();
    }
}

} // namespace
