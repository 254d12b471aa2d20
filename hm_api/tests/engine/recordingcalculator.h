#pragma once

// A histogram calculator for driver tests: its steps compute nothing, it records every
// operation the driver calls (with its arguments) in one trace, and it can be told to stay
// uninitialised, to fail one operation or to cancel the run's token inside one operation.
// Task messages and protocol lines can be added to the same trace, so that a test sees the
// exact interleaving of all three.

#include "hm_api/engine/calculators/calculatorhistogram.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/core/services/cancellationtoken.h"

#include <QRegularExpression>
#include <QStringList>

namespace hmtest {

class RecordingCalculator : public hm::CalculatorHistogram
{
public:
    // Configuration.
    bool initialised = true;
    QString failing;  // the call (as recorded, e.g. "pig(1,1)") that returns false
    QString cancelIn; // the call inside which the token is cancelled
    int inset = 0;    // outputRect leaves this many pixels out on every side

    // Every call, task message and line in order: "pig(0,0)", "task: ...", "log: ...".
    QStringList trace;

    // Adds the progress object's task messages and the protocol's lines to the trace as they
    // are set. Exec times are replaced by "#" so that traces can be compared exactly.
    void watch(util::ProgressInfo* progress, util::Protocol* log)
    {
        if (progress)
            QObject::connect(progress, &util::ProgressInfo::updated, progress, [this, progress] {
                double total = 0, task = 0;
                QString totalMessage, taskMessage;
                progress->getInfo(total, totalMessage, task, taskMessage);
                trace << QStringLiteral("task: ") + taskMessage;
            });
        if (log)
            QObject::connect(log, &util::Protocol::updated, log, [this, log](int index) {
                trace << QStringLiteral("log: ") + StripTime(log->getMessage(index));
            });
    }

    // The text of a protocol line after "]: ", its exec time (a number before "ms") as "#".
    static QString StripTime(const QString& line)
    {
        QString text = line.mid(line.indexOf(QStringLiteral("]: ")) + 3);
        static const QRegularExpression time(QStringLiteral("exec time: [0-9]+ms$"));
        text.replace(time, QStringLiteral("exec time: #ms"));
        return text;
    }

    // The calls alone, without task messages and lines.
    QStringList calls() const
    {
        QStringList result;
        for (const QString& t : trace)
            if (!t.startsWith(QLatin1String("task: ")) && !t.startsWith(QLatin1String("log: ")))
                result << t;
        return result;
    }

    hm::ComputingDevice computingDevice() const override { return hm::eCPU; }
    hm::CalculationType calculationType() const override { return hm::eWholeImage; }
    bool outputRect(const zv::SxImageInfo& info, QRect& rect) const override
    {
        if (!initialised)
            return false;
        rect = QRect(inset, inset, info.width - 2 * inset, info.height - 2 * inset);
        return true;
    }
    bool setControlParams(QMap<QString, QVariant>) override { return initialised = true; }
    bool isInitialized() const override { return initialised; }
    const QSet<hm::EntropyType>& supportedEntropyTypes() const override { return types; }
    bool acceptsImageFormat(const zv::SxImageInfo&) const override { return true; }

    using hm::Calculator::checkInputFormat;
    using hm::Calculator::checkOutputFormat;
    using hm::Calculator::input;
    using hm::Calculator::output;
    using hm::Calculator::params;
    using hm::Calculator::validateCalculationParams;
    using hm::CalculatorHistogram::alpha;
    using hm::CalculatorHistogram::lnLogBase;
    using hm::CalculatorHistogram::logTable;
    using hm::CalculatorHistogram::powTable;
    using hm::CalculatorHistogram::precalcLogarithms;
    using hm::CalculatorHistogram::precalcPowers;
    using hm::CalculatorHistogram::supportedFormulas;

    bool initPrecalculation() override
    {
        return call(QStringLiteral("initPrecalculation")) &&
               hm::CalculatorHistogram::initPrecalculation();
    }
    bool initCalculation() override { return call(QStringLiteral("initCalculation")); }
    void releaseCalculation() override { call(QStringLiteral("releaseCalculation")); }
    bool pig(int c, int p) override { return call(Named("pig", c, p)); }
    bool pigG1G2(int p) override { return call(QStringLiteral("pigG1G2(%1)").arg(p)); }
    bool pdg(int c, int p) override { return call(Named("pdg", c, p)); }
    bool pdgG1G2(int p) override { return call(QStringLiteral("pdgG1G2(%1)").arg(p)); }
    bool piepdge(int c, int p) override
    {
        return call(Named("piepdge", c, p)) && hm::CalculatorHistogram::piepdge(c, p);
    }
    bool piedpdged(int c, int p) override { return call(Named("piedpdged", c, p)); }

private:
    static QString Named(const char* name, int c, int p)
    {
        return QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(c).arg(p);
    }

    bool call(const QString& name)
    {
        trace << name;
        if (name == cancelIn && token)
            token->cancel();
        return name != failing;
    }

    QSet<hm::EntropyType> types{hm::ePIG_RGB, hm::ePIG_Gray, hm::ePDG_Gray, hm::ePDG_RGB};
};

} // namespace hmtest
