/*
 * Checks CxStyleManager's colour tables, the effects of setStyle on the application, and the
 * lookups that read the scheme from the "__zv_style__" property. RoleTable and DisabledTable
 * restate the expected colours per scheme, in the order of kSchemes. The fixture marks the
 * palette's Shadow and Active Text with colours that no table holds, so any lookup that falls back
 * to the application palette shows up as exactly those values. Further tests cover copying and
 * moving the manager, the MDI area backgrounds, the font change each setStyle makes and the
 * DPI-dependent part of the Dark sheet.
 */
#include "zvgui/services/globalcolor.h"
#include "zvgui/services/guihelper.h"
#include "zvgui/services/stylemanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QProxyStyle>
#include <QStyleFactory>

#include <utility>

namespace {

using zv::CxGlobalColor;
using zv::CxStyleManager;
using C = CxGlobalColor;

// Every test starts from "Fusion", no sheet, no scheme property and a palette whose Shadow
// and Active Text no table holds, and puts back the font and palette it found.
class StyleManager : public testing::Test
{
protected:
    // Saves the font and palette for TearDown, then installs the marked copy as the application
    // palette.
    void SetUp() override
    {
        font = QApplication::font();
        palette = QApplication::palette();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qApp->setStyleSheet(QString());
        qApp->setProperty("__zv_style__", QVariant());
        QPalette marked = palette;
        marked.setColor(QPalette::Shadow, kShadow);
        marked.setColor(QPalette::Active, QPalette::Text, kActiveText);
        QApplication::setPalette(marked);
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setFont(font);
        QApplication::setPalette(palette);
        qApp->setProperty("__zv_style__", QVariant());
    }

    // Chosen to match no table entry, so equality with them can only come from the fallback.
    const QColor kShadow{1, 2, 3};
    const QColor kActiveText{4, 5, 6};
    QFont font;
    QPalette palette;
};

// The role table, row by row: Dark, Black, White, LightGray, DarkGray; an invalid colour
// means no entry.
struct RoleRow {
    QPalette::ColorRole role;
    // Indexed both by position in kSchemes and by a scheme's numeric value, so Dark to DarkGray
    // must be 0 to 4 in this order.
    QColor colours[5];
};

// A default QColor is invalid, which marks a scheme with no entry for that role.
const QColor kNone;

std::vector<RoleRow> RoleTable()
{
    // Nineteen roles for five schemes make 95 slots; the two empty Shadow slots leave the 93 that
    // RoleColoursOfEachScheme counts.
    return {
        {QPalette::Window, {QColor(80, 80, 80), C::black, C::white, C::paleGray, C::darkGray}},
        {QPalette::WindowText,
         {QColor(210, 210, 210), C::white, C::black, C::black, C::lightPaleGray}},
        {QPalette::Base, {QColor(55, 55, 55), C::black, C::white, C::paleGray, C::midDarkGray}},
        {QPalette::AlternateBase,
         {QColor(55, 55, 55), C::black, C::white, C::paleGray, C::midDarkGray}},
        {QPalette::ToolTipBase,
         {QColor(160, 160, 164), C::white, C::black, C::darkGray, C::lightGray}}, // Qt::gray
        {QPalette::ToolTipText, {QColor(0, 0, 0), C::black, C::white, C::white, C::black}},
        {QPalette::Text, {QColor(255, 255, 255), C::white, C::black, C::black, C::lightGray}},
        {QPalette::Button, {QColor(82, 82, 82), C::black, C::white, C::paleGray, C::midDarkGray}},
        {QPalette::ButtonText,
         {QColor(230, 230, 230), C::white, C::black, C::black, C::lightPaleGray}},
        {QPalette::BrightText, {QColor(255, 0, 0), C::yellow, C::black, C::black, C::red}},
        {QPalette::Link, {QColor(150, 150, 255), C::purple, C::blue, C::blue, C::blue}},
        {QPalette::LinkVisited, {QColor(255, 0, 255), C::violet, C::violet, C::violet, C::purple}},
        {QPalette::Highlight, {QColor(140, 93, 60), C::brown, C::blue, C::blue, C::brown}},
        {QPalette::HighlightedText,
         {QColor(255, 255, 255), C::white, C::black, C::black, C::white}},
        {QPalette::Light,
         {QColor(60, 60, 60), C::white, C::lightGray, C::regularGray, C::mediumGray}},
        {QPalette::Midlight,
         {QColor(70, 70, 70), C::regularGray, C::paleGray, C::lightGray, C::darkGray}},
        {QPalette::Dark,
         {QColor(100, 100, 100), C::doubleDarkGray, C::mediumGray, C::regularGray,
          C::doubleDarkGray}},
        {QPalette::Mid,
         {QColor(90, 90, 0), C::regularGray, C::regularGray, C::mediumGray, C::midDarkGray}},
        {QPalette::Shadow, {kNone, C::white, C::black, C::black, kNone}},
    };
}

// Covers the Disabled group only; every entry is valid, so no fallback is expected here.
std::vector<RoleRow> DisabledTable()
{
    const QColor grey130(130, 130, 130);
    return {
        {QPalette::Text, {grey130, C::regularGray, C::mediumGray, C::mediumGray, C::regularGray}},
        {QPalette::ButtonText,
         {grey130, C::regularGray, C::mediumGray, C::mediumGray, C::regularGray}},
        {QPalette::WindowText,
         {grey130, C::regularGray, C::mediumGray, C::mediumGray, C::regularGray}},
        {QPalette::Button,
         {QColor(70, 70, 70), C::darkGray, C::regularGray, C::regularGray, C::darkGray}},
        {QPalette::Window,
         {QColor(80, 80, 80), C::doubleDarkGray, C::regularGray, C::regularGray, C::darkGray}},
        {QPalette::Base,
         {QColor(80, 80, 80), C::doubleDarkGray, C::regularGray, C::regularGray, C::darkGray}},
    };
}

const CxStyleManager::Style kSchemes[] = {CxStyleManager::Dark, CxStyleManager::Black,
                                          CxStyleManager::White, CxStyleManager::LightGray,
                                          CxStyleManager::DarkGray};

TEST_F(StyleManager, RoleColoursOfEachScheme)
{
    const CxStyleManager& manager = CxStyleManager::instance();
    int tabled = 0;
    for (const RoleRow& row : RoleTable()) {
        for (int s = 0; s < 5; ++s) {
            // Only the Shadow row has empty slots, so the expected fallback is the marked Shadow
            // colour.
            const QColor expected = row.colours[s].isValid() ? row.colours[s] : kShadow;
            tabled += row.colours[s].isValid();
            EXPECT_EQ(manager.color(kSchemes[s], row.role), expected)
                << "scheme " << s << " role " << row.role;
        }
    }
    // Guards the table itself: losing or adding an entry changes this count.
    EXPECT_EQ(tabled, 93);
}

TEST_F(StyleManager, DisabledColoursOfEachScheme)
{
    const CxStyleManager& manager = CxStyleManager::instance();
    for (const RoleRow& row : DisabledTable())
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(manager.color(kSchemes[s], QPalette::Disabled, row.role), row.colours[s])
                << "scheme " << s << " role " << row.role;
}

TEST_F(StyleManager, MissingEntriesFallBackToTheApplicationPalette)
{
    const CxStyleManager& manager = CxStyleManager::instance();
    // Dark and DarkGray have no Shadow entry, so both return the marked palette colour.
    EXPECT_EQ(manager.color(CxStyleManager::Dark, QPalette::Shadow), kShadow);
    EXPECT_EQ(manager.color(CxStyleManager::DarkGray, QPalette::Shadow), kShadow);
    // Only the Disabled group is tabled.
    EXPECT_EQ(manager.color(CxStyleManager::White, QPalette::Active, QPalette::Text), kActiveText);
    EXPECT_EQ(manager.color(CxStyleManager::White, QPalette::Disabled, QPalette::Text),
              C::mediumGray);
    // Highlight has no Disabled entry, so it comes from the application palette; a default
    // QPalette equals that palette.
    EXPECT_EQ(manager.color(CxStyleManager::Black, QPalette::Disabled, QPalette::Highlight),
              QPalette().color(QPalette::Disabled, QPalette::Highlight));
    // A scheme outside the tables falls back for every role and group.
    EXPECT_EQ(manager.color(CxStyleManager::Style(7), QPalette::Window),
              QPalette().color(QPalette::Window));
    EXPECT_EQ(manager.color(CxStyleManager::Style(7), QPalette::Disabled, QPalette::Text),
              QPalette().color(QPalette::Disabled, QPalette::Text));
}

TEST_F(StyleManager, LookupsOfTheSchemeInForce)
{
    const CxStyleManager& manager = CxStyleManager::instance();
    // With the property unset, the scheme in force is Dark.
    EXPECT_EQ(CxStyleManager::style(qApp), CxStyleManager::Dark);
    EXPECT_EQ(manager.color(QPalette::Window), QColor(80, 80, 80));
    EXPECT_EQ(manager.color(QPalette::Disabled, QPalette::Button), QColor(70, 70, 70));
    qApp->setProperty("__zv_style__", 3);
    EXPECT_EQ(manager.color(QPalette::Window), C::paleGray);
    EXPECT_EQ(manager.color(QPalette::Disabled, QPalette::Button), C::regularGray);
    // The Active group is not tabled, so even a set scheme returns the marked colour.
    EXPECT_EQ(manager.color(QPalette::Active, QPalette::Text), kActiveText);
}

// A copy keeps the tables, while the moved-from object is left with empty ones and falls back for
// every lookup. Copy assignment fills the tables again.
TEST_F(StyleManager, MovedFromManagerHasEmptyTables)
{
    CxStyleManager copy(CxStyleManager::instance());
    EXPECT_EQ(copy.color(CxStyleManager::Black, QPalette::Shadow), C::white);
    CxStyleManager moved(std::move(copy));
    EXPECT_EQ(moved.color(CxStyleManager::Black, QPalette::Shadow), C::white);
    EXPECT_EQ(copy.color(CxStyleManager::Black, QPalette::Shadow), kShadow);
    EXPECT_EQ(copy.color(CxStyleManager::Black, QPalette::Disabled, QPalette::Text),
              QPalette().color(QPalette::Disabled, QPalette::Text));
    copy = moved;
    EXPECT_EQ(copy.color(CxStyleManager::Black, QPalette::Disabled, QPalette::Text),
              C::regularGray);
}

// Returns null when the style is neither a proxy nor has one as a direct child.
QProxyStyle* SchemeStyle()
{
    // With a style sheet the application style wraps the proxy, which it keeps as a child.
    QStyle* style = QApplication::style();
    if (auto* proxy = qobject_cast<QProxyStyle*>(style))
        return proxy;
    return style->findChild<QProxyStyle*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST_F(StyleManager, SetStyleAppliesStylePaletteAndSheet)
{
    const struct {
        CxStyleManager::Style scheme;
        const char* proxyClass;
        const char* sheet;
    } cases[] = {
        {CxStyleManager::Dark, "zv::CxDarkProxyStyle", ":/zvdarkstyle.css"},
        {CxStyleManager::Black, "zv::CxBlackProxyStyle", ":/zvblackstyle.css"},
        {CxStyleManager::White, "zv::CxWhiteProxyStyle", ":/zvwhitestyle.css"},
        {CxStyleManager::LightGray, "zv::CxLightGrayProxyStyle", ":/zvlightgraystyle.css"},
        {CxStyleManager::DarkGray, "zv::CxDarkGrayProxyStyle", ":/zvdarkgraystyle.css"},
    };
    const std::vector<RoleRow> roles = RoleTable();
    const std::vector<RoleRow> disabled = DisabledTable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxyClass);
        // Cases run back to back without a reset, so each application must fully replace the
        // previous one.
        CxStyleManager::instance().setStyle(qApp, c.scheme);
        EXPECT_EQ(qApp->property("__zv_style__"), QVariant(int(c.scheme)));
        EXPECT_EQ(CxStyleManager::style(qApp), c.scheme);

        QProxyStyle* proxy = SchemeStyle();
        ASSERT_NE(proxy, nullptr);
        EXPECT_STREQ(proxy->metaObject()->className(), c.proxyClass);
        ASSERT_NE(proxy->baseStyle(), nullptr);
        EXPECT_STREQ(proxy->baseStyle()->metaObject()->className(), "QFusionStyle");

        const QPalette applied = QApplication::palette();
        for (const RoleRow& row : roles) {
            // Indexed by the scheme's numeric value; empty slots are skipped because the palette
            // then keeps whatever colour was in force.
            const QColor& expected = row.colours[c.scheme];
            if (!expected.isValid())
                continue;
            // Active and Inactive must both carry the table colour, while Disabled comes from the
            // second table.
            for (auto group : {QPalette::Active, QPalette::Inactive})
                EXPECT_EQ(applied.color(group, row.role), expected) << row.role;
        }
        for (const RoleRow& row : disabled)
            EXPECT_EQ(applied.color(QPalette::Disabled, row.role), row.colours[c.scheme])
                << row.role;

        QFile sheet(QString::fromLatin1(c.sheet));
        ASSERT_TRUE(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(sheet.readAll());
        EXPECT_FALSE(text.isEmpty());
        // Each sheet starts with its resource file, and only Dark appends more text after it, the
        // menu indicator rules checked below.
        EXPECT_TRUE(qApp->styleSheet().startsWith(text));
        if (c.scheme != CxStyleManager::Dark) {
            EXPECT_EQ(qApp->styleSheet(), text);
        }
    }
}

// White tables a black Shadow; Dark tables none, so after switching the black stays rather than
// returning to the marked colour.
TEST_F(StyleManager, TableColoursSurviveWhateverPaletteCameBefore)
{
    // The Shadow of Dark is not tabled: it is the palette in force when applied.
    CxStyleManager::instance().setStyle(qApp, CxStyleManager::White);
    CxStyleManager::instance().setStyle(qApp, CxStyleManager::Dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Shadow), C::black);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(80, 80, 80));
}

// The font becomes PT Sans and grows by two points on each call, with no reset between schemes: 9
// becomes 11, then 13.
TEST_F(StyleManager, EachApplicationAddsTwoPoints)
{
    QFont nine = QApplication::font();
    nine.setPointSize(9);
    QApplication::setFont(nine);
    CxStyleManager::instance().setStyle(qApp, CxStyleManager::DarkGray);
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("PT Sans"));
    EXPECT_EQ(QApplication::font().pointSize(), 11);
    CxStyleManager::instance().setStyle(qApp, CxStyleManager::White);
    EXPECT_EQ(QApplication::font().pointSize(), 13);
}

// An unknown scheme changes nothing but the property, which the icon path and the MDI background
// both read.
TEST_F(StyleManager, UnknownSchemeOnlySetsTheProperty)
{
    QStyle* before = QApplication::style();
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    CxStyleManager::instance().setStyle(qApp, CxStyleManager::Style(7));
    EXPECT_EQ(QApplication::style(), before);
    EXPECT_EQ(QApplication::font(), font);
    EXPECT_EQ(QApplication::palette(), palette);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(qApp->property("__zv_style__"), QVariant(7));
    EXPECT_EQ(CxStyleManager::style(qApp), 7);
    EXPECT_EQ(CxStyleManager::styleIconPath(":/images/icons", "live.svg"),
              ":/images/icons//live.svg");

    QMdiArea area;
    const QBrush original = area.background();
    // Called without a scheme, it reads the property; value 7 leaves the background untouched.
    CxStyleManager::instance().setMdiAreaStyle(&area);
    EXPECT_EQ(area.background(), original);
}

// The overload taking an explicit scheme and the one reading the property must give the same
// brush. A scheme of -1 leaves the area's own background.
TEST_F(StyleManager, MdiAreaBackgrounds)
{
    const struct {
        CxStyleManager::Style scheme;
        QColor colour;
    } cases[] = {
        {CxStyleManager::Dark, QColor(38, 38, 38)}, {CxStyleManager::Black, C::doubleDarkGray},
        {CxStyleManager::White, C::paleGray},       {CxStyleManager::LightGray, C::regularGray},
        {CxStyleManager::DarkGray, C::midDarkGray},
    };
    for (const auto& c : cases) {
        QMdiArea area;
        CxStyleManager::instance().setMdiAreaStyle(&area, c.scheme);
        EXPECT_EQ(area.background(), QBrush(c.colour)) << c.scheme;

        QMdiArea current;
        qApp->setProperty("__zv_style__", int(c.scheme));
        CxStyleManager::instance().setMdiAreaStyle(&current);
        EXPECT_EQ(current.background(), QBrush(c.colour)) << c.scheme;
    }
    QMdiArea area;
    area.setBackground(QBrush(Qt::green));
    CxStyleManager::instance().setMdiAreaStyle(&area, CxStyleManager::Style(-1));
    EXPECT_EQ(area.background(), QBrush(Qt::green));
}

TEST_F(StyleManager, DarkMenuIndicatorFollowsTheDpi)
{
    // Runs with QT_FONT_DPI 96 and 144: 12 x factor px, and the "_2x" images from 1.5 on.
    const QByteArray dpi = qgetenv("QT_FONT_DPI");
    if (dpi != "96" && dpi != "144")
        GTEST_SKIP() << "runs in the processes with QT_FONT_DPI 96 and 144";
    // At 144 DPI the factor is 144 / 96 = 1.5, giving 18 px indicators; at 96 it is 1, giving 12
    // px.
    const bool large = dpi == "144";
    CxStyleManager::instance().setStyle(qApp, CxStyleManager::Dark);
    const QString sheet = qApp->styleSheet();
    EXPECT_TRUE(sheet.contains(large ? "QMenu::indicator{width: 18px; height: 18px;}"
                                     : "QMenu::indicator{width: 12px; height: 12px;}"));
    // Four image references switch to the "_2x" files at factor 1.5, and none do at factor 1.
    EXPECT_EQ(sheet.count("_2x."), large ? 4 : 0);
}

} // namespace
