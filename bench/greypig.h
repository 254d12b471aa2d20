#pragma once

// What the neighbourhood benchmark and the comparison tool share: the grey PIG they time
// (Shannon, base 2, PIE on) and a mask that selects every pixel.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/parameterkeys.h"

#include "zvcore/buffers/memory.h"

#include <cstddef>
#include <cstring>

namespace bench {

inline hm::CalculationParams GreyPigParams(bool pied)
{
    hm::CalculationParams params;
    params.entType = hm::ePIG_Gray;
    params.formula = hm::eShannon;
    params.formulaParams[hm::param::kLogBase] = 2.0;
    params.calcPIE = true;
    params.calcPIED = pied;
    return params;
}

inline zv::SxImageBuf FullMask(int width, int height)
{
    zv::SxImageBuf mask;
    zv::AllocBuffer(mask, width, height, 1, zv::eUInt8, 0, 8, zv::ePlanar, false,
                    zv::eNoCompression);
    std::memset(mask.data, 1, std::size_t(mask.dataSize));
    return mask;
}

} // namespace bench
