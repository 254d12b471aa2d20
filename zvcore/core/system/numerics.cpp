#include "zvcore/core/system/numerics.h"

#include "zvcore/buffers/status.h"
#include "zvcore/core/services/parallel.h"
#include "zvcore/core/system/densematrix_p.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zv {

unsigned int FitGauss(const QList<double>& x, const QList<double>& y, double& amplitude,
                      double& centre, double& sigma)
{
    amplitude = 0.0;
    centre = 0.0;
    sigma = 0.0;
    if (x.isEmpty())
        return InvalidArgument(1);
    if (x.size() != y.size())
        return InvalidArgument(2);
    // Three parameters need three points. With two, the 2 x 2 system below is singular, but
    // rounding may leave its determinant a little off 0.
    const int n = x.size();
    if (n < 3)
        return eStatusNotFound;

    // The Gaussian satisfies y - y0 = A S + B T, with S and T the running integrals of y and
    // x y, A = mu / sigma^2 and B = -1 / sigma^2.
    double s = 0.0, t = 0.0;
    double ss = 0.0, tt = 0.0, st = 0.0, ys = 0.0, yt = 0.0;
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            const double dx = x[k] - x[k - 1];
            s += 0.5 * (y[k] + y[k - 1]) * dx;
            t += 0.5 * (x[k] * y[k] + x[k - 1] * y[k - 1]) * dx;
        }
        const double dy = y[k] - y[0];
        ss += s * s;
        tt += t * t;
        st += s * t;
        ys += dy * s;
        yt += dy * t;
    }
    const double det = tt * ss - st * st;
    if (det == 0.0)
        return eStatusNotFound;
    const double a = (tt * ys - st * yt) / det;
    const double b = (ss * yt - st * ys) / det;
    if (b == 0.0)
        return eStatusNotFound;
    const double w = -2.0 / b; // 2 sigma^2
    const double mu = -a / b;

    double sumY = 0.0, sumExp = 0.0;
    for (int k = 0; k < n; ++k) {
        sumY += y[k];
        const double d = x[k] - mu;
        sumExp += std::exp(-d * d / w);
    }
    if (sumExp == 0.0)
        return eStatusNotFound;
    amplitude = sumY / sumExp;
    centre = mu;
    if (w >= 0.0)
        sigma = std::sqrt(0.5 * w);
    return eStatusOk;
}

namespace {

// The weights that give a smoothed value from `window` inputs: the fit of the sequence that
// is 1 at `position` and 0 elsewhere (the fit is linear in the values).
std::vector<double> SmoothingWeights(int window, int order, int position)
{
    std::vector<double> unit(std::size_t(window), 0.0);
    unit[std::size_t(position)] = 1.0;
    return PolynomialFit(unit, order);
}

} // namespace

unsigned int SavitzkyGolaySmooth(const double* input, double* output, int count, int window,
                                 int order)
{
    if (!input)
        return InvalidArgument(1);
    if (!output)
        return InvalidArgument(2);
    if (count < 1)
        return InvalidArgument(3);
    if (window < 1 || window > count || window % 2 == 0)
        return InvalidArgument(4);
    if (order < 0)
        return InvalidArgument(5);

    const int h = window / 2;
    const int last = count - 1;
    // Each output position is written by one iteration of one of the two loops, its sum
    // always in the same order, whatever the number of threads.
    if (order == 0) {
        parallel::ForRows(h, [&](int i) {
            const double weight = 1.0 / (i + 1);
            double head = 0.0, tail = 0.0;
            for (int k = 0; k <= i; ++k) {
                head += input[k] * weight;
                tail += input[last - i + k] * weight;
            }
            output[i] += head;
            output[last - i] += tail;
        });
        const double weight = 1.0 / window;
        parallel::ForRows(count - window + 1, [&](int j) {
            double sum = 0.0;
            for (int k = 0; k < window; ++k)
                sum += input[j + k] * weight;
            output[h + j] += sum;
        });
        return eStatusOk;
    }

    parallel::ForRows(h, [&](int i) {
        const std::vector<double> c = SmoothingWeights(window, order, i);
        double head = 0.0, tail = 0.0;
        for (int k = 0; k < window; ++k) {
            head += c[std::size_t(k)] * input[k];
            tail += c[std::size_t(k)] * input[last - k];
        }
        output[i] += head;
        output[last - i] += tail;
    });
    const std::vector<double> c = SmoothingWeights(window, order, h);
    parallel::ForRows(count - window + 1, [&](int j) {
        double sum = 0.0;
        for (int k = 0; k < window; ++k)
            sum += input[j + k] * c[std::size_t(k)];
        output[h + j] += sum;
    });
    return eStatusOk;
}

namespace {

// The checks of the container forms, then the array form.
unsigned int SmoothSequence(const double* input, std::int64_t inputSize, double* output,
                            std::int64_t outputSize, int window, int order)
{
    if (inputSize == 0)
        return InvalidArgument(1);
    if (inputSize > std::numeric_limits<int>::max())
        return InvalidArgument(1); // more than the array form counts
    if (outputSize != inputSize)
        return InvalidArgument(2);
    if (window < 1 || inputSize < 2 * std::int64_t(window) + 2)
        return InvalidArgument(3);
    if (order < 0)
        return InvalidArgument(4);
    const unsigned int status =
        SavitzkyGolaySmooth(input, output, static_cast<int>(inputSize), window, order);
    return Failed(status) ? eStatusFailed : status;
}

} // namespace

unsigned int SavitzkyGolaySmooth(const std::vector<double>& input, std::vector<double>& output,
                                 int window, int order)
{
    return SmoothSequence(input.data(), std::int64_t(input.size()), output.data(),
                          std::int64_t(output.size()), window, order);
}

unsigned int SavitzkyGolaySmooth(const QVector<double>& input, QVector<double>& output, int window,
                                 int order)
{
    return SmoothSequence(input.constData(), input.size(), output.data(), output.size(), window,
                          order);
}

} // namespace zv
