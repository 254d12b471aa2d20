#pragma once

#include "hm_plugin_CUDA/cudaplatform.h"

#include <QString>
#include <QVector>

namespace hm::plugins {

// Replace the facts or the query (tests); null restores the real one. Not owned; set while
// no discovery runs.
void SetCudaFacts(CudaFacts* facts);
void SetGpuDisplayQuery(GpuDisplayQuery* query);

// The display query read from the DRM devices of sysfs under root ("/sys/class/drm" on a
// running system): each "card<n>" whose device has vendor 0x10de is a GPU; its bus is the bus
// field of the device's PCI address, and each of its connectors whose "status" reads
// "connected" counts as a display.
class DrmGpuDisplays final : public GpuDisplayQuery
{
public:
    explicit DrmGpuDisplays(const QString& root);

    bool initialize() override;
    bool enumerate(int* count) override;
    bool busNumber(int gpu, int* bus) override;
    bool displayCount(int gpu, int* displays) override;

private:
    QString root;
    QVector<QString> cards; // folders of the NVIDIA cards, in card-number order
};

} // namespace hm::plugins
