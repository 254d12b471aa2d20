/*
 * Finds the CUDA devices the plug-in may use and stores them once per process. The driver is
 * started, each device's properties are read, and devices below compute capability 7.5 are
 * dropped. The remaining candidates are matched by PCI bus number to the physical GPUs that the
 * display query lists. Two tables are then stored: every matched device, and the matched devices
 * with no display connected. Each step logs through the optional protocol, and a failure before
 * the tables are set returns false.
 */
#include "hm_plugin_CUDA/cudadevices.h"
#include "hm_plugin_CUDA/cudadevices_p.h"
#include "hm_plugin_CUDA/cudaplatform.h"

#include "vek_utils/protocol.h"

#include <QCoreApplication>

#include <algorithm>

namespace hm::plugins {

namespace {

// The lowest compute capability the kernels are built for.
constexpr int kMinMajor = 7;
constexpr int kMinMinor = 5;

// A null protocol silences every message; discovery runs the same with or without one.
void report(util::Protocol* log, const QString& message)
{
    if (log)
        log->addMessage(message);
}

QString tr(const char* text) { return QCoreApplication::translate("PluginCUDA", text); }

} // namespace

bool DiscoverCudaDevices(util::Protocol* log)
{
    // A non-empty device table means discovery already ran, so it answers true without asking the
    // driver again.
    if (!CudaDevices().isEmpty())
        return true;

    CudaFacts& facts = CurrentCudaFacts();
    const int initResult = facts.init();
    if (initResult != 0) {
        report(log, tr("cuInit() failed with error: %1").arg(initResult));
        return false;
    }
    int count = 0;
    if (facts.deviceCount(&count) != 0) {
        report(log, tr("No CUDA device count."));
        return false;
    }
    report(log, tr("CUDA devices count: %1.").arg(count));

    CudaDeviceTable candidates;
    for (int i = 0; i < count; ++i) {
        cudaDeviceProp properties = {};
        const int error = facts.deviceProperties(&properties, i);
        if (error != 0) {
            report(log, tr("CUDA device[%1]: cudaGetDeviceProperties() failed. Error: %2")
                            .arg(i)
                            .arg(error));
            continue;
        }
        // The name field may be full: never read past it.
        properties.name[sizeof(properties.name) - 1] = '\0';
        report(log, tr("CUDA device[%1] name: %2").arg(i).arg(QString::fromUtf8(properties.name)));
        report(log, tr("CUDA device[%1] compute capability: %2.%3")
                        .arg(i)
                        .arg(properties.major)
                        .arg(properties.minor));
        // Example: 8.0 passes on the major number alone and 7.5 passes on the minor, while 7.0 and
        // 6.1 fail.
        if (properties.major > kMinMajor ||
            (properties.major == kMinMajor && properties.minor >= kMinMinor))
            candidates.insert(i, properties);
        else
            report(log, tr("CUDA: the minimum compute capability is 7.5"));
    }
    // A device count of 0, or no device at 7.5 or above, ends discovery before the display query
    // is touched.
    if (candidates.isEmpty())
        return false;

    GpuDisplayQuery& displays = CurrentGpuDisplayQuery();
    if (!displays.initialize()) {
        report(log, tr("CUDA: NvAPI_Initialize() failed."));
        return false;
    }
    int gpus = 0;
    if (!displays.enumerate(&gpus))
        return false;
    report(log, tr("CUDA physical GPU count: %1.").arg(gpus));

    CudaDeviceTable all;
    CudaDeviceTable calc;
    for (int gpu = 0; gpu < gpus; ++gpu) {
        int connected = 0;
        int bus = 0;
        // A GPU whose display count or bus cannot be read is left out of both tables; discovery
        // does not fail because of it.
        if (!displays.displayCount(gpu, &connected) || !displays.busNumber(gpu, &bus))
            continue;
        // Only the bus number is compared; the first device on it is the GPU's.
        auto match = std::find_if(candidates.cbegin(), candidates.cend(),
                                  [bus](const cudaDeviceProp& p) { return p.pciBusID == bus; });
        if (match == candidates.cend())
            continue;
        all.insert(match.key(), match.value());
        // A device that drives a display stays in the full table but is kept out of the
        // calculation table.
        if (connected > 0)
            report(log, tr("CUDA device %1 is connected to a display.")
                            .arg(QString::fromUtf8(match.value().name)));
        else
            calc.insert(match.key(), match.value());
    }
    // This line is reached even when no GPU matched a candidate, so the tables may be empty while
    // the result is true.
    SetCudaDeviceTables(all, calc);
    return true;
}

} // namespace hm::plugins
