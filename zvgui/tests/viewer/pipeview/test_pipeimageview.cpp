/*
 * Tests for the pipe image view: the pipe items and object container it owns, its tool bar, and
 * how it takes frames. Frames reach the view through eatData, which holds only the newest frame
 * until the event loop delivers it, or through setImage, which shows a frame at once in a tab
 * widget. The tool bar's clone and sync actions depend on the constructor flag, while the
 * assume-RAW button is always present. Frames come from the shared view test helpers, and each
 * test builds its own view.
 */
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/views/graphicsobjectcontainer.h"

#include "zvcore/pipeline/convertors/viewdataconvertor.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"

#include "logcapture.h"
#include "zvgui/tests/viewer/viewtestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

using viewtest::MonoFrame;
using zv::CxPipeImageView;

// Searches every QAction below the view, not just the tool bar's list, and returns the first whose
// tool tip equals tip, or nullptr. This still finds the clone and sync actions when the tool bar
// leaves them out.
QAction* ActionWithToolTip(const QWidget& view, const QString& tip)
{
    for (QAction* action : view.findChildren<QAction*>())
        if (action->toolTip() == tip)
            return action;
    return nullptr;
}

TEST(PipeImageView, OwnsItsNamedPipeItemsAndContainer)
{
    CxPipeImageView view;
    ASSERT_NE(view.dataConsumer(), nullptr);
    ASSERT_NE(view.viewDataReceiver(), nullptr);
    EXPECT_EQ(view.viewDataReceiver()->name(), QStringLiteral("RGB32 convertor on image view"));
    EXPECT_EQ(view.dataConsumer()->name(), QStringLiteral("Image consumer on image view"));
    EXPECT_NE(qobject_cast<zv::CxViewDataConvertor*>(view.viewDataReceiver()), nullptr);
    ASSERT_NE(view.objectContainer(), nullptr);
    // With the view as its Qt parent, the container is deleted together with the view.
    EXPECT_EQ(view.objectContainer()->parent(), &view);
    EXPECT_TRUE(view.isEmpty());
}

TEST(PipeImageView, ToolIconsExistForEverySchemeAndState)
{
    for (const char* scheme : {"dark", "black", "white", "lightgray", "darkgray"})
        for (const char* icon : {"clone", "sync_on", "sync_off", "bayer"})
            for (const char* state : {"", "_dis"}) {
                const QString path =
                    QStringLiteral(":/images/icons/%1/%2%3.svg").arg(scheme, icon, state);
                EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            }
    // The log is captured only while a view is built, so the check covers the construction
    // messages alone, such as icon loading, and not the file checks above.
    quiltest::LogCapture log;
    CxPipeImageView view;
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST(PipeImageView, ToolBarOffersCloningOnlyWhenAllowed)
{
    for (bool allow : {true, false}) {
        // The constructor flag decides whether cloning is allowed. The two loop passes check the
        // same view type with and without it.
        CxPipeImageView view(allow);
        auto* toolbar = view.findChild<QToolBar*>();
        ASSERT_NE(toolbar, nullptr);
        EXPECT_FALSE(toolbar->isHidden());
        EXPECT_EQ(toolbar->iconSize(), QSize(16, 16));
        QAction* clone = ActionWithToolTip(view, QStringLiteral("Clone this image view"));
        QAction* sync =
            ActionWithToolTip(view, QStringLiteral("Enable synchronization with the other views"));
        ASSERT_NE(clone, nullptr);
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(clone->isVisible(), allow);
        EXPECT_EQ(sync->isVisible(), allow);
        // When cloning is not allowed, both actions still exist as children of the view but are
        // hidden and kept off the tool bar.
        EXPECT_EQ(toolbar->actions().contains(clone), allow);
        EXPECT_EQ(toolbar->actions().contains(sync), allow);
        EXPECT_TRUE(sync->isCheckable());
        EXPECT_FALSE(sync->isChecked());

        QSignalSpy requests(&view, &CxPipeImageView::requestCloneView);
        clone->trigger();
        // A hidden clone action can still be triggered, but the view then emits no clone request.
        EXPECT_EQ(requests.count(), allow ? 1 : 0);

        // The assume-RAW entry is always there, with its five mosaic choices.
        auto* raw = qobject_cast<QWidgetAction*>(ActionWithToolTip(
            view, QStringLiteral("Assume the current image as RAW with the selected Bayer mask")));
        ASSERT_NE(raw, nullptr);
        EXPECT_TRUE(toolbar->actions().contains(raw));
        auto* button = qobject_cast<QToolButton*>(raw->defaultWidget());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
        EXPECT_EQ(button->defaultAction(), raw);
        ASSERT_NE(button->menu(), nullptr);
        const QList<QAction*> choices = button->menu()->actions();
        const struct {
            const char* text;
            int grid;
        } expected[] = {{"MONO", 4}, {"RGGB", 1}, {"GBRG", 2}, {"BGGR", 0}, {"GRBG", 3}};
        ASSERT_EQ(choices.size(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(choices[i]->text(), QLatin1String(expected[i].text));
            EXPECT_EQ(choices[i]->data().toInt(), expected[i].grid);
            EXPECT_TRUE(choices[i]->isCheckable());
            EXPECT_FALSE(choices[i]->isChecked());
        }
    }
}

// Three frames are eaten before any event is processed, yet newImageAvailable fires once. Each new
// frame replaces the waiting one and deletes it, which the QPointers detect. After processEvents,
// only frame 3 is received and becomes the view's image.
TEST(PipeImageView, ShowsOnlyTheLatestOfFramesHandedOverBeforeTheGuiRuns)
{
    CxPipeImageView view;
    QSignalSpy announced(&view, &CxPipeImageView::newImageAvailable);
    QSignalSpy received(&view, &CxPipeImageView::frameReceived);
    QSignalSpy first(&view, &CxPipeImageView::firstFrameReceived);
    QPointer<zv::CxImageData> a = MonoFrame(8, 6, 1);
    QPointer<zv::CxImageData> b = MonoFrame(8, 6, 2);
    zv::CxImageData* c = MonoFrame(8, 6, 3);
    EXPECT_TRUE(view.eatData(a));
    EXPECT_TRUE(view.eatData(b));
    EXPECT_TRUE(view.eatData(c));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(a.isNull()); // replaced frames are deleted at once
    EXPECT_TRUE(b.isNull());
    QApplication::processEvents();
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toInt(), 3);
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(view.image(), c);

    // A later frame is announced and received again, taking the count to 2. firstFrameReceived
    // stays at 1.
    EXPECT_TRUE(view.eatData(MonoFrame(8, 6, 4)));
    QApplication::processEvents();
    EXPECT_EQ(received.count(), 2);
    EXPECT_EQ(received.at(1).at(0).toInt(), 4);
    EXPECT_EQ(first.count(), 1);
}

// A data object that is no image frame.
class OtherData : public zv::IxData
{
public:
    zv::IxData* clone() const override { return new OtherData; }
    zv::IxDataInfo* dataInfo() const override { return nullptr; }
    int frameNo() const override { return 0; }
    void setFrameNo(int) override {}
    std::uint64_t timestamp() const override { return 0; }
    void setTimestamp(std::uint64_t) override {}
    QDateTime dateTime() const override { return {}; }
    void setDateTime(const QDateTime&) override {}
    // Reports a null object, which no image frame check should accept.
    bool isNull() const override { return true; }
    void setNull() override {}
};

TEST(PipeImageView, RefusesWhatIsNotAnImageFrame)
{
    CxPipeImageView view;
    QSignalSpy announced(&view, &CxPipeImageView::newImageAvailable);
    EXPECT_FALSE(view.eatData(nullptr));
    OtherData other; // stays the caller's
    EXPECT_FALSE(view.eatData(&other));
    EXPECT_EQ(announced.count(), 0);
    // canEatNow accepts any argument here, even a negative one.
    EXPECT_TRUE(view.canEatNow(0));
    EXPECT_TRUE(view.canEatNow(-5));
}

TEST(PipeImageView, AFrameStillWaitingIsReleasedWithTheView)
{
    // The frame is handed to the view, and the view is destroyed before the event loop ever
    // delivers it. The frame must be deleted along with the view.
    QPointer<zv::CxImageData> waiting = MonoFrame(4, 4);
    {
        CxPipeImageView view;
        EXPECT_TRUE(view.eatData(waiting));
    }
    EXPECT_TRUE(waiting.isNull());
}

// Tab 0 shows the whole image; colour planes add their own tabs.
TEST(PipeImageView, ShowsEveryValidImageWithATabPerPlane)
{
    CxPipeImageView view;
    struct Case {
        zv::CxImageData* frame;
        const char* title;
        int tabs;
    } const cases[] = {
        {MonoFrame(8, 6), "MONO", 1},
        {viewtest::RgbFrame(8, 6), "RGB", 4},
        {viewtest::MakeFrame<std::uint16_t>(
             8, 6, 1, zv::eUInt16, 12, [](int, int, int) { return 3; }, zv::eRGGB),
         "RAW RGGB", 6},
    };
    for (const Case& c : cases) {
        // One view takes each frame in turn, so its tabs are rebuilt each time. The counts go 1,
        // 4, then 6, not 1, 5, then 11 as they would if tabs were appended.
        view.setImage(c.frame);
        auto* tabs = view.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), c.tabs) << c.title;
        EXPECT_EQ(tabs->tabText(0), QLatin1String(c.title));
        EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);
        EXPECT_NE(view.scene(), nullptr);
    }
}

} // namespace
