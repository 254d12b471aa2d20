#pragma once

// Dense joint histogram: one square matrix of 32-bit counters per plane, indexed
// [plane][row][column] with row = value in the second image, column = value in the first.

#include "zvcore/zvcore_global.h"

namespace zv {

class ZVCORE_EXPORT CxImageHistogram2D
{
public:
    CxImageHistogram2D() = default;
    ~CxImageHistogram2D();
    // Owns its counters: passed by reference, never copied.
    CxImageHistogram2D(const CxImageHistogram2D&) = delete;
    CxImageHistogram2D& operator=(const CxImageHistogram2D&) = delete;

    // Zeroed planes of levels x levels counters; the same sizes again only zero them.
    // Running out of memory throws std::bad_alloc and leaves the histogram empty.
    void init(int planes, int levels);
    void reset();
    void reset(int plane);
    void finish();

    // The plane's row pointers; null for a plane out of range.
    int** operator[](int plane) const;
    int*** data() const { return m_data; }
    int levels() const { return m_levels; }
    int planes() const { return m_planes; }

private:
    int*** m_data = nullptr;
    int m_planes = 0;
    int m_levels = 0;
};

} // namespace zv
