/*
 * Host side of the GPU cross calculator. It checks whether an image fits the selected device and
 * counts the masked row and column histograms of image 1 once per image. It then packs those
 * histograms with the planes, tables, line hashes and key arrays into the context that each gain
 * step passes to a host entry. initCalculation must run before any gain step; it drops the
 * previous image's data and, on failure, leaves the context empty. piedpdged runs after a gain
 * step and reads the gains that step wrote into the output plane.
 */
#include "hm_plugin_CUDA/cudacrosscalculator.h"
#include "hm_plugin_CUDA/cudacrosscalculator_p.h"

#include "hm_plugin_CUDA/crosshostentries.h"
#include "hm_plugin_CUDA/crosskernelparams.h"
#include "hm_plugin_CUDA/cudadevices.h"
#include "hm_plugin_CUDA/cudaruntime.h"

#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"

#include "vek_utils/protocol.h"
#include "zvimproc/histograms/histogram_line.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>

namespace hm::plugins {

namespace {

// Counters after each histogram's bins, matching the bins + 4 counters per column in
// crossKernelParams.
constexpr int kExtraCounters = 4;

// A histogram status counts as failed when its top bit is set.
bool Failed(unsigned int status) { return (status & 0x80000000u) != 0; }

// Every kernel family, so the local-memory query can take the largest of the four.
constexpr CrossKernelFamily kFamilies[] = {CrossKernelFamily::PIG, CrossKernelFamily::PIG_G1G2,
                                           CrossKernelFamily::PDG, CrossKernelFamily::PDG_G1G2};

} // namespace

// Worked example: width 100, height 50, stride 100 and 8 bits give levels 256, so 5,000 + 4 * (256
// * 150 + 2 * (100 * 201 + 50) + 5,000) = 5,000 + 4 * 83,700 = 339,800 bytes. All terms are
// 64-bit.
std::uint64_t CrossDeviceMemoryNeed(const zv::SxImageInfo& info)
{
    const std::uint64_t w = std::uint64_t(info.width);
    const std::uint64_t h = std::uint64_t(info.height);
    const std::uint64_t s = std::uint64_t(info.stride);
    const std::uint64_t levels = std::uint64_t(1) << info.colorBitDepth;
    return w * h + 4 * (levels * (w + h) + 2 * (w * (4 * h + 1) + h) + s * h);
}

// The runtime is switched to the device first, so the per-family queries answer for that device. A
// failed switch or query gives false, and bytes then holds the largest value found so far.
bool CrossKernelLocalBytes(const zv::SxImageInfo& info, int device, std::uint64_t& bytes)
{
    CudaRuntime& rt = CurrentCudaRuntime();
    if (rt.setDevice(device) != 0)
        return false;
    const int levels = 1 << info.colorBitDepth;
    bytes = 0;
    for (const CrossKernelFamily family : kFamilies) {
        std::size_t local = 0;
        if (rt.kernelLocalBytes(family, levels, info.colorBitDepth, &local) != 0)
            return false;
        bytes = std::max(bytes, std::uint64_t(local));
    }
    return true;
}

bool CrossFitsSelectedDevice(const zv::SxImageInfo& info)
{
    // Asked without a log, so a format check writes no messages.
    const int device = SelectCudaDevice(nullptr);
    // The index must also be in the table of all devices before its properties can be read.
    if (device < 0 || !CudaDevices().contains(device))
        return false;
    const cudaDeviceProp prop = CudaDevices().value(device);
    // The driver keeps the kernel's local memory for every thread the device can hold.
    std::uint64_t local = 0;
    if (!CrossKernelLocalBytes(info, device, local))
        return false;
    // A negative property counts as zero instead of wrapping to a huge unsigned value. Example: 10
    // multiprocessors of 2,048 threads each at 1,024 local bytes add 20,971,520 bytes to the need.
    const std::uint64_t threads = std::uint64_t(std::max(prop.multiProcessorCount, 0)) *
                                  std::uint64_t(std::max(prop.maxThreadsPerMultiProcessor, 0));
    const std::uint64_t need = CrossDeviceMemoryNeed(info) + local * threads;
    // The need must stay below nine tenths of the device's global memory.
    return need < std::uint64_t(0.9 * double(prop.totalGlobalMem));
}

double DistinctGainSum(const zv::SxImageBuf& gains, int plane, const zv::SxImageBuf& mask,
                       const std::vector<std::int64_t>& keys)
{
    // Plane p starts p * height * stride bytes into the buffer. Each gain is an 8-byte double, so
    // pixel x sits at byte 8 * x of its row.
    const unsigned char* first =
        gains.data + std::size_t(plane) * std::size_t(gains.height) * std::size_t(gains.stride);
    std::unordered_set<std::int64_t> met;
    double sum = 0.0;
    for (int y = 0; y < gains.height; ++y) {
        const unsigned char* m = mask.data + std::size_t(y) * std::size_t(mask.stride);
        const unsigned char* row = first + std::size_t(y) * std::size_t(gains.stride);
        for (int x = 0; x < gains.width; ++x) {
            // The order of the short-circuit matters: a masked-out pixel is skipped before its key
            // is recorded, so that key can still count at a later selected pixel. Example:
            // selected keys 5, 5, 7 with gains -2, -2, 3 sum to 2 + 3 = 5.
            if (!m[x] || !met.insert(keys[std::size_t(y) * std::size_t(gains.width) + x]).second)
                continue;
            double gain;
            // memcpy reads the double without relying on the row's alignment.
            std::memcpy(&gain, row + 8 * std::size_t(x), 8);
            sum += std::fabs(gain);
        }
    }
    return sum;
}

CUDACrossCalculator::CUDACrossCalculator()
{
    // The four entropy types this calculator reports as supported.
    entropyTypes.insert(ePIG_RGB);
    entropyTypes.insert(ePIG_Gray);
    entropyTypes.insert(ePDG_RGB);
    entropyTypes.insert(ePDG_Gray);
}

CUDACrossCalculator::~CUDACrossCalculator() = default;

bool CUDACrossCalculator::outputRect(const zv::SxImageInfo& input, QRect& rect) const
{
    // The output covers the whole input, so this call never fails.
    rect = QRect(0, 0, input.width, input.height);
    return true;
}

bool CUDACrossCalculator::setControlParams(QMap<QString, QVariant> /*ctrParams*/)
{
    // Any call, whatever the map holds, marks the calculator as initialised.
    initialised = true;
    return true;
}

bool CUDACrossCalculator::acceptsImageFormat(const zv::SxImageInfo& info) const
{
    if (info.channels != 1 && info.channels != 3 && info.channels != 4)
        return false;
    // The depth is bounded before it is used as a shift count: 16 bits gives 1 << 16 = 65,536
    // levels.
    if (info.packing != zv::ePlanar || info.colorBitDepth < 0 || info.colorBitDepth > 16)
        return false;
    // Without a kernel for the level count the processor calculator takes the image.
    if (!CrossKernelBuilt(1 << info.colorBitDepth, info.colorBitDepth))
        return false;
    // The device check comes last because it switches the runtime's device and queries every
    // kernel family.
    return CrossFitsSelectedDevice(info);
}

bool CUDACrossCalculator::prepareContext()
{
    if (!input || !output || input->images().isEmpty())
        return false;
    const zv::SxImageBuf& image = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    if (!image.data || !mask.data || image.colorBitDepth < 0 || image.colorBitDepth > 16)
        return false;
    // Bins follow image 1's depth; for example, 12 bits gives 4,096 bins per channel.
    const int bins = 1 << image.colorBitDepth;
    const int channels = image.channels;
    // The histograms count image 1; the second image's samples must have bins as well.
    if (isPDG(params.entType) &&
        (input->images().size() < 2 || !imageSamplesBelow(input->images().at(1), bins)))
        return false;
    // The greens are merged only when they are not asked for separately, the entropy type is RGB,
    // the input is a Bayer raw image and there are at least four channels.
    const bool mergeGreens = !params.calcG1G2Separated &&
                             (params.entType == ePIG_RGB || params.entType == ePDG_RGB) &&
                             input->type() == eImageBayerRaw && channels >= 4;

    // Counts one column or row of image 1 over the mask into hist, sized as channels x bins plus
    // the extra counters. With merged greens, channel 3's counts are added into channel 1 bin by
    // bin: 10 and 7 in bin 40 leave 17 in channel 1.
    const auto count = [&](zv::CxImageHistogram& hist, bool column, int line) {
        hist.init(channels, bins, kExtraCounters);
        const unsigned int status = column ? zv::ColHistogramMasked(image, mask, line, hist)
                                           : zv::RowHistogramMasked(image, mask, line, hist);
        if (Failed(status))
            return false;
        if (mergeGreens) {
            // The two greens counted as one channel.
            for (int v = 0; v < bins; ++v)
                hist.data[1][v] += hist.data[3][v];
        }
        return true;
    };
    // A failed allocation or a failed count returns false with the arrays partly filled, and
    // initCalculation then releases them.
    try {
        columnHistograms = std::make_unique<zv::CxImageHistogram[]>(std::size_t(image.width));
        rowHistograms = std::make_unique<zv::CxImageHistogram[]>(std::size_t(image.height));
        for (int x = 0; x < image.width; ++x)
            if (!count(columnHistograms[std::size_t(x)], true, x))
                return false;
        for (int y = 0; y < image.height; ++y)
            if (!count(rowHistograms[std::size_t(y)], false, y))
                return false;
    } catch (const std::bad_alloc&) {
        return false;
    }

    // in2 is filled only when a second image exists; otherwise its zero channels make stepReady
    // refuse the PDG steps.
    context.in1 = MakePlaneSet(image);
    if (input->images().size() > 1)
        context.in2 = MakePlaneSet(input->images().at(1));
    context.mask = MakePlaneSet(mask);
    context.out = MakePlaneSet(output->image());

    // The descriptors point into the histograms' counters without owning them, so the histograms
    // must outlive the context.
    const auto describe = [&](const zv::CxImageHistogram& hist) {
        return CudaHistDesc{hist.levels, hist.extra, hist.planes, hist.data};
    };
    for (int x = 0; x < image.width; ++x)
        context.colHists.push_back(describe(columnHistograms[std::size_t(x)]));
    for (int y = 0; y < image.height; ++y)
        context.rowHists.push_back(describe(rowHistograms[std::size_t(y)]));

    // Line hashes are made only for PIED above kCrossWideDepth, that is for 14 to 16 bits. Per
    // channel there is one hash per column and one per row, each taken over that channel's
    // counters.
    if (params.calcPIED && image.colorBitDepth > kCrossWideDepth) {
        context.rowHashes.resize(std::size_t(channels));
        context.colHashes.resize(std::size_t(channels));
        for (int c = 0; c < channels; ++c) {
            for (int x = 0; x < image.width; ++x)
                context.colHashes[std::size_t(c)].push_back(
                    CrossLineHash(columnHistograms[std::size_t(x)].data[c], bins));
            for (int y = 0; y < image.height; ++y)
                context.rowHashes[std::size_t(c)].push_back(
                    CrossLineHash(rowHistograms[std::size_t(y)].data[c], bins));
        }
    }

    // The tables stay owned by the base calculator; the context holds only raw pointers and sizes.
    context.logTable = logTable.values.get();
    context.logTableSize = logTable.size;
    context.powTable = powTable.values.get();
    context.powTableSize = powTable.size;
    context.lnLogBase = lnLogBase;
    context.alpha = alpha;

    // One zeroed width x height key array per channel of image 1, for the entries to fill.
    if (params.calcPIED)
        context.keys.assign(
            std::size_t(channels),
            std::vector<std::int64_t>(std::size_t(image.width) * std::size_t(image.height)));

    // All preparation is done before this check, so with no known device the call still fails
    // after that work. With a device, the choice is logged.
    if (CudaDeviceCount() == 0)
        return false;
    context.device = SelectCudaDevice(log);
    return true;
}

bool CUDACrossCalculator::initCalculation()
{
    // Drops any earlier image's data before preparing this one.
    releaseCalculation();
    if (prepareContext())
        return true;
    // The frame does not release after a failed preparation.
    releaseCalculation();
    if (log)
        log->addMessage(tr("CUDACrossCalculator::initCalculation() failed."));
    return false;
}

void CUDACrossCalculator::releaseCalculation()
{
    // The context is reset first because its histogram descriptors point into the arrays reset
    // next.
    context = CudaCrossContext{};
    columnHistograms.reset();
    rowHistograms.reset();
}

bool CUDACrossCalculator::stepReady(int inputChannel, int outputPlane, bool pdg, bool greens) const
{
    // G1G2 steps need four channels; other steps need the channel itself, so channel 2 needs at
    // least 3. out.plane is null for a missing plane or an unsupported sample size.
    const int needed = greens ? 4 : inputChannel + 1;
    if (inputChannel < 0 || context.in1.channels < needed || !context.out.plane(outputPlane))
        return false;
    return !pdg || context.in2.channels >= needed;
}

bool CUDACrossCalculator::reportFailure(const QString& text, int inputChannel, int outputPlane,
                                        const char* error)
{
    // Fills %1, %2 and %3 in that order. It always returns false, so a failed entry makes the
    // step's || false as well.
    if (log)
        log->addMessage(text.arg(inputChannel).arg(outputPlane).arg(QString::fromUtf8(error)));
    return false;
}

bool CUDACrossCalculator::pig(int inputChannel, int outputPlane)
{
    if (!stepReady(inputChannel, outputPlane, false, false))
        return false;
    // Zeroed so the reason reads as empty if the entry writes none.
    char error[kCrossErrorSize] = {};
    return crossPIG(inputChannel, outputPlane, context, error) ||
           reportFailure(tr("CUDACrossCalculator::pig(%1, %2) failed: %3"), inputChannel,
                         outputPlane, error);
}

bool CUDACrossCalculator::pigG1G2(int outputPlane)
{
    // Channel 1 with greens set means image 1 needs four channels.
    if (!stepReady(1, outputPlane, false, true))
        return false;
    char error[kCrossErrorSize] = {};
    return crossPIG_G1G2(outputPlane, context, error);
}

bool CUDACrossCalculator::pdg(int inputChannel, int outputPlane)
{
    if (!stepReady(inputChannel, outputPlane, true, false))
        return false;
    char error[kCrossErrorSize] = {};
    return crossPDG(inputChannel, outputPlane, context, error) ||
           reportFailure(tr("CUDACrossCalculator::pdg(%1, %2) failed: %3"), inputChannel,
                         outputPlane, error);
}

bool CUDACrossCalculator::pdgG1G2(int outputPlane)
{
    if (!stepReady(1, outputPlane, true, true))
        return false;
    char error[kCrossErrorSize] = {};
    return crossPDG_G1G2(outputPlane, context, error);
}

bool CUDACrossCalculator::piedpdged(int inputChannel, int outputPlane)
{
    // Runs only with PIED, since keys exist only when calcPIED was set at preparation.
    if (context.keys.empty() || !output || !input || input->images().isEmpty())
        return false;
    // The channel must exist in image 1 and have its own key array.
    if (inputChannel < 0 || inputChannel >= input->images().first().channels ||
        std::size_t(inputChannel) >= context.keys.size())
        return false;
    const zv::SxImageBuf& out = output->image();
    if (outputPlane < 0 || outputPlane >= out.channels)
        return false;

    // Sums the gains the preceding gain step wrote to this plane, counting each key once.
    const double sum =
        DistinctGainSum(out, outputPlane, input->mask(), context.keys[std::size_t(inputChannel)]);
    output->setPIED(outputPlane, sum);
    return true;
}

} // namespace hm::plugins
