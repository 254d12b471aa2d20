#include "zvcore/core/runtime/pluginmanager.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/runtime/plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

namespace zv {

namespace {

// Only our own plug-in files are ever loaded: a regular file (no link), whose metadata,
// read without running any of its code, carries one of the maker's identifiers.
bool IsOwnPluginFile(const QFileInfo& file, const QString& id)
{
    return file.isFile() && !file.isSymLink() &&
           id.startsWith(QLatin1String(ZVCORE_PLUGIN_DOMAIN "."));
}

void LogNotLoaded(const QString& id, const QString& path)
{
    LogError(QStringLiteral("Plugin '%1' was not loaded. File: %2.").arg(id, path));
}

} // namespace

CxPluginManager* CxPluginManager::instance()
{
    // Created on first use by the thread that starts the framework; never destroyed.
    static CxPluginManager* manager = new CxPluginManager;
    return manager;
}

CxPluginManager::~CxPluginManager() { finishPlugins(); }

bool CxPluginManager::loadPlugin(const QString& path)
{
    // The loader searches its library paths for a relative name: hand it the very file that is
    // checked.
    const QFileInfo file(path);
    QPluginLoader loader(file.absoluteFilePath());
    const QString id = loader.metaData().value(QLatin1String("IID")).toString();
    if (!IsOwnPluginFile(file, id)) {
        LogNotLoaded(id, path);
        return false;
    }
    for (const SxEntry& entry : qAsConst(m_entries)) {
        if (entry.id == id) {
            LogWarning(QStringLiteral("Plugin '%1' is already loaded. File: %2.").arg(id, path));
            return true;
        }
    }

    QObject* root = loader.instance();
    CxPlugin* plugin = qobject_cast<CxPlugin*>(root);
    if (plugin == nullptr) {
        LogNotLoaded(id, path);
        return false;
    }
    if (!plugin->init()) {
        LogError(QStringLiteral("Failed to initialize plugin '%1'. File %2.").arg(id, path));
        delete plugin;
        return false;
    }
    m_entries.append(SxEntry{plugin, id, QFileInfo(path).fileName()});
    return true;
}

void CxPluginManager::loadPlugins()
{
    // Without an application object its folder is unknown, and an empty path would name the
    // working directory.
    if (QCoreApplication::instance() == nullptr)
        return;
    const QDir folder(QCoreApplication::applicationDirPath());
    const QFileInfoList files = folder.entryInfoList(
        QStringList{QStringLiteral("zvp*.so")}, QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& file : files)
        loadPlugin(file.absoluteFilePath());
}

void CxPluginManager::finishPlugins()
{
    // A plug-in is still listed while it finishes, and no longer while it is destroyed.
    while (!m_entries.isEmpty()) {
        CxPlugin* plugin = m_entries.first().plugin;
        plugin->finish();
        m_entries.removeFirst();
        delete plugin;
    }
}

void CxPluginManager::loadSettings(QSettings* settings)
{
    for (const SxEntry& entry : qAsConst(m_entries))
        entry.plugin->loadSettings(settings);
}

void CxPluginManager::saveSettings(QSettings* settings)
{
    for (const SxEntry& entry : qAsConst(m_entries))
        entry.plugin->saveSettings(settings);
}

CxPlugin* CxPluginManager::pluginById(const char* id) const
{
    if (id == nullptr)
        return nullptr;
    const QString wanted = QString::fromLatin1(id);
    for (const SxEntry& entry : m_entries)
        if (entry.id == wanted)
            return entry.plugin;
    return nullptr;
}

QList<CxPlugin*> CxPluginManager::plugins() const
{
    QList<CxPlugin*> result;
    for (const SxEntry& entry : m_entries)
        result.append(entry.plugin);
    return result;
}

} // namespace zv
