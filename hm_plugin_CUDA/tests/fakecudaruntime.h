#pragma once

// A CUDA runtime for tests: device memory is host memory with a ledger of live buffers, any
// call of a kind can fail on its Nth occurrence with a chosen code, a launch calls a function
// the test sets (by default the kernels' host executor) and so does the question for a
// kernel's local memory (by default none). It is put in force for the life of the object.

#include "hm_plugin_CUDA/crosskernelparams.h"
#include "hm_plugin_CUDA/cudaruntime.h"
#include "hm_plugin_CUDA/cudaruntime_p.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cudatest {

enum class Call {
    SetDevice,
    Malloc,
    Free,
    Memset,
    CopyToDevice,
    CopyToHost,
    Launch,
    KernelLocalBytes,
    GetLastError,
    Synchronize,
    Reset,
};
constexpr int kCallKinds = 11;

inline const char* CallName(Call call)
{
    static const char* const names[kCallKinds] = {
        "setDevice",    "malloc",      "free",   "memset",
        "copyToDevice", "copyToHost",  "launch", "kernelLocalBytes",
        "getLastError", "synchronize", "reset"};
    return names[int(call)];
}

// The kernel whose local memory was asked for.
struct LocalQuery {
    hm::plugins::CrossKernelFamily family;
    int levels;
    int bits;
};

struct Launch {
    hm::plugins::CrossKernelFamily family;
    int levels;
    int bits;
    int gridX;
    int gridY;
    hm::plugins::crossKernelParams params;
};

class FakeCudaRuntime final : public hm::plugins::CudaRuntime
{
public:
    using Kernel = std::function<int(const Launch&)>;
    using LocalBytes = std::function<std::size_t(const LocalQuery&)>;

    FakeCudaRuntime()
    {
        kernel = [](const Launch& l) {
            return hm::plugins::RunCrossKernelOnHost(l.family, l.levels, l.bits, l.params) ? 0 : 98;
        };
        localBytes = [](const LocalQuery&) { return std::size_t(0); };
        hm::plugins::SetCudaRuntime(this);
    }
    ~FakeCudaRuntime() override
    {
        hm::plugins::SetCudaRuntime(nullptr);
        for (auto& entry : live)
            std::free(entry.first);
    }
    FakeCudaRuntime(const FakeCudaRuntime&) = delete;
    FakeCudaRuntime& operator=(const FakeCudaRuntime&) = delete;

    // The nth call (from 1) of the kind answers `code`.
    void failAt(Call call, int nth, int code)
    {
        failCall = call;
        failNth = nth;
        failCode = code;
    }
    int calls(Call call) const { return counts[int(call)]; }
    std::size_t liveBuffers() const { return live.size(); }
    std::size_t bufferBytes(const void* buffer) const
    {
        auto it = live.find(const_cast<void*>(buffer));
        return it == live.end() ? 0 : it->second;
    }

    int setDevice(int device) override
    {
        if (int rc = enter(Call::SetDevice))
            return rc;
        devices.push_back(device);
        return 0;
    }
    int malloc(void** pointer, std::size_t bytes) override
    {
        if (int rc = enter(Call::Malloc))
            return rc;
        // Never 0 bytes: every buffer is a distinct live address.
        *pointer = std::malloc(bytes ? bytes : 1);
        live[*pointer] = bytes;
        return 0;
    }
    int free(void* pointer) override
    {
        if (int rc = enter(Call::Free))
            return rc;
        auto it = live.find(pointer);
        if (it == live.end()) {
            faults.push_back("free of an unknown buffer");
            return 1;
        }
        std::free(pointer);
        live.erase(it);
        return 0;
    }
    int memset(void* pointer, int value, std::size_t bytes) override
    {
        if (int rc = enter(Call::Memset))
            return rc;
        if (!inside(pointer, bytes, "memset"))
            return 1;
        std::memset(pointer, value, bytes);
        return 0;
    }
    int copyToDevice(void* device, const void* host, std::size_t bytes) override
    {
        return copy(Call::CopyToDevice, device, host, device, host, bytes);
    }
    int copyToHost(void* host, const void* device, std::size_t bytes) override
    {
        return copy(Call::CopyToHost, host, device, device, host, bytes);
    }
    int launch(hm::plugins::CrossKernelFamily family, int levels, int bits, int gridX, int gridY,
               const hm::plugins::crossKernelParams& params) override
    {
        if (int rc = enter(Call::Launch))
            return rc;
        launches.push_back(Launch{family, levels, bits, gridX, gridY, params});
        return kernel(launches.back());
    }
    int kernelLocalBytes(hm::plugins::CrossKernelFamily family, int levels, int bits,
                         std::size_t* bytes) override
    {
        if (int rc = enter(Call::KernelLocalBytes))
            return rc;
        localQueries.push_back(LocalQuery{family, levels, bits});
        *bytes = localBytes(localQueries.back());
        return 0;
    }
    int getLastError() override { return enter(Call::GetLastError); }
    int deviceSynchronize() override { return enter(Call::Synchronize); }
    int deviceReset() override
    {
        if (int rc = enter(Call::Reset))
            return rc;
        if (!live.empty())
            faults.push_back("device reset with live buffers");
        return 0;
    }

    Kernel kernel;
    LocalBytes localBytes; // per thread, by default 0
    std::vector<Launch> launches;
    std::vector<LocalQuery> localQueries;
    std::vector<int> devices;        // setDevice arguments
    std::vector<std::string> faults; // misuse of the runtime seen

private:
    int enter(Call call)
    {
        const int n = ++counts[int(call)];
        return call == failCall && n == failNth ? failCode : 0;
    }
    int copy(Call call, void* to, const void* from, const void* device, const void* host,
             std::size_t bytes)
    {
        if (int rc = enter(call))
            return rc;
        if (!inside(device, bytes, CallName(call)))
            return 1;
        if (bytes && !host) {
            faults.push_back(std::string(CallName(call)) + " with a null host pointer");
            return 1;
        }
        std::memcpy(to, from, bytes);
        return 0;
    }
    // [pointer, pointer + bytes) lies in one live buffer.
    bool inside(const void* pointer, std::size_t bytes, const char* what)
    {
        const auto* p = static_cast<const unsigned char*>(pointer);
        for (const auto& entry : live) {
            const auto* base = static_cast<const unsigned char*>(entry.first);
            if (p >= base && p + bytes <= base + entry.second)
                return true;
        }
        faults.push_back(std::string(what) + " outside the device buffers");
        return false;
    }

    std::map<void*, std::size_t> live;
    int counts[kCallKinds] = {};
    Call failCall = Call::SetDevice;
    int failNth = 0;
    int failCode = 0;
};

// The stand-in kernel: writes `value` to every output pixel whose mask byte is set and the
// pixel's index + 1 as its key, reading everything through the launch's device pointers.
inline FakeCudaRuntime::Kernel MarkSelected(double value)
{
    return [value](const Launch& l) {
        const hm::plugins::crossKernelParams& p = l.params;
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.cols; ++x) {
                if (!p.mask[std::size_t(y) * p.maskStride + x])
                    continue;
                std::memcpy(reinterpret_cast<unsigned char*>(p.output) +
                                std::size_t(y) * p.outStride + 8 * x,
                            &value, 8);
                if (p.keys)
                    p.keys[std::size_t(y) * p.cols + x] = std::int64_t(y) * p.cols + x + 1;
            }
        return 0;
    };
}

} // namespace cudatest
