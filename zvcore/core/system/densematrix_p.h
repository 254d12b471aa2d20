#pragma once

// A small dense matrix of doubles for the numerical utilities: products, transposes, linear
// systems by an LU decomposition with scaled pivoting, and polynomial least-squares fits of
// short sequences. Not exported.

#include <vector>

namespace zv {

class CxDenseMatrix
{
public:
    // No rows.
    CxDenseMatrix() = default;
    // Every element `fill`. A row or column count of 0 (or less) is logged as an error and
    // the matrix keeps what could be built: no rows, or rows without elements.
    CxDenseMatrix(int rows, int columns, double fill = 0.0);

    int rows() const { return static_cast<int>(m_rows.size()); }
    int columns() const { return m_rows.empty() ? 0 : static_cast<int>(m_rows.front().size()); }
    bool isEmpty() const { return rows() == 0 || columns() == 0; }

    double& operator()(int row, int column)
    {
        return m_rows[std::size_t(row)][std::size_t(column)];
    }
    double operator()(int row, int column) const
    {
        return m_rows[std::size_t(row)][std::size_t(column)];
    }

    // Row i becomes the former row order[i]; order is a permutation of the rows.
    void reorderRows(const std::vector<int>& order);

private:
    std::vector<std::vector<double>> m_rows;
};

// a * b, summed in increasing k. All zeros, with a's rows and b's columns, when a's rows are
// not as long as b's column.
CxDenseMatrix Product(const CxDenseMatrix& a, const CxDenseMatrix& b);

CxDenseMatrix Transpose(const CxDenseMatrix& m);

// In place: the unit lower factor below the diagonal, the upper factor on and above it, rows
// in pivot order; `order` receives the permutation. Answers its sign, or 0 with nothing
// changed for a matrix that is empty, not square or has a row of zeros.
int LuDecompose(CxDenseMatrix& m, std::vector<int>& order);

// X with a * X = b. The decomposition's answer is not checked: a singular a gives infinite
// or NaN elements. A non-square a, or b with another row count, gives b's shape of NaN.
CxDenseMatrix Solve(const CxDenseMatrix& a, const CxDenseMatrix& b);

// Solve(m, identity).
CxDenseMatrix Inverse(const CxDenseMatrix& m);

// The least-squares polynomial of the given degree through (i, values[i]), evaluated at every
// i. From a degree of values.size() on, the normal equations are singular; a polynomial
// through every point is then a fit, and the values come back unchanged. A negative degree
// gives NaN.
std::vector<double> PolynomialFit(const std::vector<double>& values, int degree);

} // namespace zv
