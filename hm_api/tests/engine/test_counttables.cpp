// The logarithm and power tables of the processor calculators cover the largest count and
// total that their histograms reach, and no more: a window's pixels (twice them for the
// greens together), a cross's row and column, the whole image. Neighbourhoods full of one
// value reach that count; the sanitizer build stops at any read past a table's end.

#include "hm_api/engine/calculators/cpucalculatorhistogram_p.h"
#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/cpuellipsecalculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/tests/engine/hmtest.h"
#include "hm_api/tests/engine/windowcalctest.h"

#include "zvcore/buffers/memory.h"
#include "zvimproc/histograms/masks/ellipsemask.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QVariant>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using hmtest::Data;
using hmtest::Result;

// A calculator whose table lengths can be read, and which can size its tables by the whole
// image as every calculator did before the tables followed the neighbourhood.
template <class Calc> class TableProbe : public Calc
{
public:
    qint64 logEntries() const { return this->logTable.size; }
    qint64 powerEntries() const { return this->powTable.size; }
    bool hasTermRow(qint64 n) const
    {
        const auto& rows = this->termTable.rows;
        return n >= 0 && n < qint64(rows.size()) && rows[std::size_t(n)] != nullptr;
    }
    bool imageSized = false;

protected:
    qint64 largestCount() const override
    {
        return imageSized ? this->imageCountLimit() : Calc::largestCount();
    }
};

struct Probe {
    std::unique_ptr<hm::CPUCalculatorHistogram> calc;
    std::function<qint64()> logEntries;
    std::function<qint64()> powerEntries;
};

template <class Calc> Probe MakeProbe(const QMap<QString, QVariant>& control, bool imageSized)
{
    auto calc = std::make_unique<TableProbe<Calc>>();
    EXPECT_TRUE(calc->setControlParams(control));
    calc->imageSized = imageSized;
    TableProbe<Calc>* p = calc.get();
    return {std::move(calc), [p] { return p->logEntries(); }, [p] { return p->powerEntries(); }};
}

// The pixels of the ellipse as the mask function draws it.
qint64 EllipsePixels(int a, int b, double phi)
{
    zv::SxImageBuf mask;
    EXPECT_EQ(zv::EllipseMaskMono(mask, a, b, phi, 0, 255), 0u);
    qint64 n = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            n += mask.data[std::size_t(y) * std::size_t(mask.stride) + std::size_t(x)] != 0;
    zv::FreeBuffer(mask);
    return n;
}

constexpr int kWidth = 7;
constexpr int kHeight = 5;

// One calculator, with the pixels its neighbourhood holds on a kWidth x kHeight image.
struct Shape {
    const char* what;
    std::function<Probe(bool imageSized)> make;
    qint64 pixels;
};

std::vector<Shape> Shapes()
{
    const QMap<QString, QVariant> rectangle{{QStringLiteral("hw"), 2}, {QStringLiteral("hh"), 1}};
    const QMap<QString, QVariant> ellipse{
        {QStringLiteral("a"), 2}, {QStringLiteral("b"), 1}, {QStringLiteral("phi"), 0.0}};
    return {
        {"rectangle",
         [rectangle](bool s) { return MakeProbe<hm::CPURectangleCalculator>(rectangle, s); },
         5 * 3},
        {"ellipse", [ellipse](bool s) { return MakeProbe<hm::CPUEllipseCalculator>(ellipse, s); },
         EllipsePixels(2, 1, 0.0)},
        {"cross", [](bool s) { return MakeProbe<hm::CPUCrossCalculator>({}, s); },
         kWidth + kHeight - 1},
        {"whole image", [](bool s) { return MakeProbe<hm::CPUWholeImageCalculator>({}, s); },
         kWidth * kHeight},
    };
}

// An input format: channels, image type, the greens kept apart, and per output plane the
// input planes counted into it.
struct Format {
    const char* what;
    int channels;
    hm::ImageType type;
    bool separated;
    std::vector<std::vector<int>> planes;
};

const std::vector<Format>& Formats()
{
    static const std::vector<Format> formats{
        {"grey", 1, hm::eImageRGBOrGray, false, {{0}}},
        {"rgb", 3, hm::eImageRGBOrGray, false, {{0}, {1}, {2}}},
        {"raw", 4, hm::eImageBayerRaw, false, {{0}, {1, 3}, {2}}},
        {"raw separated", 4, hm::eImageBayerRaw, true, {{0}, {1}, {2}, {3}}},
    };
    return formats;
}

hm::EntropyType TypeOf(const Format& f, bool pdg)
{
    if (f.channels == 1)
        return pdg ? hm::ePDG_Gray : hm::ePIG_Gray;
    return pdg ? hm::ePDG_RGB : hm::ePIG_RGB;
}

// Plane p of the first image holds kFirst[p] everywhere, of the second kSecond[p]; the greens
// (planes 1 and 3) agree, so that together they fill one bin twice.
constexpr int kFirst[4] = {10, 11, 12, 11};
constexpr int kSecond[4] = {20, 21, 22, 21};

Data Uniform(const Format& f, bool pdg)
{
    Data d{kWidth, kHeight, f.channels, 8, {}, f.type};
    for (const int* values : {kFirst, kSecond}) {
        std::vector<int> samples;
        for (int p = 0; p < f.channels; ++p)
            samples.insert(samples.end(), std::size_t(kWidth * kHeight), values[p]);
        d.images.push_back(samples);
        if (!pdg)
            break;
    }
    return d;
}

TEST(CountTables, NeighbourhoodsFullOfOneValueStayInsideTables)
{
    const double alpha = 2.0;
    for (const Shape& shape : Shapes())
        for (const Format& f : Formats())
            for (const bool pdg : {false, true})
                for (const hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi})
                    for (const int threads : {0, 1, 4}) {
                        const bool renyi = formula == hm::eRenyi;
                        const bool greens = f.type == hm::eImageBayerRaw;
                        const std::string what =
                            std::string(shape.what) + " " + f.what + (pdg ? " PDG" : " PIG") +
                            (renyi ? " Renyi" : " Shannon") +
                            (threads ? ", fast on " + std::to_string(threads) + " threads"
                                     : ", plain");
                        // A fresh calculator: its tables are just as long as it makes them.
                        Probe probe = shape.make(false);
                        hmtest::Threads t(threads ? threads : 1);
                        const Result r = wintest::Calculate(
                            *probe.calc,
                            hmtest::Params(TypeOf(f, pdg), formula, 2.0, alpha, true, f.separated),
                            Uniform(f, pdg), threads == 0);
                        ASSERT_TRUE(r.ok) << what;

                        // Raw input under the RGB types may count the greens together.
                        const qint64 largest = greens ? 2 * shape.pixels : shape.pixels;
                        EXPECT_EQ(probe.logEntries(), largest + 1) << what;
                        EXPECT_EQ(probe.powerEntries(), renyi ? largest + 1 : 0) << what;

                        ASSERT_EQ(r.planes(), int(f.planes.size())) << what;
                        ASSERT_GT(r.width() * r.height(), 0) << what;
                        for (int p = 0; p < r.planes(); ++p) {
                            const std::vector<int>& in = f.planes[std::size_t(p)];
                            const double k = double(in.size());
                            const double n = k * double(shape.pixels);
                            const int a = kFirst[in[0]];
                            const int b = kSecond[in[0]];
                            std::map<int, double> after{{a, n - k}};
                            if (pdg)
                                after[b] = k;
                            const double expected = wintest::Entropy(after, renyi, alpha) -
                                                    wintest::Entropy({{a, n}}, renyi, alpha);
                            for (int y = 0; y < r.height(); ++y)
                                for (int x = 0; x < r.width(); ++x)
                                    ASSERT_NEAR(r.gain(p, x, y), expected, 1e-12)
                                        << what << ", plane " << p << " at " << x << ", " << y;
                        }
                    }
}

TEST(CountTables, ReusedCalculatorFollowsEachCalculationsBaseAndSize)
{
    // The Shannon terms kept between calculations belong to one base and one largest total:
    // a reused calculator, after other bases, formulas and image sizes, gives a fresh one's
    // bits.
    struct Run {
        hm::EntropyFormula formula;
        double base;
        int width;
        int height;
    };
    const Run runs[] = {{hm::eShannon, 2.0, 9, 7},  {hm::eRenyi, M_E, 9, 7},
                        {hm::eShannon, 10.0, 9, 7}, {hm::eShannon, 10.0, 12, 8},
                        {hm::eShannon, 2.0, 12, 8}, {hm::eShannon, 2.0, 9, 7}};
    std::uint32_t seed = 31;
    for (const Shape& shape : Shapes()) {
        Probe reused = shape.make(false);
        int i = 0;
        for (const Run& run : runs) {
            const std::string what = std::string(shape.what) + ", run " + std::to_string(i++);
            const Data d =
                hmtest::RandomData(seed++, run.width, run.height, 1, 8, 1, 0, hm::eImageRGBOrGray);
            const hm::CalculationParams params =
                hmtest::Params(hm::ePIG_Gray, run.formula, run.base, 0.5, true, false);
            Probe fresh = shape.make(false);
            const Result a = wintest::Calculate(*reused.calc, params, d, false);
            const Result b = wintest::Calculate(*fresh.calc, params, d, false);
            ASSERT_TRUE(a.ok && b.ok) << what;
            hmtest::ExpectSameBits(b, a, true, what);
        }
    }
}

TEST(CountTables, LargeNeighbourhoodsReadTheTermRowsOfTheirTotals)
{
    // Beyond the rows of every total up to 1024, the totals that every pixel meets when all
    // are selected get rows of their own: a 33 x 33 rectangle (1089 pixels, 2178 greens) and
    // the cross of a 1100 x 3 image (1102 samples). Fast on 1 and 4 threads, plain, same bits.
    const QMap<QString, QVariant> big{{QStringLiteral("hw"), 16}, {QStringLiteral("hh"), 16}};
    std::uint32_t seed = 77;
    for (const bool cross : {false, true})
        for (const char* format : {"grey", "raw"})
            for (const bool pdg : {false, true}) {
                const bool raw = std::string(format) == "raw";
                const int width = cross ? 1100 : 36;
                const int height = cross ? 3 : 35;
                const qint64 n = (cross ? width + height - 1 : 33 * 33) * (raw ? 2 : 1);
                const Data d =
                    hmtest::RandomData(seed++, width, height, raw ? 4 : 1, 8, pdg ? 2 : 1, 0,
                                       raw ? hm::eImageBayerRaw : hm::eImageRGBOrGray);
                const hm::CalculationParams params =
                    hmtest::Params(raw ? (pdg ? hm::ePDG_RGB : hm::ePIG_RGB)
                                       : (pdg ? hm::ePDG_Gray : hm::ePIG_Gray),
                                   hm::eShannon, 2.0, 0.5, true, false);
                const std::string what =
                    std::string(cross ? "cross " : "rectangle ") + format + (pdg ? " PDG" : " PIG");
                const auto run = [&](bool plain, int threads, bool expectRows) {
                    hmtest::Threads t(threads);
                    std::unique_ptr<hm::CPUCalculatorHistogram> calc;
                    std::function<bool(qint64)> hasRow;
                    if (cross) {
                        auto c = std::make_unique<TableProbe<hm::CPUCrossCalculator>>();
                        EXPECT_TRUE(c->setControlParams({}));
                        hasRow = [p = c.get()](qint64 k) { return p->hasTermRow(k); };
                        calc = std::move(c);
                    } else {
                        auto c = std::make_unique<TableProbe<hm::CPURectangleCalculator>>();
                        EXPECT_TRUE(c->setControlParams(big));
                        hasRow = [p = c.get()](qint64 k) { return p->hasTermRow(k); };
                        calc = std::move(c);
                    }
                    Result r = wintest::Calculate(*calc, params, d, plain);
                    EXPECT_EQ(hasRow(n), expectRows) << what;
                    EXPECT_EQ(hasRow(n - (raw ? 2 : 1)), expectRows) << what;
                    return r;
                };
                const Result plain = run(true, 1, false);
                ASSERT_TRUE(plain.ok) << what;
                for (const int threads : {1, 4})
                    hmtest::ExpectSameBits(plain, run(false, threads, true), true,
                                           what + ", fast on " + std::to_string(threads) +
                                               " threads");
            }
}

TEST(CountTables, ResultsMatchTablesOfTheWholeImageToTheBit)
{
    // Gains and sums as they were with one table entry per image pixel, on random samples
    // with masks, both paths. The whole image keeps tables of its pixel count.
    std::uint32_t seed = 7;
    for (const Shape& shape : Shapes()) {
        if (std::string(shape.what) == "whole image")
            continue;
        for (const wintest::PathCase& c : wintest::PathCases()) {
            // The tables' lengths do not depend on the depth.
            if (c.bits > 12)
                continue;
            const std::string format = c.format;
            const bool raw = format.rfind("raw", 0) == 0;
            const int channels = format == "grey" ? 1 : (raw ? 4 : 3);
            const Data d = hmtest::RandomData(seed++, 9, 7, channels, c.bits, c.pdg ? 2 : 1, c.mask,
                                              raw ? hm::eImageBayerRaw : hm::eImageRGBOrGray);
            const hm::CalculationParams params =
                hmtest::Params(wintest::TypeOf(c), c.formula, c.formula == hm::eRenyi ? M_E : 2.0,
                               seed % 2 ? 0.5 : 2.0, true, format == "raw separated");
            const std::string what =
                std::string(shape.what) + " " + format + (c.pdg ? " PDG" : " PIG") +
                (c.formula == hm::eRenyi ? " Renyi " : " Shannon ") + std::to_string(c.bits) +
                " bits, mask " + std::to_string(c.mask);
            for (const bool plain : {true, false}) {
                Probe sized = shape.make(false);
                Probe whole = shape.make(true);
                const Result r = wintest::Calculate(*sized.calc, params, d, plain);
                const Result w = wintest::Calculate(*whole.calc, params, d, plain);
                ASSERT_TRUE(r.ok && w.ok) << what;
                ASSERT_LT(sized.logEntries(), whole.logEntries()) << what;
                hmtest::ExpectSameBits(w, r, true, what + (plain ? ", plain" : ", fast"));
            }
        }
    }
}

} // namespace
