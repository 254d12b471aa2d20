#pragma once

// What the test plug-ins share: a GPU-device calculator that computes nothing (the classes
// they register differ only by calculation type), the operations the start-up never calls,
// and notes in the framework's global values that the tests read back.

#include "hm_api/engine/plugins/hmplugin.h"
#include "hm_api/tests/engine/idlecalculator.h"

#include "zvcore/core/services/globals.h"

#include <QVariant>

namespace hmstartuptest {

// Sets "<key>/<what>" to the value, or without one counts it up from 0.
inline void NoteGlobal(const char* key, const char* what, const QVariant& value = QVariant())
{
    auto* globals = zv::CxGlobals::instance();
    const QString name = QLatin1String(key) + QLatin1Char('/') + QLatin1String(what);
    globals->set(name, value.isValid() ? value : QVariant(globals->getInt32(name) + 1), false);
}

class DeviceCalculator : public hmtest::IdleCalculator
{
public:
    explicit DeviceCalculator(hm::CalculationType type) : type(type) {}

    hm::ComputingDevice computingDevice() const override { return hm::eCUDA; }
    hm::CalculationType calculationType() const override { return type; }
    bool outputRect(const zv::SxImageInfo&, QRect&) const override { return false; }
    bool setControlParams(QMap<QString, QVariant>) override { return false; }
    bool isInitialized() const override { return false; }
    const QSet<hm::EntropyType>& supportedEntropyTypes() const override { return types; }
    bool acceptsImageFormat(const zv::SxImageInfo&) const override { return false; }

private:
    hm::CalculationType type;
    QSet<hm::EntropyType> types;
};

// A plug-in that notes under its key when it is finished. (Qt deletes the root objects of
// loaded plug-ins at exit, after the global values are gone: a loaded plug-in's destructor
// notes nothing.)
class PluginBase : public QObject, public hm::CxHMPlugin
{
public:
    void finish() override { NoteGlobal(key, "finish"); }
    bool hasSettingsWidget() const override { return false; }
    QWidget* createSettingsWidget() override { return nullptr; }
    void applySettingsWidget(QWidget*) override {}
    void loadSettings(QSettings*) override {}
    void saveSettings(QSettings*) override {}

protected:
    explicit PluginBase(const char* key) : key(key) {}

    const char* key;
};

} // namespace hmstartuptest
