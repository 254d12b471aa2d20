/*
 * Exercises zv::CxImageView and its image-description helpers under gtest. Case tables check
 * format names, Bayer channel names, number formatting and the pixel read-out. The other tests
 * pass frames from viewtest::MakeFrame and MonoFrame to setImage, then inspect the labels, tabs,
 * displayed buffer, scenes and the imageUpdated signal. TestImageView brings the protected members
 * into reach so the tests can read them directly. The zoom and scroll tests first show the view,
 * wait for it to be exposed and process events, so that a current graphics view exists. LogCapture
 * and QSignalSpy record outcomes that change nothing visible, such as a refused conversion or
 * allocation.
 */
#include "zvgui/viewer/views/graphicsview.h"
#include "zvgui/viewer/views/imagedescription.h"
#include "zvgui/viewer/views/imageview.h"

#include "logcapture.h"
#include "zvgui/tests/viewer/viewtestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using viewtest::MakeFrame;
using viewtest::MonoFrame;
using zv::CxImageData;
using zv::SxImageInfo;

// The base view with the tab rule every subclass follows.
class TestImageView : public zv::CxImageView
{
public:
    using CxImageView::currentView;
    using CxImageView::imageDescription;
    using CxImageView::imageShortDescription;
    using CxImageView::m_descriptionLabel;
    using CxImageView::m_readOutLabel;
    using CxImageView::m_tabs;
    using CxImageView::onMousePosChanged;
    using CxImageView::pixelValue;
    using CxImageView::tabIcon;
    using CxImageView::tabTitle;

protected:
    // Indices outside the tab widget's range leave both remembered tabs untouched; a valid click
    // shifts the old current tab into m_previousTab before storing the new one.
    void onTabClicked(int index) override
    {
        if (index < 0 || index >= m_tabs->count())
            return;
        m_previousTab = m_currentTab;
        m_currentTab = index;
    }
};

// Builds an image description with only the fields the helpers read; the Bayer grid defaults to
// none, so single-channel calls describe a mono image.
SxImageInfo Info(int w, int h, int channels, zv::ExImageDataType type, int bits,
                 zv::ExBayerGrid grid = zv::eBayerNone)
{
    SxImageInfo info;
    info.width = w;
    info.height = h;
    info.channels = channels;
    info.dataType = type;
    info.colorBitDepth = bits;
    info.bayerGrid = grid;
    return info;
}

// Each case pairs the short format name with the full "format (bits) WxH" text. The last three
// cases give both as empty: an unknown data type, a zero width or a zero bit depth. Out-of-range
// grids, such as 7 or -1, fall back to "None", and 7 still reads as RAW.
TEST(ImageDescription, NamesFormatDepthAndSize)
{
    struct Case {
        SxImageInfo info;
        const char* format;
        const char* description;
    } const cases[] = {
        {Info(1280, 1024, 1, zv::eUInt16, 12, zv::eBGGR), "RAW BGGR",
         "RAW BGGR (12bits) 1280x1024"},
        {Info(640, 480, 1, zv::eUInt8, 8), "MONO", "MONO (8bits) 640x480"},
        {Info(3, 2, 3, zv::eUInt8, 8), "RGB", "RGB (8bits) 3x2"},
        {Info(3, 2, 4, zv::eUInt16, 10), "RGB", "RGB (10bits) 3x2"},
        {Info(4, 4, 2, zv::eUInt8, 8), "Unknown format", "Unknown format (8bits) 4x4"},
        {Info(4, 4, 5, zv::eFloat, 32), "Unknown format", "Unknown format (32bits) 4x4"},
        {Info(8, 8, 1, zv::eUInt8, 8, zv::eMultispectral), "RAW Multispectral",
         "RAW Multispectral (8bits) 8x8"},
        {Info(8, 8, 1, zv::eUInt8, 8, zv::ExBayerGrid(7)), "RAW None", "RAW None (8bits) 8x8"},
        {Info(8, 8, 1, zv::eUnknownDataType, 8), "", ""},
        {Info(0, 8, 1, zv::eUInt8, 8), "", ""},
        {Info(8, 8, 1, zv::eUInt8, 0), "", ""},
    };
    // The description is streamed into the first check so a failing row names its case.
    for (const Case& c : cases) {
        EXPECT_EQ(zv::ImageFormatName(c.info), QLatin1String(c.format)) << c.description;
        EXPECT_EQ(zv::ImageInfoDescription(c.info), QLatin1String(c.description));
    }
    EXPECT_STREQ(zv::BayerGridName(zv::eBGGR), "BGGR");
    EXPECT_STREQ(zv::BayerGridName(zv::eRGGB), "RGGB");
    EXPECT_STREQ(zv::BayerGridName(zv::eGBRG), "GBRG");
    EXPECT_STREQ(zv::BayerGridName(zv::eGRBG), "GRBG");
    EXPECT_STREQ(zv::BayerGridName(zv::eMultispectral), "Multispectral");
    EXPECT_STREQ(zv::BayerGridName(zv::eBayerNone), "None");
    EXPECT_STREQ(zv::BayerGridName(zv::ExBayerGrid(-1)), "None");
}

// The expected name is rebuilt from the grid's own letters, so the same loop covers all four
// layouts. It also covers rows and columns past the 2x2 cell, because only the row and column
// parity select a letter.
TEST(ImageDescription, BayerChannelNamesNumberTheGreensByRow)
{
    // The grid's name spells the cell row by row; the green of the first row is G1.
    for (zv::ExBayerGrid grid : {zv::eBGGR, zv::eRGGB, zv::eGBRG, zv::eGRBG}) {
        const QString name = QLatin1String(zv::BayerGridName(grid));
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 5; ++column) {
                // Index (row%2)*2 + column%2 walks the four-letter name as a 2x2 cell. For BGGR at
                // row 1, column 0 the index is 2, which is 'G' on an odd row, so G2 is expected.
                const QChar letter = name.at((row % 2) * 2 + column % 2);
                const QString expected =
                    letter == QLatin1Char('G')
                        ? (row % 2 == 0 ? QStringLiteral("G1") : QStringLiteral("G2"))
                        : QString(letter);
                EXPECT_EQ(zv::BayerChannelName(row, column, grid), expected)
                    << name.toStdString() << " " << row << "," << column;
            }
    }
    // Grids without a colour cell, none and multispectral, give an empty channel name.
    EXPECT_EQ(zv::BayerChannelName(0, 0, zv::eBayerNone), QString());
    EXPECT_EQ(zv::BayerChannelName(1, 1, zv::eMultispectral), QString());
}

// The cases show three bands. Values above 0.001 get three decimals, for example 0.0015 rounds to
// 0.002. Values from 0.001 down to at least 0.0005 get six. Values of 2e-7 and smaller, including
// zero, get nine.
TEST(ImageView, FormatDoubleChoosesDecimalsByMagnitude)
{
    struct Case {
        double value;
        const char* text;
    } const cases[] = {
        {0.5, "0.500"},        {-2.25, "-2.250"},       {12345.678, "12345.678"},
        {0.001, "0.001000"},   {0.0005, "0.000500"},    {-0.0005, "-0.000500"},
        {2e-7, "0.000000200"}, {-3e-8, "-0.000000030"}, {0.0, "0.000000000"},
        {0.0015, "0.002"}, // above the first threshold: three decimals
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv::CxImageView::formatDouble(c.value), QLatin1String(c.text)) << c.value;
}

TEST(ImageView, ReadOutOfSamplesChannelsAndPlanes)
{
    // Each sample encodes its position and channel, 10 + x + 20y + 100c, so the read-out text
    // shows which sample was taken. At (1,2) channel 0 is 51, channel 1 is 151 and channel 2 is
    // 251.
    auto pixel = [](int x, int y, int c) { return 10 + x + 20 * y + 100 * c; };
    struct Case {
        const char* name;
        std::unique_ptr<CxImageData> frame;
        QPoint at;
        const char* text;
    };
    // The interleaved 16-bit and planar cases print the channels in stored order. For rgba16 at
    // (3,1) that is 33, 133, 233, and the fourth channel is not shown. Two-channel frames and
    // points at or past the right or bottom edge, or left of the image, read as empty.
    Case cases[] = {
        // 8-bit colour lies as blue, green, red: logical red is the third byte.
        {"rgb8",
         std::unique_ptr<CxImageData>(MakeFrame<std::uint8_t>(4, 3, 3, zv::eUInt8, 8, pixel)),
         {1, 2},
         "(251,151,51)"},
        {"rgba16",
         std::unique_ptr<CxImageData>(MakeFrame<std::uint16_t>(4, 3, 4, zv::eUInt16, 16, pixel)),
         {3, 1},
         "(33,133,233)"},
        {"planar16",
         std::unique_ptr<CxImageData>(MakeFrame<std::uint16_t>(4, 3, 3, zv::eUInt16, 16, pixel,
                                                               zv::eBayerNone, zv::ePlanar)),
         {2, 2},
         "(52,152,252)"},
        {"float",
         std::unique_ptr<CxImageData>(
             MakeFrame<float>(2, 2, 1, zv::eFloat, 32, [](int, int, int) { return 0.25; })),
         {1, 1},
         "0.250"},
        {"double",
         std::unique_ptr<CxImageData>(
             MakeFrame<double>(2, 2, 1, zv::eDouble, 64, [](int, int, int) { return -1e-4; })),
         {0, 1},
         "-0.000100"},
        {"int16",
         std::unique_ptr<CxImageData>(MakeFrame<std::int16_t>(
             2, 2, 1, zv::eInt16, 16, [](int x, int, int) { return -5 - x; })),
         {1, 0},
         "-6"},
        {"uint32",
         std::unique_ptr<CxImageData>(MakeFrame<std::uint32_t>(
             2, 2, 1, zv::eUInt32, 32, [](int, int, int) { return 4000000000.0; })),
         {1, 0},
         "4000000000"},
        {"int64",
         std::unique_ptr<CxImageData>(MakeFrame<qint64>(
             2, 2, 1, zv::eInt64, 64, [](int, int, int) { return -1099511627776.0; })),
         {0, 0},
         "-1099511627776"},
        {"multispectral",
         std::unique_ptr<CxImageData>(MakeFrame<std::uint8_t>(
             4, 4, 1, zv::eUInt8, 8, [](int, int, int) { return 7; }, zv::eMultispectral)),
         {1, 1},
         "7 ()"},
        {"two channels",
         std::unique_ptr<CxImageData>(MakeFrame<std::uint8_t>(4, 4, 2, zv::eUInt8, 8, pixel)),
         {1, 1},
         ""},
        {"right edge", std::unique_ptr<CxImageData>(MonoFrame(4, 3)), {4, 0}, ""},
        {"bottom edge", std::unique_ptr<CxImageData>(MonoFrame(4, 3)), {0, 3}, ""},
        {"left of the image", std::unique_ptr<CxImageData>(MonoFrame(4, 3)), {-1, 0}, ""},
        {"last pixel", std::unique_ptr<CxImageData>(MonoFrame(4, 3)), {3, 2}, "5"},
    };
    // pixelValue is given each frame's buffer directly, so the view holds no image of its own
    // here.
    TestImageView view;
    for (const Case& c : cases)
        EXPECT_EQ(view.pixelValue(c.frame->image(), c.at), QLatin1String(c.text)) << c.name;
}

// A 4 x 4 BGGR mosaic whose sample is 100 + 4y + x.
CxImageData* Mosaic()
{
    // Sample 100 + 4y + x makes each value identify its cell. For example (3,2) reads 111 and
    // (2,3) reads 114.
    return MakeFrame<std::uint16_t>(
        4, 4, 1, zv::eUInt16, 12, [](int x, int y, int) { return 100 + 4 * y + x; }, zv::eBGGR);
}

// The label reads "[x:X y:Y]: value (channel)". The channel follows BGGR parity: even rows
// alternate B and G1, odd rows alternate G2 and R.
TEST(ImageView, MosaicReadOutNamesTheChannel)
{
    TestImageView view;
    view.setImage(Mosaic());
    struct Case {
        QPoint at;
        const char* label;
    } const cases[] = {
        {{1, 0}, "[x:1 y:0]: 101 (G1)"}, // even row, odd column
        {{0, 1}, "[x:0 y:1]: 104 (G2)"}, // odd row, even column
        {{0, 0}, "[x:0 y:0]: 100 (B)"},  {{1, 1}, "[x:1 y:1]: 105 (R)"},
        {{3, 2}, "[x:3 y:2]: 111 (G1)"}, {{2, 3}, "[x:2 y:3]: 114 (G2)"},
        {{4, 0}, "[x:4 y:0]: "}, // the scene edge reads nothing beyond the row
    };
    for (const Case& c : cases) {
        // onMousePosChanged is called directly, so the label is checked without any mouse events.
        view.onMousePosChanged(c.at);
        EXPECT_EQ(view.m_readOutLabel->text(), QLatin1String(c.label));
    }
    // A negative position clears the read-out label but leaves the image description in place.
    view.onMousePosChanged(QPoint(-1, -1));
    EXPECT_TRUE(view.m_readOutLabel->text().isEmpty());
    EXPECT_EQ(view.m_descriptionLabel->text(), QStringLiteral("RAW BGGR (12bits) 4x4"));
}

TEST(ImageView, LargeMosaicShowsItsDescriptionTitleAndGridIcon)
{
    TestImageView view;
    // The spy must exist before setImage so the single emission is counted.
    QSignalSpy updated(&view, &zv::CxImageView::imageUpdated);
    view.setImage(MakeFrame<std::uint16_t>(
        1280, 1024, 1, zv::eUInt16, 12, [](int x, int, int) { return x; }, zv::eBGGR));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(view.m_descriptionLabel->text(), QStringLiteral("RAW BGGR (12bits) 1280x1024"));
    EXPECT_EQ(view.imageShortDescription(), QStringLiteral("RAW BGGR"));
    ASSERT_EQ(view.m_tabs->count(), 1);
    EXPECT_EQ(view.m_tabs->tabText(0), QStringLiteral("RAW BGGR"));
    // Icons are compared as 16x16 rasters against the resource icon; the isNull check keeps two
    // empty images from matching.
    const QImage shown = view.m_tabs->tabIcon(0).pixmap(16, 16).toImage();
    const QImage bggr = QIcon(QStringLiteral(":/images/icons/bggr.svg")).pixmap(16, 16).toImage();
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(shown, bggr);
}

// tabIcon and tabTitle depend on the tab index as well as the format. A mono image uses the mono
// icon and its title only on tab 0, keeps the title with the unknown icon on tab 1, and has
// neither on tab 2. Multispectral, two-channel and unknown-type images use the unknown icon.
TEST(ImageView, TabIconsAndTitlesFollowTheFormat)
{
    TestImageView view;
    struct Case {
        SxImageInfo info;
        int index;
        const char* icon;
        const char* title;
    } const cases[] = {
        {Info(4, 4, 1, zv::eUInt8, 8), 0, "mono", "MONO"},
        {Info(4, 4, 1, zv::eUInt8, 8), 1, "unknown", "MONO"},
        {Info(4, 4, 1, zv::eUInt8, 8), 2, "unknown", ""},
        {Info(4, 4, 1, zv::eUInt8, 8, zv::eRGGB), 0, "rggb", "RAW RGGB"},
        {Info(4, 4, 1, zv::eUInt8, 8, zv::eGBRG), 0, "gbrg", "RAW GBRG"},
        {Info(4, 4, 1, zv::eUInt8, 8, zv::eGRBG), 0, "grbg", "RAW GRBG"},
        {Info(4, 4, 1, zv::eUInt8, 8, zv::eMultispectral), 0, "unknown", "RAW Multispectral"},
        {Info(4, 4, 3, zv::eUInt8, 8), 0, "rgb", "RGB"},
        {Info(4, 4, 4, zv::eUInt8, 8), 0, "rgb", "RGB"},
        {Info(4, 4, 2, zv::eUInt8, 8), 0, "unknown", "Unknown format"},
        {Info(4, 4, 1, zv::eUnknownDataType, 8), 0, "unknown", ""},
    };
    for (const Case& c : cases) {
        const QImage expected =
            QIcon(QStringLiteral(":/images/icons/%1.svg").arg(QLatin1String(c.icon)))
                .pixmap(16, 16)
                .toImage();
        // A missing icon resource would make every comparison trivially fail, so the test stops at
        // once.
        ASSERT_FALSE(expected.isNull()) << c.icon;
        EXPECT_EQ(view.tabIcon(c.index, c.info).pixmap(16, 16).toImage(), expected)
            << c.icon << " " << c.index;
        EXPECT_EQ(view.tabTitle(c.index, c.info), QLatin1String(c.title));
    }
}

TEST(ImageView, FourChannelBytesAreSharedAndAMonoFrameGetsItsOwnBuffer)
{
    TestImageView view;
    // Channel 3 is held at 255 and the other channels at 10x + y + c, giving a four-channel 8-bit
    // frame.
    auto bgra = [](int x, int y, int c) { return c == 3 ? 255 : 10 * x + y + c; };
    view.setImage(MakeFrame<std::uint8_t>(6, 4, 4, zv::eUInt8, 8, bgra));
    ASSERT_NE(view.image(), nullptr);
    // For a four-channel 8-bit frame the displayed buffer is the frame's own bytes, not a copy.
    EXPECT_EQ(view.displayedImage().data, view.image()->image().data);

    // The same size again, as mono: the shared bytes belong to the frame that goes.
    view.setImage(MonoFrame(6, 4));
    // The mono frame is shown through a separate four-channel 8-bit buffer. Its first three bytes
    // per pixel repeat the mono sample, which the expected values show to be x + y.
    const zv::SxImageBuf& shown = view.displayedImage();
    ASSERT_NE(shown.data, nullptr);
    EXPECT_NE(shown.data, view.image()->image().data);
    EXPECT_EQ(shown.channels, 4);
    EXPECT_EQ(shown.dataType, zv::eUInt8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(shown.data[y * shown.stride + 4 * x + c], (x + y) % 256);

    // Back to four channels: shared again, nothing freed twice.
    view.setImage(MakeFrame<std::uint8_t>(6, 4, 4, zv::eUInt8, 8, bgra));
    // Sharing resumes with the next four-channel frame, so the separate buffer from the mono frame
    // is not reused here.
    EXPECT_EQ(view.displayedImage().data, view.image()->image().data);
}

// Two frames of the same size, type and depth count as the same description. The view keeps its
// display buffer, its current graphics view and that view's zoom, and only the frame number
// changes.
TEST(ImageView, SameDescriptionReusesBufferTabsAndZoom)
{
    TestImageView view;
    view.resize(320, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setImage(MonoFrame(64, 48));
    QApplication::processEvents();
    // currentView is read only after the window is exposed and events are processed, which is when
    // the tab's graphics view is available to zoom.
    zv::CxGraphicsView* first = view.currentView();
    ASSERT_NE(first, nullptr);
    first->setZoom(300.0);
    const unsigned char* buffer = view.displayedImage().data;

    QSignalSpy updated(&view, &zv::CxImageView::imageUpdated);
    // MonoFrame's third argument becomes the frame number, which is checked as 7 at the end.
    view.setImage(MonoFrame(64, 48, 7));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(view.displayedImage().data, buffer);
    EXPECT_EQ(view.currentView(), first);
    EXPECT_NEAR(first->zoom(), 300.0, 1e-9);
    EXPECT_EQ(view.image()->frameNo(), 7);
}

// A change of bit depth alone, from 8 to 12 bits at 64x48, changes the description. The view then
// builds a new graphics view, and the zoom and both scroll positions of the old one are carried
// over to it.
TEST(ImageView, NewDescriptionRebuildsTabsAndRestoresZoomAndScroll)
{
    TestImageView view;
    view.resize(320, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setImage(MonoFrame(64, 48));
    QApplication::processEvents();
    zv::CxGraphicsView* first = view.currentView();
    first->setZoom(1000.0);
    first->setScrollPosition(50, 40);
    // These checks only go on if the scroll request was applied; a tolerance of 0 here makes the
    // later comparisons exact.
    ASSERT_EQ(first->horizontalScrollPosition(), 50);
    ASSERT_EQ(first->verticalScrollPosition(), 40);

    // Same size, other depth: new tabs, the zoom and both scroll positions come back.
    view.setImage(MakeFrame<std::uint16_t>(64, 48, 1, zv::eUInt16, 12,
                                           [](int x, int, int) { return 64 * x; }));
    QApplication::processEvents();
    zv::CxGraphicsView* second = view.currentView();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(view.m_tabs->count(), 1);
    EXPECT_NEAR(second->zoom(), 1000.0, 1e-9);
    EXPECT_EQ(second->horizontalScrollPosition(), 50);
    EXPECT_EQ(second->verticalScrollPosition(), 40);
    EXPECT_EQ(view.m_descriptionLabel->text(), QStringLiteral("MONO (12bits) 64x48"));
}

// A fresh view is empty, with no scene and nothing to clone. Setting null announces one update and
// clears the image, the scene, the display buffer and the description. The next frame builds its
// tab again.
TEST(ImageView, NullEmptiesTheViewAndTheNextImageBuildsTabsAgain)
{
    TestImageView view;
    EXPECT_TRUE(view.isEmpty());
    EXPECT_EQ(view.scene(), nullptr);
    EXPECT_EQ(view.cloneImage(), nullptr);
    view.setImage(MonoFrame(8, 6));
    EXPECT_FALSE(view.isEmpty());
    EXPECT_NE(view.scene(), nullptr);

    QSignalSpy updated(&view, &zv::CxImageView::imageUpdated);
    // The cast selects the frame-pointer overload of setImage rather than the buffer overload.
    view.setImage(static_cast<CxImageData*>(nullptr));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(view.isEmpty());
    EXPECT_EQ(view.image(), nullptr);
    EXPECT_EQ(view.scene(), nullptr);
    EXPECT_EQ(view.displayedImage().data, nullptr);
    EXPECT_TRUE(view.m_descriptionLabel->text().isEmpty());

    view.setImage(MonoFrame(8, 6));
    EXPECT_FALSE(view.isEmpty());
    EXPECT_EQ(view.m_tabs->count(), 1);
    EXPECT_EQ(view.m_tabs->tabText(0), QStringLiteral("MONO"));
}

// QPointer entries become null once their scene is deleted, so counting the non-null entries shows
// how many of the recorded scenes are still alive.
TEST(ImageView, NewTabsReleaseTheScenesOfTheTabsTheyReplace)
{
    TestImageView view;
    QList<QPointer<QGraphicsScene>> made;
    const auto live = [&made] {
        return int(std::count_if(made.begin(), made.end(),
                                 [](const QPointer<QGraphicsScene>& s) { return !s.isNull(); }));
    };
    // Every width is a new format, and so every frame gets a new tab.
    for (int width = 8; width < 48; width += 2) {
        view.setImage(MonoFrame(width, 6));
        ASSERT_NE(view.scene(), nullptr) << width;
        made << view.scene();
        EXPECT_EQ(live(), 1) << width;
    }
    EXPECT_EQ(made.last(), view.scene());
    // The same format keeps its tab and scene.
    view.setImage(MonoFrame(46, 6, 3));
    EXPECT_EQ(view.scene(), made.last());
    view.setImage(static_cast<CxImageData*>(nullptr));
    EXPECT_EQ(live(), 0);
}

// setImage from a bare buffer builds a frame around the same bytes with frame number 0. The
// read-out at (4,2) gives 6.
TEST(ImageView, BufferFormTakesThePixelsOver)
{
    TestImageView view;
    std::unique_ptr<CxImageData> source(MonoFrame(5, 3));
    zv::SxImageBuf buf = source->image();
    // The source frame is given an empty buffer so that, once the view holds these pixels, the
    // source's destruction leaves them alone.
    source->setImageShallow(zv::SxImageBuf(), 0, 0, QDateTime()); // the pixels leave the frame
    view.setImage(buf);
    ASSERT_NE(view.image(), nullptr);
    EXPECT_EQ(view.image()->image().data, buf.data);
    EXPECT_EQ(view.image()->frameNo(), 0);
    EXPECT_EQ(view.pixelValue(QPoint(4, 2)), QStringLiteral("6"));
}

// The clone has its own pixel buffer and keeps the frame number. Its sample at (4,2) stays 6 after
// the view drops its image.
TEST(ImageView, CloneIsAnIndependentCopy)
{
    TestImageView view;
    view.setImage(MonoFrame(5, 3, 12));
    std::unique_ptr<CxImageData> copy(view.cloneImage());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->image().data, view.image()->image().data);
    EXPECT_EQ(copy->frameNo(), 12);
    EXPECT_EQ(copy->image().width, 5);
    EXPECT_EQ(copy->image().data[2 * copy->image().stride + 4], 6);
    view.setImage(static_cast<CxImageData*>(nullptr));
    EXPECT_EQ(copy->image().data[2 * copy->image().stride + 4], 6);
}

TEST(ImageView, TwoChannelsAreAnUnknownFormatWithoutReadOut)
{
    TestImageView view;
    // LogCapture is created before setImage so the conversion error below is recorded.
    quiltest::LogCapture log;
    QSignalSpy updated(&view, &zv::CxImageView::imageUpdated);
    view.setImage(
        MakeFrame<std::uint8_t>(4, 4, 2, zv::eUInt8, 8, [](int x, int, int) { return x; }));
    EXPECT_EQ(view.imageShortDescription(), QStringLiteral("Unknown format"));
    EXPECT_EQ(view.imageDescription(), QStringLiteral("Unknown format (8bits) 4x4"));
    EXPECT_EQ(view.pixelValue(QPoint(1, 1)), QString());
    // The display cannot show two channels: logged, no update announced.
    EXPECT_EQ(updated.count(), 0);
    // The whole capture is printed on failure to show what was logged instead.
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("ERROR | \"Failed to convert the image to RGB32.\"")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Allocation hooks that refuse every request while installed.
void* RefuseAllocation(std::uint64_t) { return nullptr; }
// Matches the copy hook's signature. It copies size bytes and ignores the two trailing arguments.
bool CopyBytes(void* dst, const void* src, std::uint64_t size, std::uint64_t, std::uint64_t)
{
    std::memcpy(dst, src, size);
    return true;
}

// While allocation is refused, setImage cannot build the display buffer. It deletes the frame it
// was given, stays without an image, logs an error and emits nothing. The default allocators are
// restored before any check, so the recovery frame allocates normally.
TEST(ImageView, FrameIsReleasedWhenItsDisplayBufferCannotBeAllocated)
{
    TestImageView view;
    // CxImageData is tracked with a QPointer, so its deletion inside setImage shows up as a null
    // pointer.
    QPointer<CxImageData> frame = MonoFrame(16, 8);
    quiltest::LogCapture log;
    QSignalSpy updated(&view, &zv::CxImageView::imageUpdated);
    // The test goes on only if installing the hooks returns 0.
    ASSERT_EQ(zv::SetMemoryFuncPtrs(&RefuseAllocation, &std::free, &CopyBytes), 0u);
    view.setImage(frame.data());
    zv::SetDefaultMemoryFuncPtr();
    // The view took the frame over: it is gone, not leaked.
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(view.image(), nullptr);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("ERROR | \"Failed to the image.\"")))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // The view recovers with the next frame.
    view.setImage(MonoFrame(16, 8));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(view.pixelValue(QPoint(3, 2)), QStringLiteral("5"));
}

} // namespace
