/*
 * Tests the two display convertors. The view-data convertor turns an image frame into a view image
 * chosen by an output mode, optionally treating a mono frame as a Bayer mosaic of an assumed grid.
 * The RGB32 convertor turns a frame into 8-bit four-channel pixels. Frames come from MakeFrame
 * with generator functions, so each expected pixel is computed here independently of the
 * convertor. Convert calls processData directly, captures the log and takes ownership of the
 * output. The tests cover cell selection and the quick demosaic, refusals with their messages,
 * pass-through of interleaved RGBA, a mode change during a frame, frame fields and metadata,
 * output descriptions, and descriptions seen through a pipe.
 */
#include "zvcore/tests/pipeline/iofakes.h"
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include "zvcore/buffers/displayconversion.h"
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/pipeline/convertors/rgb32convertor.h"
#include "zvcore/pipeline/convertors/viewdataconvertor.h"
#include "zvcore/pipeline/sources/staticimagesource.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zv::CxViewDataConvertor;
using zvtest::Bgra;
using zvtest::DisplayPixel;
using zvtest::ErrorLine;
using zvtest::Grey;
using zvtest::MakeFrame;

// The convertors with their hand-over reachable from the test thread.
class ViewConvertor : public CxViewDataConvertor
{
public:
    // The using declaration makes processData callable from the tests, so frames are handed over
    // without a pipe; finishThread runs in this subclass's destructor.
    ~ViewConvertor() override { finishThread(); }
    using CxViewDataConvertor::processData;
};

class RGB32Convertor : public zv::CxRGB32Convertor
{
public:
    ~RGB32Convertor() override { finishThread(); }
    using zv::CxRGB32Convertor::processData;
};

// 16-bit samples spread over the whole range, different in every cell position.
std::uint32_t Mosaic16(int x, int y, int) { return (x * 2039u + y * 4093u + 12345u) % 65536u; }

// Colour samples: red, green and blue told apart by their channel.
std::uint32_t Colour8(int x, int y, int c) { return (x * 7 + y * 13 + c * 50 + 1) % 256; }

// The grid defaults to none, so the Bayer modes only see a mosaic when the convertor is told to
// assume one.
zv::CxImageData* Mono16(int width, int height, zv::ExBayerGrid grid = zv::eBayerNone)
{
    return MakeFrame(width, height, 1, zv::eUInt16, 16, Mosaic16, zv::ePixel, grid);
}

// The display pixel a single cell position gives: the 16-bit sample shifted to 8 bits.
Bgra CellGrey(int cx, int cy, int position)
{
    // Cell (cx, cy) covers pixels 2cx..2cx+1 by 2cy..2cy+1; position % 2 picks the column and
    // position / 2 the row. For cell (0, 0), position 0 is sample 12345, and >> 8 keeps its high
    // byte, 48.
    return Grey(Mosaic16(2 * cx + position % 2, 2 * cy + position / 2, 0) >> 8);
}

struct ConvertResult {
    bool ok = false;
    zv::IxData* input = nullptr;
    std::unique_ptr<zv::IxData> output;
    QStringList log;
    // True when the convertor handed back the very object it was given instead of a new frame.
    bool passedOn() const { return output && output.get() == input; }
};

// Runs one frame through the hand-over; the input is deleted here when the convertor gives
// it back.
template <class Convertor> ConvertResult Convert(Convertor& convertor, zv::IxData* input)
{
    ConvertResult result;
    result.input = input;
    // Opened just before processData and read just after, so the result holds only this call's
    // lines.
    quiltest::LogCapture log;
    zv::IxData* output = nullptr;
    result.ok = convertor.processData(input, output);
    result.log = log.lines();
    result.output.reset(output);
    // An accepted input is not deleted here, since when passed on it is the same object the result
    // now owns.
    if (!result.ok)
        delete input;
    return result;
}

// A 12 by 8 mosaic gives 6 by 4 cells, one display pixel per cell. Single-colour modes show one
// cell position as grey. The quick demosaic takes blue and red from their positions and averages
// the two greens.
TEST(ViewDataConvertor, BayerModesShowTheCellOfTheGrid)
{
    // Cell positions 0 top-left ... 3 bottom-right; -1: the quick demosaic.
    struct Case {
        zv::ExBayerGrid grid;
        CxViewDataConvertor::ExOutputMode mode;
        int position;
    };
    const std::vector<Case> cases = {
        {zv::eRGGB, CxViewDataConvertor::eRed, 0},
        {zv::eRGGB, CxViewDataConvertor::eGreen, 1},
        {zv::eRGGB, CxViewDataConvertor::eGreenSecondRow, 2},
        {zv::eRGGB, CxViewDataConvertor::eBlue, 3},
        {zv::eBGGR, CxViewDataConvertor::eRed, 3},
        {zv::eBGGR, CxViewDataConvertor::eBlue, 0},
        {zv::eGBRG, CxViewDataConvertor::eRed, 2},
        {zv::eGBRG, CxViewDataConvertor::eGreen, 0},
        {zv::eGBRG, CxViewDataConvertor::eGreenSecondRow, 3},
        {zv::eGBRG, CxViewDataConvertor::eBlue, 1},
        {zv::eGRBG, CxViewDataConvertor::eRed, 1},
        {zv::eGRBG, CxViewDataConvertor::eGreen, 0},
        {zv::eGRBG, CxViewDataConvertor::eGreenSecondRow, 3},
        {zv::eGRBG, CxViewDataConvertor::eBlue, 2},
        {zv::eGRBG, CxViewDataConvertor::eDemosaiced, -1},
        {zv::eBGGR, CxViewDataConvertor::eDemosaiced, -1},
    };
    // Red, first green, second green, blue positions of each grid.
    const int layout[4][4] = {{3, 1, 2, 0}, {0, 1, 2, 3}, {2, 0, 3, 1}, {1, 0, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grid " << c.grid << " mode " << c.mode);
        ViewConvertor convertor;
        convertor.setAssumeBayerGridEnabled(true, c.grid);
        convertor.setOutputMode(c.mode);
        const ConvertResult r = Convert(convertor, Mono16(12, 8));
        ASSERT_TRUE(r.ok) << r.log.join('\n').toStdString();
        auto* view = qobject_cast<zv::CxViewImageData*>(r.output.get());
        ASSERT_NE(view, nullptr);
        const zv::SxImageBuf& out = view->image();
        ASSERT_EQ(out.width, 6);
        ASSERT_EQ(out.height, 4);
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 6; ++cx) {
                Bgra expected{};
                if (c.position >= 0) {
                    expected = CellGrey(cx, cy, c.position);
                } else {
                    const int* p = layout[c.grid];
                    const auto at = [&](int position) {
                        return Mosaic16(2 * cx + position % 2, 2 * cy + position / 2, 0);
                    };
                    // The greens are summed before halving. For RGGB cell (0, 0), they are 14384
                    // and 16438: (30822 >> 1) = 15411, whose high byte is 60. Alpha is fixed at
                    // 255.
                    expected = Bgra{std::uint8_t(at(p[3]) >> 8),
                                    std::uint8_t(((at(p[1]) + at(p[2])) >> 1) >> 8),
                                    std::uint8_t(at(p[0]) >> 8), 255};
                }
                ASSERT_EQ(DisplayPixel(out, cx, cy), expected) << cx << "," << cy;
            }
    }
}

// With an assumed RGGB grid, red mode halves 640 by 480 to 320 by 240 cells, and whole-image mode
// keeps the full size. Either way the source header reported back is rewritten to the 2 by 2
// mosaic.
TEST(ViewDataConvertor, AssumedRggbGridOnA640By480Image)
{
    struct Case {
        CxViewDataConvertor::ExOutputMode mode;
        int width, height;
    };
    for (const Case& c : {Case{CxViewDataConvertor::eRed, 320, 240},
                          Case{CxViewDataConvertor::eWholeImage, 640, 480}}) {
        ViewConvertor convertor;
        convertor.setAssumeBayerGridEnabled(true, zv::eRGGB);
        convertor.setOutputMode(c.mode);
        const ConvertResult r = Convert(convertor, Mono16(640, 480));
        ASSERT_TRUE(r.ok);
        auto* view = qobject_cast<zv::CxViewImageData*>(r.output.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->image().width, c.width);
        EXPECT_EQ(view->image().height, c.height);
        // The source header now reads as the assumed mosaic.
        EXPECT_EQ(view->origImage().bayerGrid, zv::eRGGB);
        EXPECT_EQ(view->origImage().mosaicWidth, 2);
        EXPECT_EQ(view->origImage().mosaicHeight, 2);
        EXPECT_EQ(view->origImage().width, 640);
        if (c.mode == CxViewDataConvertor::eRed) {
            // Sampled at the first cell, the last cell of the top row and an interior cell.
            for (const auto& [cx, cy] : {std::pair{0, 0}, std::pair{319, 0}, std::pair{157, 239}})
                EXPECT_EQ(DisplayPixel(view->image(), cx, cy), CellGrey(cx, cy, 0));
        }
    }
}

// Each case must be refused with no output and exactly the listed log lines. Odd widths or heights
// cannot hold whole 2 by 2 cells, so the frame stays mono and a cell mode on it is unsupported.
// Modes 3 and 5 are refused on RGB, and mode 7 on a mosaic. A multispectral frame logs two errors,
// the second from querying the output format.
TEST(ViewDataConvertor, RefusalsAndTheirMessages)
{
    struct Case {
        const char* name;
        std::function<zv::CxImageData*()> make;
        bool assume;
        zv::ExBayerGrid grid;
        int mode;
        QStringList log;
    };
    const QString unsupported = QStringLiteral("Unsupported input image format.");
    const QString invalidMode = QStringLiteral("Invalid output mode.");
    const std::vector<Case> cases = {
        {"odd width stays mono",
         [] { return Mono16(641, 480); },
         true,
         zv::eRGGB,
         1,
         {ErrorLine(unsupported)}},
        {"odd height stays mono",
         [] { return Mono16(640, 479); },
         true,
         zv::eRGGB,
         1,
         {ErrorLine(unsupported)}},
        {"multispectral",
         [] { return Mono16(8, 8, zv::eMultispectral); },
         true,
         zv::eRGGB,
         1,
         {ErrorLine("The multispectral images are not supported."),
          ErrorLine("Failed to query the output format of the data.")}},
        {"mode 3 on RGB",
         [] { return MakeFrame(4, 4, 3, zv::eUInt8, 8, Colour8); },
         false,
         zv::eBayerNone,
         3,
         {ErrorLine(invalidMode)}},
        {"mode 5 on RGB",
         [] { return MakeFrame(4, 4, 3, zv::eUInt8, 8, Colour8); },
         false,
         zv::eBayerNone,
         5,
         {ErrorLine(invalidMode)}},
        {"mode 7 on a mosaic",
         [] { return Mono16(8, 8, zv::eRGGB); },
         false,
         zv::eBayerNone,
         7,
         {ErrorLine(invalidMode)}},
        {"mode 1 on plain mono",
         [] { return Mono16(8, 8); },
         false,
         zv::eBayerNone,
         1,
         {ErrorLine(unsupported)}},
        {"planar RGBA is not a display image",
         [] { return MakeFrame(4, 4, 4, zv::eUInt8, 8, Colour8, zv::ePlanar); },
         false,
         zv::eBayerNone,
         0,
         {ErrorLine("Failed to convert to RGB32. Probably unsupported input image format.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewConvertor convertor;
        convertor.setAssumeBayerGridEnabled(c.assume, c.grid);
        convertor.setOutputMode(CxViewDataConvertor::ExOutputMode(c.mode));
        zv::CxImageData* input = c.make();
        // Taken before the call so that a grid assumed for the conversion but left in the header
        // after a refusal would show up.
        const zv::ExBayerGrid gridBefore = input->image().bayerGrid;
        quiltest::LogCapture log;
        zv::IxData* output = nullptr;
        EXPECT_FALSE(convertor.processData(input, output));
        EXPECT_EQ(output, nullptr);
        EXPECT_EQ(log.lines(), c.log);
        // Given back whole: pixels and header as they came.
        EXPECT_NE(input->image().data, nullptr);
        EXPECT_EQ(input->image().bayerGrid, gridBefore);
        delete input;
    }
}

// Mode 0 on interleaved RGBA hands the input back unchanged rather than making a view image. Other
// cases yield view images, with modes 1, 2 and 4 showing red, green and blue as grey. Mode 4 is
// blue here because mode 3 is refused on RGB in the test above.
TEST(ViewDataConvertor, WholeImageAndColourChannels)
{
    struct Case {
        const char* name;
        int channels;
        zv::ExPixelPacking packing;
        int mode;
        bool passedOn;
        // Logical channel shown as grey; -1 the colour as it is.
        int channel;
    };
    const std::vector<Case> cases = {
        {"RGBA passed on", 4, zv::ePixel, 0, true, -1},
        {"RGB converted", 3, zv::ePixel, 0, false, -1},
        {"RGB red", 3, zv::ePixel, 1, false, 0},
        {"RGB green", 3, zv::ePixel, 2, false, 1},
        {"RGB blue", 3, zv::ePixel, 4, false, 2},
        {"RGBA blue", 4, zv::ePixel, 4, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewConvertor convertor;
        convertor.setOutputMode(CxViewDataConvertor::ExOutputMode(c.mode));
        const ConvertResult r =
            Convert(convertor, MakeFrame(5, 3, c.channels, zv::eUInt8, 8, Colour8, c.packing));
        ASSERT_TRUE(r.ok) << r.log.join('\n').toStdString();
        EXPECT_EQ(r.passedOn(), c.passedOn);
        if (c.passedOn) {
            EXPECT_EQ(qobject_cast<zv::CxViewImageData*>(r.output.get()), nullptr);
            continue;
        }
        auto* view = qobject_cast<zv::CxViewImageData*>(r.output.get());
        ASSERT_NE(view, nullptr);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // 8-bit colour lies blue, green, red in memory: logical channel k at 2 - k.
                const Bgra expected = c.channel < 0 ? Bgra{std::uint8_t(Colour8(x, y, 0)),
                                                           std::uint8_t(Colour8(x, y, 1)),
                                                           std::uint8_t(Colour8(x, y, 2)), 255}
                                                    : Grey(Colour8(x, y, 2 - c.channel));
                EXPECT_EQ(DisplayPixel(view->image(), x, y), expected) << x << "," << y;
            }
    }
}

// Assuming a grid of none forces whole-image mode. Setting the grid itself later brings back the
// blue mode chosen earlier. Enabling the assumption again does not replace the stored grid, and
// disabling it keeps the grid too. With no real grid, an 8 by 6 frame comes out at full size.
TEST(ViewDataConvertor, GridFourAssumedShowsMonoWhole)
{
    ViewConvertor convertor;
    convertor.setOutputMode(CxViewDataConvertor::eBlue);
    EXPECT_EQ(convertor.outputMode(), CxViewDataConvertor::eBlue);
    convertor.setAssumeBayerGridEnabled(true, zv::eBayerNone);
    EXPECT_EQ(convertor.outputMode(), CxViewDataConvertor::eWholeImage);
    // Switching on again keeps the grid; the explicit setter changes it.
    convertor.setAssumeBayerGridEnabled(true, zv::eGBRG);
    EXPECT_EQ(convertor.assumeBayerGrid(), zv::eBayerNone);
    const ConvertResult r = Convert(convertor, Mono16(8, 6));
    ASSERT_TRUE(r.ok);
    auto* view = qobject_cast<zv::CxViewImageData*>(r.output.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->image().width, 8);
    EXPECT_EQ(view->image().height, 6);
    convertor.setAssumeBayerGrid(zv::eGBRG);
    EXPECT_EQ(convertor.outputMode(), CxViewDataConvertor::eBlue);
    convertor.setAssumeBayerGridEnabled(false, zv::eRGGB);
    EXPECT_FALSE(convertor.assumeBayerGridEnabled());
    EXPECT_EQ(convertor.assumeBayerGrid(), zv::eGBRG);
}

// A frame whose description, asked for while it is being converted, sets the convertor's
// output mode: a view changing the mode in the middle of a conversion.
class ModeChangingFrame : public zv::CxImageData
{
public:
    ModeChangingFrame(zv::CxImageData* pixels, CxViewDataConvertor* convertor,
                      CxViewDataConvertor::ExOutputMode mode)
        : m_convertor(convertor), m_mode(mode)
    {
        // pixels is given an empty buffer before it is deleted, so the buffer is held by this
        // frame alone.
        setImageShallow(pixels->image(), 0, 0, QDateTime());
        pixels->setImageShallow(zv::SxImageBuf(), 0, 0, QDateTime());
        delete pixels;
    }
    zv::IxDataInfo* dataInfo() const override
    {
        // dataInfo is const but reaches the convertor through a stored pointer, so the mode
        // changes from inside processData.
        m_convertor->setOutputMode(m_mode);
        return CxImageData::dataInfo();
    }

private:
    CxViewDataConvertor* m_convertor;
    CxViewDataConvertor::ExOutputMode m_mode;
};

// Flattens row by row so two whole images compare with a single EXPECT_EQ.
std::vector<Bgra> DisplayPixels(const zv::SxImageBuf& image)
{
    std::vector<Bgra> pixels;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            pixels.push_back(DisplayPixel(image, x, y));
    return pixels;
}

// A mode set while a frame is converted applies from the next frame on; the frame under way
// is shown whole in the mode it started with.
TEST(ViewDataConvertor, ModeChangedDuringAFrameAppliesToTheNext)
{
    struct Case {
        CxViewDataConvertor::ExOutputMode from, to;
        int fromWidth, toWidth;
    };
    for (const Case& c :
         {Case{CxViewDataConvertor::eWholeImage, CxViewDataConvertor::eRed, 12, 6},
          Case{CxViewDataConvertor::eRed, CxViewDataConvertor::eWholeImage, 6, 12},
          Case{CxViewDataConvertor::eBlue, CxViewDataConvertor::eDemosaiced, 6, 6}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.from << " to " << c.to);
        // The frames as a convertor that stays in each mode shows them.
        std::vector<Bgra> expected[2];
        for (int i = 0; i < 2; ++i) {
            ViewConvertor steady;
            steady.setAssumeBayerGridEnabled(true, zv::eRGGB);
            steady.setOutputMode(i == 0 ? c.from : c.to);
            const ConvertResult r = Convert(steady, Mono16(12, 8));
            ASSERT_TRUE(r.ok) << r.log.join('\n').toStdString();
            auto* view = qobject_cast<zv::CxViewImageData*>(r.output.get());
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(view->image().width, i == 0 ? c.fromWidth : c.toWidth);
            expected[i] = DisplayPixels(view->image());
        }

        ViewConvertor convertor;
        convertor.setAssumeBayerGridEnabled(true, zv::eRGGB);
        convertor.setOutputMode(c.from);
        const ConvertResult changing =
            Convert(convertor, new ModeChangingFrame(Mono16(12, 8), &convertor, c.to));
        EXPECT_TRUE(changing.log.isEmpty()) << changing.log.join('\n').toStdString();
        // The change itself is kept: the convertor reports the new mode once the frame is done.
        EXPECT_EQ(convertor.outputMode(), c.to);
        auto* view = qobject_cast<zv::CxViewImageData*>(changing.output.get());
        EXPECT_TRUE(changing.ok && view);
        if (view) {
            EXPECT_EQ(DisplayPixels(view->image()), expected[0]);
        }

        const ConvertResult next = Convert(convertor, Mono16(12, 8));
        ASSERT_TRUE(next.ok) << next.log.join('\n').toStdString();
        view = qobject_cast<zv::CxViewImageData*>(next.output.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(DisplayPixels(view->image()), expected[1]);
    }
}

// Frame number, timestamp and the metadata author must come through both convertors. The metadata
// data type set to float here is rewritten in both: the view image reports the source's 16-bit
// type and the RGB32 frame 8-bit.
TEST(DisplayConvertors, FrameFieldsAndMetadataTypeTravel)
{
    struct Case {
        const char* name;
        bool view;
        zv::ExImageDataType metadataType;
    };
    for (const Case& c : {Case{"view image: source type", true, zv::eUInt16},
                          Case{"RGB32 image: uint8", false, zv::eUInt8}}) {
        SCOPED_TRACE(c.name);
        zv::CxImageData* input = Mono16(6, 4);
        input->setFrameNo(17);
        input->setTimestamp(123456789u);
        auto* common = new zv::CxCommonImageMetadata;
        common->dataType = zv::eFloat;
        common->author = QStringLiteral("a");
        input->metadata().addMetadata(common);
        ConvertResult r;
        ViewConvertor view;
        RGB32Convertor rgb;
        r = c.view ? Convert(view, input) : Convert(rgb, input);
        ASSERT_TRUE(r.ok);
        ASSERT_NE(r.output, nullptr);
        EXPECT_EQ(r.output->frameNo(), 17);
        EXPECT_EQ(r.output->timestamp(), 123456789u);
        auto* item = r.output->metadata().findMetadata<zv::CxCommonImageMetadata>();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->dataType, c.metadataType);
        EXPECT_EQ(item->author, QStringLiteral("a"));
    }
}

TEST(RGB32Convertor, ConvertsAllButInterleavedRgba)
{
    struct Case {
        const char* name;
        int channels;
        zv::ExPixelPacking packing;
        bool passedOn;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"interleaved RGBA passed on", 4, zv::ePixel, true, true},
        {"planar RGBA converted, which it cannot be", 4, zv::ePlanar, false, false},
        {"RGB converted", 3, zv::ePixel, false, true},
        {"mono 16-bit converted", 1, zv::ePixel, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RGB32Convertor convertor;
        zv::CxImageData* input =
            c.channels == 1 ? Mono16(10, 3)
                            : MakeFrame(10, 3, c.channels, zv::eUInt8, 8, Colour8, c.packing);
        // What the buffer layer makes of the same image, for comparison.
        zv::SxImageBuf expected;
        ASSERT_EQ(zv::AllocBuffer(expected, 10, 3, 4, zv::eUInt8, 0, 8, zv::ePixel, true,
                                  zv::eNoCompression),
                  0u);
        // Computed before Convert, because a refused input is deleted there and a passed-on one
        // becomes the output.
        const bool convertible = zv::ConvertToRGBA8(input->image(), expected, 255) == 0;
        const ConvertResult r = Convert(convertor, input);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.passedOn(), c.passedOn);
        if (!c.ok) {
            EXPECT_EQ(r.log, QStringList{ErrorLine(
                                 "Failed to convert to RGB32. Probably unsupported input image "
                                 "format.")});
        }
        // A converted frame is a plain image frame, not a view image. Its pixels must equal what
        // ConvertToRGBA8 makes of the same input. A width of 10 is 40 bytes per row, padded to a
        // stride of 64.
        if (c.ok && !c.passedOn) {
            ASSERT_TRUE(convertible);
            auto* frame = qobject_cast<zv::CxImageData*>(r.output.get());
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(qobject_cast<zv::CxViewImageData*>(frame), nullptr);
            const zv::SxImageBuf& out = frame->image();
            EXPECT_EQ(out.stride, 64);
            EXPECT_EQ(out.channels, 4);
            EXPECT_EQ(out.packing, zv::ePixel);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 10; ++x)
                    EXPECT_EQ(DisplayPixel(out, x, y), DisplayPixel(expected, x, y));
        }
        // Released every case whether or not the comparison ran.
        zv::FreeBuffer(expected);
    }
}

// The description is the same whatever the 12-bit, bit-packed RGGB input: 4 channels of 8 bits,
// pixel packing, no mosaic and no compression. The stride is width times 4 rounded up to 32 bytes:
// 9 gives 36, so 64, and 641 gives 2564, so 2592. A null input is refused.
TEST(RGB32Convertor, OutputDescription)
{
    struct Case {
        int width;
        int stride;
    };
    RGB32Convertor convertor;
    for (const Case& c : {Case{1, 32}, Case{8, 32}, Case{9, 64}, Case{641, 2592}}) {
        zv::SxImageInfo in;
        in.width = c.width;
        in.height = 7;
        in.channels = 1;
        in.dataType = zv::eUInt16;
        in.colorBitDepth = 12;
        in.bayerGrid = zv::eRGGB;
        in.mosaicWidth = 2;
        in.mosaicHeight = 2;
        in.compression = zv::eBitPackedRows;
        const zv::CxImageDataInfo input(in);
        zv::IxDataInfo* output = nullptr;
        ASSERT_TRUE(convertor.queryOutputDataInfo(&input, output, nullptr, nullptr));
        std::unique_ptr<zv::IxDataInfo> owned(output);
        const zv::SxImageInfo& out = static_cast<zv::CxImageDataInfo*>(output)->imageInfo;
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, 7);
        EXPECT_EQ(out.stride, c.stride);
        EXPECT_EQ(out.channels, 4);
        EXPECT_EQ(out.colorBitDepth, 8);
        EXPECT_EQ(out.dataType, zv::eUInt8);
        EXPECT_EQ(out.packing, zv::ePixel);
        EXPECT_EQ(out.channelLayout, 1);
        EXPECT_EQ(out.bayerGrid, zv::eBayerNone);
        EXPECT_EQ(out.mosaicWidth, 0);
        EXPECT_EQ(out.compression, zv::eNoCompression);
    }
    zv::IxDataInfo* output = nullptr;
    EXPECT_FALSE(convertor.queryOutputDataInfo(nullptr, output, nullptr, nullptr));
}

// The description a view asks for before frames arrive, through a source holding a mono image.
TEST(ViewDataConvertor, CurrentDescriptionsFollowTheAssumption)
{
    struct Case {
        bool assume;
        int mode;
        zv::ExBayerGrid grid;
        int width, height;
        int mosaic;
    };
    const std::vector<Case> cases = {
        {false, 1, zv::eBayerNone, 640, 480, 0},
        {true, 0, zv::eRGGB, 640, 480, 2},
        {true, 1, zv::eRGGB, 320, 240, 2},
        {true, 5, zv::eRGGB, 320, 240, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "assume " << c.assume << " mode " << c.mode);
        // Source, convertor and consumer are joined in a pipe, so the descriptions travel the way
        // they would before frames arrive.
        auto* source = new zv::CxStaticImageSource(Mono16(640, 480));
        auto* convertor = new CxViewDataConvertor;
        zvtest::RecordingEater eater;
        auto* consumer = new zv::CxDataConsumer(&eater);
        zv::CxPipe pipe;
        ASSERT_TRUE(pipe.insertAfter(source, nullptr));
        ASSERT_TRUE(pipe.insertAfter(convertor, source));
        ASSERT_TRUE(pipe.insertAfter(consumer, convertor));
        // Always assumes RGGB when enabled; without the assumption, mode 1 on plain mono still
        // yields a 640 by 480 description.
        convertor->setAssumeBayerGridEnabled(c.assume, zv::eRGGB);
        convertor->setOutputMode(CxViewDataConvertor::ExOutputMode(c.mode));

        zv::IxDataInfo* info = nullptr;
        // The convertor's input description shows the assumed 2 by 2 grid only when the assumption
        // is on.
        ASSERT_TRUE(convertor->currentInputDataInfo(info, nullptr));
        std::unique_ptr<zv::IxDataInfo> input(info);
        const zv::SxImageInfo& in = static_cast<zv::CxImageDataInfo*>(info)->imageInfo;
        EXPECT_EQ(in.bayerGrid, c.grid);
        EXPECT_EQ(in.mosaicWidth, c.mosaic);
        EXPECT_EQ(in.mosaicHeight, c.mosaic);

        // What the consumer receives is the convertor's output: four channels, no grid, stride 0,
        // and half size in modes 1 and 5.
        ASSERT_TRUE(consumer->currentInputDataInfo(info, nullptr));
        std::unique_ptr<zv::IxDataInfo> output(info);
        const zv::SxImageInfo& out = static_cast<zv::CxImageDataInfo*>(info)->imageInfo;
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.stride, 0);
        EXPECT_EQ(out.channels, 4);
        EXPECT_EQ(out.bayerGrid, zv::eBayerNone);
        // Each case destroys the pipe's items while eater, which the consumer was built around, is
        // still in scope.
        ASSERT_TRUE(pipe.destroyAllItems());
    }
}

} // namespace
