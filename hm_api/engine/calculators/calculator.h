#pragma once

// The abstract calculator of point information gain (PIG) and its two-image counterpart
// (PDG). A calculator never decides what to compute next: doCalculation checks the
// calculator, parameters, inputs and output, prepares, runs the per-plane steps in one fixed
// order with their timing lines, task messages and cancellation polls, and releases.
// Concrete calculators implement the steps; the factory creates and configures them.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/entropyitems.h"
#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/hm_api_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace util {
class Protocol;
class ProgressInfo;
} // namespace util

namespace zv {
class CxCancellationToken;
}

namespace hm {

class InputData;
class OutputData;

class HM_API_EXPORT Calculator : public QObject
{
    Q_OBJECT

public:
    Calculator();
    ~Calculator() override;

    virtual ComputingDevice computingDevice() const = 0;
    virtual CalculationType calculationType() const = 0;
    virtual ProbabilityType probabilityType() const = 0;
    // The part of the input that receives gains: output pixel (x, y) is input pixel
    // (left + x, top + y). False while the calculator cannot tell (not initialised).
    virtual bool outputRect(const zv::SxImageInfo& input, QRect& rect) const = 0;
    // Takes the window's control parameters; true (and initialised) when they are usable.
    virtual bool setControlParams(QMap<QString, QVariant> ctrParams) = 0;
    virtual bool isInitialized() const = 0;
    virtual const QSet<EntropyType>& supportedEntropyTypes() const = 0;

protected:
    virtual const QSet<EntropyFormula>& supportedFormulas() const = 0;

public:
    virtual bool acceptsImageFormat(const zv::SxImageInfo& info) const = 0;

protected:
    // The steps of one calculation, called only by doCalculation in its order.
    virtual bool initPrecalculation() = 0;
    virtual bool initCalculation() = 0;
    virtual void releaseCalculation() = 0;
    virtual bool pig(int inputChannel, int outputPlane) = 0;
    // The two green planes of a raw mosaic (input planes 1 and 3) taken as one channel.
    virtual bool pigG1G2(int outputPlane) = 0;
    virtual bool pdg(int inputChannel, int outputPlane) = 0;
    virtual bool pdgG1G2(int outputPlane) = 0;
    // Sum of absolute gains of the plane, stored with OutputData::setPIE.
    virtual bool piepdge(int inputChannel, int outputPlane) = 0;
    // Sum over distinct values or value combinations, stored with OutputData::setPIED; it
    // may use what the preceding gain step of the same plane left behind.
    virtual bool piedpdged(int inputChannel, int outputPlane) = 0;

public:
    // One image (PIG) or image pair (PDG). log, progress and token may be null. False when a
    // check, the preparation or a step failed; a cancelled run is not a failure.
    bool doCalculation(const InputData* input, OutputData* output, const CalculationParams& params,
                       util::Protocol* log, util::ProgressInfo* progress,
                       zv::CxCancellationToken* token);

    // Format of the result buffer for an input of this format.
    bool queryOutputFormat(EntropyType type, const zv::SxImageInfo& input, zv::SxImageInfo& output);

    // The class information "CustomName"; empty when the class has none.
    QString name() const;
    CalculationParams calculationParams() const { return params; }
    void setCalculationParams(const CalculationParams& value) { params = value; }

    static unsigned int queryInputsCount(EntropyType type);
    static bool isPIG(EntropyType type);
    static bool isPDG(EntropyType type);

    // Names of the vocabulary; an unknown value gives empty texts.
    static QString entropyTypeName(EntropyType type);
    static QString calculationTypeName(CalculationType type);
    static EntropyTypeItem entropyTypeItem(EntropyType type);
    static CalculationTypeItem calculationTypeItem(CalculationType type);
    static ProbabilityTypeItem probabilityItem(ProbabilityType type);
    static EntropyFormulaItem formulaItem(EntropyFormula formula);

    // Suffixes without the dot.
    static QString matlabFileSuffix();
    static QString normFileSuffix();

    // Output names derived from an input file: its complete base name with every "." made
    // "_", then "_PIG" or "_PDG"; a PDG result is saved as a plus and a minus image.
    static QString outputBaseName(const QString& inputFile, const CalculationParams& params);
    static QString outputBaseNamePlus(const QString& inputFile, const CalculationParams& params);
    static QString outputBaseNameMinus(const QString& inputFile, const CalculationParams& params);
    static QStringList outputBaseNames(const QString& inputFile, const CalculationParams& params);
    static QStringList outputImageFiles(const QString& inputFile, const CalculationParams& params,
                                        const QString& extension);
    static QStringList outputMatlabFiles(const QString& inputFile, const CalculationParams& params);
    static QStringList outputNormFiles(const QString& inputFile, const CalculationParams& params);
    static QStringList outputFiles(const QString& inputFile, const CalculationParams& params,
                                   SavedEntropyItems items, const QString& imageExtension);

protected:
    bool validateCalculationParams(const CalculationParams& value);
    bool checkInputFormat(EntropyType type, const zv::SxImageInfo& info, ImageType imageType);
    bool checkOutputFormat(EntropyType type, const zv::SxImageInfo& input,
                           const zv::SxImageInfo& output);

    util::Protocol* log = nullptr;
    util::ProgressInfo* progress = nullptr;
    zv::CxCancellationToken* token = nullptr;
    const InputData* input = nullptr;
    OutputData* output = nullptr;
    CalculationParams params;

private:
    friend class Factory;

    struct Step;
    bool checkInputs();
    bool runPlane(const Step& step, const QElapsedTimer& timer, bool& failed);
    void addLog(const QString& message);
    bool cancelled() const;
};

} // namespace hm
