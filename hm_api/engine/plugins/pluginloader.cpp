#include "hm_api/engine/plugins/pluginloader.h"
#include "hm_api/engine/plugins/hmplugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

namespace hm {

namespace {

QList<CxHMPlugin*>& Plugins()
{
    static QList<CxHMPlugin*> plugins;
    return plugins;
}

void LoadPlugin(const QString& path, util::Protocol* log)
{
    // Only a regular file, never a link, and the loader gets the very file checked (it
    // searches its library paths for a relative name).
    const QFileInfo file(path);
    if (!file.isAbsolute() || !file.isFile() || file.isSymLink())
        return;
    QPluginLoader loader(file.absoluteFilePath());
    // The metadata is read without running any of the library's code; a library of another
    // identifier is never loaded.
    const QString id = loader.metaData().value(QLatin1String("IID")).toString();
    if (!id.startsWith(QLatin1String(HM_PLUGIN_FAMILY)))
        return;
    // An object that is no calculation plug-in is left as it is.
    CxHMPlugin* plugin = qobject_cast<CxHMPlugin*>(loader.instance());
    if (plugin == nullptr)
        return;
    if (plugin->init(log))
        Plugins().append(plugin);
    else
        delete plugin;
    // The library stays loaded: the loader is not asked to unload it.
}

} // namespace

void LoadPlugins(util::Protocol* log)
{
    // Without an application object its folder is unknown, and an empty path would name the
    // working directory.
    if (QCoreApplication::instance() == nullptr)
        return;
    const QDir folder(QCoreApplication::applicationDirPath());
    const QFileInfoList files =
        folder.entryInfoList(QStringList{QStringLiteral("hm_plugin_*.so")},
                             QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files)
        LoadPlugin(file.absoluteFilePath(), log);
}

QList<CxHMPlugin*> LoadedPlugins() { return Plugins(); }

} // namespace hm
