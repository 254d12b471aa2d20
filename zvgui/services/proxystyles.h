/*
 * Declares one QProxyStyle subclass per colour scheme. The five have the same shape and differ
 * only in the resource folder their standardPixmap override reads. A new scheme therefore needs a
 * class here, a macro line in the source and an image folder under the same resource root.
 */
#pragma once

// The proxy styles of the colour schemes: "Fusion" with the title-bar, dock and tool-bar
// extension pixmaps drawn from the scheme's own images.

#include "zvgui/zvgui_global.h"

#include <QProxyStyle>

namespace zv {

class ZVGUI_EXPORT CxDarkProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // Creates a new Fusion base style, which the proxy owns.
    CxDarkProxyStyle();
    ~CxDarkProxyStyle() override;
    // Returns a 12 by 12 scheme image, passed through the GUI helper's DPI scaling, for the mapped
    // title-bar, dock and extension pixmaps, and the Fusion pixmap for every other value.
    QPixmap standardPixmap(StandardPixmap sp, const QStyleOption* opt,
                           const QWidget* widget) const override;
};

class ZVGUI_EXPORT CxBlackProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CxBlackProxyStyle();
    ~CxBlackProxyStyle() override;
    QPixmap standardPixmap(StandardPixmap sp, const QStyleOption* opt,
                           const QWidget* widget) const override;
};

class ZVGUI_EXPORT CxWhiteProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CxWhiteProxyStyle();
    ~CxWhiteProxyStyle() override;
    QPixmap standardPixmap(StandardPixmap sp, const QStyleOption* opt,
                           const QWidget* widget) const override;
};

class ZVGUI_EXPORT CxLightGrayProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CxLightGrayProxyStyle();
    ~CxLightGrayProxyStyle() override;
    QPixmap standardPixmap(StandardPixmap sp, const QStyleOption* opt,
                           const QWidget* widget) const override;
};

class ZVGUI_EXPORT CxDarkGrayProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CxDarkGrayProxyStyle();
    ~CxDarkGrayProxyStyle() override;
    QPixmap standardPixmap(StandardPixmap sp, const QStyleOption* opt,
                           const QWidget* widget) const override;
};

} // namespace zv
