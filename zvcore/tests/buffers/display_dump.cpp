// Converts random images with the grey-to-colour, alpha and display conversions and writes
// each source and result as raw samples (no padding) into the folder given as the only
// argument; one JSON line per case tells check_display.py what to compare with numpy.

#include "zvcore/buffers/alpha.h"
#include "zvcore/buffers/displayconversion.h"
#include "zvcore/buffers/greytocolour.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include "dumptool.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

using namespace zv;

namespace {

// A fixed seed, so every run produces the same images and the same file contents.
std::mt19937 g_random(20270301);
std::string g_folder;
// Collects the result of every checked step, and main returns its exit code.
quiltest::StepCheck g_check;

struct Image {
    // Each row gets 40 bytes of padding past its samples. For example, 41 interleaved pixels of
    // three 8-bit channels give 123 sample bytes and a stride of 163. A planar row holds a single
    // channel, hence the factor of 1.
    Image(int w, int h, int channels, ExImageDataType type, ExPixelPacking packing = ePixel,
          int bits = 0)
    {
        // A padded stride, so that row addressing shows.
        const int row = w * DataTypeSampleSize(type) * (packing == ePlanar ? 1 : channels);
        g_check.status(
            AllocBuffer(buf, w, h, channels, type, row + 40, bits, packing, true, eNoCompression),
            "allocation");
    }
    // Frees the buffer when the image goes out of scope. Copying is deleted so that no two images
    // free the same buffer.
    ~Image() { FreeBuffer(buf); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    SxImageBuf buf;
};

void Randomize(SxImageBuf& img)
{
    // dataSize covers the padding too, so the gaps between rows also get random bytes.
    for (std::uint64_t i = 0; i < img.dataSize; ++i)
        img.data[i] = std::uint8_t(g_random());
}

// Random finite floats with a few NaNs among them.
template <class F> void RandomFloats(SxImageBuf& img)
{
    std::uniform_real_distribution<F> value(F(-1000), F(1000));
    // Steps one whole sample at a time over the whole buffer, padding included. A tail shorter
    // than one sample is left as it was.
    for (std::uint64_t i = 0; i + sizeof(F) <= img.dataSize; i += sizeof(F)) {
        // About one draw in 50 gives NaN; the rest lie between -1000 and 1000.
        const F v = g_random() % 50 == 0 ? F(NAN) : value(g_random);
        std::memcpy(img.data + i, &v, sizeof(F));
    }
}

// The samples of every row (of every plane) one after another, without padding.
std::string Write(const SxImageBuf& img, const std::string& name)
{
    // Returns the file name so that Report can place it in the JSON line.
    std::ofstream out(g_folder + "/" + name, std::ios::binary);
    g_check(quiltest::WriteSamples(out, img), "writing " + name);
    return name;
}

// One JSON line: the case, the operation and its parameters, and both images.
void Report(const std::string& name, const std::string& op, const std::string& params,
            const SxImageBuf& src, const SxImageBuf& dst)
{
    // Builds one image's JSON object. As a side effect it writes the image file, so both files
    // exist once the line is printed.
    const auto image = [&](const SxImageBuf& img, const std::string& file) {
        return "{\"file\": \"" + Write(img, file) +
               "\", \"type\": " + std::to_string(img.dataType) +
               ", \"width\": " + std::to_string(img.width) +
               ", \"height\": " + std::to_string(img.height) +
               ", \"channels\": " + std::to_string(img.channels) +
               ", \"planar\": " + (img.packing == ePlanar ? "true" : "false") +
               ", \"layout\": " + std::to_string(img.channelLayout) +
               ", \"bits\": " + std::to_string(img.colorBitDepth) + "}";
    };
    // params is spliced in just before "src", so it must be empty or end in a comma and a space,
    // as every caller's string does.
    std::printf("{\"name\": \"%s\", \"op\": \"%s\", %s\"src\": %s, \"dst\": %s}\n", name.c_str(),
                op.c_str(), params.c_str(), image(src, name + ".src").c_str(),
                image(dst, name + ".dst").c_str());
}

void GreyToColour()
{
    for (ExImageDataType type : {eUInt8, eInt8, eUInt16, eInt16}) {
        for (int channels : {3, 4}) {
            const std::string name =
                "mono_" + std::to_string(type) + "_" + std::to_string(channels);
            // The four-channel cases read a planar one-channel source, so both packings of the
            // source are covered.
            Image src(41, 27, 1, type, channels == 4 ? ePlanar : ePixel);
            Image dst(41, 27, channels, type);
            Randomize(src.buf);
            // Drawn for every case but passed only to ConvertMonoToRGBA; it is reported either
            // way.
            const std::uint16_t value = std::uint16_t(g_random());
            g_check.status(channels == 3 ? ConvertMonoToRGB(src.buf, dst.buf)
                                         : ConvertMonoToRGBA(src.buf, dst.buf, value),
                           name);
            Report(name, channels == 3 ? "mono_rgb" : "mono_rgba",
                   "\"value\": " + std::to_string(value) + ", ", src.buf, dst.buf);
        }
    }
}

void Alpha()
{
    // Whole images and a rectangle, 8-bit in every pair of layouts, wider types once.
    struct Case {
        ExImageDataType type;
        int srcLayout, dstLayout;
    };
    const Case cases[] = {{eUInt8, 1, 1},  {eUInt8, 1, 2}, {eUInt8, 2, 0},  {eInt8, 0, 2},
                          {eUInt16, 1, 2}, {eFloat, 1, 1}, {eDouble, 2, 1}, {eInt64, 1, 1}};
    for (const Case& c : cases) {
        const std::string tag = std::to_string(c.type) + "_" + std::to_string(c.srcLayout) + "_" +
                                std::to_string(c.dstLayout);
        // The source is 33 x 21, and the rectangle (5, 3, 20, 17) lies inside it, covering columns
        // 5 to 24 and rows 3 to 19. The destination has exactly the rectangle's size.
        Image rgba(33, 21, 4, c.type);
        rgba.buf.channelLayout = c.srcLayout;
        Randomize(rgba.buf);
        const QRect rect(5, 3, 20, 17);
        Image rgb(rect.width(), rect.height(), 3, c.type);
        rgb.buf.channelLayout = c.dstLayout;
        const std::string name = "drop_" + tag;
        // 8-bit images go through the dedicated 8-bit call, and the other types go through the
        // general one.
        g_check.status(c.type == eUInt8 ? ConvertRGBA8ToRGB8(rgba.buf, rect, rgb.buf)
                                        : ConvertRGBAToRGB(rgba.buf, rect, rgb.buf),
                       name);
        Report(name, "drop", "\"rect\": [5, 3, 20, 17], ", rgba.buf, rgb.buf);
        // Only the 8-bit cases also test adding the fourth channel back.
        if (c.type != eUInt8)
            continue;
        Image back(33, 21, 4, eUInt8);
        back.buf.channelLayout = c.srcLayout;
        // Unlike the drop case, the whole image is converted, with no rectangle.
        Image whole(33, 21, 3, eUInt8);
        whole.buf.channelLayout = c.dstLayout;
        Randomize(whole.buf);
        const std::uint8_t alpha = std::uint8_t(g_random());
        g_check.status(ConvertRGB8ToRGBA8(whole.buf, back.buf, alpha), "add_" + tag);
        Report("add_" + tag, "add", "\"alpha\": " + std::to_string(alpha) + ", ", whole.buf,
               back.buf);
    }
}

void Display()
{
    struct Case {
        const char* name;
        ExImageDataType type;
        int channels;
        ExPixelPacking packing;
        int bits;
        int dstLayout;
    };
    const Case cases[] = {
        {"grey8", eUInt8, 1, ePixel, 8, 1},       {"rgb8", eUInt8, 3, ePixel, 8, 1},
        {"planes8", eUInt8, 3, ePlanar, 8, 2},    {"grey16_12", eUInt16, 1, ePixel, 12, 1},
        {"grey16_16", eUInt16, 1, ePixel, 16, 2}, {"grey16_0", eUInt16, 1, ePixel, 0, 1},
        {"rgb16_10", eUInt16, 3, ePixel, 10, 1},  {"rgb16_16", eUInt16, 3, ePixel, 16, 2},
        {"planes16", eUInt16, 3, ePlanar, 16, 1}, {"grey_i16", eInt16, 1, ePixel, 16, 1},
        {"rgb_i32", eInt32, 3, ePixel, 32, 2},    {"planes_u32", eUInt32, 3, ePlanar, 32, 1},
        {"grey_float", eFloat, 1, ePixel, 32, 1}, {"rgb_double", eDouble, 3, ePixel, 64, 2},
        {"rgb_u64", eUInt64, 3, ePixel, 64, 1},   {"planes_i64", eInt64, 3, ePlanar, 64, 2},
    };
    for (const Case& c : cases) {
        Image src(45, 31, c.channels, c.type, c.packing);
        // Float sources get finite values and a few NaNs instead of random bytes, which could form
        // infinities and arbitrary NaN bit patterns.
        if (c.type == eFloat)
            RandomFloats<float>(src.buf);
        else if (c.type == eDouble)
            RandomFloats<double>(src.buf);
        else
            Randomize(src.buf);
        // The bit depth is set after allocation because the Image constructor is called with its
        // default of 0.
        src.buf.colorBitDepth = c.bits;
        Image dst(45, 31, 4, eUInt8);
        dst.buf.channelLayout = c.dstLayout;
        Randomize(dst.buf); // planar uint8 keeps the alpha bytes
        // A copy of the destination as it was before the call, written as <name>.before. The JSON
        // line does not name this file, so the checker finds it by the case name.
        Image before(45, 31, 4, eUInt8);
        std::memcpy(before.buf.data, dst.buf.data, dst.buf.dataSize);
        const std::uint8_t alpha = std::uint8_t(g_random());
        g_check.status(ConvertToRGBA8(src.buf, dst.buf, alpha), c.name);
        Write(before.buf, std::string(c.name) + ".before");
        Report(c.name, "display", "\"alpha\": " + std::to_string(alpha) + ", ", src.buf, dst.buf);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Exits with 2 when the folder argument is missing, before anything is written.
    if (!quiltest::HasArguments(argc, argv, 1, "<folder>"))
        return 2;
    g_folder = argv[1];
    GreyToColour();
    Alpha();
    Display();
    return g_check.exitCode();
}
