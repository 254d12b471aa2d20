#pragma once

// What calculator tests and test tools share without the test framework: planar samples
// written into a buffer and the parameters of one calculation.

#include "hm_api/engine/params/calculationparams.h"

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace hmtest {

// Samples in memory order (plane after plane, rows from the top) into a planar buffer of 8-
// or 16-bit samples; stops where the samples end.
inline void FillPlanar(zv::SxImageBuf& buf, const std::vector<int>& samples)
{
    std::size_t i = 0;
    for (int c = 0; c < buf.channels; ++c)
        for (int y = 0; y < buf.height; ++y)
            for (int x = 0; x < buf.width && i < samples.size(); ++x, ++i) {
                unsigned char* row = buf.data + (std::size_t(c) * buf.height + y) * buf.stride;
                if (buf.dataType == zv::eUInt8) {
                    row[x] = std::uint8_t(samples[i]);
                } else {
                    const std::uint16_t v = std::uint16_t(samples[i]);
                    std::memcpy(row + 2 * x, &v, 2);
                }
            }
}

// PIE always on; "alpha" only for Renyi.
inline hm::CalculationParams Params(hm::EntropyType type, hm::EntropyFormula formula, double base,
                                    double alpha, bool pied, bool separated)
{
    hm::CalculationParams params;
    params.entType = type;
    params.formula = formula;
    params.formulaParams[QStringLiteral("logbase")] = base;
    if (formula == hm::eRenyi)
        params.formulaParams[QStringLiteral("alpha")] = alpha;
    params.calcPIE = true;
    params.calcPIED = pied;
    params.calcG1G2Separated = separated;
    return params;
}

// One or two images of `samples` samples drawn from `palette`; the second image keeps about
// half of the first image's samples. The caller goes on drawing from `random` (masks).
inline std::vector<std::vector<int>> PaletteImages(std::mt19937& random,
                                                   const std::vector<int>& palette,
                                                   std::size_t samples, int images)
{
    const auto pick = [&] { return palette[random() % palette.size()]; };
    std::vector<std::vector<int>> out;
    std::vector<int> first(samples);
    for (int& v : first)
        v = pick();
    out.push_back(first);
    if (images > 1) {
        std::vector<int> second = first;
        for (int& v : second)
            if (random() % 2)
                v = pick();
        out.push_back(second);
    }
    return out;
}

// The same from a small palette (0, the top level and `extra` more random levels below
// 2^bits), so that values and neighbourhoods repeat.
inline std::vector<std::vector<int>> RandomImages(std::mt19937& random, int bits, int extra,
                                                  std::size_t samples, int images)
{
    const int levels = 1 << bits;
    std::vector<int> palette{0, levels - 1};
    for (int i = 0; i < extra; ++i)
        palette.push_back(int(random() % unsigned(levels)));
    return PaletteImages(random, palette, samples, images);
}

} // namespace hmtest
