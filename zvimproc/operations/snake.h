#pragma once

// Active contour: a closed polygon of integer points moved greedily onto the strong edges of
// a grey image, and the small disc masks handed out beside it. Status codes
// (zvcore/buffers/status.h): 0; 0xA0004313 + (position - 1) for an unfit argument;
// 0xA0000000 when a working image cannot be made or a step fails. The result is written
// only on success.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QList>
#include <QtGlobal>

#include <cstdint>

namespace zv {

// A point of a contour: column, then row.
template <class T> struct _point_ {
    T x;
    T y;
};

template <class T> bool operator==(const _point_<T>& a, const _point_<T>& b)
{
    return a.x == b.x && a.y == b.y;
}
template <class T> bool operator!=(const _point_<T>& a, const _point_<T>& b) { return !(a == b); }

struct SxSnakeParams {
    double edgeRatio = 0.0;        // of the largest gradient above which an edge is strong; 0 .. 1
    double continuityWeight = 0.0; // even spacing
    double curvatureWeight = 0.0;  // low curvature
    double distanceWeight = 0.0;   // nearness to a strong edge
    double edgeWeight = 0.0;       // staying on a strong edge
    bool refine = false;           // loop removal and point insertion, final resampling
    std::int32_t refinePeriod = 1; // refinement after every refinePeriod-th step (below 1: 1)
    std::int32_t removeDistance = 0; // a later point this near closes a loop
    std::int32_t insertDistance = 0; // widest gap before a point is inserted; resampling spacing
    std::int32_t maxIterations = 0;  // greedy steps after the first
};

// Moves the closed contour `initial` (points inside columns 1 .. width - 2 and rows
// 1 .. height - 2) onto the edges of a one-channel uint8 or uint16 image, and replaces
// `result` by the final contour. Runs on the calling thread; the filters it calls run their
// own parallel loops.
ZVIMPROC_EXPORT unsigned int SnakeImage(const SxImageBuf& image, const SxSnakeParams& params,
                                        const QList<_point_<int>>& initial,
                                        QList<_point_<int>>& result);

// The constant disc of `diameter` x `diameter` bytes (1 inside, 0 outside, row by row) for
// diameters 2 to 15: stores its address and answers true. Other diameters store null; a null
// `mask` is left alone. Both answer false.
ZVIMPROC_EXPORT bool GetCircleMaskByte(int diameter, const uchar** mask);

} // namespace zv
