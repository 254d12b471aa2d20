/*
 * Keeps its own copies of a histogram and of the painter options and paints them with
 * CxHistogramPainter. Every setter copies its input, so the caller's objects need not outlive the
 * call, and each setter ends in repaint, which paints at once instead of scheduling.
 */
#include "zvgui/viewer/histogram/histogramview.h"

#include "zvgui/viewer/histogram/histogramcopy.h"

#include "zvimproc/histograms/imagehistogram.h"

namespace zv {

CxHistogramView::CxHistogramView(QWidget* parent)
    : QWidget(parent), m_histogram(std::make_unique<CxImageHistogram>()),
      m_options(std::make_unique<CxHistogramPainter::Options>())
{}

CxHistogramView::~CxHistogramView() = default;

void CxHistogramView::copyHistogram(const CxImageHistogram* histogram)
{
    // A null histogram empties the stored copy instead of keeping the previous one.
    if (histogram)
        CopyHistogram(*histogram, *m_histogram);
    else
        m_histogram->finish();
}

void CxHistogramView::setHistogram(const CxImageHistogram* histogram)
{
    copyHistogram(histogram);
    repaint();
}

void CxHistogramView::setHistogram(const CxImageHistogram* histogram,
                                   const CxHistogramPainter::Options* options)
{
    // The histogram is copied first; a null options pointer then restores the defaults.
    copyHistogram(histogram);
    *m_options = options ? *options : CxHistogramPainter::Options();
    repaint();
}

void CxHistogramView::setPainterOptions(const CxHistogramPainter::Options* options)
{
    *m_options = options ? *options : CxHistogramPainter::Options();
    repaint();
}

void CxHistogramView::reset()
{
    // An empty histogram with default options leaves a blank plot.
    m_histogram->finish();
    *m_options = CxHistogramPainter::Options();
    repaint();
}

const CxImageHistogram* CxHistogramView::histogram() const { return m_histogram.get(); }

const CxHistogramPainter::Options* CxHistogramView::painterOptions() const
{
    return m_options.get();
}

void CxHistogramView::paintEvent(QPaintEvent*)
{
    // Neither pointer is null here, since the view creates both objects at construction and never
    // releases them.
    CxHistogramPainter::paint(this, m_histogram.get(), m_options.get());
}

void CxHistogramView::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

} // namespace zv
