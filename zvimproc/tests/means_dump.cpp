// Reads an image and a mask written by check_means.py, averages them and prints the results
// as one JSON line, so that the script can compare them with numpy's.
//
// means_dump <folder>, the folder holding image.raw, mask.raw and case.txt: width, height,
// channels, data type, packing, channel layout, region x, y, width and height.

#include "zvimproc/histograms/statistics/mean.h"

#include "dumptool.h"

#include "zvcore/buffers/scopedbuffer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace zv;
using quiltest::ReadInto;

namespace {

void PrintList(const char* name, const std::vector<double>& values)
{
    std::printf("\"%s\": [", name);
    for (std::size_t i = 0; i < values.size(); ++i)
        std::printf("%s%.17g", i ? ", " : "", values[i]);
    std::printf("]");
}

} // namespace

int main(int argc, char** argv)
{
    if (!quiltest::HasArguments(argc, argv, 1, "folder"))
        return 2;
    const std::string dir = argv[1];
    // The image's description and the region, as the script wrote them.
    std::ifstream description(dir + "/case.txt");
    int w = 0, h = 0, channels = 0, typeCode = 0, packingCode = 0, layout = 0;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (!(description >> w >> h >> channels >> typeCode >> packingCode >> layout >> rx >> ry >>
          rw >> rh))
        return 2;
    const auto type = ExImageDataType(typeCode);
    const auto packing = ExPixelPacking(packingCode);
    const QRect rect(rx, ry, rw, rh);
    const int bits = 8 * int(GetImageTypeSize(type));

    ScopedBuffer images[2]; // freed on every way out
    SxImageBuf &img = images[0].buf, &mask = images[1].buf;
    if (quiltest::AllocPacked(img, w, h, channels, type, bits, packing) ||
        quiltest::AllocPacked(mask, w, h, 1, eUInt8, 8))
        return 3;
    img.channelLayout = layout;
    if (!ReadInto(dir + "/image.raw", img) || !ReadInto(dir + "/mask.raw", mask))
        return 4;

    const std::size_t n = std::size_t(channels);
    std::vector<double> region(n), masked(n);
    unsigned int status = Mean(img, rect, region.data());
    if (!status)
        status = MeanMasked(img, mask, masked.data());
    double mean = 0.0, dev = 0.0;
    if (!status && channels == 1)
        status = MeanStdDevMasked(img, mask, &mean, &dev);
    if (status) {
        std::fprintf(stderr, "failed: 0x%08X\n", status);
        return 1;
    }
    std::printf("{");
    PrintList("region", region);
    std::printf(", ");
    PrintList("masked", masked);
    std::printf(", \"mean\": %.17g, \"deviation\": %.17g}\n", mean, dev);

    return 0;
}
