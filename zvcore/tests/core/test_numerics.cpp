/*
 * Checks the numeric helpers: FitGauss, which fits a Gaussian to samples; SavitzkyGolaySmooth in a
 * pointer form and in std::vector and QVector forms; and the dense matrix with its product,
 * transpose, LU decomposition, inverse, solver and polynomial fit. Success returns 0, and
 * zv::InvalidArgument(n) names the rejected argument by its position. In the pointer form that
 * makes input, output, count, window and order 1 to 5; in the container forms input, output,
 * window and order are 1 to 4. Each refusal is checked both for its status and for what happened
 * to the outputs, which are either left alone or zeroed. Expected results are worked out by hand,
 * for example the five-point smoothing weights and a 2 x 2 inverse.
 */
#include "zvcore/buffers/status.h"
#include "zvcore/core/system/densematrix_p.h"
#include "zvcore/core/system/numerics.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <QList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The status FitGauss returns when its input is accepted but gives no Gaussian; the tests compare
// against it as given.
constexpr unsigned int kNotFound = 0xA000000Du;

// ---- Gaussian fit ----

TEST(FitGauss, SampledGaussianGivesItsParameters)
{
    // x = 0 ... 10 in steps of 0.1; the integrals' trapezoids leave an error of a few 1e-4.
    QList<double> x, y;
    // 101 samples with amplitude 2, centre 5 and sigma 1.5, symmetric about the centre on 0 to 10.
    for (int k = 0; k <= 100; ++k) {
        x.append(0.1 * k);
        y.append(2.0 * std::exp(-(x.back() - 5.0) * (x.back() - 5.0) / (2.0 * 1.5 * 1.5)));
    }
    // Outputs start at -1 so that a missing write shows.
    double amplitude = -1, centre = -1, sigma = -1;
    ASSERT_EQ(zv::FitGauss(x, y, amplitude, centre, sigma), 0u);
    EXPECT_NEAR(amplitude, 2.0, 1e-3);
    EXPECT_NEAR(centre, 5.0, 1e-3);
    EXPECT_NEAR(sigma, 1.5, 1e-3);
}

TEST(FitGauss, CurveOpeningUpwardsKeepsSigmaAtZero)
{
    // y = exp(+(x - 5)^2 / 8): the fitted "sigma squared" is negative.
    QList<double> x, y;
    for (int k = 0; k <= 100; ++k) {
        x.append(0.1 * k);
        y.append(std::exp((x.back() - 5.0) * (x.back() - 5.0) / 8.0));
    }
    double amplitude = -1, centre = -1, sigma = -1;
    ASSERT_EQ(zv::FitGauss(x, y, amplitude, centre, sigma), 0u);
    EXPECT_NEAR(centre, 5.0, 1e-3);
    // sigma is reported as 0 while the centre is still found.
    EXPECT_EQ(sigma, 0.0);
}

TEST(FitGauss, RefusalsLeaveZeros)
{
    struct Case {
        const char* what;
        QList<double> x;
        QList<double> y;
        unsigned int status;
    };
    // Empty x counts as argument 1 even when y has a value; differing lengths are reported on y,
    // argument 2.
    const Case cases[] = {
        {"no points", {}, {}, zv::InvalidArgument(1)},
        {"no points, y given", {}, {1.0}, zv::InvalidArgument(1)},
        {"lengths differ", {0.0, 1.0, 2.0}, {1.0, 2.0}, zv::InvalidArgument(2)},
        {"one point", {3.0}, {2.0}, kNotFound},
        // Two points: the normal equations are singular, though rounding may hide it.
        {"two points", {0.1, 0.7}, {0.3, 1.9}, kNotFound},
        {"two points, wide", {-3.3, 11.1}, {0.7, 0.01}, kNotFound},
        {"all zero", {0.0, 1.0, 2.0, 3.0}, {0.0, 0.0, 0.0, 0.0}, kNotFound},
        {"flat", {0.0, 1.0, 2.0, 3.0}, {4.0, 4.0, 4.0, 4.0}, kNotFound},
        {"same x", {1.0, 1.0, 1.0}, {1.0, 2.0, 3.0}, kNotFound},
    };
    for (const Case& c : cases) {
        // Outputs start at 9, so the checks show that every refusal sets all three to 0.
        double amplitude = 9, centre = 9, sigma = 9;
        EXPECT_EQ(zv::FitGauss(c.x, c.y, amplitude, centre, sigma), c.status) << c.what;
        EXPECT_EQ(amplitude, 0.0) << c.what;
        EXPECT_EQ(centre, 0.0) << c.what;
        EXPECT_EQ(sigma, 0.0) << c.what;
    }
}

// ---- Savitzky-Golay smoothing ----

// The array form into zeros.
std::vector<double> Smooth(const std::vector<double>& input, int window, int order)
{
    // Zero-filled, because the pointer form adds its result to what output already holds.
    std::vector<double> output(input.size(), 0.0);
    EXPECT_EQ(
        zv::SavitzkyGolaySmooth(input.data(), output.data(), int(input.size()), window, order), 0u);
    return output;
}

TEST(SavitzkyGolaySmooth, MovingMeanShrinksTowardsTheEnds)
{
    // Window 5 at order 0 is a moving mean, for example 3 = (1 + 2 + 3 + 4 + 5) / 5; at the ends
    // it shrinks to the first one and two values, giving 1 and 1.5, and mirrored to 7 and 6.5.
    const std::vector<double> expected = {1, 1.5, 3, 4, 5, 6.5, 7};
    const std::vector<double> output = Smooth({1, 2, 3, 4, 5, 6, 7}, 5, 0);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(output[i], expected[i], 1e-12) << i;
}

TEST(SavitzkyGolaySmooth, ResultsAreAddedToTheOutput)
{
    const std::vector<double> input = {1, 2, 3, 4, 5, 6, 7};
    // Output starts at 10, so each expected value is 10 more than the moving means above.
    std::vector<double> output(input.size(), 10.0);
    ASSERT_EQ(zv::SavitzkyGolaySmooth(input.data(), output.data(), 7, 5, 0), 0u);
    const double expected[] = {11, 11.5, 13, 14, 15, 16.5, 17};
    for (std::size_t i = 0; i < input.size(); ++i)
        EXPECT_NEAR(output[i], expected[i], 1e-12) << i;
}

TEST(SavitzkyGolaySmooth, InputReproducedWithoutSmoothing)
{
    // Window 1 keeps every value; an order of window or more fits every window exactly.
    struct Case {
        int window;
        int order;
    };
    // Orders such as 5 or 1000000, far above the window, are still accepted.
    const Case cases[] = {{1, 0}, {1, 1}, {1, 5}, {3, 3}, {5, 7}, {5, 1000000}, {9, 9}};
    // Uneven values, with 1e3 among small ones, so any smoothing would show.
    const std::vector<double> input = {0.5, -2, 7.25, 3, 3, 1e3, -4.5, 0, 11, 2.5, 6};
    for (const Case& c : cases) {
        const std::vector<double> output = Smooth(input, c.window, c.order);
        for (std::size_t i = 0; i < input.size(); ++i)
            EXPECT_NEAR(output[i], input[i], 1e-12 * std::fabs(input[i]) + 1e-12)
                << "window " << c.window << " order " << c.order << " at " << i;
    }
}

TEST(SavitzkyGolaySmooth, QuadraticWindowOfFiveCoefficients)
{
    // Smoothing the unit sequence e_j gives column j of the filter: position 2 holds the
    // centre weights, 0 and 1 those of the first and second edge positions, 4 and 3 the
    // same weights mirrored.
    const double centre[] = {-3, 12, 17, 12, -3};
    // Weights of the quadratic fitted to the whole window, read at its first and second positions;
    // each row sums to 35, for example 31 + 9 - 3 - 5 + 3, so a constant passes unchanged.
    const double first[] = {31, 9, -3, -5, 3};
    const double second[] = {9, 13, 12, 6, -5};
    for (int j = 0; j < 5; ++j) {
        std::vector<double> unit(5, 0.0);
        unit[std::size_t(j)] = 1.0;
        const std::vector<double> out = Smooth(unit, 5, 2);
        EXPECT_NEAR(out[2], centre[j] / 35.0, 1e-12) << j;
        EXPECT_NEAR(out[0], first[j] / 35.0, 1e-12) << j;
        EXPECT_NEAR(out[1], second[j] / 35.0, 1e-12) << j;
        // By symmetry the last position uses the first weights reversed: a unit at j = 0 gives
        // out[4] = first[4] / 35 = 3 / 35.
        EXPECT_NEAR(out[4], first[4 - j] / 35.0, 1e-12) << j;
        EXPECT_NEAR(out[3], second[4 - j] / 35.0, 1e-12) << j;
    }
}

TEST(SavitzkyGolaySmooth, PolynomialsUpToTheOrderPassUnchanged)
{
    struct Case {
        int window;
        int order;
        double (*f)(double);
    };
    const Case cases[] = {
        {5, 2, [](double x) { return 0.5 * x * x - 3 * x + 2; }},
        {5, 3, [](double x) { return 0.5 * x * x - 3 * x + 2; }},
        {7, 3, [](double x) { return 0.01 * x * x * x - 0.25 * x * x + x - 4; }},
        {3, 1, [](double x) { return -2.5 * x + 1; }},
        {9, 4, [](double x) { return 1e-3 * x * x * x * x - x * x + 2; }},
    };
    for (const Case& c : cases) {
        std::vector<double> input;
        // 2 * window + 5 samples cover both edges and a stretch of middle positions: 15 samples
        // for window 5.
        for (int i = 0; i < 2 * c.window + 5; ++i)
            input.push_back(c.f(i));
        const QVector<double> qinput(input.begin(), input.end());
        std::vector<double> output(input.size(), 0.0);
        QVector<double> qoutput(qinput.size(), 0.0);
        ASSERT_EQ(zv::SavitzkyGolaySmooth(input, output, c.window, c.order), 0u);
        ASSERT_EQ(zv::SavitzkyGolaySmooth(qinput, qoutput, c.window, c.order), 0u);
        const std::vector<double> array = Smooth(input, c.window, c.order);
        for (std::size_t i = 0; i < input.size(); ++i) {
            // The tolerance grows with the value, since the cubic and quartic reach values far
            // from 1 over these positions.
            const double tolerance = 1e-9 * (std::fabs(input[i]) + 1);
            EXPECT_NEAR(array[i], input[i], tolerance) << c.window << "/" << c.order << " " << i;
            // The three forms must agree bit for bit, not only within the tolerance.
            EXPECT_EQ(output[i], array[i]) << i;
            EXPECT_EQ(qoutput[int(i)], array[i]) << i;
        }
    }
}

TEST(SavitzkyGolaySmooth, ArrayFormRefusalsLeaveTheOutput)
{
    // Every buffer has exactly `count` elements on the heap, so that the sanitizers see any
    // access past it.
    struct Case {
        const char* what;
        bool input;
        bool output;
        int count;
        int window;
        int order;
        unsigned int status;
    };
    // The window must be positive, odd and no longer than the count, and the order must not be
    // negative.
    const Case cases[] = {
        {"null input", false, true, 5, 3, 1, zv::InvalidArgument(1)},
        {"null output", true, false, 5, 3, 1, zv::InvalidArgument(2)},
        {"no values", true, true, 0, 1, 0, zv::InvalidArgument(3)},
        {"negative count", true, true, -3, 1, 0, zv::InvalidArgument(3)},
        {"zero window", true, true, 5, 0, 0, zv::InvalidArgument(4)},
        {"negative window", true, true, 5, -3, 0, zv::InvalidArgument(4)},
        {"window longer than the data", true, true, 5, 7, 0, zv::InvalidArgument(4)},
        {"window longer than the data, order 2", true, true, 5, 9, 2, zv::InvalidArgument(4)},
        {"even window", true, true, 12, 4, 2, zv::InvalidArgument(4)},
        {"even window as long as the data", true, true, 6, 6, 0, zv::InvalidArgument(4)},
        {"negative order", true, true, 12, 5, -1, zv::InvalidArgument(5)},
    };
    for (const Case& c : cases) {
        // A negative count allocates no elements.
        const std::size_t size = std::size_t(std::max(c.count, 0));
        std::unique_ptr<double[]> input(new double[size]);
        std::unique_ptr<double[]> output(new double[size]);
        for (std::size_t i = 0; i < size; ++i) {
            input[i] = double(i);
            // Output starts at -7, so any write by a refused call shows.
            output[i] = -7.0;
        }
        EXPECT_EQ(zv::SavitzkyGolaySmooth(c.input ? input.get() : nullptr,
                                          c.output ? output.get() : nullptr, c.count, c.window,
                                          c.order),
                  c.status)
            << c.what;
        for (std::size_t i = 0; i < size; ++i)
            EXPECT_EQ(output[i], -7.0) << c.what << " at " << i;
    }
}

TEST(SavitzkyGolaySmooth, WindowAsLongAsTheDataStaysInside)
{
    // Window = count: no middle beyond one value, every other value an edge.
    std::unique_ptr<double[]> input(new double[5]{1, 4, 9, 16, 25});
    std::unique_ptr<double[]> output(new double[5]{0, 0, 0, 0, 0});
    // The squares 1, 4, 9, 16, 25 form a quadratic, so order 2 over the single window of five
    // gives them back.
    ASSERT_EQ(zv::SavitzkyGolaySmooth(input.get(), output.get(), 5, 5, 2), 0u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(output[i], input[i], 1e-12) << i;
    std::unique_ptr<double[]> one(new double[1]{3.5});
    std::unique_ptr<double[]> out(new double[1]{0});
    ASSERT_EQ(zv::SavitzkyGolaySmooth(one.get(), out.get(), 1, 1, 0), 0u);
    // One value with window 1 comes back exactly, added to 0.
    EXPECT_EQ(out[0], 3.5);
}

template <class Sequence> void CheckContainerRefusals()
{
    // The container forms take no count, so window and order become arguments 3 and 4, and output
    // must have exactly the size of input.
    struct Case {
        const char* what;
        int inputSize;
        int outputSize;
        int window;
        int order;
        unsigned int status;
    };
    // Here 11 samples are refused for window 5 while 12 pass, although the pointer form accepts
    // window 5 on 5 values; an even window returns a status of its own rather than
    // InvalidArgument.
    const Case cases[] = {
        {"empty input", 0, 0, 1, 0, zv::InvalidArgument(1)},
        {"empty output", 12, 0, 5, 2, zv::InvalidArgument(2)},
        {"shorter output", 12, 11, 5, 2, zv::InvalidArgument(2)},
        {"longer output", 12, 13, 5, 2, zv::InvalidArgument(2)},
        {"zero window", 12, 12, 0, 2, zv::InvalidArgument(3)},
        {"negative window", 12, 12, -5, 2, zv::InvalidArgument(3)},
        {"11 samples for window 5", 11, 11, 5, 2, zv::InvalidArgument(3)},
        {"window longer than the data", 12, 12, 13, 2, zv::InvalidArgument(3)},
        {"huge window", 12, 12, std::numeric_limits<int>::max(), 2, zv::InvalidArgument(3)},
        {"negative order", 12, 12, 5, -1, zv::InvalidArgument(4)},
        {"even window", 12, 12, 4, 2, 0xA0000000u},
    };
    for (const Case& c : cases) {
        // Every input value is 1.0, so only the arguments decide the outcome.
        Sequence input(c.inputSize, 1.0);
        Sequence output(c.outputSize, -7.0);
        EXPECT_EQ(zv::SavitzkyGolaySmooth(input, output, c.window, c.order), c.status) << c.what;
        for (const double v : output)
            EXPECT_EQ(v, -7.0) << c.what;
    }
    // 12 samples are enough for window 5.
    Sequence input(12, 1.0);
    Sequence output(12, 0.0);
    EXPECT_EQ(zv::SavitzkyGolaySmooth(input, output, 5, 2), 0u);
}

TEST(SavitzkyGolaySmooth, VectorFormRefusals) { CheckContainerRefusals<std::vector<double>>(); }

TEST(SavitzkyGolaySmooth, QVectorFormRefusals) { CheckContainerRefusals<QVector<double>>(); }

TEST(SavitzkyGolaySmooth, SameBitsOnOneAndEightThreads)
{
    // 1001 samples of a sine plus a repeating step, so the sums differ at every position.
    std::vector<double> input(1001);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.37 * double(i)) * 100.0 + double(i % 7);
    // Saved and restored, because the thread count set here applies to every later parallel region
    // in the process.
    const int saved = omp_get_max_threads();
    struct Case {
        int window;
        int order;
    };
    for (const Case c : {Case{1, 0}, Case{21, 0}, Case{101, 0}, Case{5, 2}, Case{31, 4}}) {
        omp_set_num_threads(1);
        const std::vector<double> one = Smooth(input, c.window, c.order);
        omp_set_num_threads(8);
        const std::vector<double> eight = Smooth(input, c.window, c.order);
        // memcmp compares bits, so even a different order of summation across threads would fail.
        EXPECT_EQ(std::memcmp(one.data(), eight.data(), one.size() * sizeof(double)), 0)
            << c.window << "/" << c.order;
    }
    omp_set_num_threads(saved);
}

// ---- The dense matrix ----

zv::CxDenseMatrix Matrix(const std::vector<std::vector<double>>& rows)
{
    // Needs at least one row, because the column count is read from the first row.
    zv::CxDenseMatrix m(int(rows.size()), int(rows.front().size()), 0.0);
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.columns(); ++j)
            m(i, j) = rows[std::size_t(i)][std::size_t(j)];
    return m;
}

// The ASSERTs end only this helper, not the calling test.
void ExpectMatrix(const zv::CxDenseMatrix& m, const std::vector<std::vector<double>>& expected,
                  double tolerance, const char* what)
{
    ASSERT_EQ(m.rows(), int(expected.size())) << what;
    for (int i = 0; i < m.rows(); ++i) {
        ASSERT_EQ(m.columns(), int(expected[std::size_t(i)].size())) << what;
        for (int j = 0; j < m.columns(); ++j)
            EXPECT_NEAR(m(i, j), expected[std::size_t(i)][std::size_t(j)], tolerance)
                << what << " (" << i << ", " << j << ")";
    }
}

TEST(DenseMatrix, ProductAndTranspose)
{
    const zv::CxDenseMatrix a = Matrix({{1, 2, 3}, {4, 5, 6}});
    const zv::CxDenseMatrix b = Matrix({{7, 8}, {9, 10}, {11, 12}});
    // For example 58 = 1 * 7 + 2 * 9 + 3 * 11.
    ExpectMatrix(zv::Product(a, b), {{58, 64}, {139, 154}}, 0, "a b");
    ExpectMatrix(zv::Product(b, a), {{39, 54, 69}, {49, 68, 87}, {59, 82, 105}}, 0, "b a");
    ExpectMatrix(zv::Transpose(a), {{1, 4}, {2, 5}, {3, 6}}, 0, "a^T");
    // Rows of a not as long as b's columns: zeros of the product's shape.
    ExpectMatrix(zv::Product(a, a), {{0, 0, 0}, {0, 0, 0}}, 0, "a a");
    // With an empty operand the product has no rows.
    ExpectMatrix(zv::Product(a, zv::CxDenseMatrix()), {}, 0, "a and no rows");
    ExpectMatrix(zv::Product(zv::CxDenseMatrix(), b), {}, 0, "no rows and b");
}

TEST(DenseMatrix, ConstructionWithoutRowsOrColumnsIsLogged)
{
    struct Case {
        int rows;
        int columns;
        int builtRows;
        const char* text;
    };
    const Case cases[] = {
        {0, 3, 0, "Cannot build matrix with 0 rows and 3 columns."},
        {4, 0, 4, "Cannot build matrix with 4 rows and 0 columns."},
        {0, 0, 0, "Cannot build matrix with 0 rows and 0 columns."},
    };
    for (const Case& c : cases) {
        quiltest::LogCapture log;
        // Zero rows or zero columns are logged as one critical ERROR line; the row count is kept
        // (4 with 0 columns) while the columns become 0.
        const zv::CxDenseMatrix m(c.rows, c.columns, 1.0);
        EXPECT_EQ(m.rows(), c.builtRows);
        EXPECT_EQ(m.columns(), 0);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().front().contains(QStringLiteral("ERROR")));
        EXPECT_TRUE(log.lines().front().contains(QString::fromLatin1(c.text)))
            << log.lines().front().toStdString();
        EXPECT_EQ(log.types().front(), QtCriticalMsg);
    }
    quiltest::LogCapture log;
    // A valid size logs nothing and fills every element.
    const zv::CxDenseMatrix m(2, 3, 1.5);
    EXPECT_TRUE(log.lines().isEmpty());
    ExpectMatrix(m, {{1.5, 1.5, 1.5}, {1.5, 1.5, 1.5}}, 0, "filled");
}

TEST(DenseMatrix, ScaledPivotingChoosesTheRelativelyLargest)
{
    // Column 0 holds 1 in both rows; scaled by their rows' largest values (10000 and 1) the
    // second row wins. Factors by hand: l = 1 / 1, u = 10000 - 1.
    zv::CxDenseMatrix m = Matrix({{1, 10000}, {1, 1}});
    std::vector<int> order;
    // -1 marks an odd number of row swaps, here one; order lists the original row behind each
    // pivot row.
    EXPECT_EQ(zv::LuDecompose(m, order), -1);
    EXPECT_EQ(order, (std::vector<int>{1, 0}));
    // The factors are stored in place: L below the diagonal with an implied unit diagonal, U on
    // and above it.
    ExpectMatrix(m, {{1, 1}, {1, 9999}}, 0, "factors");

    // Ties keep the earlier row.
    zv::CxDenseMatrix tie = Matrix({{2, 1}, {-2, 1}});
    // Both scaled candidates are 1 (2 / 2 and 2 / 2), so row 0 stays; then l = -2 / 2 = -1 and u =
    // 1 - (-1)(1) = 2.
    EXPECT_EQ(zv::LuDecompose(tie, order), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    ExpectMatrix(tie, {{2, 1}, {-1, 2}}, 0, "factors without a swap");
}

TEST(DenseMatrix, FactorsRebuildThePermutedMatrix)
{
    const std::vector<std::vector<double>> rows = {
        {0, 2, 1, 4}, {3, -1, 2, 0.5}, {1, 1, 1, 1}, {-2, 5, 0.25, 3}};
    zv::CxDenseMatrix lu = Matrix(rows);
    std::vector<int> order;
    const int sign = zv::LuDecompose(lu, order);
    ASSERT_NE(sign, 0);
    // order must be a permutation of 0 to 3.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3}));
    int swaps = 0; // parity of the permutation by cycle counting
    std::vector<bool> seen(4, false);
    for (int i = 0; i < 4; ++i) {
        int length = 0;
        for (int k = i; !seen[std::size_t(k)]; k = order[std::size_t(k)], ++length)
            seen[std::size_t(k)] = true;
        if (length > 0)
            swaps += length - 1;
    }
    EXPECT_EQ(sign, swaps % 2 == 0 ? 1 : -1);
    EXPECT_NE(order[0], 0); // the zero in the corner cannot be a pivot
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k <= std::min(i, j); ++k)
                sum += (k == i ? 1.0 : lu(i, k)) * (k <= j ? lu(k, j) : 0.0);
            EXPECT_NEAR(sum, rows[std::size_t(order[std::size_t(i)])][std::size_t(j)], 1e-12)
                << i << ", " << j;
        }
}

TEST(DenseMatrix, DecompositionRefusesWithoutChange)
{
    struct Case {
        const char* what;
        std::vector<std::vector<double>> rows;
    };
    const Case cases[] = {
        {"zero row", {{1, 2, 3}, {0, 0, 0}, {4, 5, 6}}},
        {"zero last row", {{0, 2}, {0, 0}}},
        {"wide", {{1, 2, 3}, {4, 5, 6}}},
        {"tall", {{1, 2}, {3, 4}, {5, 6}}},
    };
    for (const Case& c : cases) {
        zv::CxDenseMatrix m = Matrix(c.rows);
        std::vector<int> order;
        // 0 means no decomposition, for a zero row or a non-square matrix, and the matrix stays
        // untouched.
        EXPECT_EQ(zv::LuDecompose(m, order), 0) << c.what;
        ExpectMatrix(m, c.rows, 0, c.what);
    }
    zv::CxDenseMatrix empty;
    std::vector<int> order{5};
    EXPECT_EQ(zv::LuDecompose(empty, order), 0);
    // An empty matrix also clears order.
    EXPECT_TRUE(order.empty());
}

TEST(DenseMatrix, InverseAndSolve)
{
    // Inverses by hand: the adjugate over the determinant.
    ExpectMatrix(zv::Inverse(Matrix({{4, 7}, {2, 6}})), {{0.6, -0.7}, {-0.2, 0.4}}, 1e-15, "2 x 2");
    // The zero in the corner needs pivoting before it can be inverted at all.
    ExpectMatrix(zv::Inverse(Matrix({{0, 1}, {1, 0}})), {{0, 1}, {1, 0}}, 0, "swap");
    ExpectMatrix(zv::Inverse(Matrix({{2, 0, 0}, {0, 0, 4}, {0, 0.5, 0}})),
                 {{0.5, 0, 0}, {0, 0, 2}, {0, 0.25, 0}}, 0, "scaled permutation");
    ExpectMatrix(zv::Inverse(Matrix({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}})),
                 {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}, 1e-12, "3 x 3");
    // Two right-hand sides: x + y = 3, x - y = 1 and x + y = 0, x - y = 2.
    ExpectMatrix(zv::Solve(Matrix({{1, 1}, {1, -1}}), Matrix({{3, 0}, {1, 2}})), {{2, 1}, {1, -1}},
                 1e-15, "two right-hand sides");
}

TEST(DenseMatrix, SingularAndMismatchedSystemsStayInside)
{
    // The elements may be infinite or NaN; the shape is that of the solution.
    const zv::CxDenseMatrix zeroRow = zv::Inverse(Matrix({{1, 2}, {0, 0}}));
    EXPECT_EQ(zeroRow.rows(), 2);
    EXPECT_EQ(zeroRow.columns(), 2);
    const zv::CxDenseMatrix rankOne = zv::Inverse(Matrix({{1, 2, 3}, {2, 4, 6}, {1, 1, 1}}));
    EXPECT_EQ(rankOne.rows(), 3);
    EXPECT_EQ(rankOne.columns(), 3);

    // A wide system gives NaN in a result with the right-hand side's shape.
    const zv::CxDenseMatrix wide = zv::Solve(Matrix({{1, 2, 3}, {4, 5, 6}}), Matrix({{1}, {2}}));
    ASSERT_EQ(wide.rows(), 2);
    ASSERT_EQ(wide.columns(), 1);
    EXPECT_TRUE(std::isnan(wide(0, 0)) && std::isnan(wide(1, 0)));
    const zv::CxDenseMatrix tall = zv::Inverse(Matrix({{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_EQ(tall.rows(), 3);
    EXPECT_EQ(tall.columns(), 3);
    const zv::CxDenseMatrix shortB = zv::Solve(Matrix({{1, 0}, {0, 1}}), Matrix({{1, 2, 3}}));
    ASSERT_EQ(shortB.rows(), 1);
    ASSERT_EQ(shortB.columns(), 3);
    EXPECT_TRUE(std::isnan(shortB(0, 2)));
    // Inverting the empty matrix gives an empty one.
    EXPECT_EQ(zv::Inverse(zv::CxDenseMatrix()).rows(), 0);
}

TEST(DenseMatrix, PolynomialFits)
{
    struct Case {
        const char* what;
        std::vector<double> values;
        int degree;
        std::vector<double> expected; // by hand
    };
    // The fit returns fitted values at evenly spaced positions, not coefficients: the line through
    // 1, 2, 2, 5 starts at 0.7 and rises by 1.2 per step, and the tent 0, 1, 0 gives a flat line
    // at its mean, 1/3.
    const Case cases[] = {
        {"mean", {1, 2, 6}, 0, {3, 3, 3}},
        {"line through a tent", {0, 1, 0}, 1, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"line", {1, 2, 2, 5}, 1, {0.7, 1.9, 3.1, 4.3}},
        {"exact quadratic", {2, -0.5, -2, -2.5, -2}, 2, {2, -0.5, -2, -2.5, -2}},
        {"through every point", {4, -1, 7}, 2, {4, -1, 7}},
        {"degree beyond the points", {4, -1, 7}, 3, {4, -1, 7}},
        {"one point", {2.5}, 0, {2.5}},
        {"no points", {}, 2, {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> fitted = zv::PolynomialFit(c.values, c.degree);
        ASSERT_EQ(fitted.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < fitted.size(); ++i)
            EXPECT_NEAR(fitted[i], c.expected[i], 1e-12) << c.what << " at " << i;
    }
}

} // namespace
