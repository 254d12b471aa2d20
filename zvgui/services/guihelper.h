#pragma once

// Pixmaps and icons that look right on high-resolution screens: a DPI scale factor, SVG
// rendering at the screen's device pixel ratio and icons with a generated disabled state.
// Files that cannot be read give null pixmaps or icons without their image; nothing is
// reported. GUI thread only.

#include "zvgui/zvgui_global.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zv {

class ZVGUI_EXPORT CxGuiHelper
{
public:
    CxGuiHelper() = delete;
    CxGuiHelper& operator=(const CxGuiHelper&) { return *this; }

    // Logical vertical DPI of the desktop / 96, computed on the first call and kept.
    static double dpiScaleFactor();

    // An SVG (suffix "svg", case-sensitive) rendered at w x h logical pixels (0 gives 16) and
    // the application's device pixel ratio; any other file is loaded unchanged.
    static QPixmap dpiScaledPixmap(const QString& path, int w, int h, bool ignoreAspect);
    // An SVG rendered at w x h pixels (0 gives the SVG's own size), device pixel ratio 1;
    // null for any other file.
    static QPixmap pixmapFromSvg(const QString& path, int w, int h, bool ignoreAspect);

    static QIcon iconWithDisState(const QPixmap& pixmap);
    static QIcon iconWithDisState(const QString& path);
    static QIcon iconWithDisStateOnOff(const QPixmap& on, const QPixmap& off);
    static QIcon iconWithDisStateOnOff(const QString& onPath, const QString& offPath);
    static QIcon dpiScaledIconWithDisState(const QString& path, int w, int h, bool ignoreAspect);
    static QIcon dpiScaledIconWithDisStateOnOff(const QString& onPath, const QString& offPath,
                                                int w, int h, bool ignoreAspect);
};

// Adds pixmap for mode Normal and state, and a faded copy of it for mode Disabled.
ZVGUI_EXPORT void AddPixmapWithDisState(QIcon& icon, const QPixmap& pixmap, QIcon::State state);

} // namespace zv
