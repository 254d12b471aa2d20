#include "zvgui/viewer/sequences/guientrypoints.h"
#include "zvgui/viewer/sequences/guiplugin_p.h"

#include "zvcore/core/log/log.h"
#include "zvcore/core/runtime/pluginmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSettings>

#include <dlfcn.h>

namespace zv {

namespace {

// Set by InitGui, cleared by FinishGui; GUI thread only.
bool g_guiInitialized = false;

// The library loads itself from the folder that holds the loaded zvgui, never from the
// working directory or a search path.
QString OwnLibraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&InitGui), &info) == 0 || info.dli_fname == nullptr)
        return QString();
    const QFileInfo loaded(QFile::decodeName(info.dli_fname));
    return loaded.absoluteDir().filePath(QStringLiteral("libzvgui.so"));
}

// Read from the file's metadata without running any of its code: only our own plug-in loads.
bool IsGuiPluginFile(const QString& path)
{
    const QJsonObject metaData = QPluginLoader(path).metaData();
    return metaData.value(QLatin1String("IID")).toString() == QLatin1String(ZVGUI_PLUGIN_IID) &&
           metaData.value(QLatin1String("className")).toString() == QLatin1String("CxGuiPlugin");
}

} // namespace

unsigned int InitGui()
{
    if (g_guiInitialized)
        return 0;
    const QString path = OwnLibraryPath();
    if (!path.isEmpty() && IsGuiPluginFile(path))
        CxPluginManager::instance()->loadPlugin(path);
    if (CxPlugin* plugin = CxPluginManager::instance()->pluginById(ZVGUI_PLUGIN_IID)) {
        QSettings settings;
        plugin->loadSettings(&settings);
    } else {
        LogError(QStringLiteral("Failed to load the GUI plugin."));
    }
    // A failed load is not retried.
    g_guiInitialized = true;
    return 0;
}

unsigned int FinishGui()
{
    if (!g_guiInitialized)
        return 0;
    if (CxPlugin* plugin = CxPluginManager::instance()->pluginById(ZVGUI_PLUGIN_IID)) {
        QSettings settings;
        plugin->saveSettings(&settings);
    }
    g_guiInitialized = false;
    return 0;
}

void GuiVersion(int& major, int& minor, int& build)
{
    major = 1;
    minor = 2;
    build = 7;
}

QString GuiVersionString()
{
    int major = 0;
    int minor = 0;
    int build = 0;
    GuiVersion(major, minor, build);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build);
}

} // namespace zv
