/*
 * Tests the demosaic convertor as a pipe item: processData turns a one-channel Bayer frame into a
 * three-channel frame of half width and height. On success it consumes the input, and on refusal
 * it leaves the input with the caller. Frames come from Sample, so each position holds its own
 * value, and ExpectCells recomputes every output pixel from the grid's plane positions. Setters
 * are checked for validation, for the values they store and for being refused while a pipe runs.
 * Further tests cover the output that queryOutputDataInfo describes, with its copied metadata, and
 * whether frame number, time stamp and metadata pass through a started source, convertor and
 * consumer chain.
 */
#include "resamplingtest.h"

#include "logcapture.h"
#include "zvcore/tests/pipeline/iofakes.h"
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "zvimproc/operations/demosaicconvertor.h"

#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/pipeline/sources/staticimagesource.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QThread>

#include <array>
#include <functional>
#include <memory>

namespace {

using restest::ErrorLine;
using restest::Positions;
using zv::CxDemosaicConvertor;
using zvtest::MakeFrame;
using zvtest::WaitFor;

// The convertor with its hand-over and thread reachable from the test.
class Convertor : public CxDemosaicConvertor
{
public:
    // The destructor finishes the item's thread before the base is torn down, so each test can
    // make a convertor on the stack.
    ~Convertor() override { finishThread(); }
    using CxDemosaicConvertor::processData;
    // Reads the object name of the item's own thread, which SettingsAndThreadName expects to be
    // the class name.
    QString threadName() const { return myThread()->objectName(); }
};

// Samples over the whole range of the type, different in every cell position.
std::uint32_t Sample(int x, int y, int bits)
{
    // The modulo keeps every sample below 2^bits. For example, x = 1, y = 0 at 8 bits gives (2039
    // + 12345) % 256 = 48.
    return (std::uint32_t(x) * 2039u + std::uint32_t(y) * 4093u + 12345u) % (1u << bits);
}

// Every pixel of a half-size frame against the cells of the mosaic formula: red, the
// truncated mean of the greens and blue, in memory order blue, green, red for 8 bits.
void ExpectCells(const zv::SxImageBuf& out, zv::ExBayerGrid grid, int bits)
{
    // at[plane] is the position inside a 2 x 2 cell for planes red, green, blue, green, numbered 2
    // * row + column. So p % 2 is the x offset and p / 2 is the y offset.
    const std::array<int, 4> at = Positions(grid);
    // Rebuilds the input sample of one plane in output cell (cx, cy) from the same Sample formula
    // that filled the mosaic.
    const auto cell = [&](int cx, int cy, int plane) {
        const int p = at[std::size_t(plane)];
        return Sample(2 * cx + p % 2, 2 * cy + p / 2, bits);
    };
    for (int cy = 0; cy < out.height; ++cy)
        for (int cx = 0; cx < out.width; ++cx) {
            // The greens are averaged with a right shift, so a green pair of 31 and 40 gives 35
            // and the fraction is dropped.
            const std::uint32_t rgb[3] = {cell(cx, cy, 0), (cell(cx, cy, 1) + cell(cx, cy, 3)) >> 1,
                                          cell(cx, cy, 2)};
            for (int k = 0; k < 3; ++k) {
                // For 8-bit output, memory slot k holds logical colour 2 - k, so slot 0 is blue.
                // Wider types keep red, green, blue order.
                const int logical = out.dataType == zv::eUInt8 ? 2 - k : k;
                ASSERT_EQ(restest::At(out, cx, cy, k), rgb[logical])
                    << "cell " << cx << ", " << cy << " sample " << k;
            }
        }
}

// Builds a mosaic frame whose every channel carries Sample(x, y), with pixel packing and the given
// grid. Passing channels = 3 makes a frame that the convertor must refuse.
zv::CxImageData* Mosaic(int width, int height, zv::ExImageDataType type, int bits,
                        zv::ExBayerGrid grid, int channels = 1)
{
    return MakeFrame(
        width, height, channels, type, bits,
        [bits](int x, int y, int) { return Sample(x, y, bits); }, zv::ePixel, grid);
}

// Gives the frame a number, a time stamp and a camera-model item, so the tests can check that all
// three reach the output.
void Stamp(zv::IxData& frame, int frameNo, std::uint64_t timestamp, const QString& model)
{
    frame.setFrameNo(frameNo);
    frame.setTimestamp(timestamp);
    auto* item = new zv::CxCommonImageMetadata;
    item->cameraModel = model;
    frame.metadata().addMetadata(item);
}

// Returns "none" when the frame carries no common image metadata, so a lost item shows up as a
// mismatch rather than a crash.
QString Model(const zv::IxData& frame)
{
    const auto* item = frame.metadata().findMetadata<zv::CxCommonImageMetadata>();
    return item ? item->cameraModel : QStringLiteral("none");
}

TEST(DemosaicConvertor, FramesBecomeHalfSizeColour)
{
    struct Case {
        int width, height;
        zv::ExImageDataType type;
        int bits;
        zv::ExBayerGrid grid;
        int stride;
    };
    // Each stride is the output row in bytes rounded up to a multiple of 32. For 642 x 480 uint8,
    // 321 pixels * 3 bytes = 963 rounds to 992, and the uint16 form needs 321 * 6 = 1926, which
    // rounds to 1952.
    const std::vector<Case> cases = {
        {640, 480, zv::eUInt8, 8, zv::eRGGB, 960},    {642, 480, zv::eUInt8, 8, zv::eRGGB, 992},
        {642, 480, zv::eUInt16, 16, zv::eRGGB, 1952}, {20, 6, zv::eUInt16, 12, zv::eBGGR, 64},
        {6, 4, zv::eUInt8, 8, zv::eGBRG, 32},         {6, 4, zv::eUInt16, 10, zv::eGRBG, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " type " << c.type << " grid " << c.grid);
        Convertor convertor;
        zv::CxImageData* input = Mosaic(c.width, c.height, c.type, c.bits, c.grid);
        Stamp(*input, 41, 123456789012ull, QStringLiteral("M-41"));
        // The QPointer turns null when the input object is deleted, which is how the test sees
        // that a successful processData consumed it.
        const QPointer<zv::CxImageData> watched(input);
        quiltest::LogCapture log;
        zv::IxData* output = nullptr;
        ASSERT_TRUE(convertor.processData(input, output));
        // On success the output belongs to the caller. The unique_ptr frees it at the end of each
        // case.
        const std::unique_ptr<zv::IxData> owned(output);
        EXPECT_TRUE(watched.isNull()); // the input was consumed
        // A successful conversion must log nothing.
        EXPECT_EQ(log.lines(), QStringList());
        auto* frame = qobject_cast<zv::CxImageData*>(output);
        ASSERT_NE(frame, nullptr);
        const zv::SxImageBuf& out = frame->image();
        EXPECT_EQ(out.width, c.width / 2);
        EXPECT_EQ(out.height, c.height / 2);
        EXPECT_EQ(out.stride, c.stride);
        EXPECT_EQ(out.channels, 3);
        EXPECT_EQ(out.dataType, c.type);
        EXPECT_EQ(out.colorBitDepth, c.bits);
        EXPECT_EQ(out.packing, zv::ePixel);
        // The output is no longer a mosaic, so its grid is cleared and only the three colour
        // channels remain.
        EXPECT_EQ(out.bayerGrid, zv::eBayerNone);
        EXPECT_EQ(frame->frameNo(), 41);
        EXPECT_EQ(frame->timestamp(), 123456789012ull);
        EXPECT_EQ(Model(*frame), QStringLiteral("M-41"));
        ExpectCells(out, c.grid, c.bits);
    }
}

// A refused frame stays with the caller, no output is set, and one line tells why.
TEST(DemosaicConvertor, RefusedFramesStayWithTheCaller)
{
    struct Case {
        const char* name;
        std::function<zv::IxData*()> make;
        std::function<void(Convertor&)> configure;
        const char* message;
    };
    // Cases that need no setting change share this no-op.
    const auto none = [](Convertor&) {};
    // Each refusal has its own cause: odd width or height, no usable grid, more than one channel,
    // an unsupported type, a setting-based grid source with the default grid of none, data that is
    // not an image, or an algorithm with no implementation.
    const std::vector<Case> cases = {
        {"width 641", [] { return Mosaic(641, 480, zv::eUInt8, 8, zv::eRGGB); }, none,
         "Invalid input image."},
        {"height 3", [] { return Mosaic(4, 3, zv::eUInt16, 16, zv::eRGGB); }, none,
         "Invalid input image."},
        {"no grid", [] { return Mosaic(8, 6, zv::eUInt8, 8, zv::eBayerNone); }, none,
         "Invalid input image."},
        {"multispectral", [] { return Mosaic(8, 6, zv::eUInt8, 8, zv::eMultispectral); }, none,
         "Invalid input image."},
        {"three channels", [] { return Mosaic(8, 6, zv::eUInt8, 8, zv::eRGGB, 3); }, none,
         "Invalid input image."},
        {"uint32", [] { return Mosaic(8, 6, zv::eUInt32, 16, zv::eRGGB); }, none,
         "Invalid input image."},
        {"setting without grid", [] { return Mosaic(8, 6, zv::eUInt8, 8, zv::eRGGB); },
         [](Convertor& c) { c.setBayerGridSource(CxDemosaicConvertor::eGridFromSetting); },
         "Invalid input image."},
        {"not an image", [] { return new zvtest::CountedData(3); }, none, "Invalid input data."},
        {"unimplemented algorithm", [] { return Mosaic(8, 6, zv::eUInt8, 8, zv::eRGGB); },
         [](Convertor& c) { c.setAlgorithm(CxDemosaicConvertor::ExDemosaicAlgorithm(1)); },
         "Failed to alloc the output image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Convertor convertor;
        c.configure(convertor);
        // The unique_ptr keeps ownership with the test. If processData deleted a refused frame,
        // this pointer would be freed twice.
        const std::unique_ptr<zv::IxData> input(c.make());
        ASSERT_NE(input, nullptr);
        quiltest::LogCapture log;
        zv::IxData* output = nullptr;
        EXPECT_FALSE(convertor.processData(input.get(), output));
        EXPECT_EQ(output, nullptr);
        // Exactly one error line is logged for each refusal.
        EXPECT_EQ(log.lines(), QStringList{ErrorLine(c.message)});
    }
}

// The setting's grid replaces the frame's, whatever the frame says.
TEST(DemosaicConvertor, GridFromTheSetting)
{
    // The frame's own grid, whether none or RGGB, must make no difference once the source comes
    // from the setting.
    for (zv::ExBayerGrid own : {zv::eBayerNone, zv::eRGGB}) {
        SCOPED_TRACE(testing::Message() << "frame grid " << own);
        Convertor convertor;
        // As the expected cells below show, source value 1 makes the convertor use the grid from
        // setBayerGrid.
        ASSERT_TRUE(convertor.setBayerGridSource(CxDemosaicConvertor::ExBayerGridSource(1)));
        ASSERT_TRUE(convertor.setBayerGrid(zv::eGBRG));
        zv::IxData* output = nullptr;
        // The frame is created inline, and a successful processData takes it over.
        ASSERT_TRUE(convertor.processData(Mosaic(10, 8, zv::eUInt8, 8, own), output));
        const std::unique_ptr<zv::IxData> owned(output);
        // The cells are checked against GBRG, the setting, and not against the frame's grid.
        ExpectCells(static_cast<zv::CxImageData*>(output)->image(), zv::eGBRG, 8);
    }
}

TEST(DemosaicConvertor, SettingsAndThreadName)
{
    Convertor convertor;
    // The item's thread is named after the class.
    EXPECT_EQ(convertor.threadName(), QStringLiteral("zv::CxDemosaicConvertor"));
    EXPECT_EQ(convertor.algorithm(), CxDemosaicConvertor::eHalfSize);
    EXPECT_EQ(convertor.bayerGrid(), zv::eBayerNone);
    EXPECT_EQ(convertor.bayerGridSource(), CxDemosaicConvertor::eGridFromImage);

    struct Case {
        const char* name;
        std::function<bool(Convertor&)> set;
        bool accepted;
        const char* message;
        zv::ExBayerGrid grid; // afterwards
    };
    // The cases run in order on one convertor. A refused grid keeps the previous value, so the
    // three refusals expect the GRBG stored by the first case, and the last case shows that BGGR
    // is still accepted.
    const std::vector<Case> cases = {
        {"grid 3", [](Convertor& c) { return c.setBayerGrid(zv::eGRBG); }, true, nullptr,
         zv::eGRBG},
        {"grid 4", [](Convertor& c) { return c.setBayerGrid(zv::eBayerNone); }, false,
         "Unsupported Bayer grid.", zv::eGRBG},
        {"grid 5", [](Convertor& c) { return c.setBayerGrid(zv::eMultispectral); }, false,
         "Unsupported Bayer grid.", zv::eGRBG},
        {"grid -1", [](Convertor& c) { return c.setBayerGrid(zv::ExBayerGrid(-1)); }, false,
         "Unsupported Bayer grid.", zv::eGRBG},
        {"grid 0", [](Convertor& c) { return c.setBayerGrid(zv::eBGGR); }, true, nullptr,
         zv::eBGGR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quiltest::LogCapture log;
        EXPECT_EQ(c.set(convertor), c.accepted);
        EXPECT_EQ(log.lines(), c.message ? QStringList{ErrorLine(c.message)} : QStringList());
        EXPECT_EQ(convertor.bayerGrid(), c.grid);
    }
    // Values without an implementation are stored as they are.
    EXPECT_TRUE(convertor.setAlgorithm(CxDemosaicConvertor::ExDemosaicAlgorithm(7)));
    EXPECT_EQ(int(convertor.algorithm()), 7);
    EXPECT_TRUE(convertor.setBayerGridSource(CxDemosaicConvertor::ExBayerGridSource(9)));
    EXPECT_EQ(int(convertor.bayerGridSource()), 9);
}

// A description that is not an image description, used to reach the "Unsupported data info."
// branch.
class OtherInfo : public zv::IxDataInfo
{
public:
    zv::IxDataInfo* clone() const override { return new OtherInfo; }
};

TEST(DemosaicConvertor, OutputDescriptions)
{
    // The mosaic is 642 x 480 with 12 bits in 16-bit samples. Its output should be 321 x 240 with
    // three channels.
    zv::SxImageInfo mosaic;
    mosaic.width = 642;
    mosaic.height = 480;
    mosaic.channels = 1;
    mosaic.dataType = zv::eUInt16;
    mosaic.colorBitDepth = 12;
    mosaic.bayerGrid = zv::eGRBG;
    mosaic.mosaicWidth = 2;
    mosaic.mosaicHeight = 2;
    mosaic.compression = zv::eNoCompression;
    const zv::CxImageDataInfo image(mosaic);
    const OtherInfo other;

    struct Case {
        const char* name;
        const zv::IxDataInfo* input;
        int algorithm;
        bool ok;
        const char* message;
        int width, height;
    };
    // With an unimplemented algorithm the query still succeeds but describes a 0 x 0 image. A null
    // input fails without logging anything.
    const std::vector<Case> cases = {
        {"mosaic", &image, 0, true, nullptr, 321, 240},
        {"unimplemented algorithm", &image, 1, true, nullptr, 0, 0},
        {"null", nullptr, 0, false, nullptr, 0, 0},
        {"other description", &other, 0, false, "Unsupported data info.", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh convertor and a fresh metadata item are made each round, so no case sees
        // another's state.
        Convertor convertor;
        ASSERT_TRUE(convertor.setAlgorithm(CxDemosaicConvertor::ExDemosaicAlgorithm(c.algorithm)));
        zv::CxMetadata in, out;
        auto* item = new zv::CxCommonImageMetadata;
        item->cameraModel = QStringLiteral("M-7");
        in.addMetadata(item);
        quiltest::LogCapture log;
        zv::IxDataInfo* output = nullptr;
        EXPECT_EQ(convertor.queryOutputDataInfo(c.input, output, &in, &out), c.ok);
        const std::unique_ptr<zv::IxDataInfo> owned(output);
        EXPECT_EQ(log.lines(), c.message ? QStringList{ErrorLine(c.message)} : QStringList());
        EXPECT_EQ(output != nullptr, c.ok);
        // Metadata reaches the output list only when the query succeeds.
        EXPECT_EQ(out.isEmpty(), !c.ok);
        if (!c.ok)
            continue;
        const zv::SxImageInfo& info = static_cast<zv::CxImageDataInfo*>(output)->imageInfo;
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        // This is the 32-byte rounding of the row size at 6 bytes per pixel. Width 321 gives 1926
        // bytes, 1920 plus a partial block, so 1952. Width 0 gives 0.
        EXPECT_EQ(info.stride, c.width * 6 / 32 * 32 + (c.width * 6 % 32 ? 32 : 0));
        EXPECT_EQ(info.channels, 3);
        EXPECT_EQ(info.dataType, zv::eUInt16);
        EXPECT_EQ(info.colorBitDepth, 12);
        EXPECT_EQ(info.bayerGrid, zv::eBayerNone);
        // The colour output is described as an unmosaicked image with channel layout 1 and no
        // mosaic size.
        EXPECT_EQ(info.channelLayout, 1);
        EXPECT_EQ(info.mosaicWidth, 0);
        EXPECT_EQ(info.mosaicHeight, 0);
        const auto* copied = out.findMetadata<zv::CxCommonImageMetadata>();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->cameraModel, QStringLiteral("M-7"));
    }
    // Without both metadata lists nothing is copied.
    Convertor convertor;
    zv::CxMetadata out;
    zv::IxDataInfo* output = nullptr;
    // With the input metadata list null the query still succeeds, but nothing is copied into out.
    ASSERT_TRUE(convertor.queryOutputDataInfo(&image, output, nullptr, &out));
    delete output;
    EXPECT_TRUE(out.isEmpty());
}

// What a view receives: the frame's number, time stamp and metadata.
class StampEater : public zv::IxDataEater
{
public:
    // A snapshot taken before the data is deleted. Width and height are -1 when the data is not an
    // image.
    struct Seen {
        int frameNo;
        std::uint64_t timestamp;
        QString model;
        int width, height;
    };
    // The test thread polls seen() while the pipe delivers data, so the list is only touched under
    // m_mutex. The data is deleted once its fields are copied.
    bool eatData(zv::IxData* data) override
    {
        const auto* frame = qobject_cast<zv::CxImageData*>(data);
        Seen seen{data->frameNo(), data->timestamp(), Model(*data),
                  frame ? frame->image().width : -1, frame ? frame->image().height : -1};
        delete data;
        QMutexLocker locker(&m_mutex);
        m_seen.push_back(seen);
        return true;
    }
    // The eater never asks the pipe to hold data back.
    bool canEatNow(int) override { return true; }
    std::vector<Seen> seen() const
    {
        QMutexLocker locker(&m_mutex);
        return m_seen;
    }

private:
    mutable QMutex m_mutex;
    std::vector<Seen> m_seen;
};

// source -> convertor -> consumer, pushed at the start.
struct Chain {
    // The items are linked in push mode as source, then convertor after the source, then consumer
    // after the convertor. The first insert after nullptr puts the source at the head.
    explicit Chain(zv::CxImageData* image)
    {
        source = new zv::CxStaticImageSource(image);
        convertor = new CxDemosaicConvertor;
        consumer = new zv::CxDataConsumer(&eater);
        EXPECT_TRUE(pipe.setDataFeed(zv::CxPipe::ePush));
        EXPECT_TRUE(pipe.insertAfter(source, nullptr));
        EXPECT_TRUE(pipe.insertAfter(convertor, source));
        EXPECT_TRUE(pipe.insertAfter(consumer, convertor));
    }
    // The pipe is stopped before its items are destroyed. The eater is declared before the pipe,
    // so it outlives the consumer that feeds it.
    ~Chain()
    {
        if (pipe.isStarted())
            pipe.stop();
        pipe.destroyAllItems();
    }
    StampEater eater;
    zv::CxPipe pipe{nullptr};
    zv::CxStaticImageSource* source;
    CxDemosaicConvertor* convertor;
    zv::CxDataConsumer* consumer;
};

TEST(DemosaicConvertor, InAPipe)
{
    // The 64 x 48 BGGR mosaic should arrive at the eater as 32 x 24.
    zv::CxImageData* image = Mosaic(64, 48, zv::eUInt16, 12, zv::eBGGR);
    Stamp(*image, 7, 987654321ull, QStringLiteral("M-7"));
    Chain chain(image);
    quiltest::LogCapture log;
    ASSERT_TRUE(chain.pipe.start());
    // Waits until the consumer has handed at least one frame to the eater.
    ASSERT_TRUE(WaitFor([&] { return !chain.eater.seen().empty(); }));
    const StampEater::Seen seen = chain.eater.seen().front();
    EXPECT_EQ(seen.frameNo, 7);
    EXPECT_EQ(seen.timestamp, 987654321ull);
    EXPECT_EQ(seen.model, QStringLiteral("M-7"));
    EXPECT_EQ(seen.width, 32);
    EXPECT_EQ(seen.height, 24);

    // Settings wait while the pipe runs.
    const QString started = ErrorLine("The pipe item is started.");
    EXPECT_FALSE(chain.convertor->setBayerGrid(zv::eRGGB));
    EXPECT_FALSE(chain.convertor->setBayerGridSource(CxDemosaicConvertor::eGridFromSetting));
    EXPECT_FALSE(chain.convertor->setAlgorithm(CxDemosaicConvertor::ExDemosaicAlgorithm(1)));
    EXPECT_EQ(log.lines().count(started), 3);
    EXPECT_EQ(chain.convertor->bayerGrid(), zv::eBayerNone);
    EXPECT_EQ(chain.convertor->bayerGridSource(), CxDemosaicConvertor::eGridFromImage);
    EXPECT_EQ(chain.convertor->algorithm(), CxDemosaicConvertor::eHalfSize);
    ASSERT_TRUE(chain.pipe.stop());
    // After stop the same setter is accepted again.
    EXPECT_TRUE(chain.convertor->setBayerGrid(zv::eRGGB));
}

TEST(DemosaicConvertor, RefusedFrameLeavesThePipeRunning)
{
    // The odd width of 63 makes the convertor refuse the frame inside the pipe.
    Chain chain(Mosaic(63, 48, zv::eUInt8, 8, zv::eRGGB));
    quiltest::LogCapture log;
    ASSERT_TRUE(chain.pipe.start());
    // Waits for the refusal to be logged. The pipe must still be started, and nothing may reach
    // the eater.
    ASSERT_TRUE(WaitFor([&] { return log.lines().contains(ErrorLine("Invalid input image.")); }));
    EXPECT_TRUE(chain.pipe.isStarted());
    EXPECT_TRUE(chain.eater.seen().empty());
    EXPECT_TRUE(chain.pipe.stop());
}

} // namespace
