#pragma once

// Private to the batch worker: only worker*.cpp and their tests include it.
//
// The steps of a batch run as free functions over the run's context and the configuration's
// state, so that reading and writing can be exercised without a thread. hm::Worker's private
// operations forward here; every text is translated in the worker's context.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/project/projectitem.h"
#include "hm_api/project/worker.h"

#include "zvcore/buffers/imagebuf.h"

#include <QString>

#include <vector>

namespace util {
class Protocol;
}

namespace hm {

class Calculator;
class InputData;
class OutputData;

namespace workerrun {

// The run's context: its parameters, its protocol and the calculator of the configuration
// that runs.
struct Run {
    const Worker::WorkerParams& params;
    util::Protocol* protocol = nullptr;
    // The configuration's calculator; the writers ask it for the output rectangle.
    const Calculator* calculator = nullptr;

    // A line in the protocol when one is attached.
    void message(const QString& text) const;
    // inputDir + subdir with a separator after it.
    QString outputFolder(const QString& subdir) const;
};

// One configuration while it runs: what its checks settled, how far its task has come, the
// record of the files it wrote and the sums of its positions.
struct ConfigurationState {
    CalculatorSettings calcSettings;
    CalculationParams calcParams;
    QString subdir; // the output sub-folder in the input folder
    // The run's image type, except that a grey entropy type reads a raw mosaic as an ordinary
    // image.
    ImageType imageType = eImageRGBOrGray;
    zv::SxImageInfo format; // of the first input image, the reference of the series
    int inputs = 1;         // images per position: one (PIG) or a consecutive pair (PDG)
    int count = 0;          // the positions

    double step = 0.0; // task progress per position
    double taskProgress = 0.0;

    ProjectItem item; // the configuration record with the files written

    // The series: sums per position, count rows and one column per result channel, column
    // by column. Empty when not computed; sized by the first result that has sums, and
    // positions without a result stay NaN.
    std::vector<double> pies;
    std::vector<double> pieds;
    int channels = 0;
};

// Only these configurations name a sub-folder and a calculator; anything else came from a
// damaged or foreign file.
bool IsValidConfiguration(const CalculationParams& params, const CalculatorSettings& settings);
// One of the offered result formats, without its dot.
bool IsOutputFormat(const QString& format);
// The text with %1 to %4 filled by hours, minutes, seconds and milliseconds of ms:
// "%1:%2:%3.%4" and 3723004 give "01:02:03.004".
QString FormatDuration(const QString& text, qint64 ms);
// Puts the sums of position i's result into the series tables, sizing them on the first
// result, and into the run's lists of sums per position.
void StoreSums(ConfigurationState& config, int i, const OutputData& output,
               Worker::WorkerParams& params);

// Reading and preprocessing (workerinput.cpp).
//
// The run's Bayer grid as the crop rectangle reads it: an odd left or top margin starts the
// rectangle's cells one column or row into the run's cells. Without crop, the run's grid.
zv::ExBayerGrid CropGrid(const Preprocessing& pre);
bool ReadImage(const Run& run, int index, ImageType imageType, zv::SxImageBuf& out);
bool ReadAndPreprocessImage(const Run& run, int index, ImageType imageType, zv::SxImageBuf& out,
                            zv::SxImageBuf& mask, bool makeMask, const zv::SxImageInfo& reference);
InputData* CreateInputData(const Run& run, ImageType imageType, const zv::SxImageInfo& reference,
                           int first, int second);
OutputData* CreateOutputData(const zv::SxImageInfo& info);

// Writing (workeroutput.cpp). file1 is the image or the first of the pair, file2 the second
// (empty for one image); the files written are recorded in config.item under file1.
//
// Every file of one result; withSeries also writes the configuration's series file, as at
// its last position.
bool SaveOutput(const Run& run, ConfigurationState& config, InputData* input, OutputData* output,
                const QString& file1, const QString& file2, bool withSeries);
// One 8-bit result image, named by the sign's base name of file1.
bool SaveOutputImage(const Run& run, ConfigurationState& config, const zv::SxImageBuf& result,
                     const zv::SxImageBuf& mask, const QString& file1, const QString& file2,
                     EntropySign sign);
// The series file ("PIE.mat" or "PDGE.mat") of the configuration's tables; nothing when both
// are empty.
bool SaveSeries(const Run& run, ConfigurationState& config);

} // namespace workerrun
} // namespace hm
