/*
 * Gives the discovery interfaces their real answers and lets tests swap them. DriverFacts opens
 * the CUDA driver library on first use and calls cuInit and cuDeviceGetCount through looked-up
 * pointers, while device properties come from the linked runtime. SystemGpuDisplays asks NVML when
 * that library opens and initializes. Otherwise it falls back to DrmGpuDisplays, which reads the
 * cards, their PCI bus numbers and their connector states from sysfs. The choice is made in
 * initialize, and every later call follows it. Two global pointers hold the objects in force,
 * defaulting to these.
 */
#include "hm_plugin_CUDA/cudaplatform.h"
#include "hm_plugin_CUDA/cudaplatform_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <cuda.h>
#include <dlfcn.h>

namespace hm::plugins {

namespace {

// The driver library is opened at run time, so the plug-in loads where no driver is
// installed. A missing library or entry point is answered by cuInit's place with the driver's
// CUDA_ERROR_NOT_FOUND (500). Neither library is ever closed: the driver stays in use for the
// life of the process.
class DriverFacts final : public CudaFacts
{
public:
    int init() override
    {
        // Each call resolves first, so init and deviceCount each answer the not-found code on
        // their own when the library or a symbol is missing.
        if (!resolve())
            return CUDA_ERROR_NOT_FOUND;
        return int(cuInitCall(0));
    }
    int deviceCount(int* count) override
    {
        if (!resolve())
            return CUDA_ERROR_NOT_FOUND;
        return int(deviceGetCountCall(count));
    }
    int deviceProperties(cudaDeviceProp* properties, int device) override
    {
        // This call does not go through resolve: it uses the runtime linked into the plug-in, not
        // the opened driver library.
        return int(cudaGetDeviceProperties(properties, device));
    }

private:
    using CuInit = CUresult (*)(unsigned int);
    using CuDeviceGetCount = CUresult (*)(int*);

    bool resolve()
    {
        // Symbols are looked up only on the load that succeeds. A failed dlopen leaves library
        // null, so the next call tries again, but a missing symbol in an opened library is never
        // looked up again.
        if (!library) {
            library = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
            if (!library)
                return false;
            cuInitCall = reinterpret_cast<CuInit>(dlsym(library, "cuInit"));
            deviceGetCountCall =
                reinterpret_cast<CuDeviceGetCount>(dlsym(library, "cuDeviceGetCount"));
        }
        return cuInitCall && deviceGetCountCall;
    }

    void* library = nullptr;
    CuInit cuInitCall = nullptr;
    CuDeviceGetCount deviceGetCountCall = nullptr;
};

// The few NVML entry points the query needs, declared from the library's published calling
// convention: every call answers 0 on success; a device is an opaque handle.
struct NvmlDevice;
// The PCI record; the bus field sits at the same place in every version of it, and the
// record is kept larger than any of them.
struct NvmlPciInfo {
    char legacyBusId[16];
    unsigned int domain;
    unsigned int bus;
    unsigned int device;
    unsigned int pciDeviceId;
    unsigned int pciSubSystemId;
    char busId[32];
    char reserve[64];
};
using NvmlInit = int (*)();
using NvmlGetCount = int (*)(unsigned int*);
using NvmlGetHandle = int (*)(unsigned int, NvmlDevice**);
using NvmlGetPciInfo = int (*)(NvmlDevice*, NvmlPciInfo*);
using NvmlGetDisplayMode = int (*)(NvmlDevice*, int*); // 1: a display is connected

class NvmlGpuDisplays
{
public:
    bool open()
    {
        // Only success is remembered; a failed open is retried on each call.
        if (opened)
            return true;
        void* library = dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        auto init = reinterpret_cast<NvmlInit>(dlsym(library, "nvmlInit_v2"));
        getCount = reinterpret_cast<NvmlGetCount>(dlsym(library, "nvmlDeviceGetCount_v2"));
        getHandle =
            reinterpret_cast<NvmlGetHandle>(dlsym(library, "nvmlDeviceGetHandleByIndex_v2"));
        // The _v3 entry point is preferred, and the unversioned one is used when the library lacks
        // it.
        getPciInfo = reinterpret_cast<NvmlGetPciInfo>(dlsym(library, "nvmlDeviceGetPciInfo_v3"));
        if (!getPciInfo)
            getPciInfo = reinterpret_cast<NvmlGetPciInfo>(dlsym(library, "nvmlDeviceGetPciInfo"));
        getDisplayMode =
            reinterpret_cast<NvmlGetDisplayMode>(dlsym(library, "nvmlDeviceGetDisplayMode"));
        // The && chain stops at the first null pointer, so nvmlInit_v2 runs only when every entry
        // point was found. A non-zero answer from it leaves the query closed.
        opened = init && getCount && getHandle && getPciInfo && getDisplayMode && init() == 0;
        return opened;
    }
    bool enumerate(int* count)
    {
        unsigned int n = 0;
        // This is reached only after a successful open, because these members use the pointers
        // without checking them.
        if (getCount(&n) != 0)
            return false;
        *count = int(n);
        return true;
    }
    bool busNumber(int gpu, int* bus)
    {
        NvmlDevice* handle = nullptr;
        NvmlPciInfo info = {};
        // The handle is fetched again for each question. The short-circuit keeps getPciInfo from
        // running on a handle that failed.
        if (getHandle(unsigned(gpu), &handle) != 0 || getPciInfo(handle, &info) != 0)
            return false;
        *bus = int(info.bus);
        return true;
    }
    bool displayCount(int gpu, int* displays)
    {
        NvmlDevice* handle = nullptr;
        int mode = 0;
        if (getHandle(unsigned(gpu), &handle) != 0 || getDisplayMode(handle, &mode) != 0)
            return false;
        *displays = mode == 1 ? 1 : 0;
        return true;
    }

private:
    bool opened = false;
    NvmlGetCount getCount = nullptr;
    NvmlGetHandle getHandle = nullptr;
    NvmlGetPciInfo getPciInfo = nullptr;
    NvmlGetDisplayMode getDisplayMode = nullptr;
};

// NVML comes with the driver; a system without it may still list its GPUs in sysfs.
class SystemGpuDisplays final : public GpuDisplayQuery
{
public:
    bool initialize() override
    {
        // NVML is tried again on each initialize, and sysfs is scanned only when NVML fails. The
        // flag then routes every later call.
        useNvml = nvml.open();
        return useNvml || drm.initialize();
    }
    bool enumerate(int* count) override
    {
        return useNvml ? nvml.enumerate(count) : drm.enumerate(count);
    }
    bool busNumber(int gpu, int* bus) override
    {
        return useNvml ? nvml.busNumber(gpu, bus) : drm.busNumber(gpu, bus);
    }
    bool displayCount(int gpu, int* displays) override
    {
        return useNvml ? nvml.displayCount(gpu, displays) : drm.displayCount(gpu, displays);
    }

private:
    bool useNvml = false;
    NvmlGpuDisplays nvml;
    DrmGpuDisplays drm{QStringLiteral("/sys/class/drm")};
};

DriverFacts g_driverFacts;
CudaFacts* g_facts = &g_driverFacts;
SystemGpuDisplays g_systemDisplays;
GpuDisplayQuery* g_displays = &g_systemDisplays;

QString readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line is read, trimmed of its newline. An unreadable or missing file gives an
    // empty string, which matches no expected value.
    return QString::fromLatin1(file.readLine()).trimmed();
}

} // namespace

CudaFacts& CurrentCudaFacts() { return *g_facts; }

GpuDisplayQuery& CurrentGpuDisplayQuery() { return *g_displays; }

void SetCudaFacts(CudaFacts* facts) { g_facts = facts ? facts : &g_driverFacts; }

void SetGpuDisplayQuery(GpuDisplayQuery* query) { g_displays = query ? query : &g_systemDisplays; }

DrmGpuDisplays::DrmGpuDisplays(const QString& root) : root(root) {}

bool DrmGpuDisplays::initialize()
{
    // The list is cleared first so a repeated initialize does not list a card twice. Only a
    // missing root fails; a root with no matching card succeeds with 0 GPUs.
    cards.clear();
    const QDir dir(root);
    if (!dir.exists())
        return false;
    // The pattern is anchored at both ends, so connector entries named card0- followed by a
    // connector name are not taken as cards.
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));
    QVector<QPair<int, QString>> found;
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = cardName.match(name);
        if (match.hasMatch() && readLine(dir.filePath(name + QStringLiteral("/device/vendor"))) ==
                                    QLatin1String("0x10de"))
            found.append({match.captured(1).toInt(), dir.filePath(name)});
    }
    // The pairs sort on the numeric card number first, so card2 comes before card10; sorting by
    // name would reverse them.
    std::sort(found.begin(), found.end());
    for (const auto& card : found)
        cards.append(card.second);
    return true;
}

bool DrmGpuDisplays::enumerate(int* count)
{
    *count = int(cards.size());
    return true;
}

bool DrmGpuDisplays::busNumber(int gpu, int* bus)
{
    if (gpu < 0 || gpu >= cards.size())
        return false;
    // The device is a link to its PCI folder, named "<domain>:<bus>:<slot>.<function>" in hex.
    const QString address =
        QFileInfo(QFileInfo(cards[gpu] + QStringLiteral("/device")).canonicalFilePath()).fileName();
    // Example: a link that resolves to 0000:01:00.0 splits into 0000, 01 and 00.0, and the middle
    // field read as hex gives bus 1. A missing link gives an empty name, one field and false.
    const QStringList fields = address.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return false;
    bool ok = false;
    const int value = fields[1].toInt(&ok, 16);
    if (!ok)
        return false;
    *bus = value;
    return true;
}

bool DrmGpuDisplays::displayCount(int gpu, int* displays)
{
    if (gpu < 0 || gpu >= cards.size())
        return false;
    const QDir card(cards[gpu]);
    // Each connector of a card sits in the card's folder under the card's name and a dash, so the
    // prefix keeps other entries out.
    const QString prefix = card.dirName() + QLatin1Char('-');
    int connected = 0;
    for (const QString& name : card.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (name.startsWith(prefix) &&
            readLine(card.filePath(name + QStringLiteral("/status"))) == QLatin1String("connected"))
            ++connected;
    }
    *displays = connected;
    return true;
}

} // namespace hm::plugins
