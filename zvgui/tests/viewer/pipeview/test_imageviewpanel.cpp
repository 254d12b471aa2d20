// The panel that holds a pipe image view, and the recording and focusing overlays.
#include "zvgui/tests/viewer/viewtestsupport.h"

#include "zvgui/services/globalcolor.h"
#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/pipeview/focusingwidget.h"
#include "zvgui/viewer/pipeview/imageviewpanel.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/pipeview/recordingwidget.h"

#include "zvcore/pipeline/recording/videosaveconsumer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

using zv::CxFocusingWidget;
using zv::CxImageViewPanel;
using zv::CxPipeImageView;
using zv::CxRecordingWidget;

TEST(ImageViewPanel, SwappingHandsTheOldViewBackAlive)
{
    auto* first = new CxPipeImageView;
    auto panel = std::make_unique<CxImageViewPanel>(first, nullptr);
    ASSERT_EQ(panel->imageView(), first);
    EXPECT_EQ(first->parentWidget(), panel.get());
    EXPECT_EQ(panel->layout()->count(), 1);
    EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(0, 0, 0, 0));

    // Emptied: the view is the caller's again, alive and parentless.
    panel->setImageView(nullptr);
    std::unique_ptr<CxPipeImageView> taken(first);
    EXPECT_EQ(panel->imageView(), nullptr);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(panel->layout()->count(), 0);

    // Swapped: the new view is held, the old one handed back again.
    auto* second = new CxPipeImageView;
    QPointer<CxPipeImageView> secondWatch(second);
    panel->setImageView(taken.release());
    panel->setImageView(second);
    taken.reset(first);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(second->parentWidget(), panel.get());
    EXPECT_EQ(panel->layout()->count(), 1);
    EXPECT_EQ(panel->layout()->itemAt(0)->widget(), second);

    // The held view goes with the panel, the handed-back one does not.
    panel.reset();
    EXPECT_TRUE(secondWatch.isNull());
    EXPECT_EQ(taken->parent(), nullptr);
}

TEST(ImageViewPanel, StartsEmptyWithoutView)
{
    CxImageViewPanel panel(nullptr);
    EXPECT_EQ(panel.imageView(), nullptr);
    EXPECT_EQ(panel.layout()->count(), 0);
}

TEST(RecordingOverlay, TimeTextPadsHoursToTwoThenThreeDigits)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // 3725.9 s = 1 h 2 min 5.9 s; 362000 s = 100 h 33 min 20 s.
    const Case cases[] = {{3725.9, "01:02:05"}, {362000.0, "100:33:20"}, {0.0, "00:00:00"},
                          {59.99, "00:00:59"},  {359999.0, "99:59:59"},  {360000.0, "100:00:00"},
                          {86399.0, "23:59:59"}};
    for (const Case& c : cases)
        EXPECT_EQ(CxRecordingWidget::timeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// Mean colour of the middle 4x4 pixels of a label's pixmap.
QColor MiddleColour(const QLabel* label)
{
    const QImage image =
        label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    int r = 0, g = 0, b = 0;
    for (int y = image.height() / 2 - 2; y < image.height() / 2 + 2; ++y)
        for (int x = image.width() / 2 - 2; x < image.width() / 2 + 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    return QColor(r / 16, g / 16, b / 16);
}

TEST(RecordingOverlay, LightBlinksAndTextsRenewEveryOtherCall)
{
    CxPipeImageView view;
    zv::CxVideoSaveConsumer saver;
    auto* overlay = new CxRecordingWidget(&view, &saver, &view);
    auto* fps = overlay->findChild<QLabel*>(QStringLiteral("lbFps"));
    auto* light = overlay->findChild<QLabel*>(QStringLiteral("lbLight"));
    auto* time = overlay->findChild<QLabel*>(QStringLiteral("lbTime"));
    ASSERT_TRUE(fps && light && time);
    EXPECT_EQ(light->text(), QString());

    // An idle saver: no frame rate and no elapsed time yet.
    overlay->refresh();
    EXPECT_EQ(fps->text(), QStringLiteral("0.0fps"));
    EXPECT_EQ(time->text(), QStringLiteral("00:00:00"));
    ASSERT_FALSE(light->pixmap(Qt::ReturnByValue).isNull());
    // Off is a dark red, on a bright red.
    const QColor off = MiddleColour(light);
    EXPECT_LT(off.red(), 0x80) << off.name().toStdString();

    fps->setText(QStringLiteral("kept"));
    time->setText(QStringLiteral("kept"));
    overlay->refresh();
    EXPECT_EQ(fps->text(), QStringLiteral("kept"));
    EXPECT_EQ(time->text(), QStringLiteral("kept"));
    const QColor on = MiddleColour(light);
    EXPECT_GT(on.red(), 0xc0) << on.name().toStdString();
    EXPECT_LT(on.green(), 0x60);

    overlay->refresh();
    EXPECT_EQ(fps->text(), QStringLiteral("0.0fps"));
    EXPECT_EQ(time->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(MiddleColour(light), off);
}

// Both overlays: a child of the view at its top-left, visible at once, on a translucent dark
// backing, and of a fixed size.
TEST(Overlays, SitOnTheViewWithTranslucentBacking)
{
    CxPipeImageView view;
    zv::CxVideoSaveConsumer saver;
    QWidget* overlays[] = {new CxRecordingWidget(&view, &saver, &view),
                           new CxFocusingWidget(&view, nullptr, &view)};
    for (QWidget* overlay : overlays) {
        SCOPED_TRACE(overlay->metaObject()->className());
        EXPECT_EQ(overlay->parentWidget(), &view);
        EXPECT_FALSE(overlay->isHidden());
        EXPECT_EQ(overlay->pos(), QPoint(0, 0));
        EXPECT_TRUE(overlay->autoFillBackground());
        EXPECT_EQ(overlay->minimumSize(), overlay->maximumSize());
        QColor expected = zv::CxGlobalColor::doubleDarkGray;
        expected.setAlpha(200);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_EQ(overlay->palette().brush(group, QPalette::Base).color(), expected);
    }
    EXPECT_EQ(overlays[0]->size(), QSize(66, 67));
}

// Pixels of an overlay's area in shot that show the same pixel of bare (the view without the
// overlays) through the backing: doubleDarkGray at alpha 200 over it, to within 2 per channel.
int PixelsThroughOverlayBacking(const QImage& shot, const QImage& bare, const QWidget* overlay)
{
    const QColor backing = zv::CxGlobalColor::doubleDarkGray;
    const auto blend = [](int top, int under) { return (top * 200 + under * 55) / 255.0; };
    const int r = int(shot.devicePixelRatio());
    const QRect box(overlay->pos() * r, overlay->size() * r);
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor got = shot.pixelColor(x, y);
            const QColor under = bare.pixelColor(x, y);
            count += std::abs(got.red() - blend(backing.red(), under.red())) <= 2 &&
                     std::abs(got.green() - blend(backing.green(), under.green())) <= 2 &&
                     std::abs(got.blue() - blend(backing.blue(), under.blue())) <= 2;
        }
    return count;
}

// Pixels inside a widget's area of shot (grabbed from top) of grey 128 and up: far lighter than
// the overlays' backing can be, which over white is grey 79.
int LightPixels(const QImage& shot, const QWidget* widget, const QWidget* top)
{
    return viewtest::CountPixels(shot, widget, top,
                                 [](const QColor& c) { return qGray(c.rgb()) >= 128; });
}

// On a real screen, in light and dark schemes: around their texts and icons the overlays let
// the view show through their translucent dark backing, and the texts and icons are light on
// it.
TEST(OverlaysScreen, ViewShowsThroughTheDarkBackingUnderLightForegroundInEveryScheme)
{
    const struct {
        zv::CxStyleManager::Style scheme;
        const char* name;
    } schemes[] = {{zv::CxStyleManager::White, "white"},
                   {zv::CxStyleManager::LightGray, "lightgray"},
                   {zv::CxStyleManager::Dark, "dark"},
                   {zv::CxStyleManager::DarkGray, "darkgray"},
                   {zv::CxStyleManager::Black, "black"}};
    for (const auto& s : schemes) {
        SCOPED_TRACE(s.name);
        // Applying a scheme enlarges the application font: it is given back afterwards.
        const QFont font = QApplication::font();
        {
            const viewtest::ScopedScheme scheme(s.scheme);
            CxPipeImageView view;
            view.resize(320, 240);
            zv::CxVideoSaveConsumer saver;
            view.showRecording(&saver);
            view.showFocusing(nullptr);
            auto* recording = view.findChild<CxRecordingWidget*>();
            auto* focusing = view.findChild<CxFocusingWidget*>();
            ASSERT_TRUE(recording && focusing);
            focusing->move(recording->width() + 8, 0);
            view.refreshRecording();
            view.refreshFocusing();
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            QApplication::processEvents();

            const QImage shot = view.grab().toImage();
            const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
            if (!shots.isEmpty())
                shot.save(QDir(shots).filePath(QStringLiteral("overlays-%1.png").arg(s.name)));

            // Light in every part: each letter or digit has a stem at least 5 pixels tall; the
            // turning icon's bright quarter ring is 6 pixels wide and some 24 long, and the
            // light, off, has a ring of some 60 pixels round: at least half of each.
            const QList<QLabel*> focusingLabels = focusing->findChildren<QLabel*>();
            ASSERT_EQ(focusingLabels.size(), 2);
            const bool iconFirst = focusingLabels[0]->text().isEmpty();
            const struct {
                const QLabel* part;
                const char* name;
                bool isText;
                int least;
            } parts[] = {
                {recording->findChild<QLabel*>(QStringLiteral("lbFps")), "0.0fps", true, 5 * 5},
                {recording->findChild<QLabel*>(QStringLiteral("lbTime")), "00:00:00", true, 5 * 6},
                {recording->findChild<QLabel*>(QStringLiteral("lbLight")), "light", false, 30},
                {focusingLabels[iconFirst ? 1 : 0], "Focusing...", true, 5 * 8},
                {focusingLabels[iconFirst ? 0 : 1], "focusing icon", false, 70},
            };
            for (const auto& p : parts) {
                ASSERT_TRUE(p.part) << p.name;
                if (p.isText) {
                    EXPECT_EQ(p.part->text(), QString::fromLatin1(p.name));
                }
                EXPECT_GE(LightPixels(shot, p.part, &view), p.least) << p.name;
            }

            recording->hide();
            focusing->hide();
            const QImage bare = view.grab().toImage();
            for (const QWidget* overlay :
                 {static_cast<QWidget*>(recording), static_cast<QWidget*>(focusing)}) {
                SCOPED_TRACE(overlay->metaObject()->className());
                const int area = overlay->width() * overlay->height();
                EXPECT_GT(PixelsThroughOverlayBacking(shot, bare, overlay), area / 2)
                    << "of " << area;
            }
        }
        QApplication::setFont(font);
    }
}

// The view's overlays: one of each at a time, renewed through the view, gone on hide.
TEST(PipeImageViewOverlays, ShowKeepsTheFirstAndHideDeletes)
{
    CxPipeImageView view;
    zv::CxVideoSaveConsumer first;
    zv::CxVideoSaveConsumer second;
    // Refresh and hide with nothing shown change nothing.
    view.refreshRecording();
    view.refreshFocusing();
    view.hideRecording();
    view.hideFocusing();
    EXPECT_EQ(view.findChild<CxRecordingWidget*>(), nullptr);
    EXPECT_EQ(view.findChild<CxFocusingWidget*>(), nullptr);

    view.showRecording(&first);
    QPointer<CxRecordingWidget> recording = view.findChild<CxRecordingWidget*>();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->parentWidget(), &view);
    view.showRecording(&second);
    EXPECT_EQ(view.findChildren<CxRecordingWidget*>(), QList<CxRecordingWidget*>{recording});

    // The view's refresh is the overlay's: the first one renews the texts.
    auto* fps = recording->findChild<QLabel*>(QStringLiteral("lbFps"));
    ASSERT_TRUE(fps);
    fps->setText(QStringLiteral("stale"));
    view.refreshRecording();
    EXPECT_EQ(fps->text(), QStringLiteral("0.0fps"));

    view.hideRecording();
    EXPECT_TRUE(recording.isNull());
    view.showRecording(&second);
    EXPECT_EQ(view.findChildren<CxRecordingWidget*>().size(), 1);

    view.showFocusing(nullptr);
    QPointer<CxFocusingWidget> focusing = view.findChild<CxFocusingWidget*>();
    ASSERT_TRUE(focusing);
    view.showFocusing(nullptr);
    EXPECT_EQ(view.findChildren<CxFocusingWidget*>(), QList<CxFocusingWidget*>{focusing});
    view.hideFocusing();
    EXPECT_TRUE(focusing.isNull());
}

TEST(FocusingOverlay, FiveRefreshesShowFramesZeroToThreeThenZero)
{
    CxPipeImageView view;
    CxFocusingWidget overlay(&view, nullptr, &view);
    const QList<QLabel*> labels = overlay.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    QLabel* animation = labels[0]->text().isEmpty() ? labels[0] : labels[1];
    QLabel* text = animation == labels[0] ? labels[1] : labels[0];
    EXPECT_EQ(text->text(), QStringLiteral("Focusing..."));
    // The text fits the fixed size.
    EXPECT_GE(text->width(), text->sizeHint().width());
    EXPECT_EQ(animation->size(), QSize(48, 48));

    // The frames as the Dark scheme's icon files draw them at the label's size, whatever the
    // scheme: the backing is dark in all of them.
    QImage frames[4];
    for (int i = 0; i < 4; ++i) {
        frames[i] = QPixmap(zv::CxStyleManager::iconPath(QStringLiteral(":/images/icons/dark"),
                                                         QStringLiteral("focusing%1.svg").arg(i)))
                        .scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .toImage();
        ASSERT_FALSE(frames[i].isNull()) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(frames[i], frames[j]) << i << " " << j;
    }
    for (int expected : {0, 1, 2, 3, 0}) {
        overlay.refresh();
        EXPECT_EQ(animation->pixmap(Qt::ReturnByValue).toImage(), frames[expected]) << expected;
    }
}

} // namespace
