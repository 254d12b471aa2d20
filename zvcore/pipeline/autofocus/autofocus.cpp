/*
 * Passes the frames of a running pipe to the present focusing algorithm and stores the curve and
 * position of its last run once that run reports its end. Two locks guard the algorithm pointer.
 * The state mutex serialises setAlgorithm, the start and cancel slots, consumeData and the
 * finished slot. The read–write lock lets acceptsData reach the algorithm from the producer's
 * thread without the state mutex. startFocusing clears the stored result, and
 * onFocusingAlgorithmFinished fills it again unless cancelFocusing came first.
 */
#include "zvcore/pipeline/autofocus/autofocus.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/pipeline/autofocus/focusalgorithm.h"

#include <QMutexLocker>
#include <QThread>

namespace zv {

CxAutoFocus::CxAutoFocus() : IxDataConsumer(eTakeLatestFrame)
{
    // The item's worker thread carries the item's name.
    myThread()->setObjectName(name());
    // Frames are only pushed in; the item never requests them from its source.
    setEmitRequestDataInPullMode(false);
}

CxAutoFocus::~CxAutoFocus()
{
    // The item's thread is finished before m_algorithm is deleted; the item owns whatever
    // setAlgorithm last stored.
    finishThread();
    delete m_algorithm;
}

bool CxAutoFocus::setAlgorithm(IxFocusAlgorithm* algorithm)
{
    QMutexLocker locker(&m_stateMutex);
    IxFocusAlgorithm* present = m_algorithm;
    // Swapping mid-run would strand the run, because its finished signal would be disconnected and
    // its result never collected.
    if (present && present->isFocusing())
        return false;
    if (present)
        disconnect(present, &IxFocusAlgorithm::focusingFinished, this,
                   &CxAutoFocus::onFocusingAlgorithmFinished);
    {
        // The write lock waits for any acceptsData call still inside the old algorithm.
        QWriteLocker swap(&m_algorithmLock);
        m_algorithm = algorithm;
    }
    if (algorithm)
        connect(algorithm, &IxFocusAlgorithm::focusingFinished, this,
                &CxAutoFocus::onFocusingAlgorithmFinished);
    return true;
}

IxFocusAlgorithm* CxAutoFocus::algorithm() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_algorithm;
}

bool CxAutoFocus::focusPosition(CxLength& position) const
{
    QMutexLocker locker(&m_stateMutex);
    if (!m_resultValid)
        return false;
    position = m_position;
    return true;
}

bool CxAutoFocus::focusingCurve(QList<QPair<CxLength, double>>& curve) const
{
    QMutexLocker locker(&m_stateMutex);
    if (!m_resultValid)
        return false;
    curve = m_curve;
    return true;
}

bool CxAutoFocus::startFocusing()
{
    QMutexLocker locker(&m_stateMutex);
    IxFocusAlgorithm* algorithm = m_algorithm;
    // A run needs an algorithm, no run already in progress, and the item in the started state.
    if (!algorithm || algorithm->isFocusing() || state_noLock() != eStarted)
        return false;
    // The result is cleared before the run starts and stays cleared if the algorithm refuses to
    // start.
    m_resultValid = false;
    m_cancelled = false;
    m_curve.clear();
    m_position.value = 0;
    return algorithm->startFocusing();
}

bool CxAutoFocus::cancelFocusing()
{
    QMutexLocker locker(&m_stateMutex);
    IxFocusAlgorithm* algorithm = m_algorithm;
    if (!algorithm || !algorithm->isFocusing())
        return false;
    // Set before the algorithm is told, so the finished slot for this run keeps no result.
    m_cancelled = true;
    algorithm->cancelFocusing();
    return true;
}

bool CxAutoFocus::acceptsData(int frameNo)
{
    QReadLocker use(&m_algorithmLock);
    return m_algorithm && m_algorithm->acceptsData(frameNo);
}

bool CxAutoFocus::consumeData(IxData* data)
{
    QMutexLocker locker(&m_stateMutex);
    auto* image = qobject_cast<CxImageData*>(data);
    IxFocusAlgorithm* algorithm = m_algorithm;
    if (!image || !algorithm)
        return false;
    // False hands the frame back to the base, which deletes it.
    return algorithm->processImage(image);
}

void CxAutoFocus::onFocusingAlgorithmFinished()
{
    QMutexLocker locker(&m_stateMutex);
    IxFocusAlgorithm* algorithm = m_algorithm;
    // A cancelled run leaves the cleared result from startFocusing in place; focusingFinished is
    // emitted either way.
    if (algorithm && !m_cancelled) {
        algorithm->focusingCurve(m_curve);
        algorithm->focusPosition(m_position);
        m_resultValid = true;
    }
    emit focusingFinished();
}

} // namespace zv
