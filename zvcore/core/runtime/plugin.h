#pragma once

// The interface of framework plug-ins: shared libraries whose single root object derives from
// CxPlugin. The plug-in manager initialises them at start-up, hands them the settings store and
// finishes them at shutdown; everything else they offer, they register in the type registry.

#include "zvcore/zvcore_global.h"

#include <QObject>
#include <QString>
#include <QtPlugin>

class QSettings;

// Every framework plug-in identifier begins with the maker's reversed web domain.
#define ZVCORE_PLUGIN_DOMAIN "com.zorvane"
#define ZVCORE_PLUGIN_IID ZVCORE_PLUGIN_DOMAIN ".core.CxPlugin"

namespace zv {

class ZVCORE_EXPORT CxPlugin : public QObject
{
    Q_OBJECT

public:
    CxPlugin() = default;

    // False keeps the plug-in from being loaded; it is destroyed without finish().
    virtual bool init();
    virtual void finish();
    virtual void loadSettings(QSettings* settings);
    virtual void saveSettings(QSettings* settings);
    virtual QString name() const;
    virtual QString author() const;
    virtual QString description() const;
    virtual void version(int& major, int& minor, int& patch) const;
    // "major.minor.patch" of the three-number form.
    virtual QString version() const;
    virtual QString website() const;
    virtual QString copyrightNotice() const;
    // A free hook for plug-in specific commands.
    virtual bool customCommand(const QString& command, int arg1, int arg2, void* data1,
                               void* data2);
};

} // namespace zv

Q_DECLARE_INTERFACE(zv::CxPlugin, ZVCORE_PLUGIN_IID)
