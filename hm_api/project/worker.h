#pragma once

// The thread that runs a batch: for every configuration it computes, image by image (PIG) or
// for every pair of consecutive images (PDG), the per-pixel gains and sums of a folder of
// inputs, writes the result files into the configuration's output sub-folder and records
// them in the sub-folder's "hmsettings.xml". The caller starts it, may cancel it, waits for
// finished() and collects one configuration record per configuration that ran.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/engine/params/postprocessing.h"
#include "hm_api/engine/params/preprocessing.h"
#include "hm_api/hm_api_global.h"
#include "hm_api/project/projectitem.h"

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/core/services/cancellationtoken.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>

#include <vector>

namespace util {
class ProgressInfo;
class Protocol;
} // namespace util

namespace hm {

class Calculator;
class InputData;
class OutputData;

namespace workerrun {
struct ConfigurationState;
struct Run;
} // namespace workerrun

class HM_API_EXPORT Worker : public QThread
{
    Q_OBJECT

public:
    using Configuration = QPair<CalculatorSettings, CalculationParams>;
    using Result = QPair<QString, ProjectItem>; // sub-folder name, configuration record

    struct WorkerParams {
        QString inputDir; // every file name of the run is relative to it
        QStringList inputFiles;
        Preprocessing preprocessing;
        QList<Configuration> configurations; // run in list order
        Postprocessing postprocessing;
        QString outputFormat = QStringLiteral("tif"); // suffix of the result images
        int savedItems = eEntropyImages | eMatFiles;  // hm::SavedEntropyItems flags
        bool exportMatChannelsSeparated = true;
        bool exportMatChannelsBayer = true;
        bool reverseMatRows = true;
        bool saveOutputs = true;
        // Filled by the run in its own copy: the sums of every result channel per input
        // position; a later configuration overwrites an earlier one's entry.
        QMap<int, std::vector<double>> pieValues;
        QMap<int, std::vector<double>> piedValues;
    };

    Worker();
    // Cancels a running run and waits for its thread.
    ~Worker() override;

    // Ignored while a run is active. progress and protocol may be null; they belong to the
    // caller and must outlive the run.
    void start(const WorkerParams& params, util::ProgressInfo* progress, util::Protocol* protocol);
    void cancel();
    // False while a run is active (out untouched); otherwise out gets the records of the
    // last run and the result is its outcome.
    bool result(QList<Result>& out);

protected:
    void run() override;
    void doCalculation();

private slots:
    void onCancelled();

private:
    // One configuration: its checks, one step per image or pair, then the series and the
    // record. False when it ends the run with failure.
    bool runConfiguration(const Configuration& configuration, double totalProgress,
                          double taskRatio);
    // The steps of a configuration, each false with its message when it ends the run: the
    // sub-folder, image type and format of the configuration; its calculator; its positions
    // and their emptied sub-folder.
    bool startConfiguration(workerrun::ConfigurationState& config, double totalProgress);
    bool makeCalculator(workerrun::ConfigurationState& config);
    bool preparePositions(workerrun::ConfigurationState& config);
    // Position i: read, calculate, keep the sums, write. False when the token stopped it.
    bool runPosition(workerrun::ConfigurationState& config, int i);
    // The series file, the record among the results and in the sub-folder; the calculator
    // goes.
    void finishConfiguration(workerrun::ConfigurationState& config);

    // Reading and preprocessing of inputs (workerinput.cpp).
    bool readImage(int index, ImageType imageType, zv::SxImageBuf& out);
    bool readAndPreprocessImage(int index, ImageType imageType, zv::SxImageBuf& out,
                                zv::SxImageBuf& mask, bool makeMask,
                                const zv::SxImageInfo& reference);
    InputData* createInputData(ImageType imageType, const zv::SxImageInfo& reference, int first,
                               int second);
    OutputData* createOutputData(const zv::SxImageInfo& info);

    // Writing of results (workeroutput.cpp), recorded in the configuration's record.
    bool saveOutput(workerrun::ConfigurationState& config, InputData* input, OutputData* output,
                    const QString& file1, const QString& file2, bool withSeries);
    bool saveOutput(workerrun::ConfigurationState& config, const zv::SxImageBuf& result,
                    const zv::SxImageBuf& mask, const QString& file1, const QString& file2,
                    EntropySign sign);
    // The series file ("PIE.mat" or "PDGE.mat") of a configuration: its sums per position,
    // one row per position and one column per result channel.
    bool saveSeries(workerrun::ConfigurationState& config);

    workerrun::Run context() const;

    QMutex mutex;
    WorkerParams params;
    zv::CxCancellationToken token;
    util::ProgressInfo* progress = nullptr;
    util::Protocol* protocol = nullptr;
    bool success = false;
    QList<Result> results;
    Calculator* calculator = nullptr;
    QElapsedTimer timer;
};

} // namespace hm
