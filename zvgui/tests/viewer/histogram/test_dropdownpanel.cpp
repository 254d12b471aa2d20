/*
 * Tests a drop-down panel whose header row of icon, title and arrow labels sits above a content
 * widget that is hidden while the panel is folded. Each test builds a Panel fixture, which finds
 * the header and its three labels in the widget tree. It then drives the panel through mouse
 * releases, toggle(), setChecked() and setEnabled(), and compares what the labels show with icons
 * and arrow SVGs drawn separately here. The header's event filter and toggled signal are also
 * called directly. The screen test switches the style manager to Dark, checks a grabbed image
 * against the Mid colour and resets the application's style, palette and font afterwards.
 */
#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/histogram/dropdownpanel.h"
#include "zvgui/viewer/histogram/dropdownpanelheader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QTest>

#include <memory>

namespace {

using zv::CxDropDownPanel;
using zv::CxDropDownPanelHeader;

// A solid 24x24 square, so sampling one central pixel such as (12,12) is enough to tell which icon
// mode a label is showing.
QPixmap Filled(QColor colour)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(colour);
    return pixmap;
}

// The caller's icon: red normally, blue when disabled.
QIcon CallerIcon()
{
    QIcon icon;
    icon.addPixmap(Filled(Qt::red), QIcon::Normal, QIcon::Off);
    icon.addPixmap(Filled(Qt::blue), QIcon::Disabled, QIcon::Off);
    return icon;
}

// An arrow file of the scheme in force (Dark when none is set), drawn straight from the SVG.
QImage ArrowImage(const char* file)
{
    // The path is fixed to the dark folder, and a file that fails to load reports its name through
    // the EXPECT rather than aborting the test.
    QSvgRenderer svg(QStringLiteral(":/images/icons/dark/%1").arg(QLatin1String(file)));
    EXPECT_TRUE(svg.isValid()) << file;
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    // Converting to plain ARGB32 matches the format Shown() returns, so QImage equality compares
    // pixels rather than failing on format alone.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage Shown(const QLabel* label)
{
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Members initialise in declaration order, so content is built before panel's constructor receives
// it; the panel then becomes its parent, as BuildsHeaderAboveContent checks.
struct Panel {
    Panel()
        : content(new QLabel(QStringLiteral("Content"))),
          panel(QStringLiteral("Channels"), CallerIcon(), content)
    {
        header = panel.findChild<CxDropDownPanelHeader*>();
        auto* row = header ? qobject_cast<QBoxLayout*>(header->layout()) : nullptr;
        // Labels are taken only when the header's layout holds exactly three items, read as icon,
        // title and arrow; any other shape leaves them null, so complete() fails and each test
        // stops at its ASSERT instead of dereferencing null.
        if (row && row->count() == 3) {
            iconLabel = qobject_cast<QLabel*>(row->itemAt(0)->widget());
            titleLabel = qobject_cast<QLabel*>(row->itemAt(1)->widget());
            arrowLabel = qobject_cast<QLabel*>(row->itemAt(2)->widget());
        }
    }

    bool complete() const { return header && iconLabel && titleLabel && arrowLabel; }

    QLabel* content;
    CxDropDownPanel panel;
    CxDropDownPanelHeader* header = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* arrowLabel = nullptr;
};

// Only a release is sent, with no press before it, because the header acts on releases alone;
// (4,4) falls inside a 32x32 label.
void release(QWidget* target, Qt::MouseButton button = Qt::LeftButton, QPoint at = QPoint(4, 4))
{
    QTest::mouseRelease(target, button, Qt::NoModifier, at);
}

TEST(DropDownPanel, BuildsHeaderAboveContent)
{
    Panel p;
    ASSERT_TRUE(p.complete());
    EXPECT_EQ(p.content->parentWidget(), &p.panel);
    EXPECT_EQ(p.header->parentWidget(), &p.panel);
    auto* column = qobject_cast<QVBoxLayout*>(p.panel.layout());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->indexOf(p.header), 0);
    EXPECT_EQ(column->indexOf(p.content), 1);
    EXPECT_EQ(column->spacing(), 0);
    EXPECT_EQ(column->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(qobject_cast<QHBoxLayout*>(p.header->layout())->spacing(), 0);
    EXPECT_EQ(p.titleLabel->text(), QStringLiteral("Channels"));
    EXPECT_EQ(p.titleLabel->styleSheet(), QStringLiteral("font-size: 14pt"));
    for (QLabel* fixed : {p.iconLabel, p.arrowLabel}) {
        EXPECT_EQ(fixed->minimumSize(), QSize(32, 32));
        EXPECT_EQ(fixed->maximumSize(), QSize(32, 32));
    }
    const QSizePolicy grows(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    EXPECT_EQ(p.panel.sizePolicy(), grows);
    EXPECT_EQ(p.content->sizePolicy(), grows);

    // The header's background is built from the style manager's Mid colour, so a Mid of (53,53,53)
    // must give exactly "background:rgb(53,53,53)".
    const QColor mid = zv::CxStyleManager::instance().color(QPalette::Mid);
    EXPECT_EQ(
        p.header->styleSheet(),
        QStringLiteral("background:rgb(%1,%2,%3)").arg(mid.red()).arg(mid.green()).arg(mid.blue()));
}

TEST(DropDownPanel, StartsFoldedWithTheHideArrow)
{
    Panel p;
    ASSERT_TRUE(p.complete());
    EXPECT_FALSE(p.panel.isDown());
    EXPECT_FALSE(p.header->isChecked());
    EXPECT_TRUE(p.content->isHidden());
    EXPECT_EQ(Shown(p.arrowLabel), ArrowImage("panel_hide.svg"));
    // Checking inequality with the show arrow ensures the two files really differ, so the equality
    // above is not met by accident.
    EXPECT_NE(Shown(p.arrowLabel), ArrowImage("panel_show.svg"));
    EXPECT_EQ(Shown(p.iconLabel).pixelColor(12, 12), QColor(Qt::red));
}

// Any button's release on any of the three labels toggles the panel, once per release.
TEST(DropDownPanel, ReleasesOnTheHeaderToggle)
{
    // Each label is hit with the left button, and the title also with the right button, to show
    // the button does not matter.
    const struct {
        int label; // icon, title, arrow
        Qt::MouseButton button;
    } cases[] = {
        {1, Qt::LeftButton}, {0, Qt::LeftButton}, {2, Qt::LeftButton}, {1, Qt::RightButton}};
    for (const auto& c : cases) {
        Panel p;
        ASSERT_TRUE(p.complete());
        p.panel.show();
        // 0, 1 and 2 select the icon, title and arrow labels, following the layout order the
        // fixture relies on.
        QLabel* target = c.label == 0 ? p.iconLabel : c.label == 1 ? p.titleLabel : p.arrowLabel;
        QSignalSpy toggled(p.header, &CxDropDownPanelHeader::toggled);
        release(target, c.button);
        ASSERT_EQ(toggled.count(), 1) << c.label;
        // The first toggled signal carries true, meaning open, and the second carries false.
        EXPECT_TRUE(toggled[0][0].toBool());
        EXPECT_TRUE(p.panel.isDown());
        EXPECT_FALSE(p.content->isHidden());
        EXPECT_EQ(Shown(p.arrowLabel), ArrowImage("panel_show.svg"));

        release(target, c.button);
        ASSERT_EQ(toggled.count(), 2);
        EXPECT_FALSE(toggled[1][0].toBool());
        EXPECT_FALSE(p.panel.isDown());
        EXPECT_TRUE(p.content->isHidden());
        EXPECT_EQ(Shown(p.arrowLabel), ArrowImage("panel_hide.svg"));
    }
}

TEST(DropDownPanel, DisabledPanelSwallowsReleasesAndShowsDisabledImages)
{
    Panel p;
    ASSERT_TRUE(p.complete());
    p.panel.show();
    p.panel.setEnabled(false);
    EXPECT_EQ(Shown(p.arrowLabel), ArrowImage("panel_hide_dis.svg"));
    EXPECT_EQ(Shown(p.iconLabel).pixelColor(12, 12), QColor(Qt::blue));

    QSignalSpy toggled(p.header, &CxDropDownPanelHeader::toggled);
    QMouseEvent up(QEvent::MouseButtonRelease, QPoint(4, 4), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    // While disabled, the filter still reports the release as handled, so it is consumed; yet
    // neither it, a real release nor toggle() emits toggled.
    EXPECT_TRUE(p.header->eventFilter(p.titleLabel, &up));
    release(p.titleLabel);
    p.panel.toggle();
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_FALSE(p.panel.isDown());
    EXPECT_TRUE(p.content->isHidden());

    // setChecked still works on a disabled header.
    p.header->setChecked(true);
    EXPECT_EQ(toggled.count(), 1);
    // The arrow is checked only after updatePanel(), which redraws it as the disabled show file
    // for the now-open state.
    p.panel.updatePanel();
    EXPECT_EQ(Shown(p.arrowLabel), ArrowImage("panel_show_dis.svg"));

    p.panel.setEnabled(true);
    EXPECT_EQ(Shown(p.arrowLabel), ArrowImage("panel_show.svg"));
    EXPECT_EQ(Shown(p.iconLabel).pixelColor(12, 12), QColor(Qt::red));
    // Re-enabling keeps the open state that was set while disabled.
    EXPECT_FALSE(p.content->isHidden());
}

// What the header's filter takes: releases on its own labels inside its own rectangle.
TEST(DropDownPanel, HeaderFilterTakesOnlyReleasesOnItsLabels)
{
    Panel p;
    ASSERT_TRUE(p.complete());
    // Resizing and processing events give the labels real geometry, which the filter's position
    // check measures against.
    p.panel.resize(300, 100);
    p.panel.show();
    QApplication::processEvents();
    QLabel stranger;
    const struct {
        const char* what;
        QEvent::Type type;
        QObject* watched;
        QPoint at;
        bool taken;
    } cases[] = {
        {"release on the arrow", QEvent::MouseButtonRelease, p.arrowLabel, {3, 3}, true},
        {"press on the title", QEvent::MouseButtonPress, p.titleLabel, {3, 3}, false},
        {"double click on the title", QEvent::MouseButtonDblClick, p.titleLabel, {3, 3}, false},
        {"release on another label", QEvent::MouseButtonRelease, &stranger, {3, 3}, false},
        {"release left of the header", QEvent::MouseButtonRelease, p.titleLabel, {-2, 3}, false},
        {"release below the header", QEvent::MouseButtonRelease, p.titleLabel, {3, 500}, false},
    };
    // Tracks the expected checked state: each taken event flips it once, so it turns true after
    // the arrow release and must stay true through every refused case.
    bool checked = false;
    for (const auto& c : cases) {
        QMouseEvent event(c.type, c.at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        EXPECT_EQ(p.header->eventFilter(c.watched, &event), c.taken) << c.what;
        if (c.taken)
            checked = !checked;
        EXPECT_EQ(p.header->isChecked(), checked) << c.what;
    }
}

TEST(DropDownPanel, ToggleAndSetChecked)
{
    Panel p;
    ASSERT_TRUE(p.complete());
    QSignalSpy toggled(p.header, &CxDropDownPanelHeader::toggled);
    p.panel.toggle();
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled[0][0].toBool());
    EXPECT_TRUE(p.panel.isDown());
    EXPECT_FALSE(p.content->isHidden());

    p.header->setChecked(true); // already open: nothing happens
    EXPECT_EQ(toggled.count(), 1);
    p.header->setChecked(false);
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_FALSE(toggled[1][0].toBool());
    EXPECT_TRUE(p.content->isHidden());

    // The header's own toggle() also emits toggled, raising the count to three.
    p.header->toggle();
    EXPECT_TRUE(p.header->isChecked());
    EXPECT_EQ(toggled.count(), 3);
}

TEST(DropDownPanelScreen, HeaderIsPaintedInTheMidColour)
{
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    zv::CxStyleManager& manager = zv::CxStyleManager::instance();
    // This changes application-wide state, which the lines after the inner block put back so that
    // later tests run with Fusion and the saved palette and font.
    manager.setStyle(qApp, zv::CxStyleManager::Dark);
    {
        Panel p;
        ASSERT_TRUE(p.complete());
        p.panel.resize(260, 140);
        p.panel.show();
        QApplication::processEvents();
        const QColor mid = manager.color(QPalette::Mid);
        // The open panel, then folded and disabled: the arrow turns and loses the light colour
        // of the enabled file (a disabled label greys its pixmap further, so no exact colour).
        const QColor light(0xd2, 0xd2, 0xd2);
        const struct {
            const char* shot;
            bool open, enabled;
        } states[] = {{"dropdownpanel-open.png", true, true},
                      {"dropdownpanel-disabled.png", false, false}};
        for (const auto& s : states) {
            SCOPED_TRACE(s.shot);
            // setChecked() comes before setEnabled(false), but it would also work on a disabled
            // header, as the disabled test shows.
            p.header->setChecked(s.open);
            p.panel.setEnabled(s.enabled);
            QApplication::processEvents();
            const QImage image = p.panel.grab().toImage();
            // Screenshots are written only when this environment variable names a folder;
            // otherwise the image is just inspected.
            const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
            if (!shots.isEmpty())
                image.save(QDir(shots).filePath(QLatin1String(s.shot)));

            // Logical points are scaled by the device pixel ratio before sampling, so with a ratio
            // of 2 the point (2,2) reads pixel (4,4).
            const int r = int(image.devicePixelRatio());
            // The header's margin, beside the title and right of the arrow.
            for (QPoint at : {QPoint(2, 2), QPoint(p.header->width() - 3, 2),
                              p.titleLabel->geometry().topRight() + QPoint(-2, 2)})
                EXPECT_EQ(image.pixelColor(at * r).rgb(), mid.rgb()) << at.x() << ", " << at.y();
            if (s.open) { // below the header the content has the window's own colour
                EXPECT_NE(image.pixelColor(QPoint(2, p.header->height() + 4) * r).rgb(), mid.rgb());
            }
            int lightPixels = 0;
            int drawnPixels = 0;
            // The arrow label's rectangle in panel coordinates, scaled to device pixels, bounds
            // the pixel count below.
            const QRect box(p.arrowLabel->mapTo(&p.panel, QPoint(0, 0)) * r,
                            p.arrowLabel->size() * r);
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    lightPixels += image.pixelColor(x, y).rgb() == light.rgb();
                    drawnPixels += image.pixelColor(x, y).rgb() != mid.rgb();
                }
            // Light pixels must appear only while enabled, while more than 20 non-Mid pixels show
            // an arrow is drawn in both states.
            EXPECT_EQ(lightPixels > 0, s.enabled);
            EXPECT_GT(drawnPixels, 20);
        }
    }
    // Clearing the stylesheet and the "__zv_style__" property, as well as restoring the style,
    // palette and font, undoes the setStyle call above.
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette);
    QApplication::setFont(font);
    qApp->setProperty("__zv_style__", QVariant());
}

} // namespace
