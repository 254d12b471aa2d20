/*
 * Runs the four cross host entries against a fake CUDA runtime created fresh for each case, on
 * scenes whose shape is set per entry and per Plan. RunEntry dispatches an Entry to its function
 * with a fixed channel and output plane and hands back the error text. Failures are injected at
 * the nth call of a given kind, or forced by sample types and level counts with no kernel. Each
 * run must give the exact error text and the predicted counts of allocations, clears and uploads,
 * and must end with all buffers freed, one reset and no faults. A kernel callback then reads the
 * uploads and marks gains and keys, whose placement is checked along with grid sizes and two-byte
 * samples.
 */
#include "hm_plugin_CUDA/crosshostentries.h"
#include "hm_plugin_CUDA/crosskernelparams.h"
#include "hm_plugin_CUDA/tests/fakecudaruntime.h"
#include "hm_plugin_CUDA/tests/scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using cudatest::Call;
using cudatest::FakeCudaRuntime;
using cudatest::Scene;
using cudatest::SceneShape;
using hm::plugins::CrossKernelFamily;
using hm::plugins::kCrossErrorSize;

// One host entry as the tests see it: a name used in failure messages, the kernel family it must
// launch, whether it also reads plane 3 of each image beside its channel, and whether it takes a
// second image.
struct Entry {
    const char* name;
    CrossKernelFamily family;
    bool greens;
    bool pdg;
};

// The per-entry counts in Plan follow this order, and the tests index both with the same ei, so
// entries must not be reordered on their own.
const Entry kEntries[] = {
    {"crossPIG", CrossKernelFamily::PIG, false, false},
    {"crossPIG_G1G2", CrossKernelFamily::PIG_G1G2, true, false},
    {"crossPDG", CrossKernelFamily::PDG, false, true},
    {"crossPDG_G1G2", CrossKernelFamily::PDG_G1G2, true, true},
};

// Channel 2 for the single-plane entries; the greens take planes 1 and 3.
constexpr int kChannel = 2;
// Single-plane entries read plane kChannel and greens entries planes 1 and 3; both write gains to
// plane 1, which the gain check treats as the only plane that may change.
constexpr int kOutPlane = 1;

// Calls the entry's function. Single-plane families also get kChannel, while greens families get
// only the output plane. The zeroed buffer leaves error empty when the entry writes no text, and
// the text is copied out whether or not the call succeeded.
bool RunEntry(const Entry& e, Scene& scene, std::string& error)
{
    char text[kCrossErrorSize] = {};
    bool ok = false;
    switch (e.family) {
    case CrossKernelFamily::PIG:
        ok = hm::plugins::crossPIG(kChannel, kOutPlane, scene.ctx, text);
        break;
    case CrossKernelFamily::PIG_G1G2:
        ok = hm::plugins::crossPIG_G1G2(kOutPlane, scene.ctx, text);
        break;
    case CrossKernelFamily::PDG:
        ok = hm::plugins::crossPDG(kChannel, kOutPlane, scene.ctx, text);
        break;
    case CrossKernelFamily::PDG_G1G2:
        ok = hm::plugins::crossPDG_G1G2(kOutPlane, scene.ctx, text);
        break;
    }
    error = text;
    return ok;
}

// Four channels, so that planes 1, 2 and 3 all exist; pdg asks the scene for a second image, which
// the PDG entries read.
SceneShape ShapeFor(const Entry& e)
{
    SceneShape s;
    s.channels = 4;
    s.pdg = e.pdg;
    return s;
}

// The steps that run before the kernel's level count is looked at fail whatever kernels are
// built: the counts of a run that reaches the kernel step, worked out from the buffers each
// entry needs (planes of image 1 and 2, mask, output, row and column histograms, logarithms,
// powers for Renyi, keys, row and column hashes).
struct Plan {
    // renyi adds the powers table, keys adds a cleared key array, and hashes adds the row and
    // column hash arrays; together these choose the scene shape in ShapeFor.
    bool renyi;
    bool keys;
    bool hashes;
    // Allocations per entry. For crossPDG_G1G2 in the first plan, four planes plus mask, output,
    // row and column histograms and logarithms make 9. Uploads are the same list without the
    // output, so 8 there and 5 for crossPIG.
    int mallocs[4]; // per entry in kEntries order
    // Clears: one without keys, and two when the key array is cleared too.
    int memsets;
    int uploads[4];
};

// Each row builds on the one above it. Powers add one allocation and one upload. Keys add an
// allocation and a clear, and the hash arrays add two allocations and two uploads, so crossPIG
// goes from 6 to 9 allocations and from 5 to 7 uploads.
const Plan kPlans[] = {
    // planes 1/2/2/4, + mask, output, rows, columns, logarithms
    {false, false, false, {6, 7, 7, 9}, 1, {5, 6, 6, 8}},
    // + powers
    {true, false, false, {7, 8, 8, 10}, 1, {6, 7, 7, 9}},
    // + keys (cleared) and two hash arrays (uploaded)
    {false, true, true, {9, 10, 10, 12}, 2, {7, 8, 8, 10}},
    {true, true, true, {10, 11, 11, 13}, 2, {8, 9, 9, 11}},
};

// Renyi plans give the scene order 0 and the rest order 1; the kernel-reading test expects the
// same value in p.alpha.
SceneShape ShapeFor(const Entry& e, const Plan& plan)
{
    SceneShape s = ShapeFor(e);
    s.alpha = plan.renyi ? 0.0 : 1.0;
    s.keys = plan.keys;
    s.hashes = plan.hashes;
    return s;
}

// Builds the expected error text from the same format and code, in a buffer of the size the
// entries write into.
std::string Text(const char* format, int code)
{
    char text[kCrossErrorSize];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

// Every run, failing or not, must free all its device buffers, reset the device exactly once and
// cause no fault in the fake runtime; the first fault, if any, is printed.
void ExpectCleanEnd(const FakeCudaRuntime& rt, const std::string& what)
{
    EXPECT_EQ(rt.liveBuffers(), 0u) << what;
    EXPECT_EQ(rt.calls(Call::Reset), 1) << what;
    EXPECT_TRUE(rt.faults.empty()) << what << ": " << (rt.faults.empty() ? "" : rt.faults[0]);
}

// For every plan and entry, fails in turn each occurrence of each call kind made before the kernel
// step. Each run checks the reported text, that nothing launched, and the clean end.
TEST(CrossHostEntries, EveryFailingStepBeforeTheKernelEndsWithItsTextAndFreesAll)
{
    const struct {
        Call call;
        const char* format;
    } kinds[] = {
        {Call::SetDevice, "cudaSetDevice() failed with error %d."},
        {Call::Malloc, "cudaMalloc() failed with error %d."},
        {Call::Memset, "cudaMemset() failed with error %d."},
        {Call::CopyToDevice, "cudaMemcpy() failed with error %d."},
    };
    for (const Plan& plan : kPlans)
        for (int ei = 0; ei < 4; ++ei) {
            const Entry& e = kEntries[ei];
            // One cudaSetDevice per run, then the counts of the plan; crossPIG in the first plan
            // thus gives 1 + 6 + 1 + 5 = 13 failing runs.
            const int counts[] = {1, plan.mallocs[ei], plan.memsets, plan.uploads[ei]};
            for (int k = 0; k < 4; ++k)
                for (int nth = 1; nth <= counts[k]; ++nth) {
                    const std::string what = std::string(e.name) + " " +
                                             cudatest::CallName(kinds[k].call) + " #" +
                                             std::to_string(nth) + (plan.renyi ? " renyi" : "") +
                                             (plan.keys ? " keys" : "");
                    // A new scene and runtime per run, so no buffer or call count carries over
                    // from the previous failure.
                    Scene scene(ShapeFor(e, plan));
                    FakeCudaRuntime rt;
                    // The code differs with nth, so matching text shows that the reported code is
                    // the one from the call that failed.
                    const int code = 700 + nth;
                    rt.failAt(kinds[k].call, nth, code);
                    std::string error;
                    EXPECT_FALSE(RunEntry(e, scene, error)) << what;
                    EXPECT_EQ(error, Text(kinds[k].format, code)) << what;
                    EXPECT_EQ(rt.calls(Call::Launch), 0) << what;
                    ExpectCleanEnd(rt, what);
                }
        }
}

// 5 bits give 32 levels, for which no kernel is built. The entry therefore does all its
// allocations, clears and uploads and then stops at the level check, and the counts must equal the
// plan's exactly.
TEST(CrossHostEntries, RunsUpToTheKernelStepWithTheBuffersEachEntryNeeds)
{
    // A run that fails only on the level count makes every buffer and upload before it.
    for (const Plan& plan : kPlans)
        for (int ei = 0; ei < 4; ++ei) {
            const Entry& e = kEntries[ei];
            SceneShape s = ShapeFor(e, plan);
            s.bits = 5; // 32 levels: never a kernel
            Scene scene(s);
            FakeCudaRuntime rt;
            std::string error;
            EXPECT_FALSE(RunEntry(e, scene, error)) << e.name;
            EXPECT_EQ(error, "Unsupported levels count: 32.") << e.name;
            EXPECT_EQ(rt.calls(Call::Malloc), plan.mallocs[ei]) << e.name;
            EXPECT_EQ(rt.calls(Call::Memset), plan.memsets) << e.name;
            EXPECT_EQ(rt.calls(Call::CopyToDevice), plan.uploads[ei]) << e.name;
            EXPECT_EQ(rt.calls(Call::Launch), 0) << e.name;
            // Exactly one device selection, and it is to device 3.
            EXPECT_EQ(rt.devices, std::vector<int>{3}) << e.name;
            ExpectCleanEnd(rt, e.name);
        }
}

// Four- and eight-byte samples are refused by their size before the level count matters. One-byte
// samples of 5, 2 and 7 bits fail on 1 << bits levels; for example, 2 bits give 4.
TEST(CrossHostEntries, WideSamplesAndLevelCountsWithoutKernelAreRefused)
{
    const struct {
        zv::ExImageDataType type;
        int bits;
        const char* text;
    } cases[] = {
        {zv::eFloat, 8, "Unsupported bytes per channel: 4."},
        {zv::eUInt32, 16, "Unsupported bytes per channel: 4."},
        {zv::eDouble, 8, "Unsupported bytes per channel: 8."},
        {zv::eUInt8, 5, "Unsupported levels count: 32."},
        {zv::eUInt8, 2, "Unsupported levels count: 4."},
        {zv::eUInt8, 7, "Unsupported levels count: 128."},
    };
    for (const auto& c : cases)
        for (const Entry& e : kEntries) {
            SceneShape s = ShapeFor(e);
            s.type = c.type;
            s.bits = c.bits;
            Scene scene(s);
            FakeCudaRuntime rt;
            std::string error;
            EXPECT_FALSE(RunEntry(e, scene, error)) << e.name;
            EXPECT_EQ(error, c.text) << e.name;
            EXPECT_EQ(rt.calls(Call::Launch), 0) << e.name;
            ExpectCleanEnd(rt, e.name);
        }
}

// Row histograms of 512 bins against columns of 256 are refused right after the device is selected
// and before any allocation; the text names both counts, columns first.
TEST(CrossHostEntries, RowAndColumnHistogramsOfOtherSizesAreRefused)
{
    for (const Entry& e : kEntries) {
        Scene scene(ShapeFor(e));
        for (hm::plugins::CudaHistDesc& row : scene.ctx.rowHists)
            row.bins = 512;
        FakeCudaRuntime rt;
        std::string error;
        EXPECT_FALSE(RunEntry(e, scene, error)) << e.name;
        EXPECT_EQ(error, "Invalid levels count. Cols: 256, Rows: 512") << e.name;
        EXPECT_EQ(rt.calls(Call::SetDevice), 1) << e.name;
        EXPECT_EQ(rt.calls(Call::Malloc), 0) << e.name;
        ExpectCleanEnd(rt, e.name);
    }
}

// ---- from the launch on (the stand-in kernel runs in place of the one of 256 levels) ----

TEST(CrossHostEntries, EveryFailingStepFromTheLaunchOnEndsWithItsTextAndFreesAll)
{
    // Launch and GetLastError failures give the same text. With keys there are two copies back to
    // the host, and the second is failed only in runs with keys.
    const struct {
        Call call;
        int nth;
        bool keys;
        const char* format;
    } cases[] = {
        {Call::Launch, 1, false, "kernel execution failed with error %d."},
        {Call::GetLastError, 1, false, "kernel execution failed with error %d."},
        {Call::Synchronize, 1, false, "cudaDeviceSynchronize() failed with error %d."},
        {Call::CopyToHost, 1, false, "cudaMemcpy() failed with error %d."},
        {Call::CopyToHost, 1, true, "cudaMemcpy() failed with error %d."},
        {Call::CopyToHost, 2, true, "cudaMemcpy() failed with error %d."},
    };
    for (const auto& c : cases)
        for (const Entry& e : kEntries) {
            const std::string what = std::string(e.name) + " " + cudatest::CallName(c.call) + " #" +
                                     std::to_string(c.nth);
            SceneShape s = ShapeFor(e);
            s.keys = c.keys;
            Scene scene(s);
            FakeCudaRuntime rt;
            // A kernel callback that succeeds, so only the injected failure stops the run.
            rt.kernel = cudatest::MarkSelected(1.5);
            rt.failAt(c.call, c.nth, 42);
            std::string error;
            EXPECT_FALSE(RunEntry(e, scene, error)) << what;
            EXPECT_EQ(error, Text(c.format, 42)) << what;
            ExpectCleanEnd(rt, what);
        }
}

// What the stand-in kernel found in device memory.
struct Seen {
    // What the launch carried: family, levels, bits and parameters.
    cudatest::Launch launch{};
    // Each vector is empty when its parameter was null, so absent buffers compare equal to {}.
    std::vector<unsigned char> in11, in12, in21, in22, mask;
    std::vector<std::uint32_t> rowHist, colHist;
    std::vector<double> logs, pows;
    std::vector<std::int64_t> rowHashes, colHashes;
};

// Copies a whole device buffer as T values, taking its size from the fake runtime, whose device
// pointers are read directly on the host; the byte count is divided down and any remainder is
// dropped.
template <class T> std::vector<T> Read(const FakeCudaRuntime& rt, const void* device)
{
    if (!device)
        return {};
    const auto* p = static_cast<const T*>(device);
    return std::vector<T>(p, p + rt.bufferBytes(device) / sizeof(T));
}

// Planes lie back to back, each height × stride bytes, so plane 2 of a 3-row image with stride s
// starts 6s bytes in.
std::vector<unsigned char> PlaneBytes(const zv::SxImageBuf& buf, int plane)
{
    const std::size_t bytes = std::size_t(buf.height) * buf.stride;
    const unsigned char* p = buf.data + std::size_t(plane) * bytes;
    return std::vector<unsigned char>(p, p + bytes);
}

// For every plan and entry, the kernel callback copies each device buffer it is handed. The launch
// parameters, those copies and the written gains and keys are then compared with the scene.
TEST(CrossHostEntries, TheKernelReadsThePlanesHistogramsAndTablesOfItsEntry)
{
    for (const Plan& plan : kPlans)
        for (const Entry& e : kEntries) {
            const std::string what =
                std::string(e.name) + (plan.renyi ? " renyi" : "") + (plan.keys ? " keys" : "");
            Scene scene(ShapeFor(e, plan));
            FakeCudaRuntime rt;
            Seen seen;
            const auto mark = cudatest::MarkSelected(2.5);
            // Reads the buffers during the launch, because the entry frees them before returning;
            // the checks below use these copies.
            rt.kernel = [&](const cudatest::Launch& l) {
                const hm::plugins::crossKernelParams& p = l.params;
                seen.launch = l;
                seen.in11 = Read<unsigned char>(rt, p.in11);
                seen.in12 = Read<unsigned char>(rt, p.in12);
                seen.in21 = Read<unsigned char>(rt, p.in21);
                seen.in22 = Read<unsigned char>(rt, p.in22);
                seen.mask = Read<unsigned char>(rt, p.mask);
                seen.rowHist = Read<std::uint32_t>(rt, p.rowHist);
                seen.colHist = Read<std::uint32_t>(rt, p.colHist);
                seen.logs = Read<double>(rt, p.logTable);
                seen.pows = Read<double>(rt, p.powTable);
                seen.rowHashes = Read<std::int64_t>(rt, p.rowHashes);
                seen.colHashes = Read<std::int64_t>(rt, p.colHashes);
                return mark(l);
            };
            std::string error;
            ASSERT_TRUE(RunEntry(e, scene, error)) << what << ": " << error;
            ExpectCleanEnd(rt, what);

            // Greens entries use plane 1 as their channel, with plane 3 as the second sample; the
            // others use kChannel.
            const int plane = e.greens ? 1 : kChannel;
            const hm::plugins::crossKernelParams& p = seen.launch.params;
            EXPECT_EQ(seen.launch.family, e.family) << what;
            EXPECT_EQ(seen.launch.levels, 256) << what;
            EXPECT_EQ(seen.launch.bits, 8) << what;
            EXPECT_EQ(p.bytesPerChannel, 1) << what;
            // The scene's image is 5 pixels wide and 3 rows high, as the loops below also assume.
            EXPECT_EQ(p.rows, 3) << what;
            EXPECT_EQ(p.cols, 5) << what;
            EXPECT_EQ(p.stride1, scene.img1.stride) << what;
            // PIG entries take no second image and leave its stride at 0.
            EXPECT_EQ(p.stride2, e.pdg ? scene.img2.stride : 0) << what;
            EXPECT_EQ(p.maskStride, scene.mask.stride) << what;
            EXPECT_EQ(p.outStride, scene.out.stride) << what;
            EXPECT_EQ(p.lnLogBase, 0.75) << what;
            // Order 0 for Renyi plans and 1 otherwise, as ShapeFor chose.
            EXPECT_EQ(p.alpha, plan.renyi ? 0.0 : 1.0) << what;

            EXPECT_EQ(seen.in11, PlaneBytes(scene.img1, plane)) << what;
            EXPECT_EQ(seen.in12,
                      e.greens ? PlaneBytes(scene.img1, 3) : std::vector<unsigned char>{})
                << what;
            EXPECT_EQ(seen.in21,
                      e.pdg ? PlaneBytes(scene.img2, plane) : std::vector<unsigned char>{})
                << what;
            EXPECT_EQ(seen.in22,
                      e.pdg && e.greens ? PlaneBytes(scene.img2, 3) : std::vector<unsigned char>{})
                << what;
            EXPECT_EQ(seen.mask, PlaneBytes(scene.mask, 0)) << what;

            // Line i at i x (256 + 4): its 256 counters of the entry's plane.
            ASSERT_EQ(seen.rowHist.size(), 3u * 260u) << what;
            ASSERT_EQ(seen.colHist.size(), 5u * 260u) << what;
            // Row r is checked against LineCount(r, ...) and column c against LineCount(500 + c,
            // ...), so rows and columns uploaded in each other's place would fail.
            for (int r = 0; r < 3; ++r)
                for (int v = 0; v < 256; ++v)
                    ASSERT_EQ(seen.rowHist[std::size_t(r) * 260 + v],
                              cudatest::LineCount(r, plane, v))
                        << what << " row " << r << " bin " << v;
            for (int c = 0; c < 5; ++c)
                for (int v = 0; v < 256; ++v)
                    ASSERT_EQ(seen.colHist[std::size_t(c) * 260 + v],
                              cudatest::LineCount(500 + c, plane, v))
                        << what << " column " << c << " bin " << v;

            EXPECT_EQ(seen.logs, scene.logs) << what;
            EXPECT_EQ(seen.pows, plan.renyi ? scene.pows : std::vector<double>{}) << what;
            // Only plans with keys give the kernel a key array.
            EXPECT_EQ(p.keys != nullptr, plan.keys) << what;
            if (plan.hashes) {
                // The hash arrays hold only those of the entry's plane.
                EXPECT_EQ(seen.rowHashes, scene.ctx.rowHashes[std::size_t(plane)]) << what;
                EXPECT_EQ(seen.colHashes, scene.ctx.colHashes[std::size_t(plane)]) << what;
            } else {
                EXPECT_TRUE(seen.rowHashes.empty() && seen.colHashes.empty()) << what;
            }

            // The gains land in the output plane, 0 outside the mask; other planes stay.
            for (int q = 0; q < 3; ++q) {
                // The gains of output plane q as doubles, indexed y × 5 + x.
                const std::vector<double> gains = scene.outPlane(q);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 5; ++x)
                        EXPECT_EQ(gains[std::size_t(y) * 5 + x],
                                  q == kOutPlane && cudatest::Selected(x, y) ? 2.5 : 0.0)
                            << what << " plane " << q << " (" << x << ", " << y << ")";
            }
            // Keys land in the key array of the entry's plane; unselected pixels get 0.
            for (int k = 0; k < int(scene.ctx.keys.size()); ++k)
                for (int i = 0; i < 15; ++i) {
                    // Pixel i lies at (i % 5, i / 5); for example, i = 7 is (2, 1). In the entry's
                    // plane a selected pixel must hold i + 1 and an unselected one 0, while the
                    // other planes' arrays must read -5.
                    const bool selected = cudatest::Selected(i % 5, i / 5);
                    EXPECT_EQ(scene.ctx.keys[std::size_t(k)][std::size_t(i)], k != plane ? -5
                                                                              : selected ? i + 1
                                                                                         : 0)
                        << what << " key array " << k << " pixel " << i;
                }
        }
}

// The expected grids count the blocks of 32 columns and 16 rows needed to cover the image, rounded
// up to an even number. Width 200 needs 7 blocks, so 8; height 200 needs 13, so 14; a single pixel
// still gets 2 × 2.
TEST(CrossHostEntries, TheGridCoversTheImageInAnEvenNumberOfBlocksEachWay)
{
    const struct {
        int width, height, gridX, gridY;
    } cases[] = {
        {1, 1, 2, 2},    {32, 16, 2, 2},  {33, 17, 2, 2}, {64, 32, 2, 2},
        {65, 33, 4, 4},  {96, 48, 4, 4},  {97, 49, 4, 4}, {128, 64, 4, 4},
        {129, 65, 6, 6}, {160, 80, 6, 6}, {200, 1, 8, 2}, {1, 200, 2, 14},
    };
    for (const auto& c : cases) {
        SceneShape s;
        s.width = c.width;
        s.height = c.height;
        s.channels = 1;
        s.outChannels = 1;
        // One channel in and out, so crossPIG reads plane 0 and writes plane 0.
        Scene scene(s);
        FakeCudaRuntime rt;
        rt.kernel = cudatest::MarkSelected(1.0);
        char error[kCrossErrorSize] = {};
        ASSERT_TRUE(hm::plugins::crossPIG(0, 0, scene.ctx, error)) << error;
        ASSERT_EQ(rt.launches.size(), 1u);
        EXPECT_EQ(rt.launches[0].gridX, c.gridX) << c.width << " x " << c.height;
        EXPECT_EQ(rt.launches[0].gridY, c.gridY) << c.width << " x " << c.height;
    }
}

// A 14-bit image in 16-bit samples. The entry must pass bytesPerChannel 2, upload the plane byte
// for byte, and launch with 1 << 14 = 16384 levels.
TEST(CrossHostEntries, SixteenBitPlanesTravelWithTwoBytesPerSample)
{
    SceneShape s;
    s.bits = 14;
    s.type = zv::eUInt16;
    s.channels = 1;
    s.outChannels = 1;
    Scene scene(s);
    FakeCudaRuntime rt;
    std::vector<unsigned char> in11;
    int bytesPerChannel = 0;
    const auto mark = cudatest::MarkSelected(1.0);
    rt.kernel = [&](const cudatest::Launch& l) {
        in11 = Read<unsigned char>(rt, l.params.in11);
        bytesPerChannel = l.params.bytesPerChannel;
        return mark(l);
    };
    char error[kCrossErrorSize] = {};
    ASSERT_TRUE(hm::plugins::crossPIG(0, 0, scene.ctx, error)) << error;
    EXPECT_EQ(bytesPerChannel, 2);
    EXPECT_EQ(in11, PlaneBytes(scene.img1, 0));
    ASSERT_EQ(rt.launches.size(), 1u);
    EXPECT_EQ(rt.launches[0].levels, 16384);
    EXPECT_EQ(rt.launches[0].bits, 14);
}

} // namespace
