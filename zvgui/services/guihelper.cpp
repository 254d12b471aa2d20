/*
 * Turns image files into pixmaps and icons sized for the screen. SVG files are rendered by
 * QSvgRenderer into a transparent image of a chosen size and device pixel ratio; other files are
 * loaded as they are. The icon builders add each pixmap for the normal mode and a copy drawn at
 * 30% opacity for the disabled mode. The DPI scale factor is read once from the desktop and cached
 * in two file-level variables.
 */
#include "zvgui/services/guihelper.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace zv {

namespace {

// Stays 1.0 when no widget application or desktop exists at the first call; the flag is set before
// the check, so it is never retried.
double g_dpiScaleFactor = 1.0;
bool g_dpiScaleFactorComputed = false;

// The compare is case-sensitive: "icon.SVG" is loaded as a plain pixmap.
bool IsSvg(const QString& path) { return QFileInfo(path).suffix() == QLatin1String("svg"); }

double DevicePixelRatio() { return qApp ? qApp->devicePixelRatio() : 1.0; }

// Fits w x h to the SVG's aspect ratio, keeping the side that limits. An SVG without a
// usable size (unreadable, or a zero side) keeps w x h: the ratio would be 0 or infinite.
void FitAspect(const QSize& svgSize, int& w, int& h)
{
    if (svgSize.width() <= 0 || svgSize.height() <= 0 || w <= 0 || h <= 0)
        return;
    const double a = double(svgSize.width()) / svgSize.height();
    // SVG 200x100 (a = 2) in a 64x64 box: 2 >= 1, so h = 32 and the result is 64x32; SVG 100x200
    // (a = 0.5) gives w = 32 instead.
    if (a >= double(w) / h)
        h = int(w / a);
    else
        w = int(h * a);
}

// The SVG rendered into a transparent ARGB32 image of w x h logical pixels at ratio r.
QPixmap RenderSvg(QSvgRenderer& svg, int w, int h, double r)
{
    // Physical size is rounded to nearest: 15 logical pixels at ratio 1.5 gives 22.5 + 0.5, so 23.
    QImage image(int(w * r + 0.5), int(h * r + 0.5), QImage::Format_ARGB32);
    // A zero or negative side gives a null image, returned as a null pixmap without painting.
    if (image.isNull())
        return QPixmap();
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Rendering without a target rectangle stretches the SVG over the whole image, which is why
    // the aspect is fitted through the image size beforehand.
    svg.render(&painter);
    painter.end();
    image.setDevicePixelRatio(r);
    return QPixmap::fromImage(image);
}

// The ratio is set on an unscaled raster, so a 32-pixel PNG at ratio 2 shows as 16 logical pixels.
QPixmap LoadAtDevicePixelRatio(const QString& path)
{
    QPixmap pixmap(path);
    pixmap.setDevicePixelRatio(DevicePixelRatio());
    return pixmap;
}

} // namespace

double CxGuiHelper::dpiScaleFactor()
{
    if (!g_dpiScaleFactorComputed) {
        g_dpiScaleFactorComputed = true;
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            if (const QDesktopWidget* desktop = QApplication::desktop())
                g_dpiScaleFactor = desktop->logicalDpiY() / 96.0;
    }
    return g_dpiScaleFactor;
}

QPixmap CxGuiHelper::dpiScaledPixmap(const QString& path, int w, int h, bool ignoreAspect)
{
    if (!IsSvg(path))
        return QPixmap(path);
    QSvgRenderer svg(path);
    // Negative sizes pass through; FitAspect skips them and the render yields a null pixmap.
    int width = w != 0 ? w : 16;
    int height = h != 0 ? h : 16;
    if (!ignoreAspect)
        FitAspect(svg.defaultSize(), width, height);
    return RenderSvg(svg, width, height, DevicePixelRatio());
}

QPixmap CxGuiHelper::pixmapFromSvg(const QString& path, int w, int h, bool ignoreAspect)
{
    if (!IsSvg(path))
        return QPixmap();
    QSvgRenderer svg(path);
    const QSize own = svg.defaultSize();
    // An unreadable SVG has size 0, so with w or h 0 the result is null.
    int width = w != 0 ? w : own.width();
    int height = h != 0 ? h : own.height();
    if (!ignoreAspect)
        FitAspect(own, width, height);
    return RenderSvg(svg, width, height, 1.0);
}

void AddPixmapWithDisState(QIcon& icon, const QPixmap& pixmap, QIcon::State state)
{
    // A null pixmap adds nothing, so an icon from an unreadable file lacks that state.
    if (pixmap.isNull())
        return;
    icon.addPixmap(pixmap, QIcon::Normal, state);
    // Same size and ratio as the original, so both modes show at the same logical size.
    QPixmap faded(pixmap.size());
    faded.setDevicePixelRatio(pixmap.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.3);
    painter.drawPixmap(0, 0, pixmap);
    painter.end();
    icon.addPixmap(faded, QIcon::Disabled, state);
}

QIcon CxGuiHelper::iconWithDisState(const QPixmap& pixmap)
{
    QIcon icon;
    AddPixmapWithDisState(icon, pixmap, QIcon::Off);
    return icon;
}

QIcon CxGuiHelper::iconWithDisState(const QString& path)
{
    return iconWithDisState(LoadAtDevicePixelRatio(path));
}

QIcon CxGuiHelper::iconWithDisStateOnOff(const QPixmap& on, const QPixmap& off)
{
    QIcon icon;
    AddPixmapWithDisState(icon, on, QIcon::On);
    AddPixmapWithDisState(icon, off, QIcon::Off);
    return icon;
}

QIcon CxGuiHelper::iconWithDisStateOnOff(const QString& onPath, const QString& offPath)
{
    return iconWithDisStateOnOff(LoadAtDevicePixelRatio(onPath), LoadAtDevicePixelRatio(offPath));
}

QIcon CxGuiHelper::dpiScaledIconWithDisState(const QString& path, int w, int h, bool ignoreAspect)
{
    return iconWithDisState(dpiScaledPixmap(path, w, h, ignoreAspect));
}

QIcon CxGuiHelper::dpiScaledIconWithDisStateOnOff(const QString& onPath, const QString& offPath,
                                                  int w, int h, bool ignoreAspect)
{
    return iconWithDisStateOnOff(dpiScaledPixmap(onPath, w, h, ignoreAspect),
                                 dpiScaledPixmap(offPath, w, h, ignoreAspect));
}

} // namespace zv
