// Image files played through pipes as a view plays them: a still image or an image sequence,
// read through the image-file plug-in, through the view convertor to a recording eater, in
// both data feeds. The files are written by PIL; the expected pixels follow from the formulas
// that wrote them.

#include "zvcore/tests/pipeline/iofakes.h"
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "zvcore/buffers/displayconversion.h"
#include "zvcore/core/data/dirimagesequenceloader.h"
#include "zvcore/core/runtime/startup.h"
#include "zvcore/pipeline/convertors/viewdataconvertor.h"
#include "zvcore/pipeline/sources/staticimagesource.h"
#include "zvcore/pipeline/sources/videosource.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

using zv::CxPipe;
using zv::CxViewDataConvertor;
using zvtest::Bgra;
using zvtest::RecordingEater;
using zvtest::WaitFor;

std::uint32_t MosaicSample(int x, int y) { return (x * 2039u + y * 4093u + 12345u) % 65536u; }

std::uint32_t SequenceSample(int frame, int x, int y) { return 20 * frame + x + y; }

class PipelineFiles : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zv::InitCore(false);
        folder = new QTemporaryDir;
        ASSERT_TRUE(folder->isValid());
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral(QUILLAINE_PIPELINE_IMAGES_SCRIPT), folder->path()}),
            0);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
        zv::FinishCore();
    }

    static QString path(const char* name) { return folder->path() + QLatin1Char('/') + name; }

    static QTemporaryDir* folder;
};

QTemporaryDir* PipelineFiles::folder = nullptr;

// source -> view convertor -> consumer; the pipe owns the items.
struct ViewPipe {
    ViewPipe(zv::IxDataSource* source, CxPipe::ExDataFeed feed)
    {
        convertor = new CxViewDataConvertor;
        consumer = new zv::CxDataConsumer(&eater);
        EXPECT_TRUE(pipe.setDataFeed(feed));
        EXPECT_TRUE(pipe.insertAfter(source, nullptr));
        EXPECT_TRUE(pipe.insertAfter(convertor, source));
        EXPECT_TRUE(pipe.insertAfter(consumer, convertor));
    }
    ~ViewPipe()
    {
        if (pipe.isStarted())
            pipe.stop();
        pipe.destroyAllItems();
    }

    RecordingEater eater;
    CxPipe pipe;
    CxViewDataConvertor* convertor;
    zv::CxDataConsumer* consumer;
};

TEST_F(PipelineFiles, StillMosaicInEveryOutputMode)
{
    // The grey table the buffer layer uses for the whole 16-bit image.
    std::unique_ptr<zv::CxImageData> memory(zvtest::MakeFrame(
        64, 48, 1, zv::eUInt16, 16, [](int x, int y, int) { return MosaicSample(x, y); }));
    zv::SxImageBuf whole;
    ASSERT_EQ(
        zv::AllocBuffer(whole, 64, 48, 4, zv::eUInt8, 0, 8, zv::ePixel, false, zv::eNoCompression),
        0u);
    ASSERT_EQ(zv::ConvertToRGBA8(memory->image(), whole, 255), 0u);

    for (CxPipe::ExDataFeed feed : {CxPipe::ePull, CxPipe::ePush})
        for (int mode = 0; mode <= 5; ++mode) {
            SCOPED_TRACE(testing::Message() << "feed " << feed << " mode " << mode);
            ViewPipe chain(new zv::CxStaticImageSource(path("mosaic.png")), feed);
            chain.convertor->setAssumeBayerGridEnabled(true, zv::eRGGB);
            chain.convertor->setOutputMode(CxViewDataConvertor::ExOutputMode(mode));
            // In pull feed the pipe's start asks for the first image.
            ASSERT_TRUE(chain.pipe.start());
            ASSERT_TRUE(WaitFor([&] { return chain.eater.count() == 1; }));
            const zvtest::Received r = chain.eater.received().front();
            ASSERT_EQ(r.className, QStringLiteral("zv::CxViewImageData"));
            ASSERT_EQ(r.origInfo.dataType, zv::eUInt16);
            ASSERT_EQ(r.origInfo.colorBitDepth, 16);
            EXPECT_EQ(r.origInfo.bayerGrid, zv::eRGGB);
            // The source pixels travel with the view, top row first.
            ASSERT_EQ(r.origBytes.size(), size_t(r.origInfo.stride) * 48);
            for (int x = 0; x < 64; ++x) {
                std::uint16_t v = 0;
                std::memcpy(&v, &r.origBytes[size_t(47) * r.origInfo.stride + 2 * x], 2);
                ASSERT_EQ(v, MosaicSample(x, 47));
            }

            const int shift = r.origInfo.colorBitDepth - 8;
            const int width = mode == 0 ? 64 : 32;
            const int height = mode == 0 ? 48 : 24;
            ASSERT_EQ(r.width, width);
            ASSERT_EQ(r.height, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    Bgra expected{};
                    // RGGB: red top-left, greens top-right and bottom-left, blue bottom-right.
                    const auto at = [&](int dx, int dy) {
                        return MosaicSample(2 * x + dx, 2 * y + dy) >> shift;
                    };
                    const auto grey = [](std::uint32_t v) { return zvtest::Grey(v); };
                    switch (mode) {
                    case 0:
                        expected = zvtest::DisplayPixel(whole, x, y);
                        break;
                    case 1:
                        expected = grey(at(0, 0));
                        break;
                    case 2:
                        expected = grey(at(1, 0));
                        break;
                    case 3:
                        expected = grey(at(0, 1));
                        break;
                    case 4:
                        expected = grey(at(1, 1));
                        break;
                    default:
                        expected = Bgra{std::uint8_t(at(1, 1)),
                                        std::uint8_t(((MosaicSample(2 * x + 1, 2 * y) +
                                                       MosaicSample(2 * x, 2 * y + 1)) >>
                                                      1) >>
                                                     shift),
                                        std::uint8_t(at(0, 0)), 255};
                    }
                    ASSERT_EQ(r.pixels[size_t(y) * width + x], expected) << x << "," << y;
                }
        }
    zv::FreeBuffer(whole);
}

// The folder's frames, each stamped with the number of frames loaded so far (the source loads
// on its own thread only).
class CountingSequenceLoader : public zv::CxDirImageSequenceLoader
{
public:
    zv::IxData* data(int frame) override
    {
        zv::IxData* loaded = CxDirImageSequenceLoader::data(frame);
        if (loaded)
            loaded->setTimestamp(++m_loads);
        return loaded;
    }

private:
    std::uint64_t m_loads = 0;
};

zv::IxImageDataLoader* SequenceLoader(const QString& folder, double fps)
{
    auto* loader = new CountingSequenceLoader;
    loader->setPath(folder);
    loader->setNameFilter(QStringLiteral("*.png"));
    loader->setFps(fps);
    EXPECT_TRUE(loader->load());
    EXPECT_EQ(loader->sequenceSize(), 10);
    return loader;
}

TEST_F(PipelineFiles, SequenceLoopsInBothFeeds)
{
    for (CxPipe::ExDataFeed feed : {CxPipe::ePull, CxPipe::ePush}) {
        SCOPED_TRACE(testing::Message() << "feed " << feed);
        auto* source = new zv::CxVideoSource;
        ASSERT_TRUE(source->setLoader(SequenceLoader(path("seq"), 25)));
        // Pull feed: the pipe's start asks for the first frame, the consumer for the next one
        // after each.
        if (feed == CxPipe::ePull) {
            ASSERT_TRUE(source->setDataTriggerType(zv::IxDataSource::eRequest));
        }
        ViewPipe chain(source, feed);
        ASSERT_TRUE(chain.pipe.start());
        ASSERT_TRUE(WaitFor([&] { return chain.eater.count() >= 13; }));
        chain.eater.hungry = false;
        ASSERT_TRUE(chain.pipe.stop());

        const std::vector<zvtest::Received> received = chain.eater.received();
        for (const zvtest::Received& r : received) {
            ASSERT_EQ(r.width, 8);
            ASSERT_EQ(r.height, 6);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) {
                    const Bgra p = r.pixels[size_t(y) * 8 + x];
                    const std::uint32_t v = SequenceSample(r.frameNo, x, y);
                    ASSERT_EQ(p.b, v);
                    ASSERT_EQ(p.g, v);
                    ASSERT_EQ(p.r, v);
                }
        }
        if (feed == CxPipe::ePull) {
            std::vector<int> frames = chain.eater.frames();
            frames.resize(13);
            EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2}));
        } else {
            // The timer sets the pace; a busy view takes the newest frame and may skip some,
            // a whole loop even, so the frames only move on, round the loop.
            EXPECT_TRUE(zvtest::MovesOnRoundTheLoop(received, 10));
        }
    }
}

} // namespace
