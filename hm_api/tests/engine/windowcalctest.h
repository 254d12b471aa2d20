#pragma once

// What the tests of the window calculators (rectangle, ellipse) share: runs through
// doCalculation on either gain path, comparisons of the two paths, and gains recomputed from
// their definition over a window given as offsets from its centre.

#include "hm_api/engine/calculators/cpucalculatorhistogram.h"
#include "hm_api/engine/calculators/cpucalculatorhistogram_p.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/hmtest.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <QPoint>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace wintest {

using hmtest::Data;
using hmtest::ExpectSameBits;
using hmtest::RandomData;
using hmtest::Result;

// One run through doCalculation on a calculator whose control parameters are set, on the
// straightforward or the fast path.
inline Result Calculate(hm::CPUCalculatorHistogram& calc, const hm::CalculationParams& params,
                        const Data& d, bool straightforward = false)
{
    hm::detail::UseStraightforwardPath(calc, straightforward);
    return hmtest::Run(calc, params, d);
}

// Entropy of counts over their total, from the definitions (base 2; Renyi of order alpha).
inline double Entropy(const std::map<int, double>& counts, bool renyi, double alpha)
{
    double n = 0.0;
    for (const auto& c : counts)
        n += c.second;
    if (!renyi) {
        double h = 0.0;
        for (const auto& c : counts)
            if (c.second > 0)
                h -= c.second / n * std::log2(c.second / n);
        return h;
    }
    double s = 0.0;
    for (const auto& c : counts)
        if (c.second > 0)
            s += std::pow(c.second / n, alpha);
    return std::log2(s) / (1.0 - alpha);
}

enum class Kind { Pig, Pdg, GreenPig, GreenPdg };

// One run of each gain kind for the checks against the definition: entropy type, input
// channels, images, image type, the kind and the output plane to compare (pdgPlane for PDG
// of RGB).
struct KindCase {
    hm::EntropyType type;
    int channels;
    int images;
    hm::ImageType imageType;
    Kind kind;
    int plane;
};
inline std::vector<KindCase> KindCases(int pdgPlane)
{
    return {{hm::ePIG_Gray, 1, 1, hm::eImageRGBOrGray, Kind::Pig, 0},
            {hm::ePDG_RGB, 3, 2, hm::eImageRGBOrGray, Kind::Pdg, pdgPlane},
            {hm::ePIG_RGB, 4, 1, hm::eImageBayerRaw, Kind::GreenPig, 1},
            {hm::ePDG_RGB, 4, 2, hm::eImageBayerRaw, Kind::GreenPdg, 1}};
}

// The gain of pixel (x, y) of plane `plane` (1 for the greens together) from its
// definition: the counts of the selected window pixels before and after the change.
inline double ReferenceGain(const Data& d, const std::vector<QPoint>& window, Kind kind, int plane,
                            int x, int y, bool renyi, double alpha)
{
    const bool green = kind == Kind::GreenPig || kind == Kind::GreenPdg;
    const std::vector<int> planes = green ? std::vector<int>{1, 3} : std::vector<int>{plane};
    std::map<int, double> counts;
    for (const QPoint& o : window) {
        const int u = x + o.x();
        const int v = y + o.y();
        if (d.selected(u, v))
            for (const int p : planes)
                counts[d.sample(0, p, u, v)] += 1;
    }
    const double before = Entropy(counts, renyi, alpha);
    for (const int p : planes) {
        counts[d.sample(0, p, x, y)] -= 1;
        if (kind == Kind::Pdg || kind == Kind::GreenPdg)
            counts[d.sample(1, p, x, y)] += 1;
    }
    return Entropy(counts, renyi, alpha) - before;
}

// The window offsets of a mask image given row by row ('#' part of the window).
inline std::vector<QPoint> WindowOf(const std::vector<std::string>& rows)
{
    std::vector<QPoint> offsets;
    const int h = int(rows.size());
    const int w = int(rows.front().size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rows[std::size_t(y)][std::size_t(x)] == '#')
                offsets.emplace_back(x - w / 2, y - h / 2);
    return offsets;
}

using hmtest::Threads;

// One case of the comparison of the two gain paths.
struct PathCase {
    const char* format; // "grey", "rgb", "raw", "raw separated"
    bool pdg;
    hm::EntropyFormula formula;
    int bits;
    int mask;
};

// Every combination of format, PIG/PDG, formula, depth and mask (0: every pixel selected,
// which the walk reads without the mask; 1: random; 2: a chequerboard). 16 bits, whose
// counters keep a second level of occupied words, with the first two masks.
inline std::vector<PathCase> PathCases()
{
    std::vector<PathCase> cases;
    for (const char* format : {"grey", "rgb", "raw", "raw separated"})
        for (const bool pdg : {false, true})
            for (const hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi})
                for (const int bits : {8, 12, 16})
                    for (const int mask : {0, 1, 2})
                        if (bits < 16 || mask < 2)
                            cases.push_back({format, pdg, formula, bits, mask});
    return cases;
}

inline hm::EntropyType TypeOf(const PathCase& c)
{
    const bool grey = std::string(c.format) == "grey";
    if (c.pdg)
        return grey ? hm::ePDG_Gray : hm::ePDG_RGB;
    return grey ? hm::ePIG_Gray : hm::ePIG_RGB;
}

// Runs every path case on `make`'s calculators (made with their control parameters): the
// plain path once, the fast path on 1 and on 4 threads, all to the same bits.
template <class Make> void ExpectPathsAgree(Make&& make, int width, int height)
{
    std::uint32_t seed = 1;
    for (const PathCase& c : PathCases()) {
        const std::string format = c.format;
        const bool raw = format.rfind("raw", 0) == 0;
        const int channels = format == "grey" ? 1 : (raw ? 4 : 3);
        const Data d = RandomData(seed++, width, height, channels, c.bits, c.pdg ? 2 : 1, c.mask,
                                  raw ? hm::eImageBayerRaw : hm::eImageRGBOrGray);
        const hm::CalculationParams params =
            hmtest::Params(TypeOf(c), c.formula, c.formula == hm::eRenyi ? M_E : 2.0,
                           seed % 2 ? 0.5 : 2.0, true, format == "raw separated");
        const std::string what = format + (c.pdg ? " PDG" : " PIG") +
                                 (c.formula == hm::eRenyi ? " Renyi " : " Shannon ") +
                                 std::to_string(c.bits) + " bits, mask " + std::to_string(c.mask);
        auto plainCalc = make();
        const Result plain = Calculate(*plainCalc, params, d, true);
        for (const int threads : {1, 4}) {
            Threads t(threads);
            auto fastCalc = make();
            const Result fast = Calculate(*fastCalc, params, d, false);
            ExpectSameBits(plain, fast, true, what + ", " + std::to_string(threads) + " threads");
        }
    }
}

// An all-zero mask over a random RGB image of width x height (seed `seed`): PIG and PDG on
// both paths give zero planes and zero distinct sums.
template <class Make>
void ExpectEmptyMaskGivesZeros(Make&& make, std::uint32_t seed, int width, int height)
{
    for (const bool pdg : {false, true}) {
        Data d = RandomData(seed, width, height, 3, 8, pdg ? 2 : 1, 0);
        d.mask.assign(std::size_t(width * height), 0);
        for (const bool plain : {true, false}) {
            const Result r = Calculate(*make(),
                                       hmtest::Params(pdg ? hm::ePDG_RGB : hm::ePIG_RGB,
                                                      hm::eShannon, 2.0, 2.0, true, false),
                                       d, plain);
            ASSERT_TRUE(r.ok);
            const std::vector<unsigned char> bytes = r.bytes();
            EXPECT_EQ(bytes, std::vector<unsigned char>(bytes.size(), 0));
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(r.out->PIED(p), 0.0);
        }
    }
}

// Runs a window calculator's gain operations without the driver.
template <class Calc> class StepProbe : public Calc
{
public:
    bool runStep(const hm::InputData& in, hm::OutputData& out, const hm::CalculationParams& p)
    {
        this->input = &in;
        this->output = &out;
        this->params = p;
        const bool ok = this->initPrecalculation() && this->initCalculation() && this->pig(0, 0) &&
                        this->pdg(0, 0);
        this->releaseCalculation();
        return ok;
    }
};

// The gain operations on grey images of each size in `sizes`, narrower or lower than the
// window that `control` describes, succeed on both paths and write nothing: the one output
// sample keeps its marker.
template <class Calc>
void ExpectSmallImagesVisitNothing(const QMap<QString, QVariant>& control,
                                   const hm::CalculationParams& params,
                                   const std::vector<std::pair<int, int>>& sizes)
{
    for (const auto& [w, h] : sizes)
        for (const bool plain : {true, false}) {
            StepProbe<Calc> calc;
            ASSERT_TRUE(calc.setControlParams(control));
            hm::detail::UseStraightforwardPath(calc, plain);
            const std::vector<int> samples(std::size_t(w * h), 3);
            hm::InputData in(
                {hmtest::Planar(w, h, 1, 8, samples), hmtest::Planar(w, h, 1, 8, samples)},
                hmtest::Mask(w, h), hm::eImageRGBOrGray, zv::eBayerNone);
            const zv::SxImageInfo info =
                quiltest::ImageInfo(1, 1).channels(1).dataType(zv::eDouble).packing(zv::ePlanar);
            hm::OutputData out(hmtest::Output(info));
            const double marker = 7.0;
            std::memcpy(out.image().data, &marker, sizeof marker);
            EXPECT_TRUE(calc.runStep(in, out, params)) << w << " x " << h;
            EXPECT_EQ(hmtest::At(out.image(), 0, 0, 0), marker);
        }
}

} // namespace wintest
