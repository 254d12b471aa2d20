// Reads a one-channel image written by check_entropies.py and prints its Shannon entropy for
// every base and its Renyi entropy for every order and base, so that the script can compare
// them with scipy's.
//
// entropy_dump <file> <width> <height> <bits> <packing> <bases,...> <alphas,...>
// Prints one JSON line: {"shannon": [[base, h], ...], "renyi": [[alpha, base, h], ...]}.

#include "zvimproc/histograms/histogram_entropy.h"

#include "dumptool.h"

#include "zvcore/buffers/scopedbuffer.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace zv;
using quiltest::Fail;

namespace {

std::vector<double> Numbers(const std::string& list)
{
    std::vector<double> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::strtod(item.c_str(), nullptr));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (!quiltest::HasArguments(argc, argv, 7, "file w h bits packing bases alphas"))
        return 2;
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), bits = std::atoi(argv[4]);
    const auto packing = ExPixelPacking(std::atoi(argv[5]));

    ScopedBuffer image; // freed on every way out
    SxImageBuf& img = image.buf;
    if (quiltest::AllocPacked(img, w, h, 1, quiltest::SampleTypeForBits(bits), bits, packing))
        return 3;
    if (!quiltest::ReadInto(argv[1], img))
        return 4;

    std::string shannon, renyi;
    char text[128];
    for (double base : Numbers(argv[6])) {
        double value = 0;
        if (unsigned int s = EntropyShannon(img, value, base))
            return Fail("Shannon", s);
        std::snprintf(text, sizeof text, "%s[%.17g, %.17g]", shannon.empty() ? "" : ", ", base,
                      value);
        shannon += text;
        for (double alpha : Numbers(argv[7])) {
            if (unsigned int s = EntropyRenyi(img, alpha, value, base))
                return Fail("Renyi", s);
            std::snprintf(text, sizeof text, "%s[%.17g, %.17g, %.17g]", renyi.empty() ? "" : ", ",
                          alpha, base, value);
            renyi += text;
        }
    }
    std::printf("{\"shannon\": [%s], \"renyi\": [%s]}\n", shannon.c_str(), renyi.c_str());
    return 0;
}
