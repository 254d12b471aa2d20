#pragma once

// The snake's steps, open to its tests and checks: the working images made from the input,
// one greedy step, and the refinements of a contour.

#include "zvimproc/operations/snake.h"

#include "zvcore/buffers/scopedbuffer.h"

namespace zv::improc {

using SnakePoint = _point_<int>;
using Contour = QList<SnakePoint>;

// The images the contour moves over, all of the input's size.
struct SnakeMaps {
    ScopedBuffer gradient; // int32 Sobel magnitude, 0 where it is not above the threshold
    ScopedBuffer edges;    // uint8: 255 where the gradient is above the threshold
    ScopedBuffer distance; // double chamfer distance (5-7-11) to the nearest edge
    ScopedBuffer energy;   // int32: trunc(distance x 5)
};

// Fills the four maps of an image that has passed the snake's checks; 0 or 0xA0000000.
unsigned int MakeSnakeMaps(const SxImageBuf& image, double edgeRatio, SnakeMaps& maps);

// The sum of the distances from every point to the next, the last joined to the first.
double ContourLength(const Contour& contour);

// Moves every point to the best of its 3 x 3 neighbourhood, all against the contour as it
// was; answers whether a point moved.
bool GreedyStep(Contour& contour, const SxSnakeParams& params, const SxImageBuf& gradient,
                const SxImageBuf& energy);

// Cuts the longest loop that comes back within `distance` of each point in turn.
void RemoveLoops(Contour& contour, int distance);

// Inserts a point midway on the spline wherever neighbours are more than `distance` apart,
// at most `maxInsertions` points in all; below 2 nothing is inserted.
void InsertPoints(Contour& contour, int distance, std::int64_t maxInsertions);

// The insertions that one refinement may make on this contour.
std::int64_t InsertionLimit(const Contour& contour);

// Points every `spacing` along the closed spline; a spacing below 1, or a contour too short
// for one point, leaves the contour alone.
void Resample(Contour& contour, int spacing);

} // namespace zv::improc
