#pragma once

// What the tests of the window calculators (rectangle, ellipse) share: runs through
// doCalculation on either gain path, random images, and gains recomputed from their
// definition over a window given as offsets from its centre.

#include "hm_api/engine/cpucalculatorhistogram.h"
#include "hm_api/engine/cpucalculatorhistogram_p.h"
#include "hm_api/engine/inputdata.h"
#include "hm_api/engine/outputdata.h"
#include "hm_api/tests/hmtest.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <QPoint>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace wintest {

// One or two planar images of one format and a mask (empty: all selected).
struct Data {
    int width = 0;
    int height = 0;
    int channels = 1;
    int bits = 8;
    std::vector<std::vector<int>> images; // samples plane after plane, rows from the top
    std::vector<std::uint8_t> mask;
    hm::ImageType type = hm::eImageRGBOrGray;

    int sample(int image, int plane, int x, int y) const
    {
        return images[std::size_t(image)]
                     [(std::size_t(plane) * std::size_t(height) + std::size_t(y)) *
                          std::size_t(width) +
                      std::size_t(x)];
    }
    bool selected(int x, int y) const
    {
        return mask.empty() || mask[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0;
    }
};

struct Result {
    bool ok = false;
    QStringList log; // without the time stamps
    std::unique_ptr<hm::OutputData> out;

    double gain(int p, int x, int y) const { return hmtest::At(out->image(), p, x, y); }
    int planes() const { return out->image().channels; }
    int width() const { return out->image().width; }
    int height() const { return out->image().height; }
    bool logged(const QString& line) const { return log.contains(line); }
    std::vector<unsigned char> bytes() const
    {
        const zv::SxImageBuf& img = out->image();
        return std::vector<unsigned char>(img.data, img.data + img.dataSize);
    }
};

// One run through doCalculation on a calculator whose control parameters are set. An
// uninitialised calculator gets a 1 x 1 output so that the driver can refuse it.
inline Result Calculate(hm::CPUCalculatorHistogram& calc, const hm::CalculationParams& params,
                        const Data& d, bool straightforward = false)
{
    QList<zv::SxImageBuf> images;
    for (const std::vector<int>& samples : d.images)
        images.append(hmtest::Planar(d.width, d.height, d.channels, d.bits, samples));
    calc.setCalculationParams(params);
    hm::detail::UseStraightforwardPath(calc, straightforward);
    zv::SxImageInfo info;
    if (!calc.queryOutputFormat(params.entType, images.first(), info)) {
        info.width = 1;
        info.height = 1;
        info.channels = 1;
        info.dataType = zv::eDouble;
        info.packing = zv::ePlanar;
        info.colorBitDepth = 64;
    }
    Result r;
    r.out = std::make_unique<hm::OutputData>(hmtest::Output(info));
    hm::InputData in(images, hmtest::Mask(d.width, d.height, d.mask), d.type,
                     d.type == hm::eImageBayerRaw ? zv::eRGGB : zv::eBayerNone);
    util::Protocol protocol;
    util::ProgressInfo progress;
    r.ok = calc.doCalculation(&in, r.out.get(), params, &protocol, &progress, nullptr);
    for (const QString& line : protocol.getProtocol())
        r.log.append(line.mid(line.indexOf(QStringLiteral("]: ")) + 3));
    return r;
}

inline std::uint64_t Bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// Planes, PIE and (when asked for) PIED to the bit.
inline void ExpectSameBits(const Result& a, const Result& b, bool sums, const std::string& what)
{
    ASSERT_TRUE(a.ok) << what;
    ASSERT_TRUE(b.ok) << what;
    ASSERT_EQ(a.bytes().size(), b.bytes().size()) << what;
    EXPECT_EQ(std::memcmp(a.bytes().data(), b.bytes().data(), a.bytes().size()), 0) << what;
    for (int p = 0; p < a.planes(); ++p) {
        EXPECT_EQ(Bits(a.out->PIE(p)), Bits(b.out->PIE(p))) << what << " PIE " << p;
        if (sums) {
            EXPECT_EQ(Bits(a.out->PIED(p)), Bits(b.out->PIED(p))) << what << " PIED " << p;
        }
    }
}

// Random samples from a small palette, so that windows and values repeat; the second image
// keeps about half of the first image's samples. Masks: 0 all selected, 1 random (about one
// pixel in four left out), 2 checkerboard.
inline Data RandomData(std::uint32_t seed, int width, int height, int channels, int bits,
                       int images, int maskKind, hm::ImageType type = hm::eImageRGBOrGray)
{
    std::mt19937 random(seed);
    const int levels = 1 << bits;
    std::vector<int> palette{0, levels - 1};
    for (int i = 0; i < 4; ++i)
        palette.push_back(int(random() % unsigned(levels)));
    const auto pick = [&] { return palette[random() % palette.size()]; };
    Data d;
    d.width = width;
    d.height = height;
    d.channels = channels;
    d.bits = bits;
    d.type = type;
    std::vector<int> first(std::size_t(width) * height * channels);
    for (int& v : first)
        v = pick();
    d.images.push_back(first);
    if (images > 1) {
        std::vector<int> second = first;
        for (int& v : second)
            if (random() % 2)
                v = pick();
        d.images.push_back(second);
    }
    if (maskKind == 1)
        for (int i = 0; i < width * height; ++i)
            d.mask.push_back(random() % 4 ? 1 : 0);
    else if (maskKind == 2)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                d.mask.push_back((x + y) % 2 ? 0 : 1);
    return d;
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

// Sets the OpenMP thread count for the life of the object.
struct Threads {
    explicit Threads(int n) : saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    int saved;
};

// One case of the comparison of the two gain paths.
struct PathCase {
    const char* format; // "grey", "rgb", "raw", "raw separated"
    bool pdg;
    hm::EntropyFormula formula;
    int bits;
    int mask;
};

// Every combination of format, PIG/PDG, formula, depth and mask.
inline std::vector<PathCase> PathCases()
{
    std::vector<PathCase> cases;
    for (const char* format : {"grey", "rgb", "raw", "raw separated"})
        for (const bool pdg : {false, true})
            for (const hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi})
                for (const int bits : {8, 12})
                    for (const int mask : {0, 1, 2})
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

} // namespace wintest
