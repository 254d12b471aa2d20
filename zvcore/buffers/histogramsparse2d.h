#pragma once

// Sparse joint histogram: one levels x levels sparse matrix per plane, row = value in the
// second image, column = value in the first. A value class; index errors answer false (or 0).

#include "zvcore/buffers/sparsematrix.h"
#include "zvcore/zvcore_global.h"

#include <QList>

namespace zv {

class ZVCORE_EXPORT CxImageHistogramSparse2D
{
public:
    using Matrix = TSparseMatrix<int>;
    using Item = Matrix::Item;

    CxImageHistogramSparse2D() = default;
    CxImageHistogramSparse2D(int planes, int levels);

    bool init(int planes, int levels);
    void finish();
    int planes() const { return int(m_planes.size()); }
    int levels() const { return m_levels; }

    // The plane's matrix; the plane must be in range.
    Matrix& operator[](int plane) { return m_planes[plane]; }

    bool inc(int plane, int row, int col);
    bool dec(int plane, int row, int col);
    bool set(int plane, int row, int col, int value);
    int value(int plane, int row, int col) const;
    bool contains(int plane, int row, int col) const;
    void rows(int plane, QList<int>& out) const;
    void cols(int plane, QList<int>& out) const;
    void items(int plane, QList<Item>& out) const;

    // Add or subtract another histogram's counts over the rows x columns it uses; counts
    // never fall below 0.
    bool incBy(const CxImageHistogramSparse2D& other);
    bool incBy(int plane, const CxImageHistogramSparse2D& other, int otherPlane);
    bool decBy(const CxImageHistogramSparse2D& other);
    bool decBy(int plane, const CxImageHistogramSparse2D& other, int otherPlane);

    bool setFrom(const CxImageHistogramSparse2D& other);
    bool setFrom(int plane, const CxImageHistogramSparse2D& other, int otherPlane);

    // out = a + b.
    static bool sum(const CxImageHistogramSparse2D& a, const CxImageHistogramSparse2D& b,
                    CxImageHistogramSparse2D& out);
    static bool sum(const CxImageHistogramSparse2D& a, const CxImageHistogramSparse2D& b,
                    CxImageHistogramSparse2D& out, int plane);
    static bool sum(const CxImageHistogramSparse2D& a, int planeA,
                    const CxImageHistogramSparse2D& b, int planeB, CxImageHistogramSparse2D& out,
                    int planeOut);

private:
    bool planeInRange(int plane) const { return plane >= 0 && plane < planes(); }
    bool levelInRange(int v) const { return v >= 0 && v < m_levels; }
    void addPlane(int plane, const Matrix& other, bool subtract);
    bool addAll(const CxImageHistogramSparse2D& other, bool subtract);
    bool addOne(int plane, const CxImageHistogramSparse2D& other, int otherPlane, bool subtract);

    QList<Matrix> m_planes;
    int m_levels = 0;
};

} // namespace zv
