#pragma once

// The GPU calculation plug-in: finds the usable NVIDIA devices at start-up, registers the GPU
// cross calculator for them, and keeps the choice of the device with its settings page.

#include "hm_api/engine/plugins/hmplugin.h"

#include <QObject>

namespace hm::plugins {

class PluginCUDA : public QObject, public hm::CxHMPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HM_PLUGIN_FAMILY "PluginCUDA")
    Q_INTERFACES(hm::CxHMPlugin)

public:
    PluginCUDA();
    ~PluginCUDA() override;

    QString name() const override;
    bool init(util::Protocol* log) override;
    void finish() override {}
    bool hasSettingsWidget() const override { return true; }
    QWidget* createSettingsWidget() override;
    void applySettingsWidget(QWidget* page) override;
    void loadSettings(QSettings* settings) override;
    void saveSettings(QSettings* settings) override;

    bool autoSelectDevice() const { return autoSelect; }
    int deviceIdx() const { return device; }

    // The one plug-in object of the process (the last constructed), null before.
    static PluginCUDA* instance;

private:
    bool autoSelect = true;
    int device = -1;
};

} // namespace hm::plugins
