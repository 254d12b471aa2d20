/*
 * Builds and applies the five colour schemes. init fills two tables per scheme: active colours by
 * role, and disabled colours by group and role. color() reads those tables with a fallback,
 * getPalette turns them into a QPalette, and setStyle hands that palette, a new proxy style, the
 * font and the resource sheet to the application before recording the scheme number in an
 * application property. The scheme-less color, setMdiAreaStyle and styleIcon overloads read that
 * property, so they follow the last setStyle call. The icon helpers join paths and pair each image
 * with its "_dis" twin for the disabled mode.
 */
#include "zvgui/services/stylemanager.h"

#include "zvgui/services/globalcolor.h"
#include "zvgui/services/guihelper.h"
#include "zvgui/services/proxystyles.h"
#include "zvgui/services/stylemanager_p.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QProxyStyle>

#include <utility>

namespace zv {

namespace {

// The property name shared by setStyle, style() and CurrentScheme.
const char kStyleProperty[] = "__zv_style__";

// Without an application, or before any setStyle, the property reads 0, so Dark is assumed.
int CurrentScheme() { return qApp ? qApp->property(kStyleProperty).toInt() : 0; }

QString JoinDir(const QString& dir, const QString& rest)
{
    // A backslash is an ordinary file-name character here, not a separator.
    if (dir.endsWith(QLatin1Char('/')))
        return dir + rest;
    // "icons" and "a.svg" give "icons/a.svg"; "icons/" gives the same result, with no doubled
    // slash.
    return dir + QLatin1Char('/') + rest;
}

QString ReadStyleSheet(const QString& resource)
{
    QFile file(resource);
    // A missing or unreadable sheet gives an empty string, so the application then gets only the
    // extra rules, if any.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The sheet is decoded as UTF-8; the Text flag turns CRLF line ends into LF while reading.
    return QString::fromUtf8(file.readAll());
}

// The icon of one image per mode; the disabled file stands in only when it exists.
QIcon SingleIcon(const QString& normal, const QString& disabled)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    // For example, if "a_dis.svg" does not exist, the disabled mode shows "a.svg" itself.
    icon.addFile(QFile::exists(disabled) ? disabled : normal, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}

// Unlike SingleIcon, this adds the disabled files whether or not they exist.
QIcon OnOffIcon(const QString& onNormal, const QString& onDisabled, const QString& offNormal,
                const QString& offDisabled)
{
    QIcon icon;
    icon.addFile(onNormal, QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(onDisabled, QSize(), QIcon::Disabled, QIcon::On);
    icon.addFile(offNormal, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(offDisabled, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}

template <class PathOf> QIcon MakeIcon(PathOf pathOf, const QString& dir, const QString& name)
{
    // A name without a dot gets the null icon, so no file is looked up.
    if (!name.contains(QLatin1Char('.')))
        return QIcon();
    // The disabled name drops any folder in name: "sub/x.svg" has its disabled file looked for as
    // dir joined with "x_dis.svg".
    return SingleIcon(pathOf(dir, name), pathOf(dir, DisabledFileName(name)));
}

template <class PathOf>
QIcon MakeIcon(PathOf pathOf, const QString& dir, const QString& onName, const QString& offName)
{
    if (!onName.contains(QLatin1Char('.')))
        return QIcon();
    // An off name without a dot falls back to the on name: ("lock.svg", "") gives both states
    // lock.svg and lock_dis.svg.
    const QString off = offName.contains(QLatin1Char('.')) ? offName : onName;
    return OnOffIcon(pathOf(dir, onName), pathOf(dir, DisabledFileName(onName)), pathOf(dir, off),
                     pathOf(dir, DisabledFileName(off)));
}

// The steps every scheme shares; Dark adds its own rules to the sheet.
void ApplyScheme(QApplication* app, QStyle* style, const QPalette& palette,
                 const QString& sheetResource, const QString& extraRules = QString())
{
    // QApplication takes over the new style and deletes the old one. Switching styles resets the
    // application palette, which is why the palette is set afterwards and the style sheet last.
    // The font gains two points on whatever size it has at this moment.
    QApplication::setStyle(style);
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("PT Sans"));
    font.setPointSize(font.pointSize() + 2);
    QApplication::setFont(font);
    QApplication::setPalette(palette);
    app->setStyleSheet(ReadStyleSheet(sheetResource) + extraRules);
}

QString DarkExtraRules()
{
    // For example, factor 2.0 gives 24 px menu indicators and the "_2x" images; factor 1.25 gives
    // int(15.0) = 15 px and the plain images.
    const double factor = CxGuiHelper::dpiScaleFactor();
    QString rules =
        QStringLiteral("QMenu::indicator{width: %1px; height: %1px;}").arg(int(12 * factor));
    const QString x = factor >= 1.5 ? QStringLiteral("_2x") : QString();
    rules += QStringLiteral(
                 "QTreeView::indicator:checked, QTableView::indicator:checked"
                 "{image: url(:/images/gui/dark/cb_checked%1.svg);}"
                 "QTreeView::indicator:unchecked, QTableView::indicator:unchecked"
                 "{image: url(:/images/gui/dark/cb_unchecked%1.svg);}"
                 "QTabBar::close-button{image: url(:/images/gui/dark/dock-close%1.svg);}"
                 "QMenu::indicator:checked{image: url(:/images/gui/dark/menu_checked%1.svg);}")
                 .arg(x);
    return rules;
}

} // namespace

// Uses the same folder names as the proxy style macro, so scheme icons and scheme pixmaps look in
// one folder per scheme.
QString SchemeFolder(int style)
{
    switch (style) {
    case CxStyleManager::Dark:
        return QStringLiteral("dark");
    case CxStyleManager::Black:
        return QStringLiteral("black");
    case CxStyleManager::White:
        return QStringLiteral("white");
    case CxStyleManager::LightGray:
        return QStringLiteral("lightgray");
    case CxStyleManager::DarkGray:
        return QStringLiteral("darkgray");
    }
    return QString();
}

// For example, "a.tar.gz" gives "a_dis.gz".
QString DisabledFileName(const QString& name)
{
    const QFileInfo info(name);
    return info.baseName() + QStringLiteral("_dis.") + info.suffix();
}

// The constructor fills the tables, so every instance has colours, not only the one made by
// instance().
CxStyleManager::CxStyleManager() { init(); }

CxStyleManager::CxStyleManager(const CxStyleManager& other) = default;

// A moved-from manager keeps empty tables, so its look-ups fall back to the application palette.
CxStyleManager::CxStyleManager(CxStyleManager&& other) noexcept
    : roleColors(std::exchange(other.roleColors, {})),
      groupColors(std::exchange(other.groupColors, {}))
{}

CxStyleManager& CxStyleManager::operator=(const CxStyleManager& other) = default;

CxStyleManager& CxStyleManager::operator=(CxStyleManager&& other) noexcept
{
    roleColors = std::exchange(other.roleColors, {});
    groupColors = std::exchange(other.groupColors, {});
    return *this;
}

CxStyleManager::~CxStyleManager() = default;

CxStyleManager& CxStyleManager::instance()
{
    // Never destroyed: icons and colours may be asked for while the application shuts down.
    static CxStyleManager* manager = new CxStyleManager();
    return *manager;
}

void CxStyleManager::init()
{
    roleColors.clear();
    groupColors.clear();
    using C = CxGlobalColor;
    using R = QPalette::ColorRole;
    // One row per role, with a colour for each scheme in the same order as the Style values; the
    // loops below rely on that order.
    struct Row {
        R role;
        QColor dark, black, white, lightGray, darkGray;
    };
    // An invalid colour marks a role that a scheme leaves out of roleColors, so Dark's Shadow is
    // read from the application palette.
    const QColor none;
    const Row roles[] = {
        {QPalette::Window, QColor(80, 80, 80), C::black, C::white, C::paleGray, C::darkGray},
        {QPalette::WindowText, QColor(210, 210, 210), C::white, C::black, C::black,
         C::lightPaleGray},
        {QPalette::Base, QColor(55, 55, 55), C::black, C::white, C::paleGray, C::midDarkGray},
        {QPalette::AlternateBase, QColor(55, 55, 55), C::black, C::white, C::paleGray,
         C::midDarkGray},
        {QPalette::ToolTipBase, QColor(Qt::gray), C::white, C::black, C::darkGray, C::lightGray},
        {QPalette::ToolTipText, QColor(Qt::black), C::black, C::white, C::white, C::black},
        {QPalette::Text, QColor(Qt::white), C::white, C::black, C::black, C::lightGray},
        {QPalette::Button, QColor(82, 82, 82), C::black, C::white, C::paleGray, C::midDarkGray},
        {QPalette::ButtonText, QColor(230, 230, 230), C::white, C::black, C::black,
         C::lightPaleGray},
        {QPalette::BrightText, QColor(Qt::red), C::yellow, C::black, C::black, C::red},
        {QPalette::Link, QColor(150, 150, 255), C::purple, C::blue, C::blue, C::blue},
        {QPalette::LinkVisited, QColor(Qt::magenta), C::violet, C::violet, C::violet, C::purple},
        {QPalette::Highlight, QColor(140, 93, 60), C::brown, C::blue, C::blue, C::brown},
        {QPalette::HighlightedText, QColor(Qt::white), C::white, C::black, C::black, C::white},
        {QPalette::Light, QColor(60, 60, 60), C::white, C::lightGray, C::regularGray,
         C::mediumGray},
        {QPalette::Midlight, QColor(70, 70, 70), C::regularGray, C::paleGray, C::lightGray,
         C::darkGray},
        {QPalette::Dark, QColor(100, 100, 100), C::doubleDarkGray, C::mediumGray, C::regularGray,
         C::doubleDarkGray},
        {QPalette::Mid, QColor(90, 90, 0), C::regularGray, C::regularGray, C::mediumGray,
         C::midDarkGray},
        {QPalette::Shadow, none, C::white, C::black, C::black, none},
    };
    // One grey shared by Dark's three disabled text roles.
    const QColor dis(130, 130, 130);
    const Row disabled[] = {
        {QPalette::Text, dis, C::regularGray, C::mediumGray, C::mediumGray, C::regularGray},
        {QPalette::ButtonText, dis, C::regularGray, C::mediumGray, C::mediumGray, C::regularGray},
        {QPalette::WindowText, dis, C::regularGray, C::mediumGray, C::mediumGray, C::regularGray},
        {QPalette::Button, QColor(70, 70, 70), C::darkGray, C::regularGray, C::regularGray,
         C::darkGray},
        {QPalette::Window, QColor(80, 80, 80), C::doubleDarkGray, C::regularGray, C::regularGray,
         C::darkGray},
        {QPalette::Base, QColor(80, 80, 80), C::doubleDarkGray, C::regularGray, C::regularGray,
         C::darkGray},
    };
    for (const Row& row : roles) {
        const QColor* perScheme[] = {&row.dark, &row.black, &row.white, &row.lightGray,
                                     &row.darkGray};
        // perScheme[s] works only because Dark to DarkGray are 0 to 4 in field order. A new scheme
        // needs a field, an enum value and a matching position.
        for (int s = Dark; s <= DarkGray; ++s)
            if (perScheme[s]->isValid())
                roleColors[Style(s)][row.role] = *perScheme[s];
    }
    for (const Row& row : disabled) {
        const QColor* perScheme[] = {&row.dark, &row.black, &row.white, &row.lightGray,
                                     &row.darkGray};
        // Disabled colours are stored unconditionally, unlike the active ones above, which skip
        // invalid colours.
        for (int s = Dark; s <= DarkGray; ++s)
            groupColors[Style(s)][QPalette::Disabled][row.role] = *perScheme[s];
    }
}

QColor CxStyleManager::color(QPalette::ColorRole role) const
{
    // Reads the scheme from the application property, so the answer changes after the next
    // setStyle.
    return color(Style(CurrentScheme()), role);
}

QColor CxStyleManager::color(QPalette::ColorGroup group, QPalette::ColorRole role) const
{
    return color(Style(CurrentScheme()), group, role);
}

QColor CxStyleManager::color(Style s, QPalette::ColorRole role) const
{
    const auto scheme = roleColors.constFind(s);
    if (scheme != roleColors.constEnd()) {
        const auto entry = scheme->constFind(role);
        if (entry != scheme->constEnd())
            return *entry;
    }
    // A scheme or role absent from the table, including any Style outside 0 to 4, gives the colour
    // of a default QPalette, which is the application palette at that moment.
    return QPalette().color(role);
}

QColor CxStyleManager::color(Style s, QPalette::ColorGroup group, QPalette::ColorRole role) const
{
    const auto scheme = groupColors.constFind(s);
    if (scheme != groupColors.constEnd()) {
        const auto groupEntry = scheme->constFind(group);
        if (groupEntry != scheme->constEnd()) {
            const auto entry = groupEntry->constFind(role);
            if (entry != groupEntry->constEnd())
                return *entry;
        }
    }
    // Only the Disabled group is stored, so any other group always ends here.
    return QPalette().color(group, role);
}

// Every role is first set for all groups, then the six disabled roles override the Disabled group.
// Reversing the two loops would overwrite the disabled colours.
QPalette CxStyleManager::getPalette(Style s) const
{
    QPalette palette;
    const QPalette::ColorRole allRoles[] = {QPalette::Window,      QPalette::WindowText,
                                            QPalette::Base,        QPalette::AlternateBase,
                                            QPalette::ToolTipBase, QPalette::ToolTipText,
                                            QPalette::Text,        QPalette::Button,
                                            QPalette::ButtonText,  QPalette::BrightText,
                                            QPalette::Link,        QPalette::LinkVisited,
                                            QPalette::Highlight,   QPalette::HighlightedText,
                                            QPalette::Light,       QPalette::Midlight,
                                            QPalette::Dark,        QPalette::Mid,
                                            QPalette::Shadow};
    for (QPalette::ColorRole role : allRoles)
        palette.setBrush(QPalette::All, role, QBrush(color(s, role)));
    const QPalette::ColorRole disabledRoles[] = {QPalette::Text,       QPalette::ButtonText,
                                                 QPalette::WindowText, QPalette::Button,
                                                 QPalette::Window,     QPalette::Base};
    for (QPalette::ColorRole role : disabledRoles)
        palette.setBrush(QPalette::Disabled, role, QBrush(color(s, QPalette::Disabled, role)));
    return palette;
}

// A value outside 0 to 4 applies nothing, but it is still recorded, so style() then returns that
// value.
void CxStyleManager::setStyle(QApplication* app, Style s)
{
    switch (s) {
    case Dark:
        setDarkStyle(app);
        break;
    case Black:
        setBlackStyle(app);
        break;
    case White:
        setWhiteStyle(app);
        break;
    case LightGray:
        setLightGrayStyle(app);
        break;
    case DarkGray:
        setDarkGrayStyle(app);
        break;
    }
    app->setProperty(kStyleProperty, int(s));
}

// Needs a non-null app; an unset property reads as Dark.
CxStyleManager::Style CxStyleManager::style(QApplication* app)
{
    return Style(app->property(kStyleProperty).toInt());
}

void CxStyleManager::setDarkStyle(QApplication* app)
{
    // Only Dark appends extra rules, built for the screen's scale factor.
    ApplyScheme(app, new CxDarkProxyStyle, getPalette(Dark), QStringLiteral(":/zvdarkstyle.css"),
                DarkExtraRules());
}

void CxStyleManager::setBlackStyle(QApplication* app)
{
    ApplyScheme(app, new CxBlackProxyStyle, getPalette(Black),
                QStringLiteral(":/zvblackstyle.css"));
}

void CxStyleManager::setWhiteStyle(QApplication* app)
{
    ApplyScheme(app, new CxWhiteProxyStyle, getPalette(White),
                QStringLiteral(":/zvwhitestyle.css"));
}

void CxStyleManager::setLightGrayStyle(QApplication* app)
{
    ApplyScheme(app, new CxLightGrayProxyStyle, getPalette(LightGray),
                QStringLiteral(":/zvlightgraystyle.css"));
}

void CxStyleManager::setDarkGrayStyle(QApplication* app)
{
    ApplyScheme(app, new CxDarkGrayProxyStyle, getPalette(DarkGray),
                QStringLiteral(":/zvdarkgraystyle.css"));
}

void CxStyleManager::setMdiAreaStyle(QMdiArea* area) const
{
    setMdiAreaStyle(area, Style(CurrentScheme()));
}

void CxStyleManager::setMdiAreaStyle(QMdiArea* area, Style s) const
{
    QColor background;
    switch (s) {
    case Dark:
        background = QColor(38, 38, 38);
        break;
    case Black:
        background = CxGlobalColor::doubleDarkGray;
        break;
    case White:
        background = CxGlobalColor::paleGray;
        break;
    case LightGray:
        background = CxGlobalColor::regularGray;
        break;
    case DarkGray:
        background = CxGlobalColor::midDarkGray;
        break;
    default:
        return;
    }
    // The brush replaces whatever background the area had, including one set for an earlier
    // scheme.
    area->setBackground(QBrush(background));
}

QString CxStyleManager::iconPath(const QString& dir, const QString& name)
{
    return JoinDir(dir, name);
}

QString CxStyleManager::styleIconPath(const QString& dir, const QString& name)
{
    // With scheme White, "icons" and "a.svg" give "icons/white/a.svg".
    return JoinDir(dir, SchemeFolder(CurrentScheme()) + QLatin1Char('/') + name);
}

// The path function is passed in, so all four icon overloads share MakeIcon's dot check and its
// on/off fallback.
QIcon CxStyleManager::icon(const QString& dir, const QString& name)
{
    return MakeIcon(iconPath, dir, name);
}

QIcon CxStyleManager::icon(const QString& dir, const QString& onName, const QString& offName)
{
    return MakeIcon(iconPath, dir, onName, offName);
}

QIcon CxStyleManager::styleIcon(const QString& dir, const QString& name)
{
    return MakeIcon(styleIconPath, dir, name);
}

QIcon CxStyleManager::styleIcon(const QString& dir, const QString& onName, const QString& offName)
{
    return MakeIcon(styleIconPath, dir, onName, offName);
}

QIcon StyledIcon(const QString& dir, const QString& name)
{
    // The returned reference is unused; the call only makes sure the manager exists before the
    // icon is built.
    CxStyleManager::instance();
    return CxStyleManager::styleIcon(dir, name);
}

QIcon StyledIcon(const QString& dir, const QString& onName, const QString& offName)
{
    CxStyleManager::instance();
    return CxStyleManager::styleIcon(dir, onName, offName);
}

} // namespace zv
