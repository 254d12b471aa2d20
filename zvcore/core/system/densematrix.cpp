/*
 * Holds dense matrices as vectors of rows, with the linear algebra the polynomial fit needs.
 * Construction logs a non-positive size and clamps it to zero; Filled builds the same without the
 * log. LuDecompose factors a square matrix in place with scaled partial pivoting, recording row
 * swaps in an index order and moving the stored rows at the end. Solve applies that order to the
 * right-hand side, then runs forward and back substitution. Inverse solves against the identity,
 * and PolynomialFit solves least-squares normal equations and evaluates the fit at every sample.
 */
#include "zvcore/core/system/densematrix_p.h"

#include "zvcore/core/log/log.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zv {

CxDenseMatrix::CxDenseMatrix(int rows, int columns, double fill)
{
    if (rows <= 0 || columns <= 0)
        LogError(QStringLiteral("Cannot build matrix with %1 rows and %2 columns.")
                     .arg(rows)
                     .arg(columns));
    // Negative sizes clamp to 0; positive rows with zero columns give that many empty rows.
    m_rows.assign(std::size_t(std::max(rows, 0)),
                  std::vector<double>(std::size_t(std::max(columns, 0)), fill));
}

void CxDenseMatrix::reorderRows(const std::vector<int>& order)
{
    std::vector<std::vector<double>> reordered(m_rows.size());
    // order[i] names the old row that becomes row i, so it must be a permutation of the row
    // indices; {2, 0, 1} puts old row 2 first.
    for (std::size_t i = 0; i < reordered.size(); ++i)
        reordered[i] = std::move(m_rows[std::size_t(order[i])]);
    m_rows = std::move(reordered);
}

namespace {

// Without the log line of a matrix that has no rows or no columns.
CxDenseMatrix Filled(int rows, int columns, double fill)
{
    return rows > 0 && columns > 0 ? CxDenseMatrix(rows, columns, fill) : CxDenseMatrix();
}

} // namespace

CxDenseMatrix Product(const CxDenseMatrix& a, const CxDenseMatrix& b)
{
    CxDenseMatrix result = Filled(a.rows(), b.columns(), 0.0);
    // Mismatched inner sizes return the zero-filled result instead of a product.
    if (result.isEmpty() || a.columns() != b.rows())
        return result;
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < b.columns(); ++j) {
            double sum = 0.0;
            for (int k = 0; k < a.columns(); ++k)
                sum += a(i, k) * b(k, j);
            result(i, j) = sum;
        }
    return result;
}

CxDenseMatrix Transpose(const CxDenseMatrix& m)
{
    CxDenseMatrix result = Filled(m.columns(), m.rows(), 0.0);
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.columns(); ++j)
            result(j, i) = m(i, j);
    return result;
}

int LuDecompose(CxDenseMatrix& m, std::vector<int>& order)
{
    const int n = m.rows();
    order.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        order[std::size_t(i)] = i;
    // For an empty or non-square matrix, order stays the identity, m is unchanged and 0 is
    // returned.
    if (n == 0 || m.columns() != n)
        return 0;
    // Each row scaled by its largest magnitude, so that the pivot is chosen by relative size.
    std::vector<double> scale(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double largest = 0.0;
        for (int j = 0; j < n; ++j)
            largest = std::max(largest, std::fabs(m(i, j)));
        // An all-zero row returns 0 before m is modified.
        if (largest == 0.0)
            return 0;
        scale[std::size_t(i)] = 1.0 / largest;
    }
    // p(i) is the stored row that currently plays logical row i; rows move only in order until the
    // end.
    const auto p = [&order](int i) { return order[std::size_t(i)]; };

    int sign = 1;
    for (int j = 0; j < n; ++j) {
        int pivot = j;
        // The pivot is the row at or below j with the largest entry in column j relative to its
        // own row's largest magnitude.
        double best = std::fabs(m(p(j), j)) * scale[std::size_t(p(j))];
        for (int r = j + 1; r < n; ++r) {
            const double candidate = std::fabs(m(p(r), j)) * scale[std::size_t(p(r))];
            if (candidate > best) {
                best = candidate;
                pivot = r;
            }
        }
        if (pivot != j) {
            std::swap(order[std::size_t(j)], order[std::size_t(pivot)]);
            // sign flips on each swap, tracking the permutation's parity, which is the
            // determinant's sign.
            sign = -sign;
        }
        // Rows go in ascending order: the diagonal entry finished at i == j divides every later
        // row, and each entry uses column-j entries of smaller rows finished earlier in this pass.
        // The result is L strictly below the diagonal (with an implicit unit diagonal) and U on
        // and above it.
        for (int i = 0; i < n; ++i) {
            double& element = m(p(i), j);
            for (int k = 0; k < std::min(i, j); ++k)
                element -= m(p(i), k) * m(p(k), j);
            if (i > j)
                element /= m(p(j), j);
        }
    }
    // After the rows are physically reordered, lu(i, k) addresses L and U directly.
    m.reorderRows(order);
    return sign;
}

CxDenseMatrix Solve(const CxDenseMatrix& a, const CxDenseMatrix& b)
{
    const int n = a.rows();
    if (n == 0 || a.columns() != n || b.rows() != n)
        return Filled(b.rows(), b.columns(), std::numeric_limits<double>::quiet_NaN());
    CxDenseMatrix lu = a;
    CxDenseMatrix x = b;
    std::vector<int> order;
    // A singular matrix shows as a zero or tiny pivot below; the solution goes on regardless.
    LuDecompose(lu, order);
    // The same permutation is applied to b, so the factors solve the pivoted system.
    x.reorderRows(order);

    const int columns = x.columns();
    // Forward substitution against L; its unit diagonal means no division is needed.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < i; ++k)
            for (int c = 0; c < columns; ++c)
                x(i, c) -= lu(i, k) * x(k, c);
    // Back substitution from the last row, dividing by U's diagonal.
    for (int i = n - 1; i >= 0; --i) {
        for (int k = n - 1; k > i; --k)
            for (int c = 0; c < columns; ++c)
                x(i, c) -= lu(i, k) * x(k, c);
        for (int c = 0; c < columns; ++c)
            x(i, c) /= lu(i, i);
    }
    return x;
}

CxDenseMatrix Inverse(const CxDenseMatrix& m)
{
    // A non-square m makes Solve return a NaN matrix that is m.rows() square.
    CxDenseMatrix identity = Filled(m.rows(), m.rows(), 0.0);
    for (int i = 0; i < identity.rows(); ++i)
        identity(i, i) = 1.0;
    return Solve(m, identity);
}

std::vector<double> PolynomialFit(const std::vector<double>& values, int degree)
{
    const int m = static_cast<int>(values.size());
    if (degree < 0)
        return std::vector<double>(values.size(), std::numeric_limits<double>::quiet_NaN());
    // With at least as many coefficients as points, the fit passes through every value, so the
    // input is returned unchanged.
    if (m == 0 || degree >= m)
        return values;

    // Powers of the positions moved to -1 ... 1: the same polynomials as in the positions
    // themselves, but normal equations that stay well conditioned for long windows and high
    // degrees (in the powers of 0 ... m - 1, 201 points of degree 10 keep three digits).
    // 0^0 = 1.
    const double centre = 0.5 * (m - 1);
    // With m = 1, half is set to 1 to avoid dividing by zero, and the single position is 0.
    const double half = m > 1 ? centre : 1.0;
    CxDenseMatrix powers(m, degree + 1, 0.0);
    for (int i = 0; i < m; ++i) {
        // For m = 5, centre and half are both 2, giving positions -1, -0.5, 0, 0.5 and 1.
        const double position = (i - centre) / half;
        double power = 1.0;
        for (int k = 0; k <= degree; ++k) {
            powers(i, k) = power;
            power *= position;
        }
    }
    CxDenseMatrix column(m, 1, 0.0);
    for (int i = 0; i < m; ++i)
        column(i, 0) = values[std::size_t(i)];
    const CxDenseMatrix transposed = Transpose(powers);
    const CxDenseMatrix moments = Product(transposed, column);
    const CxDenseMatrix normal = Product(transposed, powers);
    // The coefficients (PᵀP)⁻¹Pᵀv minimise the sum of squared residuals at the samples.
    const CxDenseMatrix coefficients = Product(Inverse(normal), moments);

    std::vector<double> fitted(values.size());
    for (int i = 0; i < m; ++i) {
        // powers(i, 0) is 1, so the constant coefficient starts the sum.
        double sum = coefficients(0, 0);
        for (int k = 1; k <= degree; ++k)
            sum += powers(i, k) * coefficients(k, 0);
        fitted[std::size_t(i)] = sum;
    }
    return fitted;
}

} // namespace zv
