// Runs the cross, rectangle and ellipse calculators on seeded random images and prints, one
// JSON line per run, the inputs, mask, neighbourhood, gains and sums, for
// check_neighbourhood.py to recompute by brute force with numpy.

#include "hm_api/engine/calculators/cpucalculatorhistogram_p.h"
#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/cpuellipsecalculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/toolresults.h"

#include "vek_utils/progressinfo.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvimproc/histograms/masks/ellipsemask.h"

#include <QCoreApplication>

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The enumerator's value also indexes shapeNames in RunCase, so the order here must stay cross,
// rectangle, ellipse.
enum Shape { kCross, kRectangle, kEllipse };
// Random samples from a small palette, or a random 3 x 2 tile repeated over the image, so
// that neighbourhoods and centre values recur and PIED sums fewer gains than PIE.
enum Pattern { kRandom, kTiled };

// One run of the table in main: the calculator and its size, the entropy settings, the synthetic
// input and how the calculation is driven. Each field is echoed into the JSON line, so the checker
// recomputes from the printed values, not from this struct.
struct Case {
    const char* name;
    Shape shape;
    // Cross cases leave p1 and p2 at 0 because MakeCalculator gives the cross calculator no
    // control parameters.
    int p1; // hw or a
    int p2; // hh or b
    // Read only for ellipses: it becomes the "phi" control and the angle handed to
    // EllipseMaskMono.
    double phi;
    // Besides the calculation, RunCase derives from it whether two images are drawn (PDG) and
    // whether a grey-type image has three planes (either RGB type).
    hm::EntropyType type;
    hm::EntropyFormula formula;
    double base;
    double alpha;
    // A Bayer raw image always gets four planes in RunCase, whatever the entropy type.
    hm::ImageType imageType;
    // Passed on as calcG1G2Separated.
    bool separated;
    // Random levels are drawn below 2^bits, so 12 gives samples from 0 to 4095.
    int bits;
    bool masked; // random mask, else every pixel selected
    Pattern pattern;
    int width;
    int height;
    int threads; // 0: OpenMP's default
    // Handed to hm::detail::UseStraightforwardPath before the run; the cases named "plain" set it.
    bool straightforward;
    // Becomes calcPIED; PIE is always on through hmtest::Params.
    bool pied;
};

// Builds the calculator of the case's shape and hands it the shape's control map, which is empty
// for the cross. Returns null when the calculator refuses the map; RunCase then prints controlOk
// and ok as false with empty results.
std::unique_ptr<hm::CPUCalculatorHistogram> MakeCalculator(const Case& c)
{
    QMap<QString, QVariant> control;
    std::unique_ptr<hm::CPUCalculatorHistogram> calc;
    switch (c.shape) {
    case kCross:
        calc = std::make_unique<hm::CPUCrossCalculator>();
        break;
    case kRectangle:
        calc = std::make_unique<hm::CPURectangleCalculator>();
        control[QStringLiteral("hw")] = c.p1;
        control[QStringLiteral("hh")] = c.p2;
        break;
    case kEllipse:
        calc = std::make_unique<hm::CPUEllipseCalculator>();
        control[QStringLiteral("a")] = c.p1;
        control[QStringLiteral("b")] = c.p2;
        control[QStringLiteral("phi")] = c.phi;
        break;
    }
    if (!calc->setControlParams(control))
        return nullptr;
    return calc;
}

// The ellipse as the calculator draws it from the same half axes and angle.
std::string EllipseJson(const Case& c)
{
    // Draws the mask from the case's half axes and angle, so the checker walks the same set of
    // offsets as the calculator.
    zv::SxImageBuf mask;
    if (zv::EllipseMaskMono(mask, c.p1, c.p2, c.phi, 0, 255) != zv::eStatusOk)
        return "null";
    // Bytes are copied row by row up to the width, leaving any stride padding out.
    std::vector<int> bytes;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            bytes.push_back(mask.data[std::size_t(y) * mask.stride + x]);
    const std::string json = "{\"width\":" + std::to_string(mask.width) +
                             ",\"height\":" + std::to_string(mask.height) +
                             ",\"bytes\":" + hmtest::JsonList(bytes) + "}";
    // The buffer is freed only after the JSON has copied its size and bytes; the failure branch
    // above returns before anything needs freeing.
    zv::FreeBuffer(mask);
    return json;
}

// Builds the images and mask from the seed, runs the calculator once and returns one JSON line
// holding the inputs, the neighbourhood and the results.
std::string RunCase(const Case& c, std::uint32_t seed)
{
    const int width = c.width;
    const int height = c.height;
    const bool pdg = hm::Calculator::isPDG(c.type);
    const bool rgb = c.type == hm::ePIG_RGB || c.type == hm::ePDG_RGB;
    // Example: ePDG_RGB on a grey image gives 3 planes and 2 images; either type on a raw image
    // gives 4 planes.
    const int channels = c.imageType == hm::eImageBayerRaw ? 4 : (rgb ? 3 : 1);
    std::mt19937 random(seed);
    // Tiled images take their samples from a tile of 3 x 2 per plane.
    const int tileW = c.pattern == kTiled ? 3 : width;
    // For kRandom the tile is the whole image, so the modulo indexing below copies the samples
    // unchanged.
    const int tileH = c.pattern == kTiled ? 2 : height;
    // Ten extra levels give a palette of at most twelve values, so centre values and
    // neighbourhoods repeat.
    const std::vector<std::vector<int>> tiles = hmtest::RandomImages(
        random, c.bits, 10, std::size_t(tileW) * tileH * channels, pdg ? 2 : 1);
    // Spreads each tile over the image plane by plane. Example with a 3 x 2 tile: pixel (7, 5) of
    // a plane reads tile cell (1, 1).
    std::vector<std::vector<int>> samples(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    samples[i].push_back(tiles[i][(ch * tileH + y % tileH) * tileW + x % tileW]);
    // Any non-zero byte selects a pixel.
    std::vector<int> mask;
    // Drawn after the images from the same generator, so the seed fixes both. Masked pixels are
    // left out one time in five and otherwise get a random byte from 1 to 255, which tests that
    // any non-zero value selects.
    for (int i = 0; i < width * height; ++i)
        mask.push_back(!c.masked ? 1 : random() % 5 == 0 ? 0 : int(1 + random() % 255));

    const std::unique_ptr<hm::InputData> in =
        hmtest::PaddedInput(samples, mask, width, height, channels, c.bits, c.imageType, 24);

    const hm::CalculationParams params =
        hmtest::Params(c.type, c.formula, c.base, c.alpha, c.pied, c.separated);

    // With no calculator, info stays default and results stay empty, yet the line is still printed
    // with the case's settings.
    const std::unique_ptr<hm::CPUCalculatorHistogram> calc = MakeCalculator(c);
    bool ok = false;
    hmtest::ToolResults results;
    zv::SxImageInfo info;
    if (calc) {
        hm::detail::UseStraightforwardPath(*calc, c.straightforward);
        calc->setCalculationParams(params);
        // The returned flag is not checked; the output buffer is allocated from whatever info
        // holds.
        calc->queryOutputFormat(c.type, in->images().first(), info);
        hm::OutputData out(hmtest::OutputBuffer(info));
        // The previous count is saved so that a case's thread setting does not carry over into
        // later cases.
        const int threads = omp_get_max_threads();
        if (c.threads > 0)
            omp_set_num_threads(c.threads);
        util::ProgressInfo progress;
        // No protocol and no cancellation token are passed, so nothing is logged and the run
        // cannot be stopped early.
        ok = calc->doCalculation(in.get(), &out, params, nullptr, &progress, nullptr);
        omp_set_num_threads(threads);

        // Results are collected even when doCalculation failed; the checker reads the ok field to
        // decide.
        results = hmtest::ResultsOf(out);
    }

    using hmtest::JsonList;
    using hmtest::JsonNumber;
    // Indexed by Shape, so it must follow the enumerator order.
    static const char* const shapeNames[] = {"cross", "rectangle", "ellipse"};
    std::string shape = std::string("\"calc\":\"") + shapeNames[c.shape] + "\"";
    if (c.shape == kRectangle)
        shape += ",\"hw\":" + std::to_string(c.p1) + ",\"hh\":" + std::to_string(c.p2);
    // Ellipse lines also carry the drawn mask from EllipseJson, or null when it could not be
    // drawn.
    if (c.shape == kEllipse)
        shape += ",\"a\":" + std::to_string(c.p1) + ",\"b\":" + std::to_string(c.p2) +
                 ",\"phi\":" + JsonNumber(c.phi) + ",\"ellipse\":" + EllipseJson(c);
    // outPlanes counts the PIE values in the results, and images holds the samples of every image
    // joined.
    return std::string("{\"name\":\"") + c.name + "\"," + shape +
           ",\"type\":" + std::to_string(c.type) + ",\"formula\":" + std::to_string(c.formula) +
           ",\"base\":" + JsonNumber(c.base) + ",\"alpha\":" + JsonNumber(c.alpha) +
           ",\"imageType\":" + std::to_string(c.imageType) +
           ",\"separated\":" + (c.separated ? "true" : "false") +
           ",\"bits\":" + std::to_string(c.bits) + ",\"threads\":" + std::to_string(c.threads) +
           ",\"straightforward\":" + (c.straightforward ? "true" : "false") +
           ",\"calcPIED\":" + (c.pied ? "true" : "false") +
           ",\"controlOk\":" + (calc ? "true" : "false") + ",\"ok\":" + (ok ? "true" : "false") +
           ",\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
           ",\"channels\":" + std::to_string(channels) +
           ",\"outWidth\":" + std::to_string(info.width) +
           ",\"outHeight\":" + std::to_string(info.height) +
           ",\"outPlanes\":" + std::to_string(results.pie.size()) +
           ",\"images\":" + JsonList(hmtest::Joined(samples)) + ",\"mask\":" + JsonList(mask) +
           "," + hmtest::JsonResults(results) + "}";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using namespace hm;
    // Used as logarithm bases, an order and ellipse angles in the table.
    const double e = std::exp(1.0);
    const double pi = std::acos(-1.0);
    const ImageType grey = eImageRGBOrGray;
    const ImageType raw = eImageBayerRaw;
    // clang-format off
    const Case cases[] = {
        // name, shape, hw|a, hh|b, phi, type, formula, base, alpha, image, separated greens,
        // bits, masked, pattern, width, height, threads, straightforward, PIED
        {"cross grey8 pig shannon 2 masked", kCross, 0, 0, 0, ePIG_Gray, eShannon, 2, 0, grey, false, 8, true, kRandom, 11, 9, 0, false, true},
        {"cross grey12 pig renyi 0.5 e tiled", kCross, 0, 0, 0, ePIG_Gray, eRenyi, e, 0.5, grey, false, 12, false, kTiled, 12, 8, 0, false, true},
        {"cross rgb8 pdg renyi 2 2 masked", kCross, 0, 0, 0, ePDG_RGB, eRenyi, 2, 2, grey, false, 8, true, kRandom, 10, 9, 3, false, true},
        {"cross rgb12 pig shannon e masked tiled", kCross, 0, 0, 0, ePIG_RGB, eShannon, e, 0, grey, false, 12, true, kTiled, 13, 10, 2, false, true},
        {"cross raw8 pig together shannon 2 tiled", kCross, 0, 0, 0, ePIG_RGB, eShannon, 2, 0, raw, false, 8, false, kTiled, 12, 10, 0, false, true},
        {"cross raw12 pdg together renyi 0.5 2 masked", kCross, 0, 0, 0, ePDG_RGB, eRenyi, 2, 0.5, raw, false, 12, true, kRandom, 11, 9, 0, false, true},
        {"cross raw8 pdg separate shannon e tiled", kCross, 0, 0, 0, ePDG_RGB, eShannon, e, 0, raw, true, 8, false, kTiled, 9, 8, 0, false, true},
        {"cross raw12 pig separate renyi 2 e masked", kCross, 0, 0, 0, ePIG_RGB, eRenyi, e, 2, raw, true, 12, true, kRandom, 10, 7, 0, false, true},
        {"cross one row grey8 pig shannon 2 masked", kCross, 0, 0, 0, ePIG_Gray, eShannon, 2, 0, grey, false, 8, true, kRandom, 14, 1, 0, false, true},
        {"cross one row rgb12 pdg renyi 2 e", kCross, 0, 0, 0, ePDG_RGB, eRenyi, e, 2, grey, false, 12, false, kTiled, 13, 1, 0, false, true},
        {"cross one column grey8 pdg shannon 2 masked", kCross, 0, 0, 0, ePDG_Gray, eShannon, 2, 0, grey, false, 8, true, kRandom, 1, 11, 0, false, true},
        {"cross grey12 pdg shannon 2 masked plain", kCross, 0, 0, 0, ePDG_Gray, eShannon, 2, 0, grey, false, 12, true, kRandom, 11, 9, 0, true, true},
        {"cross raw8 pig together renyi 2 2 masked plain", kCross, 0, 0, 0, ePIG_RGB, eRenyi, 2, 2, raw, false, 8, true, kTiled, 10, 8, 0, true, true},
        {"cross grey8 pdg renyi 0.5 e no pied", kCross, 0, 0, 0, ePDG_Gray, eRenyi, e, 0.5, grey, false, 8, true, kRandom, 9, 7, 0, false, false},

        {"rect 2x1 grey8 pig shannon 2 masked", kRectangle, 2, 1, 0, ePIG_Gray, eShannon, 2, 0, grey, false, 8, true, kRandom, 12, 9, 0, false, true},
        {"rect 2x1 rgb12 pdg renyi 0.5 e tiled", kRectangle, 2, 1, 0, ePDG_RGB, eRenyi, e, 0.5, grey, false, 12, false, kTiled, 13, 9, 0, false, true},
        {"rect 1x1 raw8 pig together renyi 2 2 masked", kRectangle, 1, 1, 0, ePIG_RGB, eRenyi, 2, 2, raw, false, 8, true, kRandom, 11, 9, 3, false, true},
        {"rect 1x2 raw12 pdg together shannon e tiled", kRectangle, 1, 2, 0, ePDG_RGB, eShannon, e, 0, raw, false, 12, false, kTiled, 12, 11, 2, false, true},
        {"rect 3x2 raw8 pdg separate renyi 0.5 2 masked", kRectangle, 3, 2, 0, ePDG_RGB, eRenyi, 2, 0.5, raw, true, 8, true, kRandom, 14, 11, 0, false, true},
        {"rect 0x0 grey8 pig shannon 2 masked", kRectangle, 0, 0, 0, ePIG_Gray, eShannon, 2, 0, grey, false, 8, true, kRandom, 9, 7, 0, false, true},
        {"rect 0x0 grey12 pig renyi 0.5 e", kRectangle, 0, 0, 0, ePIG_Gray, eRenyi, e, 0.5, grey, false, 12, false, kRandom, 9, 7, 0, false, true},
        {"rect 2x1 grey12 pig renyi 2 e masked plain", kRectangle, 2, 1, 0, ePIG_Gray, eRenyi, e, 2, grey, false, 12, true, kRandom, 11, 8, 0, true, true},
        {"rect 2x2 rgb8 pig shannon 2 masked tiled", kRectangle, 2, 2, 0, ePIG_RGB, eShannon, 2, 0, grey, false, 8, true, kTiled, 13, 11, 1, false, true},
        {"rect 4x3 raw12 pig separate shannon 2", kRectangle, 4, 3, 0, ePIG_RGB, eShannon, 2, 0, raw, true, 12, false, kRandom, 12, 9, 0, false, true},
        {"rect 6x1 one column grey8 pdg renyi 2 2 masked", kRectangle, 6, 1, 0, ePDG_Gray, eRenyi, 2, 2, grey, false, 8, true, kRandom, 13, 9, 0, false, true},
        {"rect 1x1 raw8 pdg together shannon 2 masked plain", kRectangle, 1, 1, 0, ePDG_RGB, eShannon, 2, 0, raw, false, 8, true, kTiled, 10, 8, 0, true, true},
        {"rect 2x1 rgb8 pdg shannon e no pied", kRectangle, 2, 1, 0, ePDG_RGB, eShannon, e, 0, grey, false, 8, false, kRandom, 10, 7, 0, false, false},

        {"ellipse 3 2 0.7 grey8 pig shannon 2 masked", kEllipse, 3, 2, 0.7, ePIG_Gray, eShannon, 2, 0, grey, false, 8, true, kRandom, 14, 11, 0, false, true},
        {"ellipse 3 2 0.7 rgb12 pdg renyi 0.5 e tiled", kEllipse, 3, 2, 0.7, ePDG_RGB, eRenyi, e, 0.5, grey, false, 12, false, kTiled, 13, 11, 0, false, true},
        {"ellipse 1 1 grey12 pig renyi 2 2 masked", kEllipse, 1, 1, 0, ePIG_Gray, eRenyi, 2, 2, grey, false, 12, true, kRandom, 10, 8, 0, false, true},
        {"ellipse 1 1 raw8 pdg together shannon e tiled", kEllipse, 1, 1, 0, ePDG_RGB, eShannon, e, 0, raw, false, 8, false, kTiled, 11, 9, 3, false, true},
        {"ellipse 3 2 raw12 pig together renyi 0.5 2 masked", kEllipse, 3, 2, 0, ePIG_RGB, eRenyi, 2, 0.5, raw, false, 12, true, kRandom, 13, 10, 2, false, true},
        {"ellipse 3 1 9pi/64 raw8 pig separate shannon 2", kEllipse, 3, 1, 9 * pi / 64, ePIG_RGB, eShannon, 2, 0, raw, true, 8, false, kRandom, 12, 9, 0, false, true},
        {"ellipse 3 2 pi/64 rgb8 pig renyi 2 e masked", kEllipse, 3, 2, pi / 64, ePIG_RGB, eRenyi, e, 2, grey, false, 8, true, kRandom, 13, 10, 0, false, true},
        {"ellipse 2 2 grey8 pdg renyi 0.5 2 tiled", kEllipse, 2, 2, 0, ePDG_Gray, eRenyi, 2, 0.5, grey, false, 8, false, kTiled, 12, 10, 0, false, true},
        {"ellipse 3 2 0.7 grey12 pdg shannon 2 masked plain", kEllipse, 3, 2, 0.7, ePDG_Gray, eShannon, 2, 0, grey, false, 12, true, kRandom, 12, 10, 0, true, true},
        {"ellipse 2 1 pi/2 raw12 pdg separate renyi 2 e masked", kEllipse, 2, 1, pi / 2, ePDG_RGB, eRenyi, e, 2, raw, true, 12, true, kRandom, 11, 12, 0, false, true},
        {"ellipse 3 2 0.7 raw8 pig together shannon 2 masked plain", kEllipse, 3, 2, 0.7, ePIG_RGB, eShannon, 2, 0, raw, false, 8, true, kTiled, 13, 11, 0, true, true},
        {"ellipse 4 2 -0.4 rgb12 pig shannon e tiled no pied", kEllipse, 4, 2, -0.4, ePIG_RGB, eShannon, e, 0, grey, false, 12, false, kTiled, 14, 11, 0, false, false},

        // Orders whose sums of powers overflow a double.
        {"cross grey8 pig renyi 300 2 masked", kCross, 0, 0, 0, ePIG_Gray, eRenyi, 2, 300, grey, false, 8, true, kRandom, 20, 24, 0, false, true},
        {"cross raw8 pdg together renyi 1e9 e masked plain", kCross, 0, 0, 0, ePDG_RGB, eRenyi, e, 1e9, raw, false, 8, true, kTiled, 10, 8, 0, true, true},
        {"cross raw12 pig together renyi 1e9 2 masked", kCross, 0, 0, 0, ePIG_RGB, eRenyi, 2, 1e9, raw, false, 12, true, kRandom, 11, 9, 3, false, true},
        {"rect 1x1 grey8 pdg renyi 1e9 2 masked", kRectangle, 1, 1, 0, ePDG_Gray, eRenyi, 2, 1e9, grey, false, 8, true, kRandom, 11, 9, 0, false, true},
        {"rect 1x1 raw8 pdg together renyi 1e9 e tiled plain", kRectangle, 1, 1, 0, ePDG_RGB, eRenyi, e, 1e9, raw, false, 8, false, kTiled, 10, 8, 0, true, true},
        {"rect 2x2 rgb12 pig renyi 300 2 masked", kRectangle, 2, 2, 0, ePIG_RGB, eRenyi, 2, 300, grey, false, 12, true, kRandom, 13, 11, 2, false, true},
        {"ellipse 3 2 0.7 grey8 pdg renyi 300 e masked", kEllipse, 3, 2, 0.7, ePDG_Gray, eRenyi, e, 300, grey, false, 8, true, kRandom, 14, 11, 0, false, true},
        {"ellipse 2 1 raw12 pig separate renyi 1e9 2 tiled", kEllipse, 2, 1, 0, ePIG_RGB, eRenyi, 2, 1e9, raw, true, 12, false, kTiled, 12, 9, 0, false, true},
    };
    // clang-format on
    std::uint32_t seed = argc > 1 ? std::uint32_t(std::stoul(argv[1])) : 20260211u;
    // Each case takes the next seed after the previous one, starting from argv[1] or the default,
    // so inserting a case changes the data of every case after it.
    for (const Case& c : cases)
        std::printf("%s\n", RunCase(c, seed++).c_str());
    // Returns 0 whatever the runs gave; success is read from each line's controlOk and ok fields.
    return 0;
}
