/*
 * Runs an entropy calculation on its own thread for each configuration over the input images.
 * start copies the parameters under the mutex and starts the thread; run then calls doCalculation,
 * which loops over the configurations. For each configuration, it checks the setup and reads the
 * first image's format, makes a calculator, counts positions and prepares the sub-folder,
 * calculates each position, and then writes the series and the record. One cancellation token is
 * handed to the calculator and also checked between positions. result gives the collected records
 * only once the thread has ended.
 */
#include "hm_api/project/worker.h"

#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/calculators/factory.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/project/outputfolder_p.h"
#include "hm_api/project/project.h"
#include "hm_api/project/projectfiles_p.h"
#include "hm_api/project/workerrun_p.h"

#include "zvcore/buffers/bufferpool.h"
#include "zvcore/buffers/memory.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace hm {

namespace {

// A grey entropy type reads a raw mosaic as an ordinary image.
ImageType ConfigurationImageType(ImageType runType, EntropyType entType)
{
    // Colour entropy types keep the raw mosaic type.
    if (runType == eImageBayerRaw && (entType == ePIG_Gray || entType == ePDG_Gray))
        return eImageRGBOrGray;
    return runType;
}

QString DeviceText(ComputingDevice device)
{
    return device == eCPU    ? QStringLiteral("CPU")
           : device == eCUDA ? QStringLiteral("CUDA")
                             : QStringLiteral("Unknown");
}

} // namespace

namespace workerrun {

// Does nothing when no protocol was given.
void Run::message(const QString& text) const
{
    if (protocol)
        protocol->addMessage(text);
}

QString Run::outputFolder(const QString& subdir) const
{
    // start has already given inputDir a trailing '/', so the sub-folder is appended directly and
    // the result ends with '/'.
    return WithSeparator(params.inputDir + subdir);
}

bool IsValidConfiguration(const CalculationParams& params, const CalculatorSettings& settings)
{
    const bool entropy = params.entType == ePIG_RGB || params.entType == ePIG_Gray ||
                         params.entType == ePDG_Gray || params.entType == ePDG_RGB;
    // Any calcType value from eWholeImage to eRectangle inclusive is accepted.
    const bool neighbourhood = settings.calcType >= eWholeImage && settings.calcType <= eRectangle;
    const bool formula = params.formula == eShannon || params.formula == eRenyi;
    return entropy && neighbourhood && formula;
}

// format is compared without a dot and with case: "tif" is accepted, while "TIF" and ".tif" are
// not.
bool IsOutputFormat(const QString& format)
{
    return Project::supportedOutputFormatFilter().contains(QStringLiteral("*.") + format);
}

// For example, 3723456 ms gives 1 hour, 2 minutes and a rest of 3456, which prints as
// "01:02:03.456". Hours above 99 simply use more digits.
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

// The tables are column-major per channel: the value for position i, channel c sits at i +
// c*count. For example, with count 5, position 2 channel 1 is at index 7. Positions without sums
// stay NaN.
void StoreSums(ConfigurationState& config, int i, const OutputData& output,
               Worker::WorkerParams& params)
{
    const int channels = output.image().channels;
    // Sized by the first result that has sums: an image whose calculation failed may have
    // had an output of another channel count.
    if (config.channels == 0) {
        config.channels = channels;
        const std::size_t cells = std::size_t(config.count) * channels;
        if (config.calcParams.calcPIE)
            config.pies.assign(cells, std::numeric_limits<double>::quiet_NaN());
        if (config.calcParams.calcPIED)
            config.pieds.assign(cells, std::numeric_limits<double>::quiet_NaN());
    }
    // The sums hold one value per channel of this result, which need not be the table's
    // column count.
    auto store = [&](std::vector<double>& table, QMap<int, std::vector<double>>& values,
                     const double* sums) {
        // values keeps the full row, even when this result has more channels than the table has
        // columns.
        std::vector<double> row(sums, sums + channels);
        for (int c = 0; c < std::min(config.channels, channels); ++c)
            table[std::size_t(i) + std::size_t(c) * config.count] = row[std::size_t(c)];
        values[i] = std::move(row);
    };
    if (!config.pies.empty())
        store(config.pies, params.pieValues, output.PIE());
    if (!config.pieds.empty())
        store(config.pieds, params.piedValues, output.PIED());
}

} // namespace workerrun

Worker::Worker()
{
    // onCancelled only updates the progress text; stopping is left to the loops and the calculator
    // that check the token.
    connect(&token, &zv::CxCancellationToken::cancelled, this, &Worker::onCancelled);
}

// Cancelling and then waiting ensures the thread has finished before the members it uses are
// destroyed.
Worker::~Worker()
{
    // The progress object may already be gone when no run is active: no "Cancelling..." now.
    disconnect(&token, nullptr, this, nullptr);
    token.cancel();
    wait();
}

// A call made while a run is active is ignored. The trailing separator is added once here, so that
// folder texts can later be built by plain appending.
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

// While running, this returns false and leaves out unchanged. Afterwards, it gives the records of
// every configuration that finished, and returns whether the whole run succeeded.
bool Worker::result(QList<Result>& out)
{
    QMutexLocker lock(&mutex);
    if (isRunning())
        return false;
    out = results;
    return success;
}

void Worker::run()
{
    // Pictures of one size reuse the large buffers of the one before; what the run kept goes
    // back to the system when it ends, however it ends.
    const zv::CxBufferPoolScope pool;
    // The pool scope lasts for the whole calculation, so buffers are released after every return
    // path.
    doCalculation();
}

void Worker::doCalculation()
{
    const workerrun::Run run = context();
    timer.start();

    auto finish = [&] {
        run.message(success ? tr("Calculation finished.")
                            : tr("Calculation finished with errors."));
        run.message(workerrun::FormatDuration(tr("Elapsed time: %1:%2:%3.%4"), timer.elapsed()));
    };
    // Each early failure still reports the elapsed time through finish.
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

    // For example, four configurations give a ratio of 0.25, and totalProgress grows by 25 after
    // each one.
    const double taskRatio = 1.0 / params.configurations.size();
    if (progress)
        progress->setTaskRatio(taskRatio);
    double totalProgress = 0.0;
    results.clear();

    success = true;
    for (const Configuration& configuration : qAsConst(params.configurations)) {
        if (token.isCancelled())
            break;
        // False comes only from a failed setup. finishConfiguration was then never reached, so the
        // calculator is deleted here instead.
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

// Returns true even when positions failed or the run was cancelled midway; the results gathered so
// far are still finished and recorded.
bool Worker::runConfiguration(const Configuration& configuration, double totalProgress,
                              double taskRatio)
{
    workerrun::ConfigurationState config;
    config.calcSettings = configuration.first;
    config.calcParams = configuration.second;
    // Everything that can end the configuration is checked before the sub-folder is emptied,
    // so a failing run leaves the previous results in place.
    if (!startConfiguration(config, totalProgress) || !makeCalculator(config) ||
        !preparePositions(config))
        return false;

    if (progress)
        progress->setTaskRatio(taskRatio);
    // The loop stops at the first position where runPosition returns false or the token has been
    // cancelled.
    for (int i = 0; i < config.count; ++i) {
        if (token.isCancelled() || !runPosition(config, i))
            break;
        // Also a position that failed counts in the task's progress.
        config.taskProgress += config.step;
    }
    finishConfiguration(config);
    return true;
}

bool Worker::startConfiguration(workerrun::ConfigurationState& config, double totalProgress)
{
    const workerrun::Run run = context();
    const CalculationParams& calcParams = config.calcParams;
    if (!workerrun::IsValidConfiguration(calcParams, config.calcSettings)) {
        run.message(tr("Invalid configuration: entropy type %1, calculation type %2, formula %3.")
                        .arg(calcParams.entType)
                        .arg(config.calcSettings.calcType)
                        .arg(calcParams.formula));
        return false;
    }
    config.subdir = Project::suggestItemSubdir(calcParams, config.calcSettings);
    config.imageType = ConfigurationImageType(params.preprocessing.imageType, calcParams.entType);

    // The first input is read only to learn its format. Its buffer is freed at once, and
    // config.format becomes the reference for choosing the calculator and for reading every later
    // image.
    zv::SxImageBuf first;
    if (!readImage(0, config.imageType, first)) {
        run.message(tr("Cannot read the format of input images."));
        return false;
    }
    config.format = first;
    zv::FreeBuffer(first);

    const QString msg = tr("Calculation entropy %1").arg(config.subdir);
    if (progress) {
        progress->setTaskProgress(0.0, QString());
        progress->setTotalProgress(totalProgress, msg);
    }
    run.message(msg);
    return true;
}

bool Worker::makeCalculator(workerrun::ConfigurationState& config)
{
    const workerrun::Run run = context();
    calculator = Factory::calculatorInstance(config.calcSettings, config.calcParams, config.format);
    if (!calculator) {
        run.message(tr("No appropriate entropy calculator found for %1.").arg(config.subdir));
        return false;
    }
    run.message(tr("Used calculator: %1, device: %2.")
                    .arg(calculator->name(), DeviceText(calculator->computingDevice())));

    // A calculator takes either one image or two neighbouring images per position; any other count
    // is refused.
    const unsigned int inputs = Calculator::queryInputsCount(config.calcParams.entType);
    if (inputs < 1 || inputs > 2) {
        run.message(tr("Unsupported calculator implementation."));
        return false;
    }
    config.inputs = int(inputs);
    return true;
}

bool Worker::preparePositions(workerrun::ConfigurationState& config)
{
    const workerrun::Run run = context();
    // PIG types use every image, while the others use neighbouring pairs: 10 files give 10 or 9
    // positions. A single file with a pair type gives 0 positions and fails.
    config.count = Calculator::isPIG(config.calcParams.entType) ? params.inputFiles.size()
                                                                : params.inputFiles.size() - 1;
    if (config.count <= 0) {
        run.message(tr("Not enough images for calculation."));
        return false;
    }
    if (!workerrun::PrepareOutputFolder(params.inputDir, config.subdir)) {
        run.message(tr("Cannot use the output folder %1.").arg(params.inputDir + config.subdir));
        return false;
    }

    // For example, 8 positions give a step of 12.5 percent of the task.
    config.step = 100.0 / config.count;
    config.item.preprocessing = params.preprocessing;
    config.item.calcParams = config.calcParams;
    config.item.calcSettings = config.calcSettings;
    config.item.postprocessing = params.postprocessing;
    config.item.pixelSizeInMicrons = 0.0;
    return true;
}

// Returns true after a failure at one image, so the next position still runs. False means the run
// is being stopped.
bool Worker::runPosition(workerrun::ConfigurationState& config, int i)
{
    QElapsedTimer imageTimer;
    imageTimer.start();
    const workerrun::Run run = context();
    const QString& file1 = params.inputFiles.at(i);
    const QString msg = tr("Processing %1...").arg(file1);
    if (progress)
        progress->setTaskProgress(config.taskProgress, msg);
    run.message(msg);
    // A two-input calculator pairs image i with image i+1; otherwise second is -1 and file2 stays
    // empty.
    const int second = config.inputs == 2 ? i + 1 : -1;
    const QString file2 = second >= 0 ? params.inputFiles.at(second) : QString();

    std::unique_ptr<InputData> input(createInputData(config.imageType, config.format, i, second));
    if (!input) {
        run.message(tr("Failed to read the input image %1.").arg(file1));
        return true;
    }
    zv::SxImageInfo outInfo;
    std::unique_ptr<OutputData> output(
        calculator->queryOutputFormat(config.calcParams.entType, input->images().first(), outInfo)
            ? createOutputData(outInfo)
            : nullptr);
    if (!output) {
        run.message(tr("Failed to create output data."));
        return true;
    }

    QElapsedTimer calcTimer;
    calcTimer.start();
    if (!calculator->doCalculation(input.get(), output.get(), config.calcParams, protocol, progress,
                                   &token)) {
        run.message(tr("Entropy '%1' calculation of the '%2' failed.").arg(config.subdir, file1));
        // A calculator stopped by the token is an interruption, also at the last position.
        return !token.isCancelled();
    }
    // If the token was cancelled after a successful calculation, this result is neither stored nor
    // saved.
    if (token.isCancelled())
        return false;
    run.message(QStringLiteral("HM exec time: %1ms").arg(calcTimer.elapsed()));

    // The sums are stored before saving, so the series keeps them even if writing the outputs
    // fails.
    workerrun::StoreSums(config, i, *output, params);
    // For example, with taskProgress 25 and step 12.5, the saving text is shown at 36.25.
    if (progress)
        progress->setTaskProgress(config.taskProgress + 0.9 * config.step,
                                  tr("Saving output data for image %1...").arg(file1));
    // false keeps the series out of per-image saving; the series is written once, in
    // finishConfiguration.
    if (params.saveOutputs && !saveOutput(config, input.get(), output.get(), file1, file2, false)) {
        run.message(
            tr("Output data writing failed. Entropy '%1', file: '%2'.").arg(config.subdir, file1));
        return true;
    }
    // The input and output buffers are freed before the next position reads its images.
    input.reset();
    output.reset();
    run.message(tr("Processing finished"));
    run.message(
        workerrun::FormatDuration(tr("Processing time: %1:%2:%3.%4"), imageTimer.elapsed()));
    return true;
}

void Worker::finishConfiguration(workerrun::ConfigurationState& config)
{
    // The series holds every position that gave sums, also when the last one failed or the
    // run was stopped before it: the positions without sums stay NaN.
    if (params.saveOutputs)
        saveSeries(config);
    // The record is appended whether or not positions failed, together with the sub-folder name
    // that holds its files.
    results.append({config.subdir, config.item});
    // The record is written as "hmsettings.xml" into the configuration's sub-folder, replacing any
    // earlier one.
    ProjectItem::save(context().outputFolder(config.subdir), config.item);
    delete calculator;
    calculator = nullptr;
}

// Each of the following wrappers passes the current context to the workerrun function of the same
// task.
bool Worker::readImage(int index, ImageType imageType, zv::SxImageBuf& out)
{
    return workerrun::ReadImage(context(), index, imageType, out);
}

bool Worker::readAndPreprocessImage(int index, ImageType imageType, zv::SxImageBuf& out,
                                    zv::SxImageBuf& mask, bool makeMask,
                                    const zv::SxImageInfo& reference)
{
    return workerrun::ReadAndPreprocessImage(context(), index, imageType, out, mask, makeMask,
                                             reference);
}

InputData* Worker::createInputData(ImageType imageType, const zv::SxImageInfo& reference, int first,
                                   int second)
{
    return workerrun::CreateInputData(context(), imageType, reference, first, second);
}

OutputData* Worker::createOutputData(const zv::SxImageInfo& info)
{
    return workerrun::CreateOutputData(info);
}

bool Worker::saveOutput(workerrun::ConfigurationState& config, InputData* input, OutputData* output,
                        const QString& file1, const QString& file2, bool withSeries)
{
    return workerrun::SaveOutput(context(), config, input, output, file1, file2, withSeries);
}

bool Worker::saveOutput(workerrun::ConfigurationState& config, const zv::SxImageBuf& result,
                        const zv::SxImageBuf& mask, const QString& file1, const QString& file2,
                        EntropySign sign)
{
    return workerrun::SaveOutputImage(context(), config, result, mask, file1, file2, sign);
}

bool Worker::saveSeries(workerrun::ConfigurationState& config)
{
    return workerrun::SaveSeries(context(), config);
}

// The context bundles the parameters, the protocol and the current calculator pointer, so it sees
// the calculator only after makeCalculator has set it.
workerrun::Run Worker::context() const { return {params, protocol, calculator}; }

} // namespace hm
