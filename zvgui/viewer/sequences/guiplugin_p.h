#pragma once

// zvgui's own plug-in object: it registers the image sequence loader and saver. Created only
// by Qt's plug-in loader as the library's root object, when the library loads itself.

#include "zvcore/core/runtime/plugin.h"

namespace zv {

// The identifier in zvgui's plug-in metadata (moc needs it as one literal).
#define ZVGUI_PLUGIN_IID "com.zorvane.zvapi.zvgui.CxGuiPlugin"

class CxGuiPlugin : public CxPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorvane.zvapi.zvgui.CxGuiPlugin")
    Q_INTERFACES(zv::CxPlugin)

public:
    CxGuiPlugin() = default;

    bool init() override;
    void finish() override;
    void loadSettings(QSettings* settings) override;
    void saveSettings(QSettings* settings) override;
    QString name() const override;
    QString author() const override;
    QString description() const override;
    void version(int& major, int& minor, int& build) const override;
    QString version() const override;
    QString website() const override;
};

} // namespace zv
