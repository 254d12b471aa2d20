#pragma once

// The interface of calculation plug-ins: Qt plug-in libraries named "hm_plugin_*.so" beside
// the program, whose root object derives from QObject and from CxHMPlugin. A plug-in is
// initialised once at engine start-up, may register calculators of its own with the factory
// there, and may offer a settings page to the program's options dialog.

#include "hm_api/hm_api_global.h"

#include <QObject>
#include <QString>
#include <QtPlugin>

class QSettings;
class QWidget;

namespace util {
class Protocol;
}

// Every calculation plug-in's metadata identifier begins with this family prefix; the loader
// creates nothing from a file of any other identifier.
#define HM_PLUGIN_FAMILY "com.quillaine.hm."
#define HM_PLUGIN_IID HM_PLUGIN_FAMILY "CxHMPlugin"

namespace hm {

class HM_API_EXPORT CxHMPlugin
{
public:
    CxHMPlugin() = default;
    CxHMPlugin(const CxHMPlugin&) = default;
    // The interface holds no data: assignment copies nothing.
    CxHMPlugin& operator=(const CxHMPlugin&) = default;

    // The loader deletes a plug-in through it when init fails.
    virtual ~CxHMPlugin() = default;

    // Display name; the title of the plug-in's settings page.
    virtual QString name() const = 0;
    // Called once right after loading; log may be null. False has the plug-in deleted.
    virtual bool init(util::Protocol* log) = 0;
    virtual void finish() = 0;
    virtual bool hasSettingsWidget() const = 0;
    // A new page without parent; the caller owns it.
    virtual QWidget* createSettingsWidget() = 0;
    // Takes over the state of a page made by createSettingsWidget.
    virtual void applySettingsWidget(QWidget* page) = 0;
    virtual void loadSettings(QSettings* settings) = 0;
    virtual void saveSettings(QSettings* settings) = 0;
};

} // namespace hm

Q_DECLARE_INTERFACE(hm::CxHMPlugin, HM_PLUGIN_IID)
