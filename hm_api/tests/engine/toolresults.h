#pragma once

// What the test tools share without the test framework: input buffers with padded rows,
// the gains and sums read back out of an output, and the JSON they print for their checks.

#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/calcsetup.h"

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace hmtest {

// A planar buffer whose rows carry `padding` bytes behind their samples, so that row
// addressing shows; a tool cannot go on without it.
inline zv::SxImageBuf PaddedPlanar(int w, int h, int channels, int bits,
                                   const std::vector<int>& samples, int padding)
{
    zv::SxImageBuf buf;
    const zv::ExImageDataType type = bits <= 8 ? zv::eUInt8 : zv::eUInt16;
    const int stride = w * (bits <= 8 ? 1 : 2) + padding;
    if (zv::AllocBuffer(buf, w, h, channels, type, stride, bits, zv::ePlanar, true,
                        zv::eNoCompression) != zv::eStatusOk)
        std::abort();
    FillPlanar(buf, samples);
    return buf;
}

// A zeroed output of the described format; left empty when the format cannot be allocated,
// which the calculation then reports.
inline zv::SxImageBuf OutputBuffer(const zv::SxImageInfo& info)
{
    zv::SxImageBuf buf;
    zv::AllocBuffer(buf, info.width, info.height, info.channels, info.dataType, 0,
                    info.colorBitDepth, info.packing, true, zv::eNoCompression);
    return buf;
}

// A case's images and mask (any non-zero byte selects) as the input of a run, rows padded.
inline std::unique_ptr<hm::InputData> PaddedInput(const std::vector<std::vector<int>>& samples,
                                                  const std::vector<int>& mask, int w, int h,
                                                  int channels, int bits, hm::ImageType type,
                                                  int padding)
{
    QList<zv::SxImageBuf> images;
    for (const std::vector<int>& s : samples)
        images.append(PaddedPlanar(w, h, channels, bits, s, padding));
    return std::make_unique<hm::InputData>(images, PaddedPlanar(w, h, 1, 8, mask, padding), type,
                                           type == hm::eImageBayerRaw ? zv::eRGGB : zv::eBayerNone);
}

// The samples of all images one after the other.
inline std::vector<int> Joined(const std::vector<std::vector<int>>& images)
{
    std::vector<int> all;
    for (const std::vector<int>& s : images)
        all.insert(all.end(), s.begin(), s.end());
    return all;
}

// What a calculation wrote: the gain planes (plane after plane, rows from the top), PIE and
// PIED of each plane.
struct ToolResults {
    std::vector<double> gains;
    std::vector<double> pie;
    std::vector<double> pied;
};

inline ToolResults ResultsOf(const hm::OutputData& out)
{
    ToolResults r;
    const zv::SxImageBuf& o = out.image();
    for (int p = 0; p < o.channels; ++p) {
        r.pie.push_back(out.PIE(p));
        r.pied.push_back(out.PIED(p));
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) {
                double v;
                std::memcpy(&v, o.data + (std::size_t(p) * o.height + y) * o.stride + 8 * x, 8);
                r.gains.push_back(v);
            }
    }
    return r;
}

// Infinite Renyi gains as Python's json module reads them.
inline std::string JsonNumber(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

template <class T> std::string JsonList(const std::vector<T>& values)
{
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if constexpr (std::is_floating_point_v<T>)
            s += (i ? "," : "") + JsonNumber(values[i]);
        else
            s += (i ? "," : "") + std::to_string(values[i]);
    }
    return s + "]";
}

// The gains, PIE and PIED as JSON members.
inline std::string JsonResults(const ToolResults& r)
{
    return "\"gains\":" + JsonList(r.gains) + ",\"pie\":" + JsonList(r.pie) +
           ",\"pied\":" + JsonList(r.pied);
}

} // namespace hmtest
