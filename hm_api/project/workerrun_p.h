#pragma once

// The steps of a batch run as free functions over the run's context, so that reading and
// writing can be exercised without a thread. hm::Worker's private operations forward here;
// every text is translated in the worker's context.

#include "hm_api/engine/calculationparams.h"
#include "hm_api/engine/calculatorsettings.h"
#include "hm_api/engine/entropytypes.h"
#include "hm_api/project/projectitem.h"
#include "hm_api/project/worker.h"

#include "zvcore/buffers/imagebuf.h"

#include <QString>

namespace util {
class Protocol;
}

namespace hm {

class Calculator;
class InputData;
class OutputData;

namespace workerrun {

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

// Only these configurations name a sub-folder and a calculator; anything else came from a
// damaged or foreign file.
bool IsValidConfiguration(const CalculationParams& params, const CalculatorSettings& settings);
// One of the offered result formats, without its dot.
bool IsOutputFormat(const QString& format);
// The text with %1 to %4 filled by hours, minutes, seconds and milliseconds of ms:
// "%1:%2:%3.%4" and 3723004 give "01:02:03.004".
QString FormatDuration(const QString& text, qint64 ms);

// Reading and preprocessing (workerinput.cpp).
bool ReadImage(const Run& run, int index, ImageType imageType, zv::SxImageBuf& out);
bool ReadAndPreprocessImage(const Run& run, int index, ImageType imageType, zv::SxImageBuf& out,
                            zv::SxImageBuf& mask, bool makeMask, const zv::SxImageInfo& reference);
InputData* CreateInputData(const Run& run, ImageType imageType, const zv::SxImageInfo& reference,
                           int first, int second);
OutputData* CreateOutputData(const zv::SxImageInfo& info);

// Writing (workeroutput.cpp).
bool SaveOutput(const Run& run, InputData* input, ImageType imageType, OutputData* output,
                const CalculationParams& params, const CalculatorSettings& settings,
                const QString& file1, const QString& file2, const QString& subdir,
                ProjectItem& item, double* pies, double* pieds, int count);
bool SaveOutputImage(const Run& run, const zv::SxImageBuf& result, const zv::SxImageBuf& mask,
                     const CalculationParams& params, const CalculatorSettings& settings,
                     ImageType imageType, const QString& file1, const QString& file2,
                     const QString& baseName, const QString& subdir, ProjectItem& item,
                     EntropySign sign);
bool SaveSeries(const Run& run, const CalculationParams& params, const QString& subdir,
                ProjectItem& item, const double* pies, const double* pieds, int count,
                int channels);

} // namespace workerrun
} // namespace hm
