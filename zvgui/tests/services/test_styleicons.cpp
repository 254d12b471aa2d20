/*
 * Checks how CxStyleManager builds icon paths and icons from the scheme stored in the
 * application's "__zv_style__" property. styleIconPath places a scheme folder between the
 * directory and the file name, while iconPath and icon() use no folder. styleIcon, zv::StyledIcon
 * and icon() load SVG files that each test writes into a temporary directory. They pair each file
 * with a "_dis" variant for the Disabled mode, and the test reads the colour at an icon's centre
 * through CentreOf to tell which file was used. The fixture clears the property around each test
 * because it is shared application state.
 */
#include "zvgui/tests/services/icontestsupport.h"

#include "zvgui/services/stylemanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

using icontest::CentreOf;

using zv::CxStyleManager;

// Each test starts without a scheme property and leaves none behind.
class StyleIcons : public testing::Test
{
protected:
    void SetUp() override { qApp->setProperty("__zv_style__", QVariant()); }
    void TearDown() override { qApp->setProperty("__zv_style__", QVariant()); }

    // A filled square SVG at dir/relative.
    void writeSvg(const QString& relative, const char* fill)
    {
        // Creates the scheme subfolder when the relative path has one. The whole 8 by 8 square is
        // the fill colour, so any centre sample reads it.
        const QString path = files.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                              "<rect width=\"8\" height=\"8\" fill=\"") +
                   fill + "\"/></svg>");
    }

    // The directory and every file written into it are removed when the fixture is destroyed.
    QTemporaryDir files;
};

TEST_F(StyleIcons, StyleIconPathPerScheme)
{
    const QString dir = QStringLiteral(":/images/icons");
    const QString name = QStringLiteral("live.svg");
    // With no property set, the dark folder is used.
    EXPECT_EQ(CxStyleManager::styleIconPath(dir, name), ":/images/icons/dark/live.svg"); // unset
    // Values 0 to 4 pick the five scheme folders; any other value, such as 7 or -1, gives an empty
    // folder and so a double slash.
    const struct {
        int scheme;
        const char* expected;
    } cases[] = {
        {0, ":/images/icons/dark/live.svg"},     {1, ":/images/icons/black/live.svg"},
        {2, ":/images/icons/white/live.svg"},    {3, ":/images/icons/lightgray/live.svg"},
        {4, ":/images/icons/darkgray/live.svg"}, {7, ":/images/icons//live.svg"},
        {-1, ":/images/icons//live.svg"},
    };
    for (const auto& c : cases) {
        qApp->setProperty("__zv_style__", c.scheme);
        EXPECT_EQ(CxStyleManager::styleIconPath(dir, name), QString::fromLatin1(c.expected))
            << c.scheme;
    }
}

TEST_F(StyleIcons, SeparatorIsAddedOnlyAfterADirWithoutSlash)
{
    // A backslash is an ordinary file-name character, so a slash still follows it.
    qApp->setProperty("__zv_style__", 4);
    const struct {
        const char* dir;
        const char* styled;
        const char* plain;
    } cases[] = {
        {"a", "a/darkgray/x.svg", "a/x.svg"},
        {"a/", "a/darkgray/x.svg", "a/x.svg"},
        {"a\\", "a\\/darkgray/x.svg", "a\\/x.svg"},
        {"/", "/darkgray/x.svg", "/x.svg"},
    };
    for (const auto& c : cases) {
        const QString dir = QString::fromLatin1(c.dir);
        EXPECT_EQ(CxStyleManager::styleIconPath(dir, "x.svg"), QString::fromLatin1(c.styled));
        EXPECT_EQ(CxStyleManager::iconPath(dir, "x.svg"), QString::fromLatin1(c.plain));
    }
}

TEST_F(StyleIcons, DisabledModeShowsTheDisFileOrFallsBackToTheNormalOne)
{
    ASSERT_TRUE(files.isValid());
    // Value 3 selects the lightgray folder, where all of this test's own files go.
    qApp->setProperty("__zv_style__", 3);
    writeSvg("lightgray/live.svg", "#ff0000");
    writeSvg("lightgray/live_dis.svg", "#0000ff");
    writeSvg("lightgray/solo.svg", "#00ff00");
    writeSvg("lightgray/multi.part.svg", "#ff0000");
    writeSvg("lightgray/multi_dis.svg", "#0000ff"); // base name up to the first '.'
    writeSvg("dark/solo_dis.svg", "#0000ff");       // another scheme's file is not taken

    // Both files exist, so the Normal mode shows red and the Disabled mode shows blue from
    // live_dis.svg.
    const QIcon live = CxStyleManager::styleIcon(files.path(), "live.svg");
    EXPECT_EQ(CentreOf(live, QIcon::Normal), QColor(Qt::red));
    EXPECT_EQ(CentreOf(live, QIcon::Disabled), QColor(Qt::blue));

    // The lightgray folder has no solo_dis.svg, so the Disabled mode reuses the green normal file.
    const QIcon solo = CxStyleManager::styleIcon(files.path(), "solo.svg");
    EXPECT_EQ(CentreOf(solo, QIcon::Normal), QColor(Qt::green));
    EXPECT_EQ(CentreOf(solo, QIcon::Disabled), QColor(Qt::green));

    // The base name stops at the first dot, "multi", so the disabled file is multi_dis.svg.
    const QIcon multi = CxStyleManager::styleIcon(files.path(), "multi.part.svg");
    EXPECT_EQ(CentreOf(multi, QIcon::Disabled), QColor(Qt::blue));

    // zv::StyledIcon resolves the disabled file the same way as styleIcon.
    const QIcon styled = zv::StyledIcon(files.path(), "live.svg");
    EXPECT_EQ(CentreOf(styled, QIcon::Disabled), QColor(Qt::blue));

    // A name without a dot yields a null icon from both functions.
    EXPECT_TRUE(CxStyleManager::styleIcon(files.path(), "live").isNull());
    EXPECT_TRUE(zv::StyledIcon(files.path(), "live").isNull());
}

TEST_F(StyleIcons, OnOffIconsTakeFourFiles)
{
    ASSERT_TRUE(files.isValid());
    // Value 1 selects the black folder.
    qApp->setProperty("__zv_style__", 1);
    writeSvg("black/on.svg", "#ff0000");
    writeSvg("black/on_dis.svg", "#800000");
    writeSvg("black/off.svg", "#0000ff");
    writeSvg("black/off_dis.svg", "#000080");

    // Both builders must fill all four mode and state pairs, each from its own file.
    for (const QIcon& icon : {CxStyleManager::styleIcon(files.path(), "on.svg", "off.svg"),
                              zv::StyledIcon(files.path(), "on.svg", "off.svg")}) {
        EXPECT_EQ(CentreOf(icon, QIcon::Normal, QIcon::On), QColor(Qt::red));
        EXPECT_EQ(CentreOf(icon, QIcon::Disabled, QIcon::On), QColor(128, 0, 0));
        EXPECT_EQ(CentreOf(icon, QIcon::Normal, QIcon::Off), QColor(Qt::blue));
        EXPECT_EQ(CentreOf(icon, QIcon::Disabled, QIcon::Off), QColor(0, 0, 128));
    }

    // An off name without a dot stands for the on name.
    const QIcon same = CxStyleManager::styleIcon(files.path(), "on.svg", "off");
    EXPECT_EQ(CentreOf(same, QIcon::Normal, QIcon::Off), QColor(Qt::red));
    EXPECT_EQ(CentreOf(same, QIcon::Disabled, QIcon::Off), QColor(128, 0, 0));

    // An on name without a dot gives a null icon even when the off name is valid.
    EXPECT_TRUE(CxStyleManager::styleIcon(files.path(), "on", "off.svg").isNull());
}

// icon() reads straight from the given directory, so the property value 4 set here has no effect
// on it.
TEST_F(StyleIcons, PlainIconsTakeNoSchemeFolder)
{
    ASSERT_TRUE(files.isValid());
    qApp->setProperty("__zv_style__", 4);
    writeSvg("on.svg", "#ff0000");
    writeSvg("on_dis.svg", "#800000");
    writeSvg("off.svg", "#0000ff");
    writeSvg("off_dis.svg", "#000080");
    writeSvg("alone.svg", "#00ff00");

    const QIcon single = CxStyleManager::icon(files.path(), "on.svg");
    EXPECT_EQ(CentreOf(single, QIcon::Normal), QColor(Qt::red));
    EXPECT_EQ(CentreOf(single, QIcon::Disabled), QColor(128, 0, 0));
    EXPECT_EQ(CentreOf(CxStyleManager::icon(files.path(), "alone.svg"), QIcon::Disabled),
              QColor(Qt::green));

    // A directory with a trailing slash loads the same files.
    const QIcon both = CxStyleManager::icon(files.path() + '/', "on.svg", "off.svg");
    EXPECT_EQ(CentreOf(both, QIcon::Normal, QIcon::On), QColor(Qt::red));
    EXPECT_EQ(CentreOf(both, QIcon::Disabled, QIcon::Off), QColor(0, 0, 128));
    // As with styleIcon, an off name without a dot reuses the on file for the Off state.
    EXPECT_EQ(
        CentreOf(CxStyleManager::icon(files.path(), "on.svg", "x"), QIcon::Normal, QIcon::Off),
        QColor(Qt::red));
    EXPECT_TRUE(CxStyleManager::icon(files.path(), "on").isNull());
    EXPECT_TRUE(CxStyleManager::icon(files.path(), "on", "off.svg").isNull());
}

} // namespace
