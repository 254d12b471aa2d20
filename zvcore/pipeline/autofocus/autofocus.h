#pragma once

// A pipe consumer that hands the frames of a running pipe to a focusing algorithm and keeps
// the result of its last complete run: the focusing curve and the best focus position. It
// always takes the newest frame and never asks the source for frames by itself; the
// algorithm decides which frames it wants.

#include "zvcore/core/metadata/units.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"

#include <QList>
#include <QPair>
#include <QReadWriteLock>

namespace zv {

class IxFocusAlgorithm;

class ZVCORE_EXPORT CxAutoFocus : public IxDataConsumer
{
    Q_OBJECT

public:
    CxAutoFocus();
    // Deletes the algorithm.
    ~CxAutoFocus() override;

    // Refused while the present algorithm is focusing. A replaced algorithm is left to its
    // owner untouched; null is accepted.
    bool setAlgorithm(IxFocusAlgorithm* algorithm);
    IxFocusAlgorithm* algorithm() const;

    // The result of the last run that finished without cancellation; false, output untouched,
    // while there is none.
    bool focusPosition(CxLength& position) const;
    bool focusingCurve(QList<QPair<CxLength, double>>& curve) const;

public slots:
    // Only while this item runs and the algorithm is idle; clears the result.
    bool startFocusing();
    bool cancelFocusing();

signals:
    void focusingFinished();

protected:
    // Without the state lock: the producer asks while holding its own output lock.
    bool acceptsData(int frameNo) override;
    // Image frames go to the algorithm; whatever it refuses is deleted by the base.
    bool consumeData(IxData* data) override;

private slots:
    void onFocusingAlgorithmFinished();

private:
    // Written under the state lock and the algorithm lock; read under either.
    IxFocusAlgorithm* m_algorithm = nullptr;
    // Held for reading while the producer's thread asks the algorithm, for writing while the
    // algorithm is replaced: once setAlgorithm returns, no thread is in the old one and none
    // reaches it again. Taken after the state lock and after a producer's output lock.
    mutable QReadWriteLock m_algorithmLock{QReadWriteLock::Recursive};
    QList<QPair<CxLength, double>> m_curve;
    CxLength m_position;
    bool m_resultValid = false;
    bool m_cancelled = false;
};

} // namespace zv
