#include "zvgui/viewer/histogram/histogramworker.h"

#include "zvimproc/histograms/histogram_image.h"
#include "zvimproc/histograms/imagehistogram.h"

#include "zvcore/core/data/dataobject.h"

namespace zv {

namespace {

// The image whose values the histogram describes: the source of a display frame.
const SxImageBuf& EvaluatedImage(const CxImageData& data)
{
    if (auto* view = qobject_cast<const CxViewImageData*>(&data))
        return view->origImage();
    return data.image();
}

} // namespace

CxHistogramWorker::~CxHistogramWorker()
{
    delete m_input;
    delete m_result;
}

bool CxHistogramWorker::isBusy() const
{
    QMutexLocker lock(&m_mutex);
    return m_busy;
}

bool CxHistogramWorker::isReady() const
{
    QMutexLocker lock(&m_mutex);
    return m_ready;
}

bool CxHistogramWorker::isPending() const
{
    QMutexLocker lock(&m_mutex);
    return m_input && !m_ready;
}

bool CxHistogramWorker::setInput(CxImageData* image, CxImageHistogram* histogram)
{
    QMutexLocker lock(&m_mutex);
    // A held input waits for its own calculation: it is never replaced.
    if (m_busy || m_ready || m_input || m_result || !image || !histogram)
        return false;
    m_input = image;
    m_result = histogram;
    return true;
}

bool CxHistogramWorker::takeResult(CxImageHistogram*& histogram, SxImageInfo& info)
{
    QMutexLocker lock(&m_mutex);
    if (!m_ready || m_busy)
        return false;
    histogram = m_result;
    info = static_cast<const SxImageInfo&>(EvaluatedImage(*m_input));
    delete m_input;
    m_input = nullptr;
    m_result = nullptr;
    m_ready = false;
    return true;
}

void CxHistogramWorker::startCalculation()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_busy || m_ready || !m_input || !m_result)
            return;
        m_busy = true;
    }
    // The status is not needed: a refused image leaves the result empty or zero.
    HistogramEx(EvaluatedImage(*m_input), *m_result);

    QMutexLocker lock(&m_mutex);
    m_busy = false;
    m_ready = true;
    emit histogramReady();
}

} // namespace zv
