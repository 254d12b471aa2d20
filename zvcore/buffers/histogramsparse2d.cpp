/*
 * Keeps one sparse matrix per plane in a QList. Every call that takes an index checks the plane
 * and levels first and answers false (or 0, or leaves the output alone) without touching anything.
 * The whole-histogram operations require equal levels and plane counts; the single-plane forms
 * require only equal levels. Addition and subtraction both go through addPlane, which walks the
 * other matrix's used rows and columns and clamps subtracted counts at 0. Each sum form first
 * copies a into out, then adds b.
 */
#include "zvcore/buffers/histogramsparse2d.h"

namespace zv {

// Unlike init, the sizes are taken without checking; a negative plane count simply yields no
// planes.
CxImageHistogramSparse2D::CxImageHistogramSparse2D(int planes, int levels) : m_levels(levels)
{
    for (int p = 0; p < planes; ++p) {
        m_planes.append(Matrix());
        m_planes.last().init(levels, levels);
    }
}

bool CxImageHistogramSparse2D::init(int planes, int levels)
{
    if (planes < 0 || levels < 0)
        return false;
    // Every earlier plane is dropped even when the sizes are unchanged, so init always starts from
    // empty matrices. Zero planes or zero levels are accepted.
    m_planes.clear();
    m_levels = levels;
    for (int p = 0; p < planes; ++p) {
        m_planes.append(Matrix());
        m_planes.last().init(levels, levels);
    }
    return true;
}

void CxImageHistogramSparse2D::finish()
{
    m_planes.clear();
    m_levels = 0;
}

bool CxImageHistogramSparse2D::inc(int plane, int row, int col)
{
    if (!planeInRange(plane) || !levelInRange(row) || !levelInRange(col))
        return false;
    m_planes[plane].inc(row, col);
    return true;
}

bool CxImageHistogramSparse2D::dec(int plane, int row, int col)
{
    // Decrementing a cell that is not stored leaves it absent and still answers true, so dec never
    // creates a cell. A stored count stops at 0.
    if (!levelInRange(row) || !levelInRange(col) || !planeInRange(plane))
        return false;
    Matrix& m = m_planes[plane];
    if (!m.contains(row, col))
        return true;
    int& v = m.at(row, col);
    v = v > 0 ? v - 1 : 0;
    return true;
}

bool CxImageHistogramSparse2D::set(int plane, int row, int col, int value)
{
    if (!planeInRange(plane) || !levelInRange(row) || !levelInRange(col))
        return false;
    m_planes[plane].set(row, col, value);
    return true;
}

int CxImageHistogramSparse2D::value(int plane, int row, int col) const
{
    // Only the plane is checked here; row and column go to the matrix as given.
    return planeInRange(plane) ? m_planes[plane].value(row, col) : 0;
}

bool CxImageHistogramSparse2D::contains(int plane, int row, int col) const
{
    return planeInRange(plane) && m_planes[plane].contains(row, col);
}

void CxImageHistogramSparse2D::rows(int plane, QList<int>& out) const
{
    // For a plane out of range, out is left exactly as the caller passed it.
    if (planeInRange(plane))
        m_planes[plane].rows(out);
}

void CxImageHistogramSparse2D::cols(int plane, QList<int>& out) const
{
    if (planeInRange(plane))
        m_planes[plane].cols(out);
}

void CxImageHistogramSparse2D::items(int plane, QList<Item>& out) const
{
    if (planeInRange(plane))
        m_planes[plane].items(out);
}

// Walks every row x every column that other's plane uses; pairs other lacks count 0 and
// still leave a stored cell here.
void CxImageHistogramSparse2D::addPlane(int plane, const Matrix& other, bool subtract)
{
    QList<int> rowList;
    QList<int> colList;
    other.rows(rowList);
    other.cols(colList);
    Matrix& m = m_planes[plane];
    for (int r : rowList) {
        // Rows at or beyond this matrix's row count are skipped.
        if (r >= m.rowCount())
            continue;
        for (int c : colList) {
            const int v = other.value(r, c);
            if (!subtract) {
                m.at(r, c) += v;
                continue;
            }
            // Reading through contains first avoids creating a cell just to learn the current
            // count. For example, here 5 and v 3 leaves 2, while here 3 and v 5 sets 0 instead of
            // going negative.
            const int here = m.contains(r, c) ? m.at(r, c) : 0;
            if (here >= v)
                m.at(r, c) -= v;
            else
                m.set(r, c, 0);
        }
    }
}

bool CxImageHistogramSparse2D::addAll(const CxImageHistogramSparse2D& other, bool subtract)
{
    // On a mismatch nothing is changed and false is returned.
    if (other.m_levels != m_levels || other.planes() != planes())
        return false;
    for (int p = 0; p < planes(); ++p)
        addPlane(p, other.m_planes[p], subtract);
    return true;
}

bool CxImageHistogramSparse2D::addOne(int plane, const CxImageHistogramSparse2D& other,
                                      int otherPlane, bool subtract)
{
    // The two histograms may have different numbers of planes here; only the levels and the two
    // plane indices must agree.
    if (other.m_levels != m_levels || !planeInRange(plane) || !other.planeInRange(otherPlane))
        return false;
    addPlane(plane, other.m_planes[otherPlane], subtract);
    return true;
}

bool CxImageHistogramSparse2D::incBy(const CxImageHistogramSparse2D& other)
{
    return addAll(other, false);
}

bool CxImageHistogramSparse2D::incBy(int plane, const CxImageHistogramSparse2D& other,
                                     int otherPlane)
{
    return addOne(plane, other, otherPlane, false);
}

bool CxImageHistogramSparse2D::decBy(const CxImageHistogramSparse2D& other)
{
    return addAll(other, true);
}

bool CxImageHistogramSparse2D::decBy(int plane, const CxImageHistogramSparse2D& other,
                                     int otherPlane)
{
    return addOne(plane, other, otherPlane, true);
}

bool CxImageHistogramSparse2D::setFrom(const CxImageHistogramSparse2D& other)
{
    if (other.m_levels != m_levels || other.planes() != planes())
        return false;
    // The plane counts already match, so the list is replaced wholesale.
    m_planes = other.m_planes;
    return true;
}

bool CxImageHistogramSparse2D::setFrom(int plane, const CxImageHistogramSparse2D& other,
                                       int otherPlane)
{
    if (other.m_levels != m_levels || !planeInRange(plane) || !other.planeInRange(otherPlane))
        return false;
    m_planes[plane] = other.m_planes[otherPlane];
    return true;
}

bool CxImageHistogramSparse2D::sum(const CxImageHistogramSparse2D& a,
                                   const CxImageHistogramSparse2D& b, CxImageHistogramSparse2D& out)
{
    // Only a is checked against out here; b is checked by incBy. If b mismatches, out already
    // holds a copy of a's planes when false is returned.
    if (out.m_levels != a.m_levels || out.planes() != a.planes())
        return false;
    out.m_planes = a.m_planes;
    return out.incBy(b);
}

bool CxImageHistogramSparse2D::sum(const CxImageHistogramSparse2D& a,
                                   const CxImageHistogramSparse2D& b, CxImageHistogramSparse2D& out,
                                   int plane)
{
    // The && short-circuits, so a failed copy skips the add. If the add fails, out's plane already
    // holds a's counts.
    return out.setFrom(plane, a, plane) && out.incBy(plane, b, plane);
}

bool CxImageHistogramSparse2D::sum(const CxImageHistogramSparse2D& a, int planeA,
                                   const CxImageHistogramSparse2D& b, int planeB,
                                   CxImageHistogramSparse2D& out, int planeOut)
{
    return out.setFrom(planeOut, a, planeA) && out.incBy(planeOut, b, planeB);
}

} // namespace zv
