// Writes random images and what colour scaling and resampling make of them into the folder
// given as the only argument, for check_resample.py to compare with numpy. Each image is a
// raw file of its samples without padding; one JSON line per case on standard output names
// the files and describes them. Every image gets a padded stride, so that row addressing
// shows.

#include "zvcore/buffers/colorscaling.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/resample.h"
#include "zvcore/buffers/scopedbuffer.h"
#include "zvcore/buffers/status.h"

#include "dumptool.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace zv;

namespace {

std::mt19937 g_random(20261215);
std::string g_folder;
quiltest::StepCheck g_check;
// Numbers every case across both sections, so file names never repeat.
int g_count = 0;

// A random image with a padded stride, freed when `img` goes. Destinations are random too,
// so that a sample left unwritten shows.
void RandomImage(ScopedBuffer& img, int w, int h, int channels, ExImageDataType type,
                 ExPixelPacking packing, int bits, ExBayerGrid grid = eBayerNone)
{
    const int e = DataTypeSampleSize(type);
    // Each row gets 40 bytes of padding. For example, 53 interleaved pixels of three 8-bit
    // channels give 159 + 40 = 199 bytes per row, and a planar row of one channel gives 53 + 40 =
    // 93.
    const int row = w * e * (packing == ePlanar ? 1 : channels);
    g_check(AllocBuffer(img.buf, w, h, channels, type, row + 40, bits, packing, false,
                        eNoCompression) == eStatusOk,
            "allocation");
    // The grid travels on the buffer, so the source and the destination both carry it into the
    // call.
    img.buf.bayerGrid = grid;
    // dataSize spans the padding, so the gaps between rows are random too.
    std::generate_n(img.buf.data, img.buf.dataSize, [] { return std::uint8_t(g_random()); });
}

const char* Dtype(ExImageDataType type)
{
    // Only the four types these tests allocate have a dtype; any other type prints "?".
    switch (type) {
    case eUInt8:
        return "u1";
    case eUInt16:
        return "<u2";
    case eFloat:
        return "<f4";
    case eDouble:
        return "<f8";
    default:
        return "?";
    }
}

// The samples without padding into <name>.raw; answers the JSON description of the file.
std::string Save(const SxImageBuf& img, const std::string& name)
{
    const bool planar = img.packing == ePlanar;
    // The file is written before its description is built, so the file exists whenever its JSON is
    // printed.
    std::ofstream out(g_folder + "/" + name + ".raw", std::ios::binary);
    g_check(quiltest::WriteSamples(out, img), "writing " + name);
    const std::string shape =
        planar ? std::to_string(img.channels) + ", " + std::to_string(img.height) + ", " +
                     std::to_string(img.width)
               : std::to_string(img.height) + ", " + std::to_string(img.width) + ", " +
                     std::to_string(img.channels);
    // The shape puts planes first for planar images and channels last otherwise, matching the
    // order of the samples in the file.
    return "{\"file\": \"" + name + ".raw\", \"dtype\": \"" + Dtype(img.dataType) +
           "\", \"shape\": [" + shape + "], \"depth\": " + std::to_string(img.colorBitDepth) +
           ", \"layout\": " + std::to_string(img.channelLayout) +
           ", \"planar\": " + (planar ? "true" : "false") + "}";
}

void Resampling()
{
    struct Size {
        int w, h;
    };
    // Every target is smaller than the 53 x 41 source, down to a single pixel, and several are not
    // whole fractions of it.
    const Size targets[] = {{20, 15}, {40, 30}, {52, 40}, {27, 21}, {17, 13}, {1, 1}};
    // 4 types × 3 channel counts × 2 packings × 6 targets = 144 cases.
    for (ExImageDataType type : {eUInt8, eUInt16, eFloat, eDouble})
        for (int channels : {1, 3, 4})
            for (ExPixelPacking packing : {ePixel, ePlanar})
                for (const Size& t : targets) {
                    const std::string name = "resample_" + std::to_string(g_count++);
                    ScopedBuffer src, dst;
                    RandomImage(src, 53, 41, channels, type, packing, 0);
                    RandomImage(dst, t.w, t.h, channels, type, packing, 0);
                    g_check(Resample(src.buf, dst.buf) == eStatusOk, name);
                    // Both Save calls are printf arguments, so both files are written, in an
                    // unspecified order, before the line is printed.
                    std::printf("{\"op\": \"resample\", \"grid\": 4, \"src\": %s, \"dst\": %s}\n",
                                Save(src.buf, name + "_src").c_str(),
                                Save(dst.buf, name + "_dst").c_str());
                }

    // Mosaics of even and odd lengths onto even ones, and a multispectral image onto odd ones.
    const Size sources[] = {{54, 38}, {55, 39}};
    const Size cells[] = {{30, 20}, {40, 36}, {26, 18}, {52, 36}, {2, 2}};
    for (ExImageDataType type : {eUInt8, eUInt16})
        for (int grid = eBGGR; grid <= eMultispectral; ++grid)
            for (const Size& s : sources)
                for (const Size& c : cells) {
                    // Multispectral destinations become odd in both lengths. For example, the 30 x
                    // 20 size gives 29 x 21, and 2 x 2 gives 1 x 3.
                    const int w = grid == eMultispectral ? c.w - 1 : c.w;
                    const int h = grid == eMultispectral ? c.h + 1 : c.h;
                    const std::string name = "resample_" + std::to_string(g_count++);
                    ScopedBuffer src, dst;
                    RandomImage(src, s.w, s.h, 1, type, ePixel, 0, ExBayerGrid(grid));
                    RandomImage(dst, w, h, 1, type, ePixel, 0, ExBayerGrid(grid));
                    g_check(Resample(src.buf, dst.buf) == eStatusOk, name);
                    std::printf("{\"op\": \"resample\", \"grid\": %d, \"src\": %s, \"dst\": %s}\n",
                                grid, Save(src.buf, name + "_src").c_str(),
                                Save(dst.buf, name + "_dst").c_str());
                }
}

void Scaling()
{
    struct Pair {
        ExImageDataType srcType;
        int srcDepth;
        ExImageDataType dstType;
        int dstDepth;
    };
    const Pair pairs[] = {
        {eUInt8, 8, eUInt8, 8},     {eUInt8, 5, eUInt8, 8},     {eUInt8, 8, eUInt16, 16},
        {eUInt8, 8, eUInt16, 12},   {eUInt16, 12, eUInt8, 8},   {eUInt16, 16, eUInt8, 7},
        {eUInt16, 10, eUInt16, 16}, {eUInt16, 16, eUInt16, 14}, {eUInt16, 3, eUInt16, 16}};
    // 9 pairs × 3 channel counts × 2 packings = 54 cases, numbered after the resampling ones.
    for (const Pair& p : pairs)
        for (int channels : {1, 3, 4})
            for (ExPixelPacking packing : {ePixel, ePlanar}) {
                const std::string name = "scale_" + std::to_string(g_count++);
                ScopedBuffer src, dst;
                RandomImage(src, 47, 29, channels, p.srcType, packing, p.srcDepth);
                RandomImage(dst, 47, 29, channels, p.dstType, packing, p.dstDepth);
                std::vector<unsigned short> levels;
                std::string list;
                for (int c = 0; c < channels; ++c) {
                    // Each level is drawn below 2^dstDepth, for example 0 to 4095 for a 12-bit
                    // destination. At 16 bits the largest level, 65535, still fits an unsigned
                    // short.
                    levels.push_back(static_cast<unsigned short>(g_random() % (1u << p.dstDepth)));
                    list += (c ? ", " : "") + std::to_string(levels.back());
                }
                // levels holds exactly one entry per channel, in channel order, as printed in the
                // JSON line.
                g_check(ScaleColors(src.buf, dst.buf, levels.data()) == eStatusOk, name);
                std::printf("{\"op\": \"scale\", \"levels\": [%s], \"src\": %s, \"dst\": %s}\n",
                            list.c_str(), Save(src.buf, name + "_src").c_str(),
                            Save(dst.buf, name + "_dst").c_str());
            }
}

} // namespace

int main(int argc, char** argv)
{
    // Exits with 2 when the output folder argument is missing, before anything is written.
    if (!quiltest::HasArguments(argc, argv, 1, "<output folder>"))
        return 2;
    g_folder = argv[1];
    Resampling();
    Scaling();
    return g_check.exitCode();
}
