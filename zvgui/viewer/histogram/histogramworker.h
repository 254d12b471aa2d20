#pragma once

// Computes the histogram of one image copy at a time on the thread it is moved to. It is idle,
// loaded (an input waits), busy or ready (a result waits); the GUI thread hands an input over
// only when it is idle and takes the result only when it is ready, so that the worker's
// thread may read the input and fill the result without holding the lock.

#include <QMutex>
#include <QObject>

namespace zv {

class CxImageData;
class CxImageHistogram;
struct SxImageInfo;

class CxHistogramWorker : public QObject
{
    Q_OBJECT

public:
    CxHistogramWorker() = default;
    ~CxHistogramWorker() override;

    bool isBusy() const;
    bool isReady() const;
    // Loaded or busy: an input is held whose result has not come yet.
    bool isPending() const;

    // Takes both when idle and both are given; otherwise false and the caller keeps them.
    bool setInput(CxImageData* image, CxImageHistogram* histogram);
    // Hands the result (the caller owns it) and the description of the evaluated image over
    // when ready; the input is freed.
    bool takeResult(CxImageHistogram*& histogram, SxImageInfo& info);

signals:
    void histogramReady();

public slots:
    void startCalculation();

private:
    mutable QMutex m_mutex;
    bool m_busy = false;
    bool m_ready = false;
    CxImageData* m_input = nullptr;
    CxImageHistogram* m_result = nullptr;
};

} // namespace zv
