/*
 * Common driver of every entropy calculator. doCalculation stores the call's arguments in members,
 * then checks initialisation, parameters and the input and output formats. It then builds tables
 * through initPrecalculation and initCalculation, plans the planes to compute, and calls runPlane
 * for each before releaseCalculation. Subclasses supply the per-plane computations (pig, pdg,
 * their green variants, piepdge, piedpdged); this code orders them, times them and reports
 * progress and log lines. The protocol, progress and cancellation pointers may be null, and each
 * use is guarded. A cancel is checked between steps, not inside them.
 */
#include "hm_api/engine/calculators/calculator.h"

#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/engine/params/parameterkeys.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/core/services/cancellationtoken.h"

#include <QElapsedTimer>
#include <QMetaClassInfo>

#include <vector>

namespace hm {

// One plane of the plan: the main step, then the sums. A green step computes input planes 1
// and 3 together into output plane 1.
struct Calculator::Step {
    // Index used both as the input plane and as the output plane, except in a green step.
    int plane;
    bool green;
};

Calculator::Calculator() = default;

Calculator::~Calculator() = default;

// PIG types read one image, every other type two.
unsigned int Calculator::queryInputsCount(EntropyType type) { return isPIG(type) ? 1 : 2; }

bool Calculator::isPIG(EntropyType type) { return type == ePIG_RGB || type == ePIG_Gray; }

bool Calculator::isPDG(EntropyType type) { return type == ePDG_Gray || type == ePDG_RGB; }

QString Calculator::name() const
{
    const QMetaObject* meta = metaObject();
    // Taken from a "CustomName" class info; the name is empty when the class declares none.
    const int index = meta->indexOfClassInfo("CustomName");
    return index < 0 ? QString() : QString::fromUtf8(meta->classInfo(index).value());
}

void Calculator::addLog(const QString& message)
{
    if (log)
        log->addMessage(message);
}

bool Calculator::cancelled() const { return token && token->isCancelled(); }

bool Calculator::validateCalculationParams(const CalculationParams& value)
{
    // A missing base is refused without a message of its own; doCalculation then logs its generic
    // line.
    if (!value.formulaParams.contains(param::kLogBase))
        return false;
    const double base = value.formulaParams.value(param::kLogBase).toDouble();
    if (!param::LogBaseUsable(base)) {
        addLog(tr("Invalid logarithm base of %1").arg(QString::number(base)));
        return false;
    }
    // Alpha is required and checked only for Renyi; Shannon ignores it.
    if (value.formula == eRenyi) {
        if (!value.formulaParams.contains(param::kAlpha)) {
            addLog(tr("Missing Renyi alpha."));
            return false;
        }
        const double a = value.formulaParams.value(param::kAlpha).toDouble();
        if (!param::AlphaUsable(a)) {
            addLog(tr("Invalid Renyi alpha value of %1.").arg(QString::number(a)));
            return false;
        }
    }
    return true;
}

bool Calculator::checkInputFormat(EntropyType type, const zv::SxImageInfo& info,
                                  ImageType imageType)
{
    if (info.packing != zv::ePlanar)
        return false;
    switch (imageType) {
    case eImageRGBOrGray:
        // Gray types need one channel and RGB types three; a raw mosaic needs four, whatever the
        // type.
        return info.channels == ((type == ePIG_Gray || type == ePDG_Gray) ? 1 : 3);
    case eImageBayerRaw:
        return info.channels == 4;
    }
    return false;
}

bool Calculator::queryOutputFormat(EntropyType type, const zv::SxImageInfo& input,
                                   zv::SxImageInfo& output)
{
    // Refused before initialisation, so checkOutputFormat and the output check in checkInputs fail
    // too.
    if (!isInitialized())
        return false;
    int channels = 0;
    switch (type) {
    case ePIG_Gray:
    case ePDG_Gray:
        channels = 1;
        break;
    case ePIG_RGB:
    case ePDG_RGB:
        // The fourth plane (green 2 on its own) exists only for a raw mosaic's four planes;
        // a colour image would get a plane that no step writes.
        channels = (params.calcG1G2Separated && input.channels == 4) ? 4 : 3;
        break;
    default:
        return false;
    }
    QRect rect;
    if (!outputRect(input, rect))
        return false;
    output.width = rect.width();
    output.height = rect.height();
    output.packing = zv::ePlanar;
    // Output is always planar 64-bit double, sized by outputRect from the first input.
    output.colorBitDepth = 64;
    output.dataType = zv::eDouble;
    output.channels = channels;
    return true;
}

bool Calculator::checkOutputFormat(EntropyType type, const zv::SxImageInfo& input,
                                   const zv::SxImageInfo& output)
{
    zv::SxImageInfo expected;
    if (!queryOutputFormat(type, input, expected))
        return false;
    return zv::SameFormat(expected, output);
}

bool Calculator::checkInputs()
{
    if (!input) {
        addLog(tr("Input data is Q_NULLPTR."));
        return false;
    }
    const int required = int(queryInputsCount(params.entType));
    const QList<zv::SxImageBuf>& images = input->images();
    if (images.size() < required) {
        addLog(tr("Not enough input images for calculation. Required: %1, actual: %2.")
                   .arg(required)
                   .arg(images.size()));
        return false;
    }
    // Each required image is checked on its own, and each is compared with the next: with two
    // images, i = 0 checks its format and compares with image 1, and i = 1 checks its format only.
    for (int i = 0; i < required; ++i) {
        if (!images[i].data || !checkInputFormat(params.entType, images[i], input->type())) {
            addLog(tr("Input image has not required format for calculation."));
            return false;
        }
        if (i + 1 < required && !zv::SameFormat(images[i], images[i + 1])) {
            addLog(tr("Input images must have the same size and format."));
            return false;
        }
    }
    // The output buffer must match exactly what queryOutputFormat derives from the first input.
    if (!output || !output->image().data || output->image().packing != zv::ePlanar ||
        !checkOutputFormat(params.entType, images[0], output->image())) {
        addLog(tr("Output data is invalid."));
        return false;
    }
    return true;
}

bool Calculator::doCalculation(const InputData* inputData, OutputData* outputData,
                               const CalculationParams& calcParams, util::Protocol* logger,
                               util::ProgressInfo* progressInfo, zv::CxCancellationToken* cancel)
{
    // Kept as members for the hooks and runPlane to read; they stay set after the call returns.
    log = logger;
    progress = progressInfo;
    token = cancel;
    input = inputData;
    output = outputData;
    params = calcParams;

    if (!isInitialized()) {
        addLog(tr("Calculator instance was not initialized."));
        return false;
    }
    if (!validateCalculationParams(params)) {
        addLog(tr("Invalid input calculation parameters."));
        return false;
    }
    if (!checkInputs())
        return false;
    // Both setup hooks must succeed; the cheaper table setup runs first, and only initCalculation
    // is timed.
    if (!initPrecalculation()) {
        addLog(tr("Initialization failed."));
        return false;
    }

    // One timer serves every step; each measures its own difference from the elapsed time before
    // it.
    QElapsedTimer timer;
    timer.start();
    const qint64 before = timer.elapsed();
    const bool initialised = initCalculation();
    addLog(tr("Initialization exec time: %1ms").arg(timer.elapsed() - before));
    if (!initialised) {
        addLog(tr("Initialization failed."));
        return false;
    }

    std::vector<Step> plan;
    const bool rgb = params.entType == ePIG_RGB || params.entType == ePDG_RGB;
    // Gray gives plane 0 only. A raw mosaic under RGB without separation gives planes 0, 2 and a
    // green step (inputs 1 and 3 into output 1). Other RGB cases give planes 0 to 2, plus plane 3
    // for a raw mosaic.
    if (!rgb) {
        plan.push_back({0, false});
    } else if (input->type() == eImageBayerRaw && !params.calcG1G2Separated) {
        plan = {{0, false}, {1, true}, {2, false}};
    } else {
        plan = {{0, false}, {1, false}, {2, false}};
        if (input->type() == eImageBayerRaw)
            plan.push_back({3, false});
    }

    // A failed distinct sum is reported and the remaining planes still run, but the call
    // then fails: its sums are incomplete.
    bool failed = false;
    for (const Step& step : plan) {
        if (!runPlane(step, timer, failed) || cancelled())
            break;
    }
    // Reached whenever initCalculation succeeded, including after a failed step or a cancel; the
    // earlier returns skip it.
    releaseCalculation();
    // A cancel with no failed step still returns true.
    return !failed;
}

// Runs one plane's steps; false when the run must end (a failed step or a cancel).
bool Calculator::runPlane(const Step& step, const QElapsedTimer& timer, bool& failed)
{
    const bool pigRun = isPIG(params.entType);
    const bool singlePlane = params.entType == ePIG_Gray || params.entType == ePDG_Gray;
    const int p = step.plane;
    // Messages number channels from 1, so plane 0 is channel 1.
    const int channel = p + 1;

    auto task = [this](const QString& text, bool logged) {
        if (progress)
            progress->setTaskMessage(text);
        if (logged)
            addLog(text);
    };
    // Runs the call and pairs its result with the milliseconds it took.
    auto timed = [&timer](auto&& call) {
        const qint64 before = timer.elapsed();
        const bool ok = call();
        return std::make_pair(ok, timer.elapsed() - before);
    };

    std::pair<bool, qint64> main;
    QString mainLine;
    // A green step's messages name channels 2 and 4, which are planes 1 and 3.
    if (step.green) {
        task(pigRun ? tr("Calculating PIG on channels %1 and %2...").arg(2).arg(4)
                    : tr("Calculating PDG on channels %1 and %2...").arg(2).arg(4),
             false);
        main = timed([&] { return pigRun ? pigG1G2(p) : pdgG1G2(p); });
        mainLine =
            pigRun ? tr("PIG on channels %1 and %2 exec time: %3ms").arg(2).arg(4).arg(main.second)
                   : tr("PDG on channels %1 and %2 exec time: %3ms").arg(2).arg(4).arg(main.second);
    } else {
        task(pigRun ? tr("Calculating PIG on channel %1...").arg(channel)
                    : tr("Calculating PDG on channel %1...").arg(channel),
             false);
        main = timed([&] { return pigRun ? pig(p, p) : pdg(p, p); });
        mainLine = pigRun ? tr("PIG on channel %1 exec time: %2ms").arg(channel).arg(main.second)
                          : tr("PDG on channel %1 exec time: %2ms").arg(channel).arg(main.second);
    }
    if (!main.first) {
        // The time line of a failed main step is logged only for Gray types.
        if (singlePlane)
            addLog(mainLine);
        failed = true;
        return false;
    }
    addLog(mainLine);
    // A cancel here skips the sums without marking the run as failed.
    if (cancelled())
        return false;

    // A sum step: task message, also logged; timed call; exec-time line; failure line.
    auto sumStep = [&](const QString& taskText, const QString& timeText, const QString& failText,
                       auto&& call) {
        // Unlike the main step, a sum's task text also goes to the log.
        task(taskText.arg(channel), true);
        const auto sum = timed(call);
        addLog(timeText.arg(channel).arg(sum.second));
        if (!sum.first)
            addLog(failText);
        return sum.first;
    };

    // A failed PIE ends the whole run; a failed PIED below only marks it.
    if (params.calcPIE) {
        const bool ok =
            sumStep(pigRun ? tr("Calculating PIE on channel %1...")
                           : tr("Calculating PDGE on channel %1..."),
                    pigRun ? tr("PIE on channel %1 exec time: %2ms")
                           : tr("PDGE on channel %1 exec time: %2ms"),
                    pigRun ? tr("PIE calculation failed.") : tr("PDGE calculation failed."),
                    [&] { return piepdge(p, p); });
        if (!ok) {
            failed = true;
            return false;
        }
        if (cancelled())
            return false;
    }

    if (params.calcPIED) {
        const bool ok =
            sumStep(pigRun ? tr("Calculating PIED on channel %1...")
                           : tr("Calculating PDGED on channel %1..."),
                    pigRun ? tr("PIED on channel %1 exec time: %2ms")
                           : tr("PDGED on channel %1 exec time: %2ms"),
                    pigRun ? tr("PIED calculation failed.") : tr("PDGED calculation failed."),
                    [&] { return piedpdged(p, p); });
        if (!ok)
            failed = true;
    }
    return true;
}

} // namespace hm
