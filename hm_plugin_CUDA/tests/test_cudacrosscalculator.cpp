/*
 * Unit tests for the CUDA cross calculator, run against a fake CUDA runtime that records device
 * selections, buffers, local-memory queries and kernel launches, and can fail a chosen call. Each
 * test installs its own device tables through SetCudaDeviceTables, and the fixture clears them
 * afterwards. Format acceptance is checked through the memory-need formula and the 90 % device
 * rule. Preparation is reached through Attached, which wires buffers to a Calc. Calc exposes the
 * protected steps (initPrecalculation, initCalculation, pig, pdg, the G1G2 steps, piedpdged,
 * releaseCalculation) so each can be driven on its own. Whole runs go through hmtest::Run and are
 * compared bit for bit with CPUCrossCalculator on the same data.
 */
#include "hm_plugin_CUDA/crosskernelparams.h"
#include "hm_plugin_CUDA/cudacrosscalculator.h"
#include "hm_plugin_CUDA/cudacrosscalculator_p.h"
#include "hm_plugin_CUDA/cudacrosscontext.h"
#include "hm_plugin_CUDA/cudadevices.h"
#include "hm_plugin_CUDA/cudadevices_p.h"
#include "hm_plugin_CUDA/tests/fakecudaruntime.h"

#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/hmtest.h"

#include "vek_utils/protocol.h"

#include <QMetaClassInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using cudatest::Call;
using cudatest::FakeCudaRuntime;
using hm::plugins::CUDACrossCalculator;

// The calculator with its steps and working data in reach.
class Calc : public CUDACrossCalculator
{
public:
    using CUDACrossCalculator::columnHistograms;
    using CUDACrossCalculator::context;
    using CUDACrossCalculator::initCalculation;
    using CUDACrossCalculator::initPrecalculation;
    using CUDACrossCalculator::pdg;
    using CUDACrossCalculator::pdgG1G2;
    using CUDACrossCalculator::piedpdged;
    using CUDACrossCalculator::pig;
    using CUDACrossCalculator::pigG1G2;
    using CUDACrossCalculator::releaseCalculation;
    using CUDACrossCalculator::rowHistograms;

    // Sets the input, output, parameters and protocol that the steps read, so a test can call them
    // one at a time. The caller keeps ownership of every pointer, and each must outlive the calls
    // that follow.
    void attach(const hm::InputData* in, hm::OutputData* out, const hm::CalculationParams& p,
                util::Protocol* protocol)
    {
        input = in;
        output = out;
        params = p;
        log = protocol;
    }
};

cudaDeviceProp Device(const char* name, std::uint64_t memory)
{
    cudaDeviceProp prop{};
    std::strncpy(prop.name, name, sizeof prop.name - 1);
    prop.totalGlobalMem = memory;
    prop.major = 7;
    prop.minor = 5;
    return prop;
}

// Device tables for one test; empty again afterwards.
class CudaCalculator : public ::testing::Test
{
protected:
    // Empty tables leave no device for the next test, which must install its own.
    void TearDown() override { hm::plugins::SetCudaDeviceTables({}, {}); }

    // One device under `index` that drives no display.
    static void OneDevice(int index, std::uint64_t memory)
    {
        // The same table is given as both arguments, so the device counts as present and as
        // selectable.
        hm::plugins::CudaDeviceTable table;
        table.insert(index, Device("Test GPU", memory));
        hm::plugins::SetCudaDeviceTables(table, table);
    }
};

// Strips each protocol line up to and including "]: ", so tests can compare message text alone. If
// a line lacks that marker, indexOf gives -1, and mid(2) then drops only the first two characters.
QStringList Lines(util::Protocol& protocol)
{
    QStringList lines;
    for (const QString& line : protocol.getProtocol())
        lines.append(line.mid(line.indexOf(QStringLiteral("]: ")) + 3));
    return lines;
}

// Builds the format record that acceptance and the memory need read. Depths up to 8 bits give
// 8-bit samples and deeper ones 16-bit samples, so 0, -1 and 1 bits all map to eUInt8 and 17 bits
// maps to eUInt16.
zv::SxImageInfo Info(int width, int height, int stride, int channels, int bits,
                     zv::ExPixelPacking packing = zv::ePlanar)
{
    zv::SxImageInfo info;
    info.width = width;
    info.height = height;
    info.stride = stride;
    info.channels = channels;
    info.colorBitDepth = bits;
    info.dataType = bits <= 8 ? zv::eUInt8 : zv::eUInt16;
    info.packing = packing;
    return info;
}

// ---- the class ----

TEST_F(CudaCalculator, IsTheFactorysGpuCrossCalculator)
{
    // newInstance builds the calculator from its meta-object alone, which is how a factory without
    // the type would create it.
    std::unique_ptr<QObject> made(CUDACrossCalculator::staticMetaObject.newInstance());
    ASSERT_NE(made, nullptr);
    auto* calc = qobject_cast<hm::Calculator*>(made.get());
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->name(), QStringLiteral("Cross Calculator"));
    EXPECT_EQ(calc->computingDevice(), hm::eCUDA);
    EXPECT_EQ(calc->calculationType(), hm::eCross);
    EXPECT_EQ(calc->probabilityType(), hm::eHistogram);
    EXPECT_EQ(calc->supportedEntropyTypes(),
              (QSet<hm::EntropyType>{hm::ePIG_RGB, hm::ePIG_Gray, hm::ePDG_Gray, hm::ePDG_RGB}));
    EXPECT_FALSE(calc->isInitialized());
    // Control parameters are accepted and mark the calculator initialised without any device being
    // installed.
    EXPECT_TRUE(calc->setControlParams({{QStringLiteral("hw"), 3}}));
    EXPECT_TRUE(calc->isInitialized());
    QRect rect(1, 2, 3, 4);
    // The rectangle handed in is overwritten with the whole image, so (1, 2, 3, 4) becomes (0, 0,
    // 17, 9).
    EXPECT_TRUE(calc->outputRect(Info(17, 9, 32, 1, 8), rect));
    EXPECT_EQ(rect, QRect(0, 0, 17, 9));
}

TEST(CudaCrossContext, BytesPerSampleOfEveryDataType)
{
    // Pairs of raw data-type code and bytes per sample. Codes past the last known type (12) and
    // negative codes (-1) both give 0.
    const std::pair<int, int> cases[] = {{0, 0},  {1, 1},  {2, 1},  {3, 2}, {4, 2},
                                         {5, 4},  {6, 4},  {7, 4},  {8, 8}, {9, 16},
                                         {10, 8}, {11, 8}, {12, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(hm::plugins::BytesPerSample(zv::ExImageDataType(c.first)), c.second)
            << "type " << c.first;
}

// A buffer of 3 x 2 pixels with 3 planes. Plane i must start 2 rows (the height) times the stride
// past the data, and only 1-, 2- and 8-byte sample types get plane pointers.
TEST(CudaCrossContext, PlanesAreMadeForOneTwoAndEightByteSamplesOnly)
{
    const struct {
        zv::ExImageDataType type;
        int bits;
        bool planes;
    } cases[] = {{zv::eUInt8, 8, true},   {zv::eUInt16, 12, true}, {zv::eDouble, 64, true},
                 {zv::eFloat, 32, false}, {zv::eInt32, 32, false}, {zv::eComplex, 64, false}};
    for (const auto& c : cases) {
        zv::SxImageBuf buf;
        ASSERT_EQ(
            zv::AllocBuffer(buf, 3, 2, 3, c.type, 0, c.bits, zv::ePlanar, true, zv::eNoCompression),
            zv::eStatusOk);
        const hm::plugins::CudaPlaneSet set = hm::plugins::MakePlaneSet(buf);
        EXPECT_EQ(set.bytesPerSample, hm::plugins::BytesPerSample(c.type));
        EXPECT_EQ(set.channels, 3);
        EXPECT_EQ(set.stride, buf.stride);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(set.plane(i), c.planes ? buf.data + std::size_t(i) * 2 * buf.stride : nullptr)
                << "type " << c.type << " plane " << i;
        // Indices outside 0 .. channels - 1 give a null plane rather than an out-of-range address.
        EXPECT_EQ(set.plane(-1), nullptr);
        EXPECT_EQ(set.plane(3), nullptr);
        zv::FreeBuffer(buf);
    }
}

// ---- the format test ----

TEST(CrossDeviceMemory, NeedCountsEveryTermIn64Bits)
{
    // Worked out by hand: W H + 4 (L (W + H) + 2 (W (4 H + 1) + H) + S H).
    const struct {
        // Trace of the first case, with L = 2^bits and S the stride: 5,000 + 4 (256 x 150 + 2 (100
        // x 201 + 50) + 128 x 50) = 5,000 + 4 x 85,100 = 345,400. The channel count never enters,
        // so the 4-channel case needs only what its depth and size give.
        zv::SxImageInfo info;
        std::uint64_t need;
    } cases[] = {
        {Info(100, 50, 128, 1, 8), 345400u},
        {Info(1, 1, 32, 1, 1), 193u},
        {Info(5, 3, 32, 4, 16), 2098095u},
        // S H = 2^31 is negative as a 32-bit product: the old need was 62,378,475,520.
        {Info(65536, 32768, 65536, 1, 8), 79558344704u},
        // S H = 2.8e9 wraps as well (old need 86,533,650,816).
        {Info(70000, 40000, 70000, 1, 8), 103713520000u},
    };
    // The need is compared as a 64-bit count, and both large cases exceed 32 bits.
    for (const auto& c : cases)
        EXPECT_EQ(hm::plugins::CrossDeviceMemoryNeed(c.info), c.need)
            << c.info.width << " x " << c.info.height;
}

TEST_F(CudaCalculator, TheNeedMustStayUnderNinetyPercentOfTheSelectedDevice)
{
    // 345,400 bytes against devices whose 90 % (truncated) is one byte over, equal and one
    // byte under it; then the large images against an 80 GB device whose 90 % lies between
    // their 32-bit and their true need.
    const struct {
        // The rule traced: 383,779 x 0.9 = 345,401.1, which truncates to 345,401, and 345,400 fits
        // below it. 383,778 gives 345,400, which equals the need and is refused, so the need must
        // be strictly less. For the large image, 80e9 x 0.9 = 72e9 lies below its 79,558,344,704
        // bytes, while 90e9 x 0.9 = 81e9 lies above.
        zv::SxImageInfo info;
        std::uint64_t memory;
        bool fits;
    } cases[] = {
        {Info(100, 50, 128, 1, 8), 383779u, true},
        {Info(100, 50, 128, 1, 8), 383778u, false},
        {Info(100, 50, 128, 1, 8), 383777u, false},
        {Info(65536, 32768, 65536, 1, 8), 80000000000u, false},
        {Info(65536, 32768, 65536, 1, 8), 90000000000u, true},
        {Info(70000, 40000, 70000, 1, 8), 100000000000u, false},
    };
    // The runtime has to exist while CrossFitsSelectedDevice runs, because the check asks it for
    // local memory as well as reading the tables.
    FakeCudaRuntime rt; // kernels without local memory
    for (const auto& c : cases) {
        // Device index 1 is used on purpose, so the check must look the device up by key rather
        // than assume index 0.
        OneDevice(1, c.memory);
        EXPECT_EQ(hm::plugins::CrossFitsSelectedDevice(c.info), c.fits)
            << c.info.width << " x " << c.info.height << " on " << c.memory;
    }
}

TEST_F(CudaCalculator, NoSelectableDeviceFitsNothing)
{
    // No tables are installed here, so the fixture's empty state is what is checked.
    FakeCudaRuntime rt;
    const zv::SxImageInfo small = Info(4, 4, 32, 1, 8);
    EXPECT_FALSE(hm::plugins::CrossFitsSelectedDevice(small));
    CUDACrossCalculator calc;
    // acceptsImageFormat gives the same answer as CrossFitsSelectedDevice when there is no device.
    EXPECT_FALSE(calc.acceptsImageFormat(small));

    // A device that drives a display is not chosen automatically.
    hm::plugins::CudaDeviceTable all;
    // Present in the first table and absent from the second: listed, but not selectable.
    all.insert(0, Device("Display GPU", 1ull << 40));
    hm::plugins::SetCudaDeviceTables(all, {});
    EXPECT_FALSE(hm::plugins::CrossFitsSelectedDevice(small));
    EXPECT_FALSE(calc.acceptsImageFormat(small));
}

TEST_F(CudaCalculator, FormatsWithoutPlanesOrKernelAreRefused)
{
    // 1 TiB of memory, so no refusal here can come from the size check.
    OneDevice(0, 1ull << 40);
    FakeCudaRuntime rt;
    CUDACrossCalculator calc;
    // Each entry is refused for its format alone: 2 or 5 channels, pixel packing, or a depth of
    // 17, 0, 2, 5, 7 or -1 bits.
    const zv::SxImageInfo refused[] = {
        Info(8, 8, 32, 2, 8),  Info(8, 8, 32, 5, 8), Info(8, 8, 32, 1, 8, zv::ePixel),
        Info(8, 8, 32, 1, 17), Info(8, 8, 32, 1, 0), Info(8, 8, 32, 1, 2),
        Info(8, 8, 32, 1, 5),  Info(8, 8, 32, 3, 7), Info(8, 8, 32, 1, -1),
    };
    for (const zv::SxImageInfo& info : refused)
        EXPECT_FALSE(calc.acceptsImageFormat(info))
            << info.channels << " channels, packing " << info.packing << ", " << info.colorBitDepth
            << " bits";
}

TEST_F(CudaCalculator, FormatsWithKernelAreAcceptedWhileTheyFit)
{
    FakeCudaRuntime rt;
    CUDACrossCalculator calc;
    // 1, 3 and 4 channels of the same size give the same 345,400-byte need, which fits here as
    // traced for the earlier test.
    OneDevice(0, 383779u);
    EXPECT_TRUE(calc.acceptsImageFormat(Info(100, 50, 128, 1, 8)));
    EXPECT_TRUE(calc.acceptsImageFormat(Info(100, 50, 128, 3, 8)));
    EXPECT_TRUE(calc.acceptsImageFormat(Info(100, 50, 128, 4, 8)));
    OneDevice(0, 383778u);
    EXPECT_FALSE(calc.acceptsImageFormat(Info(100, 50, 128, 1, 8)));
    // Here 72e9 usable bytes sit below the 79,558,344,704-byte need.
    OneDevice(0, 80000000000u);
    EXPECT_FALSE(calc.acceptsImageFormat(Info(65536, 32768, 65536, 1, 8)));
    OneDevice(0, 1ull << 30);
    // A 14-bit depth with 16,384 levels is accepted when the card is large.
    EXPECT_TRUE(calc.acceptsImageFormat(Info(64, 64, 128, 1, 14)));
}

// A card of `sms` multiprocessors holding `threads` threads each.
cudaDeviceProp Card(std::uint64_t memory, int sms, int threads)
{
    // Only the multiprocessor count and the resident threads per multiprocessor are added to the
    // plain device. Their product is the thread count the local-memory term multiplies.
    cudaDeviceProp prop = Device("Test GPU", memory);
    prop.multiProcessorCount = sms;
    prop.maxThreadsPerMultiProcessor = threads;
    return prop;
}

TEST_F(CudaCalculator, TheKernelsLocalMemoryOfEveryResidentThreadCountsInTheNeed)
{
    using hm::plugins::CrossKernelFamily;
    // Local bytes per thread by family: the largest, 1,200, is counted.
    const auto byFamily = [](const cudatest::LocalQuery& q) -> std::size_t {
        // The per-family answers differ, so the test can tell that the largest (PDG, 1,200) is
        // used rather than the first or the last.
        switch (q.family) {
        case CrossKernelFamily::PIG:
            return 1000;
        case CrossKernelFamily::PIG_G1G2:
            return 1100;
        case CrossKernelFamily::PDG:
            return 1200;
        case CrossKernelFamily::PDG_G1G2:
            return 1136;
        }
        return 0;
    };
    const auto plain8192 = [](const cudatest::LocalQuery&) { return std::size_t(32920); };
    // By hand: 345,400 + 1,200 x 40 x 1,024 = 49,497,400 against cards whose 90 % (truncated)
    // is one byte over, equal and one byte under. A 1,000 x 1,000 image of 13 bits (stride
    // 2,048) needs 106,744,000 bytes, 2,803,550,400 with 32,920 local bytes for each of
    // 40 x 2,048 threads: refused by a 2 GiB card (90 %: 1,932,735,283), taken by a 4 GiB one.
    const struct {
        // Trace of the 2 GiB case: 106,744,000 + 32,920 x 40 x 2,048 = 106,744,000 + 2,696,806,400
        // = 2,803,550,400 bytes. This is above 1,932,735,283 and below 4 GiB x 0.9.
        zv::SxImageInfo info;
        std::uint64_t memory;
        int threads; // per multiprocessor, 40 of them
        bool plain;  // 32,920 bytes for every family, else the sizes by family
        bool fits;
    } cases[] = {
        {Info(100, 50, 128, 1, 8), 54997113u, 1024, false, true},
        {Info(100, 50, 128, 1, 8), 54997112u, 1024, false, false},
        {Info(100, 50, 128, 1, 8), 54997111u, 1024, false, false},
        {Info(1000, 1000, 2048, 1, 13), 1ull << 31, 2048, true, false},
        {Info(1000, 1000, 2048, 1, 13), 1ull << 32, 2048, true, true},
    };
    // The tables and the runtime are rebuilt for each case, so the recorded devices and queries
    // belong to that case alone.
    for (const auto& c : cases) {
        const std::string what =
            std::to_string(c.info.colorBitDepth) + " bits on " + std::to_string(c.memory);
        hm::plugins::CudaDeviceTable table;
        table.insert(2, Card(c.memory, 40, c.threads));
        hm::plugins::SetCudaDeviceTables(table, table);
        FakeCudaRuntime rt;
        if (c.plain)
            rt.localBytes = plain8192;
        else
            rt.localBytes = byFamily;
        // Every case queries device 2 (the only one installed), so the recorded device list shows
        // the check switched to the table's key.
        EXPECT_EQ(hm::plugins::CrossFitsSelectedDevice(c.info), c.fits) << what;
        // Asked on the selected device, for every family of the image's kernels.
        EXPECT_EQ(rt.devices, std::vector<int>{2}) << what;
        // Four queries come in family order 0 .. 3, each given the image's depth and 2^depth
        // levels, for example 256 levels at 8 bits and 8,192 at 13.
        EXPECT_EQ(rt.localQueries.size(), 4u) << what;
        for (std::size_t i = 0; i < rt.localQueries.size(); ++i) {
            EXPECT_EQ(int(rt.localQueries[i].family), int(i)) << what;
            EXPECT_EQ(rt.localQueries[i].levels, 1 << c.info.colorBitDepth) << what;
            EXPECT_EQ(rt.localQueries[i].bits, c.info.colorBitDepth) << what;
        }
        CUDACrossCalculator calc;
        // The calculator's acceptance must agree with the free function in both directions.
        EXPECT_EQ(calc.acceptsImageFormat(c.info), c.fits) << what;
    }
}

TEST_F(CudaCalculator, AnImageIsRefusedWhenItsKernelsLocalMemoryCannotBeAsked)
{
    OneDevice(0, 1ull << 40);
    const zv::SxImageInfo small = Info(8, 8, 32, 1, 8);
    const struct {
        // A failure of SetDevice, of the first local-memory query or of the fourth (last) one.
        // failAt makes the nth call of that kind answer 100.
        Call call;
        int nth;
    } failures[] = {{Call::SetDevice, 1}, {Call::KernelLocalBytes, 1}, {Call::KernelLocalBytes, 4}};
    for (const auto& f : failures) {
        FakeCudaRuntime rt;
        // The runtime is replaced for each case, so the failure counter always starts at zero.
        rt.failAt(f.call, f.nth, 100);
        EXPECT_FALSE(hm::plugins::CrossFitsSelectedDevice(small))
            << cudatest::CallName(f.call) << " #" << f.nth;
    }
    // Control case: with nothing failing, the same 8 x 8 image on a 1 TiB device fits, so the
    // refusals above come from the injected failures.
    FakeCudaRuntime rt;
    EXPECT_TRUE(hm::plugins::CrossFitsSelectedDevice(small));
}

// ---- preparation ----

// Buffers of one calculation, attached to a calculator without doCalculation.
struct Attached {
    // Builds planar input images, sizes the output from queryOutputFormat, and attaches everything
    // with this object's own protocol. The Attached object must outlive every step called on the
    // calculator.
    Attached(Calc& calc, const hmtest::Data& d, const hm::CalculationParams& params)
    {
        // Each sample vector in d.images becomes one planar image, with channels planes one after
        // another.
        QList<zv::SxImageBuf> images;
        for (const std::vector<int>& samples : d.images)
            images.append(hmtest::Planar(d.width, d.height, d.channels, d.bits, samples));
        zv::SxImageInfo info;
        calc.setControlParams({});
        calc.setCalculationParams(params);
        // The output format depends on the entropy type, so the parameters must be set before the
        // query.
        EXPECT_TRUE(calc.queryOutputFormat(params.entType, images.first(), info));
        out = std::make_unique<hm::OutputData>(hmtest::Output(info));
        in = std::make_unique<hm::InputData>(images, hmtest::Mask(d.width, d.height, d.mask),
                                             d.type, zv::eBayerNone);
        calc.attach(in.get(), out.get(), params, &protocol);
    }
    // The tables and the working data of the image, as doCalculation prepares them.
    static bool Prepared(Calc& calc) { return calc.initPrecalculation() && calc.initCalculation(); }

    // Collects the lines the steps log, which tests read through Lines.
    util::Protocol protocol;
    std::unique_ptr<hm::InputData> in;
    std::unique_ptr<hm::OutputData> out;
};

// Clears the tables again, even though the fixture's teardown already leaves them empty.
TEST_F(CudaCalculator, InitCalculationFailsWithoutDevices)
{
    hm::plugins::SetCudaDeviceTables({}, {});
    Calc calc;
    calc.setControlParams({});
    // Gray PIG with PIED on a 4 x 3 one-channel 8-bit image. The run stops at initialisation.
    const hmtest::Result r =
        hmtest::Run(calc, hmtest::Params(hm::ePIG_Gray, hm::eShannon, 2.0, 0.0, true, false),
                    hmtest::Data(4, 3, 1, 8, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}));
    // A failed run must leave no working data: no line histograms, no keys and no column pointer.
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.logged(QStringLiteral("CUDACrossCalculator::initCalculation() failed.")))
        << r.log.join('\n').toStdString();
    EXPECT_TRUE(r.logged(QStringLiteral("Initialization failed.")));
    EXPECT_TRUE(calc.context.colHists.empty());
    EXPECT_TRUE(calc.context.keys.empty());
    EXPECT_EQ(calc.columnHistograms, nullptr);
}

TEST_F(CudaCalculator, InitCalculationFailsOnSamplesBeyondTheDepth)
{
    // 1 GiB is enough, so only the sample check can fail.
    OneDevice(0, 1ull << 30);
    Calc calc;
    // 16-bit samples said to be of 8 bits: 300 lies beyond the 256 levels.
    const hmtest::Data d(3, 1, 1, 9, {{1, 300, 2}});
    Attached a(calc, d, hmtest::Params(hm::ePIG_Gray, hm::eShannon, 2.0, 0.0, false, false));
    // The depth is changed after the output was sized, so only initCalculation sees the narrower
    // depth.
    const_cast<zv::SxImageBuf&>(a.in->images().first()).colorBitDepth = 8;
    // Precalculation does not look at sample values, so it still succeeds.
    ASSERT_TRUE(calc.initPrecalculation());
    EXPECT_FALSE(calc.initCalculation());
    // The failure logs exactly one line, and rowHists stays empty.
    EXPECT_EQ(Lines(a.protocol), QStringList{"CUDACrossCalculator::initCalculation() failed."});
    EXPECT_TRUE(calc.context.rowHists.empty());
}

TEST_F(CudaCalculator, SecondImageSamplesBeyondTheDepthAreRefusedAsByTheProcessor)
{
    // Every case is run by both calculators, so the test pins down agreement on which second
    // images are refused.
    OneDevice(0, 1ull << 30);
    // A 3 x 2 pair of 10 bits (16-bit samples); one sample of the second image is set to
    // `value` in `plane` at pixel `at`; pixel 4 is masked out.
    const struct {
        const char* what;
        hm::EntropyType type;
        hm::ImageType image;
        int channels;
        int plane;
        int at;
        int value;
        bool refused;
    } cases[] = {
        {"grey, 1024 selected", hm::ePDG_Gray, hm::eImageRGBOrGray, 1, 0, 2, 1024, true},
        {"grey, 65535 masked out", hm::ePDG_Gray, hm::eImageRGBOrGray, 1, 0, 4, 65535, true},
        {"grey, 1023", hm::ePDG_Gray, hm::eImageRGBOrGray, 1, 0, 2, 1023, false},
        {"RGB, 1024 in blue", hm::ePDG_RGB, hm::eImageRGBOrGray, 3, 2, 0, 1024, true},
        {"raw, 2000 in the second green", hm::ePDG_RGB, hm::eImageBayerRaw, 4, 3, 5, 2000, true},
        {"raw, 1023 in the second green", hm::ePDG_RGB, hm::eImageBayerRaw, 4, 3, 5, 1023, false},
    };
    for (const auto& c : cases) {
        // Arguments: seed, width 3, height 2, channels, 10 bits, two images, mask kind 0, image
        // type. The mask is then overwritten.
        hmtest::Data d = hmtest::RandomData(31, 3, 2, c.channels, 10, 2, 0, c.image);
        d.mask = {1, 1, 1, 1, 0, 1};
        // Each plane holds 3 x 2 = 6 samples, so plane * 6 + at indexes the sample. For example,
        // plane 2 at 0 is the first blue sample.
        d.images[1][std::size_t(c.plane * 6 + c.at)] = c.value;
        const hm::CalculationParams params =
            hmtest::Params(c.type, hm::eShannon, 2.0, 0.0, true, false);
        FakeCudaRuntime rt;
        Calc gpu;
        gpu.setControlParams({});
        const hmtest::Result g = hmtest::Run(gpu, params, d);
        hm::CPUCrossCalculator cpu;
        cpu.setControlParams({});
        const hmtest::Result p = hmtest::Run(cpu, params, d);
        // "65535 masked out" is refused as well, so the depth check covers every sample, selected
        // or not. 1,023 is the largest value 10 bits allow and passes.
        EXPECT_EQ(p.ok, !c.refused) << c.what;
        EXPECT_EQ(g.ok, p.ok) << c.what << "\n" << g.log.join('\n').toStdString();
        EXPECT_EQ(g.logged(QStringLiteral("Initialization failed.")), c.refused) << c.what;
        EXPECT_EQ(p.logged(QStringLiteral("Initialization failed.")), c.refused) << c.what;
        // A refused image never reaches a kernel launch. An accepted one always launches.
        EXPECT_EQ(rt.launches.empty(), c.refused) << c.what;
    }
}

// Counts of value v in plane p over the selected pixels of row r (or column r).
std::vector<std::uint32_t> Counts(const hmtest::Data& d, int p, bool column, int line, int bins)
{
    // Only the first image is counted. The test compares these counts with the line histograms.
    std::vector<std::uint32_t> counts(std::size_t(bins), 0);
    // A column walks the height and a row walks the width.
    const int n = column ? d.height : d.width;
    for (int i = 0; i < n; ++i) {
        const int x = column ? line : i;
        const int y = column ? i : line;
        // Masked-out pixels are left out of the counts.
        if (d.selected(x, y))
            ++counts[std::size_t(d.sample(0, p, x, y))];
    }
    return counts;
}

// Copies bins counts of plane p, matching the shape of the vector built by Counts.
std::vector<std::uint32_t> Plane(const hm::plugins::CudaHistDesc& desc, int p)
{
    return std::vector<std::uint32_t>(desc.counts[p], desc.counts[p] + desc.bins);
}

TEST_F(CudaCalculator, LineHistogramsCountTheGreensTogetherOnlyForRawRgbInput)
{
    // Each case builds its own calculator and calls releaseCalculation at the end, so no working
    // data carries over.
    OneDevice(0, 1ull << 30);
    const struct {
        hm::EntropyType type;
        hm::ImageType image;
        bool separated;
        bool merged;
    } cases[] = {
        {hm::ePIG_RGB, hm::eImageBayerRaw, false, true},
        {hm::ePDG_RGB, hm::eImageBayerRaw, false, true},
        {hm::ePIG_RGB, hm::eImageBayerRaw, true, false},
        {hm::ePDG_RGB, hm::eImageBayerRaw, true, false},
        {hm::ePIG_Gray, hm::eImageBayerRaw, false, false},
        {hm::ePIG_RGB, hm::eImageRGBOrGray, false, false},
    };
    for (const auto& c : cases) {
        const std::string what = "type " + std::to_string(c.type) + " image " +
                                 std::to_string(c.image) + (c.separated ? " separated" : "");
        // PDG types take a pair of images and PIG types take one.
        const int images = hm::Calculator::isPDG(c.type) ? 2 : 1;
        // 5 x 4 pixels, 4 planes, 3 bits (8 bins), mask kind 1, so there are 4 row histograms and
        // 5 column histograms.
        hmtest::Data d = hmtest::RandomData(7, 5, 4, 4, 3, images, 1, c.image);
        Calc calc;
        Attached a(calc, d, hmtest::Params(c.type, hm::eShannon, 2.0, 0.0, true, c.separated));
        ASSERT_TRUE(Attached::Prepared(calc)) << what;
        ASSERT_EQ(calc.context.rowHists.size(), 4u) << what;
        ASSERT_EQ(calc.context.colHists.size(), 5u) << what;
        for (int column = 0; column < 2; ++column)
            for (int line = 0; line < (column ? 5 : 4); ++line) {
                const hm::plugins::CudaHistDesc& desc =
                    column ? calc.context.colHists[std::size_t(line)]
                           : calc.context.rowHists[std::size_t(line)];
                ASSERT_EQ(desc.bins, 8) << what;
                ASSERT_EQ(desc.planes, 4) << what;
                for (int p = 0; p < 4; ++p) {
                    std::vector<std::uint32_t> expected = Counts(d, p, column, line, 8);
                    // Only raw input with an RGB type, when the greens are not kept apart, adds
                    // plane 3's counts into plane 1. Plane 3 itself keeps its own counts.
                    if (p == 1 && c.merged) {
                        const std::vector<std::uint32_t> g2 = Counts(d, 3, column, line, 8);
                        for (int v = 0; v < 8; ++v)
                            expected[std::size_t(v)] += g2[std::size_t(v)];
                    }
                    EXPECT_EQ(Plane(desc, p), expected)
                        << what << (column ? " column " : " row ") << line << " plane " << p;
                }
            }
        // The second input is filled with 4 channels only for the pair types and is left empty for
        // single images.
        EXPECT_EQ(calc.context.in2.channels, images == 2 ? 4 : 0) << what;
        calc.releaseCalculation();
    }
}

TEST_F(CudaCalculator, PiedPreparesZeroedKeysAndForWideDepthsTheLineHashesOfEachChannel)
{
    // Device index 4 must be carried into context.device.
    OneDevice(4, 1ull << 30);
    const struct {
        int bits;
        bool pied;
        bool keys;
        bool hashes;
    } cases[] = {
        {14, true, true, true}, {16, true, true, true},    {13, true, true, false},
        {8, true, true, false}, {14, false, false, false}, {8, false, false, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.bits) + " bits" + (c.pied ? " with PIED" : "");
        // 6 x 5 pixels of 3 channels, one image, mask kind 1.
        hmtest::Data d = hmtest::RandomData(11, 6, 5, 3, c.bits, 1, 1);
        Calc calc;
        Attached a(calc, d, hmtest::Params(hm::ePIG_RGB, hm::eRenyi, 2.0, 0.0, c.pied, false));
        ASSERT_TRUE(Attached::Prepared(calc)) << what;
        EXPECT_EQ(calc.context.device, 4) << what;
        // Rényi with alpha 0 is stored as 0, and the log base 2 is kept as ln 2.
        EXPECT_EQ(calc.context.alpha, 0.0) << what;
        EXPECT_EQ(calc.context.lnLogBase, std::log(2.0)) << what;
        ASSERT_EQ(calc.context.keys.size(), c.keys ? 3u : 0u) << what;
        // One zeroed key per pixel (6 x 5 = 30) for each channel.
        for (const std::vector<std::int64_t>& keys : calc.context.keys)
            EXPECT_EQ(keys, std::vector<std::int64_t>(30, 0)) << what;
        ASSERT_EQ(calc.context.rowHashes.size(), c.hashes ? 3u : 0u) << what;
        ASSERT_EQ(calc.context.colHashes.size(), c.hashes ? 3u : 0u) << what;
        // At 14 bits this gives 16,384 bins, and each hash must equal CrossLineHash over the
        // selected counts of that row or column.
        const int bins = 1 << c.bits;
        for (std::size_t p = 0; p < calc.context.rowHashes.size(); ++p) {
            for (int r = 0; r < 5; ++r)
                EXPECT_EQ(
                    calc.context.rowHashes[p][std::size_t(r)],
                    hm::plugins::CrossLineHash(Counts(d, int(p), false, r, bins).data(), bins))
                    << what << " row " << r << " channel " << p;
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(calc.context.colHashes[p][std::size_t(x)],
                          hm::plugins::CrossLineHash(Counts(d, int(p), true, x, bins).data(), bins))
                    << what << " column " << x << " channel " << p;
        }
        calc.releaseCalculation();
    }
}

TEST_F(CudaCalculator, ReleaseFreesTheWorkingDataOfTheImage)
{
    // 7 x 6 raw pair of 14 bits with PIED, so every kind of working data (histograms, keys,
    // hashes, both inputs) is filled before release.
    OneDevice(0, 1ull << 30);
    hmtest::Data d = hmtest::RandomData(3, 7, 6, 4, 14, 2, 1, hm::eImageBayerRaw);
    Calc calc;
    Attached a(calc, d, hmtest::Params(hm::ePDG_RGB, hm::eShannon, 2.0, 0.0, true, false));
    ASSERT_TRUE(Attached::Prepared(calc));
    // The second call must replace the first's data, as colHists still holds one histogram per
    // column (7).
    ASSERT_TRUE(calc.initCalculation()); // a second one replaces the first
    EXPECT_EQ(calc.context.colHists.size(), 7u);
    // Release must null both histogram pointers and empty every container in the context.
    calc.releaseCalculation();
    EXPECT_EQ(calc.columnHistograms, nullptr);
    EXPECT_EQ(calc.rowHistograms, nullptr);
    EXPECT_TRUE(calc.context.colHists.empty());
    EXPECT_TRUE(calc.context.rowHists.empty());
    EXPECT_TRUE(calc.context.keys.empty());
    EXPECT_TRUE(calc.context.rowHashes.empty());
    EXPECT_TRUE(calc.context.colHashes.empty());
    EXPECT_TRUE(calc.context.in1.planes.empty());
    EXPECT_TRUE(calc.context.in2.planes.empty());
    // Nothing to release twice; the leak check of the sanitizer build sees the rest.
    calc.releaseCalculation();
}

// ---- gain steps ----

TEST_F(CudaCalculator, FailingPigAndPdgStepsLogTheirEntrysText)
{
    // Device index 2, so the log and the recorded device show the step switched to the table's
    // key.
    OneDevice(2, 1ull << 30);
    const struct {
        hm::EntropyType type;
        int bits;
        // Without an injected failure, 5 bits still fails, because the step finds no kernel for
        // 2^5 = 32 levels.
        bool inject; // the first call of kind `fail` answers 2
        Call fail;
        int channel;
        const char* line;
    } cases[] = {
        {hm::ePDG_RGB, 5, false, Call::SetDevice, 2,
         "CUDACrossCalculator::pdg(2, 2) failed: Unsupported levels count: 32."},
        {hm::ePIG_RGB, 5, false, Call::SetDevice, 1,
         "CUDACrossCalculator::pig(1, 1) failed: Unsupported levels count: 32."},
        {hm::ePDG_RGB, 8, true, Call::Malloc, 2,
         "CUDACrossCalculator::pdg(2, 2) failed: cudaMalloc() failed with error 2."},
        {hm::ePIG_RGB, 8, true, Call::CopyToDevice, 0,
         "CUDACrossCalculator::pig(0, 0) failed: cudaMemcpy() failed with error 2."},
        {hm::ePIG_Gray, 8, true, Call::Memset, 0,
         "CUDACrossCalculator::pig(0, 0) failed: cudaMemset() failed with error 2."},
    };
    for (const auto& c : cases) {
        const int images = hm::Calculator::isPDG(c.type) ? 2 : 1;
        const int channels = c.type == hm::ePIG_Gray ? 1 : 3;
        hmtest::Data d = hmtest::RandomData(5, 4, 3, channels, c.bits, images, 0);
        Calc calc;
        // Preparation runs before the fake runtime is created, so the counts below cover the
        // single step only.
        Attached a(calc, d, hmtest::Params(c.type, hm::eShannon, 2.0, 0.0, true, false));
        ASSERT_TRUE(Attached::Prepared(calc));
        FakeCudaRuntime rt;
        if (c.inject)
            rt.failAt(c.fail, 1, 2);
        const bool ok =
            images == 2 ? calc.pdg(c.channel, c.channel) : calc.pig(c.channel, c.channel);
        EXPECT_FALSE(ok) << c.line;
        // The step's own message is the last protocol line, prefixed with the step name and its
        // two indices.
        EXPECT_EQ(Lines(a.protocol).last(), QString::fromLatin1(c.line));
        // Every failure, even the missing kernel, happens after the device was selected.
        // Afterwards no buffer is left and the device is reset exactly once.
        EXPECT_EQ(rt.devices, std::vector<int>{2}) << c.line;
        EXPECT_EQ(rt.liveBuffers(), 0u) << c.line;
        EXPECT_EQ(rt.calls(Call::Reset), 1) << c.line;
    }
}

TEST_F(CudaCalculator, FailingGreenStepsAreNotLogged)
{
    OneDevice(0, 1ull << 30);
    for (const hm::EntropyType type : {hm::ePIG_RGB, hm::ePDG_RGB}) {
        const int images = hm::Calculator::isPDG(type) ? 2 : 1;
        // Raw 4-plane data of 5 bits, for which the green steps also have no kernel.
        hmtest::Data d = hmtest::RandomData(9, 4, 3, 4, 5, images, 0, hm::eImageBayerRaw);
        Calc calc;
        Attached a(calc, d, hmtest::Params(type, hm::eShannon, 2.0, 0.0, false, false));
        ASSERT_TRUE(Attached::Prepared(calc));
        const int before = Lines(a.protocol).size();
        FakeCudaRuntime rt;
        // Plane 1 is the green that G1G2 steps merge with plane 3.
        EXPECT_FALSE(images == 2 ? calc.pdgG1G2(1) : calc.pigG1G2(1));
        // A failing green step adds no protocol line, yet still resets once and frees its buffers.
        EXPECT_EQ(Lines(a.protocol).size(), before);
        EXPECT_EQ(rt.calls(Call::Reset), 1);
        EXPECT_EQ(rt.liveBuffers(), 0u);
    }
}

TEST_F(CudaCalculator, StepsOnPlanesThatAreNotThereFailWithoutTheDevice)
{
    OneDevice(0, 1ull << 30);
    // A one-channel 4 x 3 image of 8 bits with a single input.
    hmtest::Data d = hmtest::RandomData(2, 4, 3, 1, 8, 1, 0);
    Calc calc;
    Attached a(calc, d, hmtest::Params(hm::ePIG_Gray, hm::eShannon, 2.0, 0.0, true, false));
    ASSERT_TRUE(Attached::Prepared(calc));
    FakeCudaRuntime rt;
    // Plane 1 and plane -1 lie outside the single input plane.
    EXPECT_FALSE(calc.pig(1, 0));
    EXPECT_FALSE(calc.pig(-1, 0));
    // Gray output has one gain plane, so the second index 1 is out of range as well.
    EXPECT_FALSE(calc.pig(0, 1));
    EXPECT_FALSE(calc.pdg(0, 0)); // one image only
    EXPECT_FALSE(calc.pigG1G2(0));
    // These checks come before any device is selected.
    EXPECT_EQ(rt.calls(Call::SetDevice), 0);
}

TEST(DistinctGainSum, EachKeyCountsOnceAtItsFirstSelectedPixel)
{
    // Gains 1 -2 3 / -1 2 -3, keys 7 8 7 / 9 10 9, the 2 at key 10 masked out:
    // |1| + |-2| + |-1| = 4 (the second 7 and 9 repeat a key).
    zv::SxImageBuf gains =
        hmtest::Output(quiltest::ImageInfo(3, 2, 2, zv::eDouble, 64).packing(zv::ePlanar));
    // Plane 1 of a 3 x 2 planar double buffer. Its rows 0 and 1 are buffer rows 2 and 3, at 8
    // bytes per column.
    const double plane1[] = {1, -2, 3, -1, 2, -3};
    for (int i = 0; i < 6; ++i)
        std::memcpy(gains.data + (2 + i / 3) * std::size_t(gains.stride) + 8 * (i % 3), &plane1[i],
                    8);
    zv::SxImageBuf mask = hmtest::Mask(3, 2, {1, 1, 1, 1, 0, 1});
    const std::vector<std::int64_t> keys{7, 8, 7, 9, 10, 9};
    // Plane 0 was left as the output was created and sums to 0 here.
    EXPECT_EQ(hm::plugins::DistinctGainSum(gains, 1, mask, keys), 4.0);
    // With distinct keys: 1 + 2 + 3 + 1 + 3 = 10, leaving out the masked 2.
    EXPECT_EQ(hm::plugins::DistinctGainSum(gains, 0, mask, keys), 0.0);
    // All keys distinct: every selected gain counts.
    EXPECT_EQ(hm::plugins::DistinctGainSum(gains, 1, mask, {1, 2, 3, 4, 5, 6}), 10.0);
    // One key for all: the first pixel only.
    EXPECT_EQ(hm::plugins::DistinctGainSum(gains, 1, mask, std::vector<std::int64_t>(6, 0)), 1.0);
    zv::FreeBuffer(gains);
    zv::FreeBuffer(mask);
}

TEST_F(CudaCalculator, PiedpdgedNeedsKeysAndPlanesThatAreThere)
{
    // PIED off first, in its own scope, so that calculator and its buffers are gone before the
    // second one.
    OneDevice(0, 1ull << 30);
    hmtest::Data d = hmtest::RandomData(4, 4, 3, 3, 8, 1, 0);
    {
        Calc calc;
        Attached a(calc, d, hmtest::Params(hm::ePIG_RGB, hm::eShannon, 2.0, 0.0, false, false));
        ASSERT_TRUE(Attached::Prepared(calc));
        EXPECT_FALSE(calc.piedpdged(0, 0)); // no keys without PIED
    }
    Calc calc;
    Attached a(calc, d, hmtest::Params(hm::ePIG_RGB, hm::eShannon, 2.0, 0.0, true, false));
    ASSERT_TRUE(Attached::Prepared(calc));
    // Channel or plane -1 or 3 lies outside the 3 RGB planes.
    const std::pair<int, int> refused[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 3}};
    for (const auto& r : refused)
        EXPECT_FALSE(calc.piedpdged(r.first, r.second)) << r.first << ", " << r.second;
    // Seeds a value the call must overwrite. No gain step has run, so the sum comes out 0.
    a.out->setPIED(2, -1.0);
    EXPECT_TRUE(calc.piedpdged(2, 2)); // gains all 0 so far
    EXPECT_EQ(a.out->PIED(2), 0.0);
    // Reattached without output, the step must refuse rather than write.
    calc.attach(a.in.get(), nullptr, calc.calculationParams(), &a.protocol);
    EXPECT_FALSE(calc.piedpdged(0, 0));
}

// ---- whole runs with the stand-in kernel ----

TEST_F(CudaCalculator, AFailedImageDoesNotStopTheNext)
{
    OneDevice(0, 1ull << 30);
    FakeCudaRuntime rt;
    // The kernel writes 0.5 as the gain of every selected pixel.
    rt.kernel = cudatest::MarkSelected(0.5);
    // Only the first SetDevice fails, with error 3, so the first run fails and the second runs
    // clean.
    rt.failAt(Call::SetDevice, 1, 3);
    Calc calc;
    calc.setControlParams({});
    // 5 x 4 gray 8-bit image with mask kind 2, a checkerboard of 10 selected pixels.
    hmtest::Data d = hmtest::RandomData(1, 5, 4, 1, 8, 1, 2);
    const hm::CalculationParams params =
        hmtest::Params(hm::ePIG_Gray, hm::eShannon, 2.0, 0.0, true, false);
    const hmtest::Result first = hmtest::Run(calc, params, d);
    EXPECT_FALSE(first.ok);
    EXPECT_TRUE(first.logged(
        QStringLiteral("CUDACrossCalculator::pig(0, 0) failed: cudaSetDevice() failed with "
                       "error 3.")))
        << first.log.join('\n').toStdString();
    // The failed run must free all its buffers before the next image.
    EXPECT_EQ(rt.liveBuffers(), 0u);

    const hmtest::Result second = hmtest::Run(calc, params, d);
    ASSERT_TRUE(second.ok) << second.log.join('\n').toStdString();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(second.gain(0, x, y), d.selected(x, y) ? 0.5 : 0.0) << x << ", " << y;
    // Checkerboard: 10 selected pixels of 0.5; every key distinct.
    EXPECT_EQ(second.out->PIE(0), 5.0);
    EXPECT_EQ(second.out->PIED(0), 5.0);
    EXPECT_EQ(rt.liveBuffers(), 0u);
    // Each run resets the device once, failed or not. No fault was recorded in either run.
    EXPECT_EQ(rt.calls(Call::Reset), 2);
    EXPECT_TRUE(rt.faults.empty());
}

// ---- through the kernels' host executor ----

TEST_F(CudaCalculator, WorkedThreePixelRowThroughTheHostExecutor)
{
    OneDevice(0, 1ull << 30);
    FakeCudaRuntime rt;
    Calc calc;
    calc.setControlParams({});
    // A single row, so each pixel's cross is the row plus only itself in its column.
    const hmtest::Result r =
        hmtest::Run(calc, hmtest::Params(hm::ePIG_Gray, hm::eShannon, 2.0, 0.0, true, false),
                    hmtest::Data(3, 1, 1, 8, {{0, 0, 255}}));
    ASSERT_TRUE(r.ok) << r.log.join('\n').toStdString();
    // H({1, 1}) - H({2, 1}) for the zeros, H({2}) - H({2, 1}) for 255 (numpy by hand).
    EXPECT_NEAR(r.gain(0, 0, 0), 0.08170416594551044, 1e-12);
    EXPECT_NEAR(r.gain(0, 1, 0), 0.08170416594551044, 1e-12);
    EXPECT_NEAR(r.gain(0, 2, 0), -0.9182958340544896, 1e-12);
    // PIE sums absolute gains: 2 x 0.0817 + 0.9183 = 1.0817.
    EXPECT_NEAR(r.out->PIE(0), 1.0817041659455104, 1e-12);
    // The two zeros share their cross histogram and value.
    EXPECT_NEAR(r.out->PIED(0), 1.0, 1e-12);
}

TEST_F(CudaCalculator, SameGainsAndSumsAsTheProcessorThroughTheHostExecutor)
{
    // Each case runs with mask kinds 0, 1 and 2 on 13 x 9 images, with a new fake runtime and new
    // calculators each time.
    OneDevice(0, 1ull << 30);
    const struct {
        hm::EntropyType type;
        hm::ImageType image;
        int channels;
        int bits;
        hm::EntropyFormula formula;
        double alpha;
        bool separated;
    } cases[] = {
        {hm::ePIG_Gray, hm::eImageRGBOrGray, 1, 8, hm::eShannon, 0.0, false},
        {hm::ePDG_Gray, hm::eImageRGBOrGray, 1, 8, hm::eRenyi, 2.0, false},
        {hm::ePIG_RGB, hm::eImageRGBOrGray, 3, 8, hm::eRenyi, 0.0, false},
        {hm::ePDG_RGB, hm::eImageRGBOrGray, 3, 8, hm::eShannon, 0.0, false},
        {hm::ePIG_RGB, hm::eImageBayerRaw, 4, 8, hm::eShannon, 0.0, false},
        {hm::ePDG_RGB, hm::eImageBayerRaw, 4, 8, hm::eRenyi, 0.5, false},
        {hm::ePIG_RGB, hm::eImageBayerRaw, 4, 8, hm::eShannon, 0.0, true},
        {hm::ePIG_Gray, hm::eImageRGBOrGray, 1, 14, hm::eShannon, 0.0, false},
        {hm::ePDG_RGB, hm::eImageBayerRaw, 4, 14, hm::eRenyi, 2.0, false},
        {hm::ePIG_Gray, hm::eImageRGBOrGray, 1, 1, hm::eShannon, 0.0, false},
        // High orders: at 1e9 the power of every count above 1 overflows a double.
        {hm::ePIG_Gray, hm::eImageRGBOrGray, 1, 8, hm::eRenyi, 300.0, false},
        {hm::ePDG_RGB, hm::eImageBayerRaw, 4, 8, hm::eRenyi, 1e9, false},
        {hm::ePIG_RGB, hm::eImageBayerRaw, 4, 8, hm::eRenyi, 190.0, true},
        {hm::ePDG_RGB, hm::eImageBayerRaw, 4, 14, hm::eRenyi, 1e9, false},
    };
    for (const auto& c : cases) {
        const std::string what = "type " + std::to_string(c.type) + " image " +
                                 std::to_string(c.image) + " " + std::to_string(c.bits) +
                                 " bits formula " + std::to_string(c.formula) + " alpha " +
                                 std::to_string(c.alpha);
        const int images = hm::Calculator::isPDG(c.type) ? 2 : 1;
        for (int maskKind = 0; maskKind < 3; ++maskKind) {
            // Seeds 21 to 23 differ per mask kind, so each kind draws its own samples.
            const hmtest::Data d = hmtest::RandomData(21 + maskKind, 13, 9, c.channels, c.bits,
                                                      images, maskKind, c.image);
            const hm::CalculationParams params =
                hmtest::Params(c.type, c.formula, 2.0, c.alpha, true, c.separated);
            FakeCudaRuntime rt;
            Calc gpu;
            gpu.setControlParams({});
            const hmtest::Result g = hmtest::Run(gpu, params, d);
            hm::CPUCrossCalculator cpu;
            cpu.setControlParams({});
            const hmtest::Result p = hmtest::Run(cpu, params, d);
            ASSERT_TRUE(g.ok) << what << "\n" << g.log.join('\n').toStdString();
            ASSERT_TRUE(p.ok) << what;
            // Both calculators must produce the same number of gain planes, including raw input
            // with merged or separate greens.
            ASSERT_EQ(g.planes(), p.planes()) << what;
            for (int q = 0; q < g.planes(); ++q) {
                for (int y = 0; y < d.height; ++y)
                    for (int x = 0; x < d.width; ++x)
                        // The same terms in the same order: the same bits.
                        ASSERT_EQ(g.gain(q, x, y), p.gain(q, x, y))
                            << what << " mask " << maskKind << " plane " << q << " (" << x << ", "
                            << y << ")";
                // PIE must match exactly. PIED is held to 1e-9, which allows a different order of
                // summing distinct gains.
                EXPECT_EQ(g.out->PIE(q), p.out->PIE(q)) << what << " PIE " << q;
                EXPECT_NEAR(g.out->PIED(q), p.out->PIED(q), 1e-9) << what << " PIED " << q;
            }
            // Every run must free every device buffer it allocated.
            EXPECT_EQ(rt.liveBuffers(), 0u) << what;
        }
    }
}

TEST_F(CudaCalculator, PixelsOfOneCrossContentCountOnceAtEveryDepth)
{
    // 2 x 2 grey [[5, 7], [9, 5]], Shannon base 2. The two 5s lie in different rows and
    // columns, yet each cross holds {5, 7, 9} besides the pixel: gain 1 - log2 3 each, counted
    // once. The 7 and the 9 see {5: 2} besides themselves: -(log2 3 - 2/3) each. PIED =
    // (log2 3 - 1) + 2 (log2 3 - 2/3) = 3 log2 3 - 7/3.
    const double pied = 3.0 * std::log2(3.0) - 7.0 / 3.0;
    OneDevice(0, 1ull << 30);
    // 13 bits works from keys alone, while 14 and 16 also build line hashes, so pixels of equal
    // crosses must be found by both paths.
    for (const int bits : {8, 13, 14, 16}) {
        // Row-major 2 x 2 samples: (0, 0) = 5, (1, 0) = 7, (0, 1) = 9, (1, 1) = 5.
        const hmtest::Data d(2, 2, 1, bits, {{5, 7, 9, 5}});
        const hm::CalculationParams params =
            hmtest::Params(hm::ePIG_Gray, hm::eShannon, 2.0, 0.0, true, false);
        FakeCudaRuntime rt;
        Calc gpu;
        gpu.setControlParams({});
        const hmtest::Result g = hmtest::Run(gpu, params, d);
        hm::CPUCrossCalculator cpu;
        cpu.setControlParams({});
        const hmtest::Result p = hmtest::Run(cpu, params, d);
        ASSERT_TRUE(g.ok) << bits << "\n" << g.log.join('\n').toStdString();
        ASSERT_TRUE(p.ok) << bits;
        EXPECT_NEAR(g.gain(0, 0, 0), 1.0 - std::log2(3.0), 1e-12) << bits;
        EXPECT_NEAR(g.gain(0, 1, 1), 1.0 - std::log2(3.0), 1e-12) << bits;
        EXPECT_NEAR(g.out->PIED(0), pied, 1e-12) << bits;
        EXPECT_NEAR(p.out->PIED(0), pied, 1e-12) << bits;
    }
}

// Images and a mask equal to their transposes, of samples from a few values spread over the
// depth: the crosses of (x, y) and (y, x) hold the same counts and their pixels the same
// values, while their rows and columns differ. A second image keeps about half of the
// first's samples.
hmtest::Data TransposeSymmetricData(std::uint32_t seed, int side, int channels, int bits,
                                    int images, hm::ImageType type)
{
    // Fixed seed per call, so every run of a case gets the same image.
    std::mt19937 random(seed);
    // At 14 bits: top = 16,383 and the values are 0, 7, 5,461, 8,192 and 16,383, at both ends and
    // in the middle of the range.
    const int top = (1 << bits) - 1;
    const int values[] = {0, 7, top / 3, top / 2 + 1, top};
    hmtest::Data d(side, side, channels, bits, {}, type);
    // Samples per plane. Channels follow one another, each plane * channels apart.
    const std::size_t plane = std::size_t(side) * std::size_t(side);
    d.images.assign(std::size_t(images), std::vector<int>(plane * std::size_t(channels)));
    d.mask.assign(plane, 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x <= y; ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(side) + std::size_t(x);
            const std::size_t mirror = std::size_t(x) * std::size_t(side) + std::size_t(y);
            // A pixel is masked out when random() % 4 is 0, about one in four, and its mirror
            // follows it.
            d.mask[at] = d.mask[mirror] = random() % 4 ? 1 : 0;
            for (int i = 0; i < images; ++i)
                for (int c = 0; c < channels; ++c) {
                    std::vector<int>& samples = d.images[std::size_t(i)];
                    const std::size_t p = std::size_t(c) * plane;
                    const int v =
                        i > 0 && random() % 2 ? d.images[0][p + at] : values[random() % 5];
                    samples[p + at] = samples[p + mirror] = v;
                }
        }
    return d;
}

TEST_F(CudaCalculator, WideDepthsSumDistinctGainsAsTheProcessorThroughTheHostExecutor)
{
    // Each case uses 7 x 7 transpose-symmetric data from its own seed, starting at 71, so that
    // crosses with equal content lie in different rows and columns.
    OneDevice(0, 1ull << 30);
    const struct {
        const char* what;
        hm::EntropyType type;
        hm::ImageType image;
        int channels;
        int bits;
        hm::EntropyFormula formula;
        double alpha;
    } cases[] = {
        {"grey 14-bit", hm::ePIG_Gray, hm::eImageRGBOrGray, 1, 14, hm::eShannon, 0.0},
        {"grey 15-bit Renyi", hm::ePIG_Gray, hm::eImageRGBOrGray, 1, 15, hm::eRenyi, 2.0},
        {"grey 16-bit", hm::ePIG_Gray, hm::eImageRGBOrGray, 1, 16, hm::eShannon, 0.0},
        {"grey 16-bit pair", hm::ePDG_Gray, hm::eImageRGBOrGray, 1, 16, hm::eRenyi, 0.5},
        {"RGB 14-bit", hm::ePIG_RGB, hm::eImageRGBOrGray, 3, 14, hm::eRenyi, 0.0},
        {"raw 14-bit greens together", hm::ePIG_RGB, hm::eImageBayerRaw, 4, 14, hm::eShannon, 0.0},
        {"raw 15-bit pair greens together", hm::ePDG_RGB, hm::eImageBayerRaw, 4, 15, hm::eShannon,
         0.0},
    };
    // Incremented after each case, so the seven cases draw distinct data.
    std::uint32_t seed = 71;
    for (const auto& c : cases) {
        const int images = hm::Calculator::isPDG(c.type) ? 2 : 1;
        const hmtest::Data d =
            TransposeSymmetricData(seed++, 7, c.channels, c.bits, images, c.image);
        const hm::CalculationParams params =
            hmtest::Params(c.type, c.formula, 2.0, c.alpha, true, false);
        // The runtime lives for the whole case, so both calculators run while it is present.
        FakeCudaRuntime rt;
        Calc gpu;
        gpu.setControlParams({});
        const hmtest::Result g = hmtest::Run(gpu, params, d);
        hm::CPUCrossCalculator cpu;
        cpu.setControlParams({});
        const hmtest::Result p = hmtest::Run(cpu, params, d);
        ASSERT_TRUE(g.ok) << c.what << "\n" << g.log.join('\n').toStdString();
        ASSERT_TRUE(p.ok) << c.what;
        ASSERT_EQ(g.planes(), p.planes()) << c.what;
        for (int q = 0; q < g.planes(); ++q) {
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x)
                    ASSERT_EQ(g.gain(q, x, y), p.gain(q, x, y))
                        << c.what << " plane " << q << " (" << x << ", " << y << ")";
            // The PIED tolerance scales with the CPU value, since wide depths and Rényi orders can
            // give large sums. Gains must still match exactly.
            EXPECT_NEAR(g.out->PIED(q), p.out->PIED(q), 1e-9 * std::fabs(p.out->PIED(q)))
                << c.what << " PIED " << q;
        }
    }
}

} // namespace
