/*
 * Gathers Qt translation files from a folder, loads each into a translator, and groups the
 * translators by the locale that ends the file name; a locale's group can then be installed on or
 * removed from an application. The manager holds raw translator pointers: copies share them, a
 * move leaves the source empty, and destruction deletes none, so installed translators stay valid.
 */
#include "zvgui/services/localizationmanager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include <utility>

namespace zv {

namespace {

// Language and country, as in "cs_CZ".
bool isLocaleName(const QString& name)
{
    // Only the shape is checked: "cs_CZ" and "xx_YY" pass, "cs" and "zh_Hans" do not.
    return name.size() == 5 && name.at(2) == QLatin1Char('_');
}

} // namespace

CxLocalizationManager::CxLocalizationManager() = default;
// A copy shares the same translator objects with the original.
CxLocalizationManager::CxLocalizationManager(const CxLocalizationManager& other) = default;
CxLocalizationManager&
CxLocalizationManager::operator=(const CxLocalizationManager& other) = default;

// Written out: the moved-from manager must be left empty.
CxLocalizationManager::CxLocalizationManager(CxLocalizationManager&& other) noexcept
    : m_translators(std::exchange(other.m_translators, {}))
{}

CxLocalizationManager& CxLocalizationManager::operator=(CxLocalizationManager&& other) noexcept
{
    // Self-move leaves the translators in place.
    if (this != &other)
        m_translators = std::exchange(other.m_translators, {});
    return *this;
}

// The translators outlive the manager (see the header).
CxLocalizationManager::~CxLocalizationManager() = default;

bool CxLocalizationManager::load(const QString& dir)
{
    QString folder = dir;
    // Makes folder + file below a valid path whether or not dir ends with a slash.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QDir qmDir(folder);
    if (!qmDir.exists())
        return false;

    bool ok = true;
    const QStringList files =
        qmDir.entryList(QStringList(QStringLiteral("*.qm")), QDir::Files, QDir::Unsorted);
    for (const QString& file : files) {
        // Up to the first dot, then what follows the last dash: "app-cs_CZ.qm" gives "app-cs_CZ"
        // and locale "cs_CZ".
        const QString baseName = file.section(QLatin1Char('.'), 0, 0);
        const int dash = baseName.lastIndexOf(QLatin1Char('-'));
        // A file without a dash is skipped and does not count as a failure; a bad locale or an
        // unloadable file makes the result false, yet the remaining files are still loaded.
        if (dash < 0)
            continue;
        const QString localeName = baseName.mid(dash + 1);
        if (!isLocaleName(localeName)) {
            ok = false;
            continue;
        }
        // No suffix and no delimiters: QTranslator would otherwise try "<file>.qm" first and
        // fall back to shortened names, loading another file than the one listed.
        auto* translator = new QTranslator;
        if (!translator->load(folder + file, QString(), QStringLiteral(""), QStringLiteral(""))) {
            delete translator;
            ok = false;
            continue;
        }
        // Several files of one locale each add a translator; loading the same folder twice adds
        // every translator again.
        m_translators[localeName].append(translator);
    }
    return ok;
}

bool CxLocalizationManager::install(QApplication* application, const QString& localeName) const
{
    const auto it = m_translators.constFind(localeName);
    // A null application or an unknown locale returns false and installs nothing.
    if (!application || it == m_translators.constEnd())
        return false;
    // Installed in load order, which follows the unsorted directory listing; Qt consults the most
    // recently installed translator first.
    for (QTranslator* translator : *it)
        application->installTranslator(translator);
    return true;
}

bool CxLocalizationManager::uninstall(QApplication* application, const QString& localeName) const
{
    const auto it = m_translators.constFind(localeName);
    if (!application || it == m_translators.constEnd())
        return false;
    for (QTranslator* translator : *it)
        application->removeTranslator(translator);
    return true;
}

QStringList CxLocalizationManager::localeNames() const
{
    // The map's keys come in ascending order.
    return m_translators.keys();
}

QList<QTranslator*> CxLocalizationManager::translators(const QString& localeName) const
{
    // An unknown locale gives an empty list.
    return m_translators.value(localeName);
}

} // namespace zv
