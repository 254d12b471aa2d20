#include "hm_api/project/worker.h"

#include "hm_api/engine/calculator.h"
#include "hm_api/engine/factory.h"
#include "hm_api/engine/inputdata.h"
#include "hm_api/engine/outputdata.h"
#include "hm_api/project/outputfolder_p.h"
#include "hm_api/project/project.h"
#include "hm_api/project/projectfiles_p.h"
#include "hm_api/project/workerrun_p.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace hm {

namespace workerrun {

void Run::message(const QString& text) const
{
    if (protocol)
        protocol->addMessage(text);
}

QString Run::outputFolder(const QString& subdir) const
{
    return WithSeparator(params.inputDir + subdir);
}

bool IsValidConfiguration(const CalculationParams& params, const CalculatorSettings& settings)
{
    const bool entropy = params.entType == ePIG_RGB || params.entType == ePIG_Gray ||
                         params.entType == ePDG_Gray || params.entType == ePDG_RGB;
    const bool neighbourhood = settings.calcType >= eWholeImage && settings.calcType <= eRectangle;
    const bool formula = params.formula == eShannon || params.formula == eRenyi;
    return entropy && neighbourhood && formula;
}

bool IsOutputFormat(const QString& format)
{
    return Project::supportedOutputFormatFilter().contains(QStringLiteral("*.") + format);
}

QString FormatDuration(const QString& text, qint64 ms)
{
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms - hours * 3600000) / 60000;
    const qint64 rest = ms - hours * 3600000 - minutes * 60000;
    const QChar zero(QLatin1Char('0'));
    return text.arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(rest / 1000, 2, 10, zero)
        .arg(rest % 1000, 3, 10, zero);
}

} // namespace workerrun

Worker::Worker()
{
    connect(&token, &zv::CxCancellationToken::cancelled, this, &Worker::onCancelled);
}

Worker::~Worker()
{
    // The progress object may already be gone when no run is active: no "Cancelling..." now.
    disconnect(&token, nullptr, this, nullptr);
    token.cancel();
    wait();
}

void Worker::start(const WorkerParams& value, util::ProgressInfo* progressInfo, util::Protocol* log)
{
    QMutexLocker lock(&mutex);
    if (isRunning())
        return;
    params = value;
    params.inputDir = WithSeparator(params.inputDir);
    progress = progressInfo;
    protocol = log;
    token.reset();
    success = false;
    QThread::start(QThread::InheritPriority);
}

void Worker::cancel() { token.cancel(); }

void Worker::onCancelled()
{
    if (progress)
        progress->setTotalMessage(tr("Cancelling..."));
}

bool Worker::result(QList<Result>& out)
{
    QMutexLocker lock(&mutex);
    if (isRunning())
        return false;
    out = results;
    return success;
}

void Worker::run() { doCalculation(); }

void Worker::doCalculation()
{
    const workerrun::Run run{params, protocol, nullptr};
    timer.start();

    auto finish = [&] {
        run.message(success ? tr("Calculation finished.")
                            : tr("Calculation finished with errors."));
        run.message(workerrun::FormatDuration(tr("Elapsed time: %1:%2:%3.%4"), timer.elapsed()));
    };
    if (params.inputFiles.isEmpty()) {
        run.message(tr("No input images."));
        success = false;
        return finish();
    }
    if (params.configurations.isEmpty()) {
        run.message(tr("No calculation params passed."));
        success = false;
        return finish();
    }
    // The format becomes part of every image file name.
    if (params.saveOutputs && (params.savedItems & eEntropyImages) &&
        !workerrun::IsOutputFormat(params.outputFormat)) {
        run.message(tr("Unsupported output format %1.").arg(params.outputFormat));
        success = false;
        return finish();
    }

    const double taskRatio = 1.0 / params.configurations.size();
    if (progress)
        progress->setTaskRatio(taskRatio);
    double totalProgress = 0.0;
    results.clear();

    success = true;
    for (const Configuration& configuration : qAsConst(params.configurations)) {
        if (token.isCancelled())
            break;
        if (!runConfiguration(configuration, totalProgress, taskRatio)) {
            delete calculator;
            calculator = nullptr;
            success = false;
            break;
        }
        totalProgress += taskRatio * 100.0;
    }
    finish();
}

bool Worker::runConfiguration(const Configuration& configuration, double totalProgress,
                              double taskRatio)
{
    const CalculatorSettings& calcSettings = configuration.first;
    const CalculationParams& calcParams = configuration.second;
    const workerrun::Run run{params, protocol, nullptr};

    if (!workerrun::IsValidConfiguration(calcParams, calcSettings)) {
        run.message(tr("Invalid configuration: entropy type %1, calculation type %2, formula %3.")
                        .arg(calcParams.entType)
                        .arg(calcSettings.calcType)
                        .arg(calcParams.formula));
        return false;
    }
    const QString subdir = Project::suggestItemSubdir(calcParams, calcSettings);
    ImageType imageType = params.preprocessing.imageType;
    if (imageType == eImageBayerRaw &&
        (calcParams.entType == ePIG_Gray || calcParams.entType == ePDG_Gray))
        imageType = eImageRGBOrGray;

    // Everything that can end the configuration is checked before the sub-folder is emptied,
    // so a failing run leaves the previous results in place.
    zv::SxImageBuf first;
    if (!readImage(0, imageType, first)) {
        run.message(tr("Cannot read the format of input images."));
        return false;
    }
    const zv::SxImageInfo format = first;
    zv::FreeBuffer(first);

    QString msg = tr("Calculation entropy %1").arg(subdir);
    if (progress) {
        progress->setTaskProgress(0.0, QString());
        progress->setTotalProgress(totalProgress, msg);
    }
    run.message(msg);

    calculator = Factory::calculatorInstance(calcSettings, calcParams, format);
    if (!calculator) {
        run.message(tr("No appropriate entropy calculator found for %1.").arg(subdir));
        return false;
    }
    const ComputingDevice device = calculator->computingDevice();
    const QString deviceText = device == eCPU    ? QStringLiteral("CPU")
                               : device == eCUDA ? QStringLiteral("CUDA")
                                                 : QStringLiteral("Unknown");
    run.message(tr("Used calculator: %1, device: %2.").arg(calculator->name(), deviceText));

    const unsigned int inputs = Calculator::queryInputsCount(calcParams.entType);
    if (inputs < 1 || inputs > 2) {
        run.message(tr("Unsupported calculator implementation."));
        return false;
    }
    const int count = Calculator::isPIG(calcParams.entType) ? params.inputFiles.size()
                                                            : params.inputFiles.size() - 1;
    if (count <= 0) {
        run.message(tr("Not enough images for calculation."));
        return false;
    }
    if (!workerrun::PrepareOutputFolder(params.inputDir, subdir)) {
        run.message(tr("Cannot use the output folder %1.").arg(params.inputDir + subdir));
        return false;
    }

    const double step = 100.0 / count;
    if (progress)
        progress->setTaskRatio(taskRatio);
    double taskProgress = 0.0;

    ProjectItem item;
    item.preprocessing = params.preprocessing;
    item.calcParams = calcParams;
    item.calcSettings = calcSettings;
    item.postprocessing = params.postprocessing;
    item.pixelSizeInMicrons = 0.0;

    // Sums per position, count rows and one column per result channel; positions without a
    // result stay NaN.
    std::vector<double> pies;
    std::vector<double> pieds;
    int channels = 0;
    bool anyResult = false;
    bool cancelled = false;
    // The sums array holds one value per channel of this result, which need not be the
    // table's column count.
    auto storeSums = [&](std::vector<double>& table, QMap<int, std::vector<double>>& values, int i,
                         const double* sums, int sumCount) {
        std::vector<double> row(sums, sums + sumCount);
        for (int c = 0; c < std::min(channels, sumCount); ++c)
            table[std::size_t(i) + std::size_t(c) * count] = row[std::size_t(c)];
        values[i] = std::move(row);
    };

    for (int i = 0; i < count; ++i) {
        QElapsedTimer imageTimer;
        imageTimer.start();
        if (token.isCancelled()) {
            cancelled = true;
            break;
        }
        const QString& file1 = params.inputFiles.at(i);
        msg = tr("Processing %1...").arg(file1);
        if (progress)
            progress->setTaskProgress(taskProgress, msg);
        run.message(msg);
        const int second = inputs == 2 ? i + 1 : -1;
        const QString file2 = second >= 0 ? params.inputFiles.at(second) : QString();

        std::unique_ptr<InputData> input(createInputData(imageType, format, i, second));
        if (!input) {
            run.message(tr("Failed to read the input image %1.").arg(file1));
            taskProgress += step;
            continue;
        }
        zv::SxImageInfo outInfo;
        zv::SxImageBuf outBuf;
        if (!calculator->queryOutputFormat(calcParams.entType, input->images().first(), outInfo) ||
            zv::AllocBuffer(outInfo, outBuf, false) != zv::eStatusOk) {
            run.message(tr("Failed to create output data."));
            taskProgress += step;
            continue;
        }
        std::unique_ptr<OutputData> output(new OutputData(outBuf));

        QElapsedTimer calcTimer;
        calcTimer.start();
        if (!calculator->doCalculation(input.get(), output.get(), calcParams, protocol, progress,
                                       &token)) {
            run.message(tr("Entropy '%1' calculation of the '%2' failed.").arg(subdir, file1));
            taskProgress += step;
            // A calculator stopped by the token is an interruption, also at the last position.
            if (token.isCancelled()) {
                cancelled = true;
                break;
            }
            continue;
        }
        if (token.isCancelled()) {
            cancelled = true;
            break;
        }
        run.message(QStringLiteral("HM exec time: %1ms").arg(calcTimer.elapsed()));

        // Sized by the first result that has sums: an image whose calculation failed may
        // have had an output of another channel count.
        if (channels == 0) {
            channels = output->image().channels;
            const std::size_t cells = std::size_t(count) * channels;
            if (calcParams.calcPIE)
                pies.assign(cells, std::numeric_limits<double>::quiet_NaN());
            if (calcParams.calcPIED)
                pieds.assign(cells, std::numeric_limits<double>::quiet_NaN());
        }
        if (!pies.empty())
            storeSums(pies, params.pieValues, i, output->PIE(), output->image().channels);
        if (!pieds.empty())
            storeSums(pieds, params.piedValues, i, output->PIED(), output->image().channels);
        anyResult = true;

        msg = tr("Saving output data for image %1...").arg(file1);
        if (progress)
            progress->setTaskProgress(taskProgress + 0.9 * step, msg);
        if (params.saveOutputs &&
            !saveOutput(input.get(), imageType, output.get(), calcParams, calcSettings, file1,
                        file2, subdir, item, nullptr, nullptr, count)) {
            run.message(
                tr("Output data writing failed. Entropy '%1', file: '%2'.").arg(subdir, file1));
            taskProgress += step;
            continue;
        }
        input.reset();
        output.reset();
        taskProgress += step;
        run.message(tr("Processing finished"));
        run.message(
            workerrun::FormatDuration(tr("Processing time: %1:%2:%3.%4"), imageTimer.elapsed()));
    }

    // The series holds every position that gave sums, also when the last one failed; an
    // interrupted configuration writes none.
    if (!cancelled && anyResult && params.saveOutputs && (!pies.empty() || !pieds.empty()))
        saveSeries(calcParams, subdir, item, pies.empty() ? nullptr : pies.data(),
                   pieds.empty() ? nullptr : pieds.data(), count, channels);

    results.append({subdir, item});
    ProjectItem::save(run.outputFolder(subdir), item);
    delete calculator;
    calculator = nullptr;
    return true;
}

bool Worker::readImage(int index, ImageType imageType, zv::SxImageBuf& out)
{
    return workerrun::ReadImage({params, protocol, calculator}, index, imageType, out);
}

bool Worker::readAndPreprocessImage(int index, ImageType imageType, zv::SxImageBuf& out,
                                    zv::SxImageBuf& mask, bool makeMask,
                                    const zv::SxImageInfo& reference)
{
    return workerrun::ReadAndPreprocessImage({params, protocol, calculator}, index, imageType, out,
                                             mask, makeMask, reference);
}

InputData* Worker::createInputData(ImageType imageType, const zv::SxImageInfo& reference, int first,
                                   int second)
{
    return workerrun::CreateInputData({params, protocol, calculator}, imageType, reference, first,
                                      second);
}

OutputData* Worker::createOutputData(const zv::SxImageInfo& info)
{
    return workerrun::CreateOutputData(info);
}

bool Worker::saveOutput(InputData* input, ImageType imageType, OutputData* output,
                        const CalculationParams& calcParams, const CalculatorSettings& settings,
                        const QString& file1, const QString& file2, const QString& subdir,
                        ProjectItem& item, double* pies, double* pieds, int count)
{
    return workerrun::SaveOutput({params, protocol, calculator}, input, imageType, output,
                                 calcParams, settings, file1, file2, subdir, item, pies, pieds,
                                 count);
}

bool Worker::saveOutput(const zv::SxImageBuf& result, const zv::SxImageBuf& mask,
                        const CalculationParams& calcParams, const CalculatorSettings& settings,
                        ImageType imageType, const QString& file1, const QString& file2,
                        const QString& baseName, QString subdir, ProjectItem& item,
                        EntropySign sign)
{
    return workerrun::SaveOutputImage({params, protocol, calculator}, result, mask, calcParams,
                                      settings, imageType, file1, file2, baseName, subdir, item,
                                      sign);
}

bool Worker::saveSeries(const CalculationParams& calcParams, const QString& subdir,
                        ProjectItem& item, const double* pies, const double* pieds, int count,
                        int channels)
{
    return workerrun::SaveSeries({params, protocol, calculator}, calcParams, subdir, item, pies,
                                 pieds, count, channels);
}

} // namespace hm
