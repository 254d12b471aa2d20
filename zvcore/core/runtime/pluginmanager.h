#pragma once

// The process-wide list of loaded framework plug-ins, in load order. Plug-in files are read
// only from the application's folder (and zvcore itself from its own), only as regular files,
// and only when their metadata names one of the maker's identifiers; a library is never
// unloaded. Failures are framework error lines and false results.

#include "zvcore/zvcore_global.h"

#include <QList>
#include <QObject>
#include <QString>

class QSettings;

namespace zv {

class CxPlugin;

class ZVCORE_EXPORT CxPluginManager : public QObject
{
    Q_OBJECT

public:
    static CxPluginManager* instance();
    ~CxPluginManager() override;

    // True when loaded now or loaded before under the same identifier.
    bool loadPlugin(const QString& path);
    // Every "zvp*.so" of the application's folder.
    void loadPlugins();
    // Finishes and destroys the plug-ins in load order; the list is empty afterwards.
    void finishPlugins();
    void loadSettings(QSettings* settings);
    void saveSettings(QSettings* settings);

    CxPlugin* pluginById(const char* id) const;
    QList<CxPlugin*> plugins() const;

signals:
    void pluginsLoaded();

protected:
    CxPluginManager() = default;

private:
    struct SxEntry {
        CxPlugin* plugin;
        QString id;
        QString fileName;
    };

    QList<SxEntry> m_entries;
};

} // namespace zv
