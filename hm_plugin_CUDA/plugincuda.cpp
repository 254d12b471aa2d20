/*
 * The plug-in object. Init runs device discovery and registers the CUDA cross calculator only when
 * devices are found. The device choice moves between the settings page, the stored settings and
 * the two members.
 */
#include "hm_plugin_CUDA/plugincuda.h"
#include "hm_plugin_CUDA/cudaconf.h"
#include "hm_plugin_CUDA/cudacrosscalculator.h"
#include "hm_plugin_CUDA/cudadevices.h"

#include "hm_api/engine/calculators/factory.h"

#include <QSettings>
#include <QWidget>

namespace hm::plugins {

PluginCUDA* PluginCUDA::instance = nullptr;

PluginCUDA::PluginCUDA() { instance = this; }

PluginCUDA::~PluginCUDA()
{
    // Only the registered object clears the pointer, so destroying an older instance leaves a
    // newer one in place.
    if (instance == this)
        instance = nullptr;
}

QString PluginCUDA::name() const { return QStringLiteral("Plugin CUDA"); }

bool PluginCUDA::init(util::Protocol* log)
{
    // Discovery can succeed with empty tables, so the table is checked as well.
    if (!DiscoverCudaDevices(log) || CudaDevices().isEmpty())
        return false;
    Factory::registerCalculator(CUDACrossCalculator::staticMetaObject, eCUDA);
    return true;
}

QWidget* PluginCUDA::createSettingsWidget() { return new CudaConf; }

void PluginCUDA::applySettingsWidget(QWidget* page)
{
    // A page of another type casts to null and leaves the choice unchanged.
    if (const CudaConf* conf = qobject_cast<const CudaConf*>(page)) {
        autoSelect = conf->autoSelect();
        device = conf->selectedDeviceIdx();
    }
}

void PluginCUDA::loadSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("Plugin CUDA"));
    // Absent keys give automatic selection and device -1.
    autoSelect = settings->value(QStringLiteral("autoSelectDevice"), true).toBool();
    device = settings->value(QStringLiteral("deviceIdx"), -1).toInt();
    settings->endGroup();
}

void PluginCUDA::saveSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("Plugin CUDA"));
    settings->setValue(QStringLiteral("autoSelectDevice"), autoSelect);
    settings->setValue(QStringLiteral("deviceIdx"), device);
    settings->endGroup();
}

} // namespace hm::plugins
