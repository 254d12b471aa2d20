/*
 * Runs one cross kernel on the device for any of the four public entries, which differ only by an
 * EntryShape that picks the kernel family and which extra image planes it uses. RunEntry checks
 * the device and the histogram level counts. It then allocates only the buffers that the shape and
 * context ask for, through a DeviceSession, so that every return frees them and resets the device.
 * Next it uploads the mask, the padded histogram lines, the tables and the image planes, launches
 * the kernel for the level count and bit depth, and copies the gains (and keys, when asked for)
 * back into the context.
 */
#include "hm_plugin_CUDA/crosshostentries.h"

#include "hm_plugin_CUDA/crosskernelparams.h"
#include "hm_plugin_CUDA/cudaruntime.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace hm::plugins {

namespace {

// What tells the four entries apart.
struct EntryShape {
    // Passed to the runtime's launch to pick which kernel instance runs.
    CrossKernelFamily family;
    bool greens; // planes 1 and 3 together; histogram plane and keys of channel 1
    bool pdg;    // image 2's planes beside image 1's
};

constexpr EntryShape kPIG{CrossKernelFamily::PIG, false, false};
constexpr EntryShape kPIG_G1G2{CrossKernelFamily::PIG_G1G2, true, false};
constexpr EntryShape kPDG{CrossKernelFamily::PDG, false, true};
constexpr EntryShape kPDG_G1G2{CrossKernelFamily::PDG_G1G2, true, true};

// Always returns false, so callers can write return Fail(...); vsnprintf truncates the message to
// fit kCrossErrorSize including its terminator.
__attribute__((format(printf, 2, 3))) bool Fail(char (&error)[kCrossErrorSize], const char* format,
                                                ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, sizeof error, format, args);
    va_end(args);
    return false;
}

// The device buffers of one entry: whatever happens, every buffer made is freed and the
// device reset when the entry ends.
class DeviceSession
{
public:
    explicit DeviceSession(CudaRuntime& runtime) : rt(runtime) {}
    // Runs on every return from RunEntry, because the session is created before anything is
    // allocated; even a failed setDevice still reaches deviceReset.
    ~DeviceSession()
    {
        for (void* buffer : buffers)
            rt.free(buffer);
        rt.deviceReset();
    }
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // The runtime's code; the buffer is kept for the clean-up when made.
    int make(void*& buffer, std::size_t bytes)
    {
        // Nulled first so a failed allocation leaves the slot null; only buffers the runtime
        // reported as made are kept, so nothing unallocated is passed to free.
        buffer = nullptr;
        const int rc = rt.malloc(&buffer, bytes);
        if (rc == 0)
            buffers.push_back(buffer);
        return rc;
    }

private:
    CudaRuntime& rt;
    std::vector<void*> buffers;
};

// The `levels` counters of plane `plane` of each line, line i at i x (levels + 4), the four
// counters behind each line zero, as the kernels read them.
std::vector<std::uint32_t> StageLines(const std::vector<CudaHistDesc>& lines, int plane, int levels)
{
    const std::size_t pitch = std::size_t(levels) + 4;
    // Zero-filled, so the four padding counters after each copied run of `levels` counts stay 0.
    std::vector<std::uint32_t> staged(lines.size() * pitch, 0);
    for (std::size_t i = 0; i < lines.size(); ++i)
        std::memcpy(staged.data() + i * pitch, lines[i].counts[plane],
                    std::size_t(levels) * sizeof(std::uint32_t));
    return staged;
}

// Rounded up to an even number of blocks.
int GridBlocks(int pixels, int block)
{
    // For 100 pixels and a block of 16: 7 blocks, rounded up to 8; 96 pixels give 6, which stays
    // 6.
    const int blocks = (pixels + block - 1) / block;
    return blocks + blocks % 2;
}

bool RunEntry(const EntryShape& shape, int channel, int outputPlane, CudaCrossContext& ctx,
              char (&error)[kCrossErrorSize])
{
    CudaRuntime& rt = CurrentCudaRuntime();
    DeviceSession session(rt);

    int rc = rt.setDevice(ctx.device);
    if (rc != 0)
        return Fail(error, "cudaSetDevice() failed with error %d.", rc);

    // An empty list reads as 0 bins and fails the check below; the level count comes from the
    // first line of each list.
    const int colBins = ctx.colHists.empty() ? 0 : ctx.colHists.front().bins;
    const int rowBins = ctx.rowHists.empty() ? 0 : ctx.rowHists.front().bins;
    if (colBins != rowBins || colBins < 1)
        return Fail(error, "Invalid levels count. Cols: %d, Rows: %d", colBins, rowBins);
    const int levels = colBins;

    // Green entries always use plane 1, with plane 3 read as the second green; this index also
    // selects the histogram plane and the keys and hash vectors.
    const int plane = shape.greens ? 1 : channel; // histogram plane, first plane, keys
    const std::size_t rows = std::size_t(ctx.in1.height);
    const std::size_t cols = std::size_t(ctx.in1.width);
    const std::size_t pixels = rows * cols;
    const std::size_t linePitch = std::size_t(levels) + 4;
    // With alpha exactly 1 the kernels use only the log table, so the power table is neither
    // allocated nor uploaded and its kernel pointer stays null.
    const bool powers = ctx.alpha != 1.0;
    const bool keys = !ctx.keys.empty();
    // Line hashes are used only when both the row and column lists are present.
    const bool hashes = !ctx.rowHashes.empty() && !ctx.colHashes.empty();

    struct Made {
        void* in11 = nullptr;
        void* in12 = nullptr;
        void* in21 = nullptr;
        void* in22 = nullptr;
        void* mask = nullptr;
        void* out = nullptr;
        void* rowHist = nullptr;
        void* colHist = nullptr;
        void* logTable = nullptr;
        void* powTable = nullptr;
        void* keys = nullptr;
        void* rowHashes = nullptr;
        void* colHashes = nullptr;
    } d;
    // Both images use image 1's height, each with its own row stride.
    const std::size_t in1Bytes = rows * std::size_t(ctx.in1.stride);
    const std::size_t in2Bytes = rows * std::size_t(ctx.in2.stride);
    const std::size_t maskBytes = std::size_t(ctx.mask.height) * std::size_t(ctx.mask.stride);
    const std::size_t outBytes = std::size_t(ctx.out.height) * std::size_t(ctx.out.stride);
    const std::size_t logBytes = std::size_t(ctx.logTableSize) * sizeof(double);
    const std::size_t powBytes = std::size_t(ctx.powTableSize) * sizeof(double);
    const std::size_t keyBytes = pixels * sizeof(std::int64_t);

    struct Allocation {
        void** buffer;
        std::size_t bytes;
        bool wanted;
    };
    // Buffers are made in this order; unwanted entries stay null and reach the kernel parameters
    // as null pointers.
    const Allocation allocations[] = {
        {&d.in11, in1Bytes, true},
        {&d.in12, in1Bytes, shape.greens},
        {&d.in21, in2Bytes, shape.pdg},
        {&d.in22, in2Bytes, shape.pdg && shape.greens},
        {&d.mask, maskBytes, true},
        {&d.out, outBytes, true},
        {&d.rowHist, linePitch * rows * sizeof(std::uint32_t), true},
        {&d.colHist, linePitch * cols * sizeof(std::uint32_t), true},
        {&d.logTable, logBytes, true},
        {&d.powTable, powBytes, powers},
        {&d.keys, keyBytes, keys},
        {&d.rowHashes, rows * sizeof(std::int64_t), hashes},
        {&d.colHashes, cols * sizeof(std::int64_t), hashes},
    };
    for (const Allocation& a : allocations) {
        if (!a.wanted)
            continue;
        if ((rc = session.make(*a.buffer, a.bytes)) != 0)
            return Fail(error, "cudaMalloc() failed with error %d.", rc);
        // Pixels outside the mask keep gain 0 (and key 0).
        if (a.buffer == &d.out || a.buffer == &d.keys) {
            // The kernel returns early for masked-off or out-of-range pixels without writing, so
            // these buffers must start at zero.
            if ((rc = rt.memset(*a.buffer, 0, a.bytes)) != 0)
                return Fail(error, "cudaMemset() failed with error %d.", rc);
        }
    }

    // Leaves the runtime's code in rc, so the Fail that follows reports it.
    const auto upload = [&](void* device, const void* host, std::size_t bytes) {
        rc = rt.copyToDevice(device, host, bytes);
        return rc == 0;
    };
    const char* const copyFailed = "cudaMemcpy() failed with error %d.";
    if (!upload(d.mask, ctx.mask.plane(0), maskBytes))
        return Fail(error, copyFailed, rc);
    const std::vector<std::uint32_t> rowLines = StageLines(ctx.rowHists, plane, levels);
    if (!upload(d.rowHist, rowLines.data(), rowLines.size() * sizeof(std::uint32_t)))
        return Fail(error, copyFailed, rc);
    const std::vector<std::uint32_t> colLines = StageLines(ctx.colHists, plane, levels);
    if (!upload(d.colHist, colLines.data(), colLines.size() * sizeof(std::uint32_t)))
        return Fail(error, copyFailed, rc);
    if (!upload(d.logTable, ctx.logTable, logBytes))
        return Fail(error, copyFailed, rc);
    if (powers && !upload(d.powTable, ctx.powTable, powBytes))
        return Fail(error, copyFailed, rc);

    // Checked before any image plane is uploaded, but after the mask, histograms and tables.
    const int bytesPerChannel = ctx.in1.bytesPerSample;
    if (bytesPerChannel != 1 && bytesPerChannel != 2)
        return Fail(error, "Unsupported bytes per channel: %d.", bytesPerChannel);
    if (!upload(d.in11, ctx.in1.plane(plane), in1Bytes))
        return Fail(error, copyFailed, rc);
    if (shape.greens && !upload(d.in12, ctx.in1.plane(3), in1Bytes))
        return Fail(error, copyFailed, rc);
    if (shape.pdg && !upload(d.in21, ctx.in2.plane(plane), in2Bytes))
        return Fail(error, copyFailed, rc);
    if (shape.pdg && shape.greens && !upload(d.in22, ctx.in2.plane(3), in2Bytes))
        return Fail(error, copyFailed, rc);

    if (hashes) {
        // The hash vectors are indexed by the same plane as the histograms.
        if (!upload(d.rowHashes, ctx.rowHashes[std::size_t(plane)].data(),
                    rows * sizeof(std::int64_t)))
            return Fail(error, copyFailed, rc);
        if (!upload(d.colHashes, ctx.colHashes[std::size_t(plane)].data(),
                    cols * sizeof(std::int64_t)))
            return Fail(error, copyFailed, rc);
    }

    // The grid covers image 1's width and height; threads beyond them return at once in the
    // kernel.
    const int gridX = GridBlocks(ctx.in1.width, kCrossBlockWidth);
    const int gridY = GridBlocks(ctx.in1.height, kCrossBlockHeight);

    crossKernelParams params;
    params.bytesPerChannel = bytesPerChannel;
    params.colHist = static_cast<const std::uint32_t*>(d.colHist);
    params.rowHist = static_cast<const std::uint32_t*>(d.rowHist);
    params.output = static_cast<double*>(d.out);
    params.stride1 = ctx.in1.stride;
    // PIG kernels never read image 2, so its stride is 0.
    params.stride2 = shape.pdg ? ctx.in2.stride : 0;
    params.maskStride = ctx.mask.stride;
    params.outStride = ctx.out.stride;
    params.rows = ctx.in1.height;
    params.cols = ctx.in1.width;
    params.lnLogBase = ctx.lnLogBase;
    params.alpha = ctx.alpha;
    params.keys = static_cast<std::int64_t*>(d.keys);
    params.rowHashes = static_cast<const std::int64_t*>(d.rowHashes);
    params.colHashes = static_cast<const std::int64_t*>(d.colHashes);
    params.in11 = d.in11;
    params.in12 = d.in12;
    params.in21 = d.in21;
    params.in22 = d.in22;
    params.mask = static_cast<const std::uint8_t*>(d.mask);
    params.logTable = static_cast<const double*>(d.logTable);
    params.powTable = static_cast<const double*>(d.powTable);

    // A kernel exists only when levels equals 2^bits with bits 1 or 8 to 16; for example, 8 bits
    // needs 256 levels.
    const int bits = ctx.in1.colorBitDepth;
    if (!CrossKernelBuilt(levels, bits))
        return Fail(error, "Unsupported levels count: %d.", levels);
    // The launch reports setup errors, getLastError catches launch-time faults, and synchronizing
    // waits for the kernel and surfaces execution errors before the gains are read back.
    if ((rc = rt.launch(shape.family, levels, bits, gridX, gridY, params)) != 0)
        return Fail(error, "kernel execution failed with error %d.", rc);
    if ((rc = rt.getLastError()) != 0)
        return Fail(error, "kernel execution failed with error %d.", rc);
    if ((rc = rt.deviceSynchronize()) != 0)
        return Fail(error, "cudaDeviceSynchronize() failed with error %d.", rc);

    // Gains land in the caller-chosen output plane; keys go to the keys vector of the working
    // plane.
    if ((rc = rt.copyToHost(ctx.out.plane(outputPlane), d.out, outBytes)) != 0)
        return Fail(error, copyFailed, rc);
    if (keys && (rc = rt.copyToHost(ctx.keys[std::size_t(plane)].data(), d.keys, keyBytes)) != 0)
        return Fail(error, copyFailed, rc);
    return true;
}

} // namespace

bool crossPIG(int channel, int outputPlane, CudaCrossContext& context,
              char (&error)[kCrossErrorSize])
{
    // Passes the caller's channel through; the kernel reads that plane of image 1 only.
    return RunEntry(kPIG, channel, outputPlane, context, error);
}

bool crossPIG_G1G2(int outputPlane, CudaCrossContext& context, char (&error)[kCrossErrorSize])
{
    // The greens entries take no channel and fix plane 1.
    return RunEntry(kPIG_G1G2, 1, outputPlane, context, error);
}

bool crossPDG(int channel, int outputPlane, CudaCrossContext& context,
              char (&error)[kCrossErrorSize])
{
    // Same as crossPIG, but the kernel also reads the chosen plane of image 2.
    return RunEntry(kPDG, channel, outputPlane, context, error);
}

bool crossPDG_G1G2(int outputPlane, CudaCrossContext& context, char (&error)[kCrossErrorSize])
{
    // Reads planes 1 and 3 of both images.
    return RunEntry(kPDG_G1G2, 1, outputPlane, context, error);
}

} // namespace hm::plugins
