/*
 * Tests CxGuiHelper's pixmap and icon builders against SVG and PNG files written into temporary
 * folders. The checks cover sizes in logical and physical pixels, the reported device pixel ratio,
 * a centre colour that shows the image was really painted, and the faded disabled icon state. The
 * DPI and scale-factor tests depend on the process environment. They run only in processes started
 * with QT_FONT_DPI or QT_SCALE_FACTOR set to the listed values and skip elsewhere.
 */
#include "zvgui/tests/services/icontestsupport.h"

#include "zvgui/services/guihelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

using icontest::CentreOf;

using zv::CxGuiHelper;

// A filled rectangle of the given size and colour as an SVG file.
QString WriteSvg(const QTemporaryDir& dir, const QString& name, int w, int h,
                 const char* fill = "#ff0000")
{
    // filePath places the file inside the temporary folder, which is removed with its contents
    // when the QTemporaryDir is destroyed.
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT: googletest's fatal assertions only work in functions returning
    // void, and this one returns the path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Width, height and viewBox use the same numbers, so the rectangle covers the whole image and
    // every pixel, the centre included, has the fill colour. arg fills every occurrence of %1 and
    // %2.
    file.write(
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                       "viewBox=\"0 0 %1 %2\"><rect width=\"%1\" height=\"%2\" "
                       "fill=\"%3\"/></svg>")
            .arg(w)
            .arg(h)
            .arg(QLatin1String(fill))
            .toUtf8());
    // The QFile closes when it leaves scope here, so the content is on disk before the caller
    // reads the path.
    return path;
}

QString WritePng(const QTemporaryDir& dir, const QString& name, int w, int h, QColor colour)
{
    // ARGB32 keeps the alpha of the fill colour.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    // The format is given explicitly, so the content is PNG even when the name ends otherwise, as
    // with picture.SVG below.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// One scaling case: an SVG of svgW by svgH, asked for at w by h.
struct SizeCase {
    int svgW, svgH; // the SVG's own size
    int w, h;
    // True asks for exactly the requested box, stretching the image. False keeps the SVG's
    // proportions.
    bool ignoreAspect;
    int logicalW, logicalH; // expected size in logical pixels
};

// Worked by hand from the aspect rule: the limiting side stays, the other is truncated.
const SizeCase kSizeCases[] = {
    {24, 12, 12, 12, false, 12, 6}, {24, 12, 12, 12, true, 12, 12},
    {24, 12, 0, 0, false, 16, 8}, // 0 means 16
    {24, 12, 0, 0, true, 16, 16},   {24, 12, 6, 12, false, 6, 3},
    {12, 24, 12, 12, false, 6, 12}, {10, 3, 5, 5, false, 5, 1}, // 5 / 3.33 = 1.5 truncated
    {3, 10, 5, 5, false, 1, 5},     {12, 12, 20, 10, false, 10, 10},
};

// Runs every row of kSizeCases at one device pixel ratio. The physical size is the logical size
// times the ratio, so 12x6 at ratio 2 gives 24x12, and the pixmap must report that ratio.
void CheckScaledSizes(int ratio)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const SizeCase& c : kSizeCases) {
        // The name carries the SVG size, so rows with the same size rewrite one file with
        // identical content.
        const QString path =
            WriteSvg(dir, QStringLiteral("r%1x%2.svg").arg(c.svgW).arg(c.svgH), c.svgW, c.svgH);
        const QPixmap pixmap = CxGuiHelper::dpiScaledPixmap(path, c.w, c.h, c.ignoreAspect);
        // Names the row in any failure below, since all rows share the loop body.
        SCOPED_TRACE(testing::Message() << c.svgW << "x" << c.svgH << " at " << c.w << "x" << c.h
                                        << (c.ignoreAspect ? " ignoring aspect" : ""));
        EXPECT_EQ(pixmap.width(), c.logicalW * ratio);
        EXPECT_EQ(pixmap.height(), c.logicalH * ratio);
        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
        const QImage image = pixmap.toImage();
        // A pixmap of the right size could still be blank; the red centre shows the SVG was
        // painted into it.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
    }
}

// The same binary runs in several processes, and this test checks whichever row matches the
// process's QT_FONT_DPI. The factor is the logical DPI over 96, so 144 gives 1.5.
TEST(GuiHelper, DpiScaleFactorFollowsTheLogicalDpi)
{
    // Runs with QT_FONT_DPI set to each logical DPI of the table.
    const struct {
        const char* dpi;
        double factor;
    } cases[] = {{"96", 1.0}, {"144", 1.5}};
    const QByteArray dpi = qgetenv("QT_FONT_DPI");
    for (const auto& c : cases) {
        if (dpi != c.dpi)
            continue;
        // Confirms Qt really took the environment value before the factor is judged, so a mismatch
        // points at the helper and not at the setup.
        ASSERT_EQ(QApplication::desktop()->logicalDpiY(), dpi.toInt());
        EXPECT_EQ(CxGuiHelper::dpiScaleFactor(), c.factor);
        // A second call must give the same factor as the first.
        EXPECT_EQ(CxGuiHelper::dpiScaleFactor(), c.factor);
        return;
    }
    // Reached only when QT_FONT_DPI is unset or not in the table.
    GTEST_SKIP() << "runs in the processes with QT_FONT_DPI 96 and 144";
}

TEST(GuiHelper, ScaledSvgSizesAtRatio1)
{
    // This test expects an unscaled process; scaled sizes are covered by the ratio-2 test.
    ASSERT_EQ(qApp->devicePixelRatio(), 1.0);
    CheckScaledSizes(1);
}

TEST(GuiHelper, ScaledSvgSizesAtRatio2)
{
    // Qt reads QT_SCALE_FACTOR when the application is created, so the process has to be started
    // with it.
    if (qgetenv("QT_SCALE_FACTOR") != "2")
        GTEST_SKIP() << "runs in the process with QT_SCALE_FACTOR=2";
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    CheckScaledSizes(2);
}

TEST(GuiHelper, OtherFilesAreLoadedUnchangedAlsoAtRatio2)
{
    // A file named ".SVG" is no SVG to the scaler and keeps its own size.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // PNG content under a capitalised .SVG name: the test expects the suffix match to be
    // case-sensitive, so this file loads as an ordinary image.
    const QString capitals = WritePng(dir, QStringLiteral("picture.SVG"), 5, 7, Qt::blue);
    const QString png = WritePng(dir, QStringLiteral("picture.png"), 5, 7, Qt::blue);
    for (const QString& path : {capitals, png}) {
        const QPixmap pixmap = CxGuiHelper::dpiScaledPixmap(path, 12, 12, false);
        // The 12x12 request has no effect on these files: both keep their own 5x7.
        EXPECT_EQ(pixmap.size(), QSize(5, 7)) << path.toStdString();
        // Ratio 1 even in the QT_SCALE_FACTOR=2 process.
        EXPECT_EQ(pixmap.devicePixelRatio(), 1.0);
    }
    // A file that does not exist yields a null pixmap.
    EXPECT_TRUE(CxGuiHelper::dpiScaledPixmap(dir.filePath("missing.png"), 12, 12, false).isNull());
}

TEST(GuiHelper, PixmapFromSvgKeepsRatio1AlsoAtRatio2)
{
    // Device pixel ratio 1 whatever the screen's.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString svg = WriteSvg(dir, QStringLiteral("wide.svg"), 24, 12);
    // The rows trace sizing of the 24x12 SVG. 0x0 keeps 24x12, and 12x12 fits the width and halves
    // the height to 12x6. A height of 6 alone gives 12x6 by the 2:1 aspect, while a width of 48
    // alone leaves 24x12. With ignoreAspect, 0x6 keeps the native width 24 and takes the height 6.
    const struct {
        int w, h;
        bool ignoreAspect;
        QSize expected;
    } cases[] = {
        {0, 0, false, QSize(24, 12)}, {12, 12, false, QSize(12, 6)}, {12, 12, true, QSize(12, 12)},
        {0, 6, false, QSize(12, 6)},  {48, 0, false, QSize(24, 12)}, {0, 6, true, QSize(24, 6)},
    };
    for (const auto& c : cases) {
        const QPixmap pixmap = CxGuiHelper::pixmapFromSvg(svg, c.w, c.h, c.ignoreAspect);
        EXPECT_EQ(pixmap.size(), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(pixmap.devicePixelRatio(), 1.0);
    }
    const QString png = WritePng(dir, QStringLiteral("plain.png"), 4, 4, Qt::red);
    // pixmapFromSvg gives a null pixmap for a PNG, whether or not a size is asked for.
    EXPECT_TRUE(CxGuiHelper::pixmapFromSvg(png, 0, 0, false).isNull());
    EXPECT_TRUE(CxGuiHelper::pixmapFromSvg(png, 8, 8, false).isNull());
}

TEST(GuiHelper, UnreadableSvgGivesATransparentImageOfTheAskedSize)
{
    // No size to take a ratio from: the asked size stays and nothing is drawn.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an svg at all");
    file.close();
    // The content cannot be parsed as SVG. Both aspect modes must still return the asked 10x6
    // times the device pixel ratio, left transparent.
    for (bool ignoreAspect : {false, true}) {
        const QImage image = CxGuiHelper::dpiScaledPixmap(path, 10, 6, ignoreAspect).toImage();
        ASSERT_EQ(image.size(), QSize(10, 6) * qApp->devicePixelRatio());
        EXPECT_EQ(image.pixelColor(5, 3).alpha(), 0);
    }
    // pixmapFromSvg differs: with no asked size the result is null, and with 10x6 it is exactly
    // 10x6.
    EXPECT_TRUE(CxGuiHelper::pixmapFromSvg(path, 0, 0, false).isNull());
    EXPECT_EQ(CxGuiHelper::pixmapFromSvg(path, 10, 6, false).size(), QSize(10, 6));
}

TEST(GuiHelper, GeneratedDisabledStateIsTheImageAtOpacityPointThree)
{
    // Solid 8x8 pixmaps, so the centre pixel carries the fill colour in every icon state.
    QPixmap red(8, 8);
    red.fill(Qt::red);
    QPixmap blue(8, 8);
    blue.fill(Qt::blue);

    const QIcon single = CxGuiHelper::iconWithDisState(red);
    EXPECT_EQ(CentreOf(single, QIcon::Normal, QIcon::Off), QColor(Qt::red));
    // Disabled is generated from Normal. Red stays at 255 and green at 0 while only alpha drops,
    // so the fading is done by opacity and not by blending toward grey.
    const QColor faded = CentreOf(single, QIcon::Disabled, QIcon::Off);
    EXPECT_NEAR(faded.alpha(), 76.5, 2); // 0.3 * 255, as Qt's 8-bit opacity rounds it
    EXPECT_EQ(faded.red(), 255);
    EXPECT_EQ(faded.green(), 0);

    // The first pixmap becomes On and the second Off, and each gets its own faded disabled
    // variant.
    const QIcon both = CxGuiHelper::iconWithDisStateOnOff(red, blue);
    EXPECT_EQ(CentreOf(both, QIcon::Normal, QIcon::On), QColor(Qt::red));
    EXPECT_EQ(CentreOf(both, QIcon::Normal, QIcon::Off), QColor(Qt::blue));
    const QColor fadedOn = CentreOf(both, QIcon::Disabled, QIcon::On);
    const QColor fadedOff = CentreOf(both, QIcon::Disabled, QIcon::Off);
    EXPECT_EQ(fadedOn.red(), 255);
    EXPECT_NEAR(fadedOn.alpha(), 76.5, 2);
    EXPECT_EQ(fadedOff.blue(), 255);
    EXPECT_NEAR(fadedOff.alpha(), 76.5, 2);
}

TEST(GuiHelper, IconsFromFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A red PNG and blue and red SVGs, all 8x8, for the overloads that take file paths.
    const QString redPng = WritePng(dir, QStringLiteral("red.png"), 8, 8, Qt::red);
    const QString blueSvg = WriteSvg(dir, QStringLiteral("blue.svg"), 8, 8, "#0000ff");
    const QString redSvg = WriteSvg(dir, QStringLiteral("red.svg"), 8, 8);

    const QIcon fromPng = CxGuiHelper::iconWithDisState(redPng);
    EXPECT_EQ(CentreOf(fromPng, QIcon::Normal, QIcon::Off), QColor(Qt::red));
    // Icons built from a path get the generated disabled state too.
    EXPECT_NEAR(CentreOf(fromPng, QIcon::Disabled, QIcon::Off).alpha(), 76.5, 2);

    const QIcon onOff = CxGuiHelper::iconWithDisStateOnOff(redPng, blueSvg);
    EXPECT_EQ(CentreOf(onOff, QIcon::Normal, QIcon::On), QColor(Qt::red));
    EXPECT_EQ(CentreOf(onOff, QIcon::Normal, QIcon::Off), QColor(Qt::blue));

    // The DPI-scaled route still yields the blue centre and the faded disabled state.
    const QIcon scaled = CxGuiHelper::dpiScaledIconWithDisState(blueSvg, 8, 8, false);
    EXPECT_EQ(CentreOf(scaled, QIcon::Normal, QIcon::Off), QColor(Qt::blue));
    EXPECT_NEAR(CentreOf(scaled, QIcon::Disabled, QIcon::Off).alpha(), 76.5, 2);

    // The first path is On.
    const QIcon scaledOnOff =
        CxGuiHelper::dpiScaledIconWithDisStateOnOff(redSvg, blueSvg, 8, 8, false);
    EXPECT_EQ(CentreOf(scaledOnOff, QIcon::Normal, QIcon::On), QColor(Qt::red));
    EXPECT_EQ(CentreOf(scaledOnOff, QIcon::Normal, QIcon::Off), QColor(Qt::blue));
    EXPECT_NEAR(CentreOf(scaledOnOff, QIcon::Disabled, QIcon::On).alpha(), 76.5, 2);

    // A missing file gives a null icon.
    EXPECT_TRUE(CxGuiHelper::iconWithDisState(dir.filePath("missing.png")).isNull());
}

} // namespace
