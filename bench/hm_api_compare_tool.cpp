// Times the rectangle PIG (15 x 15: hw 7, hh 7; Shannon, base 2; PIE on, PIED off) of one
// grey image file for skimage_compare.py. The file is read after the framework's start-up,
// through the image format manager and the image-file plug-in beside this program; the
// calculator comes from the factory. Threads as OMP_NUM_THREADS sets them.
//
//   hm_api_compare_tool FILE BITS [REPEATS]
//
// BITS: the significant bits of the samples (8, 12 or 16), which set the level count.
// Prints one JSON line: the best and the first wall time of REPEATS calculations (default
// 5) of one calculator, in seconds, and the thread count.

#include "bench/greypig.h"
#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/factory.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/engine/params/parameterkeys.h"

#include "vek_utils/progressinfo.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/runtime/startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int Fail(const char* what)
{
    std::printf("{\"ok\": false, \"error\": \"%s\"}\n", what);
    return 1;
}

int Time(const QString& path, int bits, int repeats)
{
    zv::SxImageBuf image;
    if (!zv::CxImageFormatManager::loadImageFromFile(path, image, nullptr))
        return Fail("cannot read the image");
    if (image.channels != 1) {
        zv::FreeBuffer(image);
        return Fail("not a grey image");
    }
    // One channel is one plane already, as the batch run takes it.
    image.packing = zv::ePlanar;
    image.colorBitDepth = bits;
    zv::SxImageBuf mask = bench::FullMask(image.width, image.height);
    const hm::CalculationParams params = bench::GreyPigParams(false);
    hm::CalculatorSettings settings;
    settings.calcType = hm::eRectangle;
    settings.probType = hm::eHistogram;
    settings.ctrParams[hm::param::kHalfWidth] = 7;
    settings.ctrParams[hm::param::kHalfHeight] = 7;
    const std::unique_ptr<hm::Calculator> calc(
        hm::Factory::calculatorInstance(settings, params, image));
    if (!calc) {
        zv::FreeBuffer(image);
        zv::FreeBuffer(mask);
        return Fail("no calculator");
    }
    zv::SxImageInfo info;
    calc->setCalculationParams(params);
    calc->queryOutputFormat(params.entType, image, info);
    zv::SxImageBuf outBuf;
    zv::AllocBuffer(info, outBuf, true);
    hm::OutputData out(outBuf);
    hm::InputData in({image}, mask, hm::eImageRGBOrGray, zv::eBayerNone);
    util::ProgressInfo progress;

    double first = 0.0;
    double best = 0.0;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!calc->doCalculation(&in, &out, params, nullptr, &progress, nullptr))
            return Fail("calculation failed");
        const double s = double(timer.nsecsElapsed()) * 1e-9;
        first = i == 0 ? s : first;
        best = i == 0 ? s : std::min(best, s);
    }
    std::printf("{\"ok\": true, \"width\": %d, \"height\": %d, \"bits\": %d, \"threads\": %d, "
                "\"first\": %.6f, \"best\": %.6f, \"pie\": %.17g}\n",
                image.width, image.height, bits, omp_get_max_threads(), first, best, out.PIE(0));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 4) {
        std::fputs("usage: hm_api_compare_tool FILE BITS [REPEATS]\n", stderr);
        return 2;
    }
    const int bits = std::atoi(argv[2]);
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    if (bits < 1 || bits > 16 || repeats < 1) {
        std::fputs("BITS 1 to 16, REPEATS at least 1\n", stderr);
        return 2;
    }
    zv::InitCore(false);
    // What the engine's start-up registers for the rectangle.
    hm::Factory::registerCalculator(hm::CPURectangleCalculator::staticMetaObject, hm::eCPU);
    const int rc = Time(QString::fromLocal8Bit(argv[1]), bits, repeats);
    zv::FinishCore();
    return rc;
}
