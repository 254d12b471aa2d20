/*
 * Fills a destination histogram from a source: a plain copy of the value counters, a sum of all
 * colour planes into one, or a fold of four planes into three. Each path calls init on the
 * destination with its new sizes before writing, then writes the first levels counters of each
 * plane.
 */
#include "zvgui/viewer/histogram/histogramcopy.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <cstring>

namespace zv {

void CopyHistogram(const CxImageHistogram& source, CxImageHistogram& destination)
{
    // A histogram copied onto itself returns at once, before init touches the destination.
    if (&source == &destination)
        return;
    destination.init(source.planes, source.levels, source.extra);
    for (int p = 0; p < destination.planes; ++p)
        std::memcpy(destination.data[p], source.data[p],
                    std::size_t(source.levels) * sizeof(std::uint32_t));
}

void GraySumHistogram(const CxImageHistogram& source, CxImageHistogram& destination)
{
    if (source.planes == 1) {
        CopyHistogram(source, destination);
        return;
    }
    if (source.planes != 3 && source.planes != 4)
        return;
    // The summed histogram has no extra counters.
    destination.init(1, source.levels, 0);
    for (int v = 0; v < source.levels; ++v) {
        std::uint32_t sum = 0;
        for (int p = 0; p < source.planes; ++p)
            sum += source.data[p][v];
        destination.data[0][v] = sum;
    }
}

void ColourFoldHistogram(const CxImageHistogram& source, CxImageHistogram& destination)
{
    if (source.planes == 3) {
        CopyHistogram(source, destination);
        return;
    }
    if (source.planes != 4)
        return;
    destination.init(3, source.levels, 0);
    for (int v = 0; v < source.levels; ++v) {
        destination.data[0][v] = source.data[0][v];
        // Planes 1 and 2 are added: counts 10 and 12 at value v give 22.
        destination.data[1][v] = source.data[1][v] + source.data[2][v];
        destination.data[2][v] = source.data[3][v];
    }
}

} // namespace zv
