#pragma once

// A widget that keeps its own copy of a histogram and of the drawing options and paints them.
// Every change repaints at once.

#include "zvgui/viewer/histogram/histogrampainter.h"
#include "zvgui/zvgui_global.h"

#include <QWidget>

#include <memory>

namespace zv {

class CxImageHistogram;

class ZVGUI_EXPORT CxHistogramView : public QWidget
{
    Q_OBJECT

public:
    explicit CxHistogramView(QWidget* parent = nullptr);
    ~CxHistogramView() override;

    // A null histogram empties the view's own; the options stay.
    void setHistogram(const CxImageHistogram* histogram);
    // Null options restore the default ones.
    void setHistogram(const CxImageHistogram* histogram,
                      const CxHistogramPainter::Options* options);
    void setPainterOptions(const CxHistogramPainter::Options* options);
    void reset();

    // The view's own copies, never null.
    const CxImageHistogram* histogram() const;
    const CxHistogramPainter::Options* painterOptions() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void copyHistogram(const CxImageHistogram* histogram);

    std::unique_ptr<CxImageHistogram> m_histogram;
    std::unique_ptr<CxHistogramPainter::Options> m_options;
};

} // namespace zv
