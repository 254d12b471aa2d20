#pragma once

// The compiled translations (.qm) of a folder, grouped by the locale at the end of their names
// ("<module>-<ll_CC>.qm"), installed into or removed from the application one locale at a time.
// Failures are reported only through the boolean results.

#include "zvgui/zvgui_global.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QApplication;
class QTranslator;

namespace zv {

// Ownership: the translators are made by load() and never deleted here (neither by the
// destructor nor by uninstall()); they live until the process ends. Copies share them.
class ZVGUI_EXPORT CxLocalizationManager
{
public:
    CxLocalizationManager();
    CxLocalizationManager(const CxLocalizationManager& other);
    CxLocalizationManager& operator=(const CxLocalizationManager& other);
    CxLocalizationManager(CxLocalizationManager&& other) noexcept;
    CxLocalizationManager& operator=(CxLocalizationManager&& other) noexcept;
    ~CxLocalizationManager();

    // Adds a translator for every well named "*.qm" file of the folder; false when the folder
    // is missing or a file has a bad locale name or does not load (the others stay loaded).
    bool load(const QString& dir);

    // False for a null application or a locale without translators.
    bool install(QApplication* application, const QString& localeName) const;
    bool uninstall(QApplication* application, const QString& localeName) const;

    QStringList localeNames() const;
    QList<QTranslator*> translators(const QString& localeName) const;

private:
    QMap<QString, QList<QTranslator*>> m_translators;
};

} // namespace zv
