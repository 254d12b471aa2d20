#pragma once

// The application's colour scheme: a proxy style over "Fusion", the font "PT Sans" two points
// larger than the application font, a palette from the manager's colour tables and a style
// sheet from the library's resources. The scheme in force is the application property
// "__zv_style__" (unset reads Dark). Look-ups never fail: a colour the tables lack is taken
// from the application palette. GUI thread only.

#include "zvgui/zvgui_global.h"

#include <QColor>
#include <QIcon>
#include <QMap>
#include <QPalette>
#include <QString>

class QApplication;
class QMdiArea;

namespace zv {

class ZVGUI_EXPORT CxStyleManager
{
public:
    // An int: the application property may hold any value.
    enum Style : int { Dark = 0, Black = 1, White = 2, LightGray = 3, DarkGray = 4 };

    CxStyleManager(const CxStyleManager& other);
    CxStyleManager(CxStyleManager&& other) noexcept;
    CxStyleManager& operator=(const CxStyleManager& other);
    CxStyleManager& operator=(CxStyleManager&& other) noexcept;
    ~CxStyleManager();

    // Created on the first call and kept until the process ends.
    static CxStyleManager& instance();

    // Applies scheme s (0 to 4; any other value applies nothing), then records s in the
    // application property.
    void setStyle(QApplication* app, Style s);
    static Style style(QApplication* app);

    // The colours of the scheme in force.
    QColor color(QPalette::ColorRole role) const;
    QColor color(QPalette::ColorGroup group, QPalette::ColorRole role) const;
    QColor color(Style s, QPalette::ColorRole role) const;
    QColor color(Style s, QPalette::ColorGroup group, QPalette::ColorRole role) const;

    // A solid background per scheme; any other scheme leaves the area as it is.
    void setMdiAreaStyle(QMdiArea* area) const;
    void setMdiAreaStyle(QMdiArea* area, Style s) const;

    // dir joined with name; styleIconPath puts the scheme's image folder between them.
    static QString iconPath(const QString& dir, const QString& name);
    static QString styleIconPath(const QString& dir, const QString& name);
    // Icons whose disabled mode shows the "_dis" file beside each image.
    static QIcon icon(const QString& dir, const QString& name);
    static QIcon icon(const QString& dir, const QString& onName, const QString& offName);
    static QIcon styleIcon(const QString& dir, const QString& name);
    static QIcon styleIcon(const QString& dir, const QString& onName, const QString& offName);

private:
    CxStyleManager();

    void init();
    QPalette getPalette(Style s) const;
    void setDarkStyle(QApplication* app);
    void setBlackStyle(QApplication* app);
    void setWhiteStyle(QApplication* app);
    void setLightGrayStyle(QApplication* app);
    void setDarkGrayStyle(QApplication* app);

    QMap<Style, QMap<QPalette::ColorRole, QColor>> roleColors;
    QMap<Style, QMap<QPalette::ColorGroup, QMap<QPalette::ColorRole, QColor>>> groupColors;
};

// styleIcon, after making sure the style manager exists.
ZVGUI_EXPORT QIcon StyledIcon(const QString& dir, const QString& name);
ZVGUI_EXPORT QIcon StyledIcon(const QString& dir, const QString& onName, const QString& offName);

} // namespace zv
