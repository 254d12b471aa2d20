#include "hm_api/project/worker.h"

#include "hm_api/engine/inputdata.h"
#include "hm_api/engine/outputdata.h"
#include "hm_api/project/workerrun_p.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include <QDir>

namespace hm {

namespace workerrun {

void Run::message(const QString& text) const
{
    if (protocol)
        protocol->addMessage(text);
}

QString Run::outputFolder(const QString& subdir) const
{
    QString folder = params.inputDir + subdir;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QDir::separator();
    return folder;
}

} // namespace workerrun

Worker::Worker()
{
    connect(&token, &zv::CxCancellationToken::cancelled, this, &Worker::onCancelled);
}

Worker::~Worker()
{
    cancel();
    wait();
}

void Worker::start(const WorkerParams& value, util::ProgressInfo* progressInfo, util::Protocol* log)
{
    QMutexLocker lock(&mutex);
    if (isRunning())
        return;
    params = value;
    if (!params.inputDir.isEmpty() && !params.inputDir.endsWith(QLatin1Char('/')) &&
        !params.inputDir.endsWith(QLatin1Char('\\')))
        params.inputDir += QDir::separator();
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

void Worker::doCalculation() {}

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
