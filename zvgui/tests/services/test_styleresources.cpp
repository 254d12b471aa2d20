/*
 * Checks that the image resources named by the style sheets, the dark scheme and the proxy styles
 * exist and parse as SVG, and that the proxy styles draw their title-bar images at 12 pixels.
 * ImagesOf pulls each url(...) argument out of sheet text, ReadAll loads a resource as text, and
 * ExpectReadableSvgs checks each path for existence and SVG validity. The dark-scheme test changes
 * the application-wide sheet, style, palette and font through the style manager, so it captures
 * them first and restores them before asserting.
 */
#include "zvgui/services/proxystyles.h"
#include "zvgui/services/proxystyles_p.h"
#include "zvgui/services/stylemanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QRegularExpression>
#include <QSet>
#include <QStyleFactory>
#include <QSvgRenderer>

#include <memory>

namespace {

using zv::CxStyleManager;

// Index s pairs each sheet with the expected name set in the first test.
const char* const kSheets[] = {":/zvdarkstyle.css", ":/zvblackstyle.css", ":/zvwhitestyle.css",
                               ":/zvlightgraystyle.css", ":/zvdarkgraystyle.css"};
// Resource subfolders passed to StandardPixmapImage, one per proxy style.
const char* const kFolders[] = {"dark", "black", "white", "lightgray", "darkgray"};

QStringList ImagesOf(const QString& sheet)
{
    QStringList images;
    // Captures everything between "url(" and the first ")", so "url( :/a/b.svg )" yields
    // ":/a/b.svg" once trimmed; quotes inside the parentheses are kept as they are.
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    for (auto match = url.globalMatch(sheet); match.hasNext();)
        images << match.next().captured(1).trimmed();
    return images;
}

QString ReadAll(const QString& path)
{
    QFile file(path);
    // An unreadable path gives an empty string, which the callers catch through an emptiness check
    // or an empty image list.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void ExpectReadableSvgs(const QStringList& images)
{
    for (const QString& image : images) {
        EXPECT_TRUE(QFile::exists(image)) << image.toStdString();
        // A file that exists but is not well-formed SVG fails here rather than when painted.
        EXPECT_TRUE(QSvgRenderer(image).isValid()) << image.toStdString();
    }
}

TEST(StyleResources, EveryImageTheSheetsNameExists)
{
    // The indicators, close button and menu check of the DarkGray sheet; the arrows of spin
    // boxes and scroll bars besides in the larger template.
    QSet<QString> indicators;
    // Eight names: each check state plus its "_dis" form.
    for (const char* name : {"cb_checked", "cb_unchecked", "rb_checked", "rb_unchecked"})
        indicators << QString::fromLatin1(name) << QString::fromLatin1(name) + "_dis";
    indicators << "dock-close"
               << "menu_checked";
    // Adds 12 arrow names (four directions times "", "_dis" and "_pressed"), giving 22 in all.
    QSet<QString> template_ = indicators;
    for (const char* name : {"up_arrow", "down_arrow", "left_arrow", "right_arrow"})
        for (const char* form : {"", "_dis", "_pressed"})
            template_ << QString::fromLatin1(name) + form;

    // The first sheet must name no image at all; the last names only the indicators.
    const QSet<QString> expected[] = {{}, template_, template_, template_, indicators};
    for (int s = 0; s < 5; ++s) {
        const QString text = ReadAll(QString::fromLatin1(kSheets[s]));
        EXPECT_FALSE(text.isEmpty()) << kSheets[s];
        const QStringList images = ImagesOf(text);
        QSet<QString> names;
        // completeBaseName drops the folder and ".svg", so the same image in two folders counts
        // once.
        for (const QString& image : images)
            names << QFileInfo(image).completeBaseName();
        EXPECT_EQ(names, expected[s]) << kSheets[s];
        ExpectReadableSvgs(images);
    }
}

TEST(StyleResources, EveryImageTheDarkSchemeAddsExists)
{
    // Captured before setStyle so that later tests run on the plain Fusion look again.
    const QString sheetBefore = qApp->styleSheet();
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    CxStyleManager::instance().setStyle(qApp, CxStyleManager::Dark);
    const QStringList images = ImagesOf(qApp->styleSheet());
    qApp->setStyleSheet(sheetBefore);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette);
    QApplication::setFont(font);
    // Resets this dynamic property to an invalid QVariant along with the other restored settings.
    qApp->setProperty("__zv_style__", QVariant());

    EXPECT_EQ(images.size(), 4);
    ExpectReadableSvgs(images);
    // The larger forms, which the sheet names from 1.5 times 96 DPI on.
    QStringList larger;
    // Taken by value because replace edits in place: "a.svg" becomes "a_2x.svg".
    for (QString image : images)
        larger << image.replace(QStringLiteral(".svg"), QStringLiteral("_2x.svg"));
    ExpectReadableSvgs(larger);
}

TEST(StyleResources, EveryImageTheProxyStylesNameExists)
{
    int named = 0;
    for (const char* folder : kFolders) {
        // An empty result means the folder has no image of its own for that pixmap.
        for (int sp = 0; sp <= int(QStyle::SP_LineEditClearButton); ++sp) {
            const QString image =
                zv::StandardPixmapImage(QString::fromLatin1(folder), QStyle::StandardPixmap(sp));
            if (image.isEmpty())
                continue;
            ++named;
            EXPECT_TRUE(image.startsWith(QStringLiteral(":/images/gui/%1/").arg(folder)));
            ExpectReadableSvgs({image});
        }
    }
    // Six named pixmaps in each of the five folders.
    EXPECT_EQ(named, 5 * 6);
}

// The raw mosaic layouts the program offers, each shown with its icon.
TEST(StyleResources, BayerGridIconsExist)
{
    ExpectReadableSvgs(
        {QStringLiteral(":/images/icons/bggr.svg"), QStringLiteral(":/images/icons/rggb.svg"),
         QStringLiteral(":/images/icons/grbg.svg"), QStringLiteral(":/images/icons/gbrg.svg")});
}

TEST(StyleResources, ProxyStylesDrawTheirImagesAtTwelvePixels)
{
    const std::unique_ptr<QProxyStyle> styles[] = {
        std::make_unique<zv::CxDarkProxyStyle>(), std::make_unique<zv::CxBlackProxyStyle>(),
        std::make_unique<zv::CxWhiteProxyStyle>(), std::make_unique<zv::CxLightGrayProxyStyle>(),
        std::make_unique<zv::CxDarkGrayProxyStyle>()};
    const QStyle::StandardPixmap drawn[] = {
        QStyle::SP_TitleBarMinButton,    QStyle::SP_TitleBarMaxButton,
        QStyle::SP_TitleBarCloseButton,  QStyle::SP_DockWidgetCloseButton,
        QStyle::SP_TitleBarNormalButton, QStyle::SP_ToolBarHorizontalExtensionButton};
    // On a 2x screen the expected size is 24 by 24.
    const double ratio = qApp->devicePixelRatio();
    for (const auto& style : styles) {
        ASSERT_NE(style->baseStyle(), nullptr);
        // The fallback comparison below relies on Fusion being the base style.
        EXPECT_STREQ(style->baseStyle()->metaObject()->className(), "QFusionStyle");
        for (QStyle::StandardPixmap sp : drawn) {
            const QPixmap pixmap = style->standardPixmap(sp, nullptr, nullptr);
            EXPECT_EQ(pixmap.size(), QSize(12, 12) * ratio) << sp;
        }
        // Others come from "Fusion".
        const QPixmap other = style->standardPixmap(QStyle::SP_DialogOkButton, nullptr, nullptr);
        // A pixmap the proxy does not replace keeps the base style's size.
        EXPECT_EQ(
            other.size(),
            style->baseStyle()->standardPixmap(QStyle::SP_DialogOkButton, nullptr, nullptr).size());
    }
}

} // namespace
