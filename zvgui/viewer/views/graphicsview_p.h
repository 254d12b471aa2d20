#pragma once
// The zoom arithmetic of CxGraphicsView, free of widgets.
#include <QRectF>
#include <QSizeF>
#include <array>

namespace zv {

// Scales of the zoom ladder, ascending.
extern const std::array<double, 31> kZoomSteps;

// The scale that fits a scene rectangle into a viewport of the given size.
double FitScale(const QSizeF& viewport, const QRectF& scene);

// The ladder step after scale (compared to five decimals), or scale itself at the end of the
// ladder; in percent and never below fitScale x 100.
double NextZoomPercent(double scale, bool in, double fitScale);

} // namespace zv
