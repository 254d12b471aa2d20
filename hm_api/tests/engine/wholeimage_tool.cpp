// Runs the whole-image calculator on seeded random images in every mode and prints, as one
// JSON line, each case's inputs, mask, gains and sums, for check_wholeimage.py to recompute
// with numpy from the definitions of the gains.

#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator_p.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/toolresults.h"

#include "vek_utils/progressinfo.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// kSystem installs nullptr as the probe, leaving the calculator's own figure, while kPlenty
// reports 2^62 bytes and kNone reports 0.
enum Ram { kSystem, kPlenty, kNone };

std::uint64_t PlentyOfRam() { return std::uint64_t(1) << 62; }
std::uint64_t NoRam() { return 0; }

// One case of the printed JSON. pied appears there as calcPIED.
struct Case {
    const char* name;
    hm::EntropyType type;
    hm::EntropyFormula formula;
    double base;
    double alpha;
    hm::ImageType imageType;
    int bits;
    bool separated;
    bool pied;
    Ram ram;
};

// Samples from a small palette holding 0 and the top level, so that values, pairs and green
// quadruples repeat; the second image keeps about half of the first one's samples.
std::string RunCase(const Case& c, std::uint32_t seed)
{
    // 14 x 11 = 154 pixels per plane.
    const int width = 14;
    const int height = 11;
    const bool pdg = hm::Calculator::isPDG(c.type);
    const bool rgb = c.type == hm::ePIG_RGB || c.type == hm::ePDG_RGB;
    // Bayer raw has 4 planes, RGB 3 and grey 1.
    const int channels = c.imageType == hm::eImageBayerRaw ? 4 : (rgb ? 3 : 1);
    std::mt19937 random(seed);
    const std::vector<std::vector<int>> samples = hmtest::RandomImages(
        random, c.bits, 14, std::size_t(width) * height * channels, pdg ? 2 : 1);
    std::vector<int> mask;
    // Drawn after the images from the same generator, so the seed fixes both. About 4 pixels in 5
    // are selected.
    for (int i = 0; i < width * height; ++i)
        mask.push_back(random() % 5 ? 1 : 0);

    const std::unique_ptr<hm::InputData> in =
        hmtest::PaddedInput(samples, mask, width, height, channels, c.bits, c.imageType, 40);

    const hm::CalculationParams params =
        hmtest::Params(c.type, c.formula, c.base, c.alpha, c.pied, c.separated);

    // These hooks are global. They are set just before this case's run and reset right after it,
    // so that no case inherits another's.
    hm::detail::SetAvailableRamProbe(c.ram == kPlenty ? &PlentyOfRam
                                     : c.ram == kNone ? &NoRam
                                                      : nullptr);
    // With plenty of memory the dense pair table is taken, however small the image.
    hm::detail::SetDenseCellsPerPixel(c.ram == kPlenty ? std::uint64_t(1) << 40 : 0);
    hm::CPUWholeImageCalculator calc;
    // Controls first, then the parameters, then the output format queried from the first image, as
    // the calculation expects them.
    calc.setControlParams({});
    calc.setCalculationParams(params);
    zv::SxImageInfo info;
    calc.queryOutputFormat(c.type, in->images().first(), info);
    hm::OutputData out(hmtest::OutputBuffer(info));
    util::ProgressInfo progress;
    // The result is printed even when ok is false, with whatever gains the output holds.
    const bool ok = calc.doCalculation(in.get(), &out, params, nullptr, &progress, nullptr);
    hm::detail::SetAvailableRamProbe(nullptr);
    hm::detail::SetDenseCellsPerPixel(0);

    const hmtest::ToolResults results = hmtest::ResultsOf(out);
    using hmtest::JsonNumber;
    // One JSON object per case, with enums written as their integer values.
    return std::string("{\"name\":\"") + c.name + "\",\"type\":" + std::to_string(c.type) +
           ",\"formula\":" + std::to_string(c.formula) + ",\"base\":" + JsonNumber(c.base) +
           ",\"alpha\":" + JsonNumber(c.alpha) + ",\"imageType\":" + std::to_string(c.imageType) +
           ",\"bits\":" + std::to_string(c.bits) +
           ",\"separated\":" + (c.separated ? "true" : "false") +
           ",\"calcPIED\":" + (c.pied ? "true" : "false") + ",\"ok\":" + (ok ? "true" : "false") +
           ",\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
           ",\"channels\":" + std::to_string(channels) +
           ",\"outPlanes\":" + std::to_string(out.image().channels) +
           ",\"images\":" + hmtest::JsonList(hmtest::Joined(samples)) +
           ",\"mask\":" + hmtest::JsonList(mask) + "," + hmtest::JsonResults(results) + "}";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using namespace hm;
    // Base e for the cases that are not in base 2.
    const double e = std::exp(1.0);
    const Case cases[] = {
        {"grey8 pig shannon 2", ePIG_Gray, eShannon, 2.0, 0, eImageRGBOrGray, 8, false, true,
         kSystem},
        {"grey8 pig renyi 0.5 e", ePIG_Gray, eRenyi, e, 0.5, eImageRGBOrGray, 8, false, true,
         kSystem},
        {"grey12 pig renyi 2 2", ePIG_Gray, eRenyi, 2.0, 2.0, eImageRGBOrGray, 12, false, true,
         kSystem},
        {"rgb8 pig shannon e", ePIG_RGB, eShannon, e, 0, eImageRGBOrGray, 8, false, true, kSystem},
        {"rgb12 pig renyi 0.5 2", ePIG_RGB, eRenyi, 2.0, 0.5, eImageRGBOrGray, 12, false, true,
         kSystem},
        {"rgb16 pig renyi 2 e", ePIG_RGB, eRenyi, e, 2.0, eImageRGBOrGray, 16, false, true,
         kSystem},
        {"raw8 pig together shannon 2", ePIG_RGB, eShannon, 2.0, 0, eImageBayerRaw, 8, false, true,
         kSystem},
        {"raw8 pig separate renyi 2 e", ePIG_RGB, eRenyi, e, 2.0, eImageBayerRaw, 8, true, true,
         kSystem},
        {"raw12 pig together renyi 0.5 2 dense", ePIG_RGB, eRenyi, 2.0, 0.5, eImageBayerRaw, 12,
         false, true, kSystem},
        {"raw13 pig together shannon e map", ePIG_RGB, eShannon, e, 0, eImageBayerRaw, 13, false,
         true, kSystem},
        {"raw13 pig together renyi 2 2 direct", ePIG_RGB, eRenyi, 2.0, 2.0, eImageBayerRaw, 13,
         false, false, kSystem},
        {"raw16 pig together shannon 2 map", ePIG_RGB, eShannon, 2.0, 0, eImageBayerRaw, 16, false,
         true, kSystem},
        {"raw16 pig together renyi 0.5 e direct", ePIG_RGB, eRenyi, e, 0.5, eImageBayerRaw, 16,
         false, false, kSystem},
        {"grey8 pdg shannon 2 dense", ePDG_Gray, eShannon, 2.0, 0, eImageRGBOrGray, 8, false, true,
         kPlenty},
        {"grey8 pdg renyi 2 e map", ePDG_Gray, eRenyi, e, 2.0, eImageRGBOrGray, 8, false, true,
         kNone},
        {"rgb8 pdg renyi 0.5 e dense", ePDG_RGB, eRenyi, e, 0.5, eImageRGBOrGray, 8, false, true,
         kPlenty},
        {"rgb12 pdg shannon e map", ePDG_RGB, eShannon, e, 0, eImageRGBOrGray, 12, false, true,
         kNone},
        {"rgb16 pdg shannon 2 map", ePDG_RGB, eShannon, 2.0, 0, eImageRGBOrGray, 16, false, true,
         kNone},
        {"grey16 pdg renyi 0.5 2 direct", ePDG_Gray, eRenyi, 2.0, 0.5, eImageRGBOrGray, 16, false,
         false, kSystem},
        {"raw8 pdg together shannon 2 dense", ePDG_RGB, eShannon, 2.0, 0, eImageBayerRaw, 8, false,
         true, kPlenty},
        {"raw8 pdg together renyi 2 2 map", ePDG_RGB, eRenyi, 2.0, 2.0, eImageBayerRaw, 8, false,
         true, kNone},
        {"raw12 pdg separate renyi 0.5 e dense", ePDG_RGB, eRenyi, e, 0.5, eImageBayerRaw, 12, true,
         true, kPlenty},
        {"raw13 pdg together renyi 2 e direct", ePDG_RGB, eRenyi, e, 2.0, eImageBayerRaw, 13, false,
         false, kSystem},
        {"raw16 pdg together renyi 0.5 2 direct", ePDG_RGB, eRenyi, 2.0, 0.5, eImageBayerRaw, 16,
         false, false, kSystem},
        {"raw13 pdg together shannon 2 map", ePDG_RGB, eShannon, 2.0, 0, eImageBayerRaw, 13, false,
         true, kNone},
        // Orders whose sums of powers overflow a double.
        {"grey8 pig renyi 300 2", ePIG_Gray, eRenyi, 2.0, 300.0, eImageRGBOrGray, 8, false, true,
         kSystem},
        {"grey8 pdg renyi 1e9 e map", ePDG_Gray, eRenyi, e, 1e9, eImageRGBOrGray, 8, false, true,
         kNone},
        {"rgb8 pdg renyi 300 2 dense", ePDG_RGB, eRenyi, 2.0, 300.0, eImageRGBOrGray, 8, false,
         true, kPlenty},
        {"raw12 pig together renyi 1e9 2 dense", ePIG_RGB, eRenyi, 2.0, 1e9, eImageBayerRaw, 12,
         false, true, kSystem},
        {"raw16 pdg together renyi 1e9 e direct", ePDG_RGB, eRenyi, e, 1e9, eImageBayerRaw, 16,
         false, false, kSystem},
    };
    std::string json = "{\"cases\":[";
    // The first argument, if given, replaces the fixed default seed. std::stoul throws on text
    // that is not a number.
    std::uint32_t seed = argc > 1 ? std::uint32_t(std::stoul(argv[1])) : 20260114u;
    bool first = true;
    for (const Case& c : cases) {
        // The seed increments per case, so every case gets its own data, and a rerun with the same
        // seed prints the same line.
        json += (first ? "" : ",") + RunCase(c, seed++);
        first = false;
    }
    // The closing brackets and a newline complete a single JSON line.
    std::printf("%s]}\n", json.c_str());
    return 0;
}
