/*
 * Gives each colour-scheme proxy style its standardPixmap. StandardPixmapImage maps a few
 * title-bar, dock and tool-bar pixmaps to SVG files in the scheme's folder, and SchemePixmap falls
 * back to the base style when no file is mapped. The macro then stamps out the same constructor,
 * destructor and override for all five schemes, which differ only in the folder name.
 */
#include "zvgui/services/proxystyles.h"

#include "zvgui/services/guihelper.h"
#include "zvgui/services/proxystyles_p.h"

#include <QStyleFactory>

namespace zv {

QString StandardPixmapImage(const QString& folder, QStyle::StandardPixmap sp)
{
    QString file;
    switch (sp) {
    case QStyle::SP_TitleBarMinButton:
        file = QStringLiteral("dock-minimize.svg");
        break;
    case QStyle::SP_TitleBarMaxButton:
        file = QStringLiteral("dock-maximize.svg");
        break;
    // Both close buttons share one image, so folder "dark" and SP_DockWidgetCloseButton give
    // ":/images/gui/dark/dock-close.svg".
    case QStyle::SP_TitleBarCloseButton:
    case QStyle::SP_DockWidgetCloseButton:
        file = QStringLiteral("dock-close.svg");
        break;
    case QStyle::SP_TitleBarNormalButton:
        file = QStringLiteral("dock-float.svg");
        break;
    case QStyle::SP_ToolBarHorizontalExtensionButton:
        file = QStringLiteral("tb_overflow.svg");
        break;
    default:
        // The empty result tells SchemePixmap to defer to the base style.
        return QString();
    }
    return QStringLiteral(":/images/gui/") + folder + QLatin1Char('/') + file;
}

namespace {

QPixmap SchemePixmap(const QProxyStyle& style, const QString& folder, QStyle::StandardPixmap sp,
                     const QStyleOption* opt, const QWidget* widget)
{
    const QString image = StandardPixmapImage(folder, sp);
    // The fallback call is qualified so that it runs QProxyStyle's version and does not dispatch
    // back into the scheme's own override, which would recurse.
    if (image.isEmpty())
        return style.QProxyStyle::standardPixmap(sp, opt, widget);
    return CxGuiHelper::dpiScaledPixmap(image, 12, 12, false);
}

} // namespace

// Each scheme builds on its own new Fusion style, which QProxyStyle takes over and deletes
// together with the proxy.
#define ZV_SCHEME_PROXY_STYLE(Class, folder)                                                       \
    Class::Class() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}               \
    Class::~Class() = default;                                                                     \
    QPixmap Class::standardPixmap(StandardPixmap sp, const QStyleOption* opt,                      \
                                  const QWidget* widget) const                                     \
    {                                                                                              \
        return SchemePixmap(*this, QStringLiteral(folder), sp, opt, widget);                       \
    }

ZV_SCHEME_PROXY_STYLE(CxDarkProxyStyle, "dark")
ZV_SCHEME_PROXY_STYLE(CxBlackProxyStyle, "black")
ZV_SCHEME_PROXY_STYLE(CxWhiteProxyStyle, "white")
ZV_SCHEME_PROXY_STYLE(CxLightGrayProxyStyle, "lightgray")
ZV_SCHEME_PROXY_STYLE(CxDarkGrayProxyStyle, "darkgray")

#undef ZV_SCHEME_PROXY_STYLE

} // namespace zv
