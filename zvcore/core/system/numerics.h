#pragma once

// Numerical helpers for one-dimensional data: a Gaussian fitted to sampled points without
// iteration, and smoothing with a moving least-squares polynomial. Status codes:
// zvcore/buffers/status.h; nothing is logged.

#include "zvcore/zvcore_global.h"

#include <QList>
#include <QVector>

#include <vector>

namespace zv {

// y = amplitude * exp(-(x - centre)^2 / (2 sigma^2)) fitted through integrals of the points:
// a linear least-squares problem, no starting values. The three outputs are set to 0 first.
// eStatusNotFound when no Gaussian follows from the points (fewer than three of them, or a
// degenerate system). A curve that opens upwards leaves sigma at 0.
ZVCORE_EXPORT unsigned int FitGauss(const QList<double>& x, const QList<double>& y,
                                    double& amplitude, double& centre, double& sigma);

// Savitzky-Golay smoothing of count values with an odd window and a polynomial order; the
// results are added to output, which the caller fills with zeros. The first and last
// window / 2 values come from the polynomial fitted to the first or last window values. An
// order of 0 is a moving mean (shrinking towards the ends); an order of window or more
// reproduces the input.
ZVCORE_EXPORT unsigned int SavitzkyGolaySmooth(const double* input, double* output, int count,
                                               int window, int order);

// As the array form, for a sequence of at least 2 * window + 2 values and an output of the
// same length. eStatusFailed when the array form refuses (an even window).
ZVCORE_EXPORT unsigned int SavitzkyGolaySmooth(const std::vector<double>& input,
                                               std::vector<double>& output, int window, int order);
ZVCORE_EXPORT unsigned int SavitzkyGolaySmooth(const QVector<double>& input,
                                               QVector<double>& output, int window, int order);

} // namespace zv
