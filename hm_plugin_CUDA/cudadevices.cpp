/*
 * Holds the process-wide tables of all usable CUDA devices and of those that drive no display, and
 * picks the calculation device from the plugin's settings. SetCudaDeviceTables is the only writer;
 * the other functions only read.
 */
#include "hm_plugin_CUDA/cudadevices.h"
#include "hm_plugin_CUDA/cudadevices_p.h"
#include "hm_plugin_CUDA/plugincuda.h"

#include "vek_utils/protocol.h"

#include <QCoreApplication>

namespace hm::plugins {

namespace {

CudaDeviceTable g_allDevices;
CudaDeviceTable g_calcDevices;

// Translates under the PluginCUDA context, so these messages share the plug-in's translations.
QString tr(const char* text) { return QCoreApplication::translate("PluginCUDA", text); }

} // namespace

const CudaDeviceTable& CudaDevices() { return g_allDevices; }

int CudaDeviceCount() { return int(g_allDevices.size()); }

const CudaDeviceTable& CalcCudaDevices() { return g_calcDevices; }

void SetCudaDeviceTables(const CudaDeviceTable& all, const CudaDeviceTable& calc)
{
    g_allDevices = all;
    g_calcDevices = calc;
}

int SelectCudaDevice(util::Protocol* log)
{
    const PluginCUDA* plugin = PluginCUDA::instance;
    // Without a plugin instance the choice is automatic.
    const bool automatic = !plugin || plugin->autoSelectDevice();
    const int chosen = plugin ? plugin->deviceIdx() : -1;

    int device = -1;
    // A manual index counts only while it is in the table of all devices. Otherwise the lowest
    // calculation device is taken, such as 1 out of {1, 2}, or -1 when there is none.
    if (!automatic && g_allDevices.contains(chosen))
        device = chosen;
    else if (!g_calcDevices.isEmpty())
        device = g_calcDevices.firstKey();

    if (log) {
        if (device < 0) {
            log->addMessage(tr("No GPU device selected for calculation."));
        } else {
            // A display-driving device chosen by hand is named from the table of all.
            const CudaDeviceTable& named =
                g_allDevices.contains(device) ? g_allDevices : g_calcDevices;
            log->addMessage(tr("GPU device selected for calculation: %1")
                                .arg(QString::fromUtf8(named.value(device).name)));
        }
    }
    return device;
}

} // namespace hm::plugins
