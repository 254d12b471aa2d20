/*
 * Dense counter planes for the joint histogram. Each plane is built in two steps: first a zeroed
 * block of levels x levels ints, then an array of row pointers into that block. init allocates the
 * planes, reset zeroes counters in place, and finish releases everything and returns the object to
 * empty; the destructor calls finish. If an allocation fails partway through init, a local guard
 * frees the planes already built.
 */
#include "zvcore/buffers/histogram2d.h"

#include <cstring>
#include <memory>

namespace zv {

namespace {

// Each plane is one block of counters with an array of row pointers into it; the block
// hangs off the first row pointer.
std::size_t PlaneCounters(int levels) { return std::size_t(levels) * std::size_t(levels); }

// A null row array is ignored. Otherwise the counter block is freed through its first row pointer,
// and then the pointer array itself.
void FreePlane(int** rows)
{
    if (rows) {
        delete[] rows[0];
        delete[] rows;
    }
}

} // namespace

CxImageHistogram2D::~CxImageHistogram2D() { finish(); }

void CxImageHistogram2D::init(int planes, int levels)
{
    if (planes == m_planes && levels == m_levels) {
        reset();
        return;
    }
    // The old planes go first, so a refused size (planes or levels below 1) leaves the histogram
    // empty rather than unchanged.
    finish();
    if (planes < 1 || levels < 1)
        return;

    // The list of planes is value-initialised to null pointers, so if a later allocation throws,
    // the destructor frees only the planes built so far; FreePlane skips the null ones.
    struct PlaneList {
        int*** p;
        int n;
        ~PlaneList()
        {
            if (p) {
                for (int i = 0; i < n; ++i)
                    FreePlane(p[i]);
                delete[] p;
            }
        }
    } list{new int**[planes](), planes};

    for (int i = 0; i < planes; ++i) {
        // The unique_ptr releases the row array if the counter allocation below throws.
        std::unique_ptr<int*[]> rows(new int*[levels]);
        int* counters = new int[PlaneCounters(levels)]();
        for (int r = 0; r < levels; ++r)
            rows[r] = counters + std::size_t(r) * std::size_t(levels);
        list.p[i] = rows.release();
    }
    m_data = list.p;
    // Clearing the guard's pointer disarms it once m_data owns the planes.
    list.p = nullptr;
    m_planes = planes;
    m_levels = levels;
}

void CxImageHistogram2D::reset()
{
    for (int p = 0; p < m_planes; ++p)
        reset(p);
}

void CxImageHistogram2D::reset(int plane)
{
    if (!m_data || plane < 0 || plane >= m_planes)
        return;
    // One memset zeroes the whole plane because its rows lie contiguously in the block behind row
    // 0. A plane out of range is ignored.
    std::memset(m_data[plane][0], 0, PlaneCounters(m_levels) * sizeof(int));
}

void CxImageHistogram2D::finish()
{
    if (m_data) {
        for (int p = 0; p < m_planes; ++p)
            FreePlane(m_data[p]);
        delete[] m_data;
    }
    m_data = nullptr;
    m_planes = 0;
    m_levels = 0;
}

int** CxImageHistogram2D::operator[](int plane) const
{
    return (m_data && plane >= 0 && plane < m_planes) ? m_data[plane] : nullptr;
}

} // namespace zv
