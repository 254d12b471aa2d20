// Reads an image written by the filter checks, runs the median (at each radius of a comma
// list) or the Sobel filter on it with every thread, with one thread and, for the median, with
// a stripe layout of its own, and writes each result for the script to compare with scipy's
// and numpy's. The last line printed is a JSON object with the statuses: for the median, one
// list of three per radius; for Sobel, one list of two.
//
// filter_dump <folder> median|sobel <width> <height> <channels> <bits> <radius,radius,...>

#include "zvimproc/operations/median.h"
#include "zvimproc/operations/median_p.h"
#include "zvimproc/operations/sobel.h"

#include "dumptool.h"

#include "zvcore/buffers/scopedbuffer.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace zv;

namespace {

bool Write(const std::string& path, const SxImageBuf& img)
{
    std::ofstream out(path, std::ios::binary);
    return quiltest::WriteSamples(out, img);
}

} // namespace

int main(int argc, char** argv)
{
    if (!quiltest::HasArguments(argc, argv, 7, "folder median|sobel w h channels bits radii"))
        return 2;
    const std::string dir = std::string(argv[1]) + "/";
    const std::string mode = argv[2];
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), channels = std::atoi(argv[5]);
    const int bits = std::atoi(argv[6]);
    const int threads = omp_get_max_threads();

    ScopedBuffer images[2];
    SxImageBuf &src = images[0].buf, &dst = images[1].buf;
    if (quiltest::AllocPacked(src, w, h, channels, quiltest::SampleTypeForBits(bits), bits))
        return 3;
    if (!quiltest::ReadInto(dir + "image.raw", src))
        return 4;

    std::ostringstream json;
    if (mode == "sobel") {
        if (quiltest::AllocPacked(dst, w, h, 1, eInt32, 32))
            return 3;
        json << "{\"sobel\": [";
        for (int run = 0; run < 2; ++run) {
            omp_set_num_threads(run == 0 ? threads : 1);
            std::fill(dst.data, dst.data + dst.dataSize, 0);
            json << (run ? ", " : "") << Sobel(src, dst);
            if (!Write(dir + (run == 0 ? "sobel.out" : "sobel1.out"), dst))
                return 5;
        }
        json << "]}";
    } else {
        if (quiltest::AllocPacked(dst, w, h, channels, src.dataType, bits))
            return 3;
        json << "{";
        std::istringstream radii(argv[7]);
        std::string item;
        for (bool firstRadius = true; std::getline(radii, item, ','); firstRadius = false) {
            const int radius = std::atoi(item.c_str());
            json << (firstRadius ? "" : ", ") << "\"" << radius << "\": [";
            const char* names[3] = {"median", "median1", "medianlayout"};
            for (int run = 0; run < 3; ++run) {
                omp_set_num_threads(run == 1 ? 1 : threads);
                std::fill(dst.data, dst.data + dst.dataSize, 0);
                unsigned int status = 0;
                if (run < 2) {
                    status = Median(src, dst, radius, nullptr);
                } else {
                    // Stripes for three threads and a 64 KiB cache: other seams than the
                    // default.
                    void* buffer = nullptr;
                    status = improc::MedianAllocBufferFor(src, radius, &buffer, 3, 65536);
                    if (status == 0)
                        status = Median(src, dst, radius, buffer);
                    MedianFreeBuffer(buffer);
                }
                json << (run ? ", " : "") << status;
                if (!Write(dir + names[run] + "_" + item + ".out", dst))
                    return 5;
            }
            json << "]";
        }
        json << "}";
    }
    std::printf("%s\n", json.str().c_str());
    return 0;
}
