// Runs the cases that check_averaging.py hands it: each averages its images over a rectangle
// and clamps its first image to a colour depth, and writes both results back for the script
// to compare with numpy's integer arithmetic.
//
// averaging_dump <folder>, reading one case a line from standard input:
//   <name> <width> <height> <channels> <data type> <count> <x> <y> <rect width> <rect height>
//   <clamp bits>
// and the images <name>-0.raw ... are packed rows; results go to <name>-average.raw and
// <name>-clamp.raw.

#include "zvimproc/histograms/statistics/averaging.h"

#include "dumptool.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zv;

namespace {

// An image whose rows are packed without padding, as numpy writes them.
struct Packed {
    SxImageBuf buf;

    Packed(int w, int h, int channels, ExImageDataType type)
    {
        quiltest::AllocPacked(buf, w, h, channels, type, 0);
    }
    ~Packed() { FreeBuffer(buf); }
    Packed(const Packed&) = delete;
    Packed& operator=(const Packed&) = delete;

    bool load(const std::string& path) { return buf.data && quiltest::ReadInto(path, buf); }
    bool save(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        return quiltest::WriteSamples(out, buf);
    }
};

bool RunCase(const std::string& folder, const std::string& line)
{
    std::istringstream in(line);
    std::string name;
    int w = 0, h = 0, channels = 0, type = 0, count = 0, x = 0, y = 0, rw = 0, rh = 0, bits = 0;
    if (!(in >> name >> w >> h >> channels >> type >> count >> x >> y >> rw >> rh >> bits))
        return false;
    const std::string stem = folder + "/" + name;

    std::vector<std::unique_ptr<Packed>> images;
    QVector<SxImageBuf> bufs;
    for (int i = 0; i < count; ++i) {
        images.push_back(std::make_unique<Packed>(w, h, channels, ExImageDataType(type)));
        if (!images.back()->load(stem + "-" + std::to_string(i) + ".raw"))
            return false;
        bufs.push_back(images.back()->buf);
    }
    Packed average(rw, rh, channels, ExImageDataType(type));
    if (const unsigned int s = AverageImage(bufs, QRect(x, y, rw, rh), average.buf)) {
        std::fprintf(stderr, "%s: average failed: 0x%08X\n", name.c_str(), s);
        return false;
    }
    SxImageBuf& first = images.front()->buf;
    first.colorBitDepth = bits;
    if (const unsigned int s = ClampToColorDepth(first)) {
        std::fprintf(stderr, "%s: clamp failed: 0x%08X\n", name.c_str(), s);
        return false;
    }
    return average.save(stem + "-average.raw") && images.front()->save(stem + "-clamp.raw");
}

} // namespace

int main(int argc, char** argv)
{
    if (!quiltest::HasArguments(argc, argv, 1, "<folder> < cases"))
        return 2;
    int failed = 0;
    for (std::string line; std::getline(std::cin, line);)
        failed += !line.empty() && !RunCase(argv[1], line);
    return failed == 0 ? 0 : 1;
}
