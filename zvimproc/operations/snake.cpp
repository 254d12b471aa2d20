/*
 * Moves a closed contour of integer points onto the strong edges of a grey image. SnakeImage
 * checks the image and the starting points. MakeSnakeMaps then derives working images from one
 * Sobel gradient: a thresholded edge map, its chamfer distance map, and an int32 energy equal to
 * five times that distance. Only the gradient and the energy stay in use. Each GreedyStep moves
 * every point at once to the cheapest of its nine neighbouring pixels, and the loop stops when no
 * point moves or the step limit is reached. With refinement on, RemoveLoops and InsertPoints run
 * every refinePeriod-th step, and Resample replaces the contour by evenly spaced B-spline points
 * at the end. GetCircleMaskByte hands out slices of a disc table built once at static
 * initialisation.
 */
#include "zvimproc/operations/snake.h"
#include "zvimproc/operations/snake_p.h"

#include "zvimproc/histograms/extremes/minmax.h"
#include "zvimproc/histograms/improcframe_p.h"
#include "zvimproc/operations/chamferdistance.h"
#include "zvimproc/operations/sobel.h"
#include "zvimproc/operations/threshold.h"

#include "zvcore/buffers/floatcast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zv {

namespace improc {

namespace {

double Distance(const SnakePoint& a, const SnakePoint& b)
{
    const double dx = double(a.x) - b.x;
    const double dy = double(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The rounding of the spline points; their coordinates lie between those of the contour.
int Rounded(double v) { return LowBitsOfTruncated<std::int32_t>(v + 0.5); }

std::int32_t SampleAt(const SxImageBuf& img, int x, int y)
{
    // Both maps read this way are one-channel int32, four bytes per pixel; the caller keeps x and
    // y inside the image.
    return Load<std::int32_t>(RowData(img, y) + std::int64_t(x) * 4);
}

// Each energy of the nine candidates, dy major, dx minor.
using Table = std::array<double, 9>;

// Puts the four energy terms on a common scale before the weights apply: the absolute values are
// made to sum to 1, so {3, -1, 0, ...} becomes {0.75, -0.25, 0, ...}. An all-zero table stays
// zero.
void Normalise(Table& t)
{
    double sum = 0;
    for (double v : t)
        sum += std::abs(v);
    if (sum != 0)
        for (double& v : t)
            v /= sum;
}

// Keeps a coordinate in 1 .. size - 2 so the next step's nine candidates stay inside the image.
// With size 10, 0 becomes 1 and 9 becomes 8. PointsInside has already refused sizes below 3.
int Clamped(int v, int size)
{
    v = std::max(v, 1);
    return v >= size - 1 ? size - 2 : v;
}

bool PointsInside(const Contour& contour, const SxImageInfo& img)
{
    return std::all_of(contour.begin(), contour.end(), [&](const SnakePoint& p) {
        return p.x >= 1 && p.y >= 1 && p.x <= img.width - 2 && p.y <= img.height - 2;
    });
}

unsigned int Allocated(const SxImageInfo& info, ScopedBuffer& buf)
{
    // Answers 0 on success and eStatusFailed otherwise, so in the conditions below a nonzero
    // result reads as failure.
    return AllocBuffer(info, buf.buf, true) == eStatusOk ? eStatusOk : eStatusFailed;
}

} // namespace

unsigned int MakeSnakeMaps(const SxImageBuf& image, double edgeRatio, SnakeMaps& maps)
{
    // The working images take the input's description with a stride of their own: the
    // input's may be too short for wider samples.
    SxImageInfo gradientInfo = image;
    gradientInfo.dataType = eInt32;
    gradientInfo.colorBitDepth = 32;
    gradientInfo.bayerGrid = eBayerNone;
    gradientInfo.stride = 0;
    if (Allocated(gradientInfo, maps.gradient) || Failed(Sobel(image, maps.gradient.buf)))
        return eStatusFailed;

    QVariant minimum, maximum;
    if (Failed(MinMax(maps.gradient.buf, &minimum, &maximum)))
        return eStatusFailed;
    // The threshold is the truncated share of the largest gradient: a maximum of 1000 and a ratio
    // of 0.25 give 250.
    const double ratio = std::clamp(edgeRatio, 0.0, 1.0);
    // A NaN ratio gives threshold 0.
    const QVariant threshold(
        int(ClampToUnsigned<std::uint32_t>(std::trunc(maximum.toInt() * ratio))));

    SxImageInfo edgeInfo = image;
    edgeInfo.dataType = eUInt8;
    edgeInfo.colorBitDepth = 8;
    edgeInfo.stride = 0;
    uchar edgeValue = 255;
    const QVariant zero(0);
    // The edge map is taken from the gradient before ThresholdGT, which is given the gradient map
    // alone, runs on it. GreedyStep later reads the gradient map as left by both calls.
    if (Allocated(edgeInfo, maps.edges) ||
        Failed(
            ThresholdBinaryGT(maps.gradient.buf, maps.edges.buf, &threshold, &edgeValue, true)) ||
        Failed(ThresholdGT(maps.gradient.buf, &threshold, &zero, true)))
        return eStatusFailed;

    // Only the size, the channel count and the type are set; every other field keeps SxImageInfo's
    // defaults.
    SxImageInfo distanceInfo;
    distanceInfo.width = image.width;
    distanceInfo.height = image.height;
    distanceInfo.channels = 1;
    distanceInfo.dataType = eDouble;
    distanceInfo.colorBitDepth = 64;
    if (Allocated(distanceInfo, maps.distance) ||
        Failed(ChamferDistance(maps.edges.buf, maps.distance.buf, eChamfer5711)))
        return eStatusFailed;

    if (Allocated(gradientInfo, maps.energy))
        return eStatusFailed;
    const SxImageBuf& distance = maps.distance.buf;
    SxImageBuf& energy = maps.energy.buf;
    // Energy holds the distance in fifths as int32, so GreedyStep's differences are exact
    // integers: a distance of 1.4 stores 7.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Distances are multiples of 1/5 from -1/5 on: the product is an exact integer.
            const double d = Load<double>(RowData(distance, y) + std::int64_t(x) * 8);
            Store<std::int32_t>(RowData(energy, y) + std::int64_t(x) * 4,
                                LowBitsOfTruncated<std::int32_t>(d * 5.0));
        }
    return eStatusOk;
}

double ContourLength(const Contour& contour)
{
    // The closing segment from the last point back to the first is included; fewer than two points
    // give 0.
    const int n = contour.size();
    double length = 0;
    for (int j = 0; j < n; ++j)
        length += Distance(contour[j], contour[(j + 1) % n]);
    return n > 1 ? length : 0.0;
}

bool GreedyStep(Contour& contour, const SxSnakeParams& params, const SxImageBuf& gradient,
                const SxImageBuf& energy)
{
    const int n = contour.size();
    if (n == 0)
        return false;
    // Every candidate is compared with this mean spacing, which stays fixed for the whole step.
    const double mean = ContourLength(contour) / n;
    // Chosen points go into a separate list, so each point is judged against its neighbours' old
    // positions.
    Contour next;
    next.reserve(n);
    bool moved = false;
    for (int j = 0; j < n; ++j) {
        const SnakePoint c = contour[j];
        const SnakePoint p = contour[(j + n - 1) % n];
        const SnakePoint s = contour[(j + 1) % n];
        const std::int32_t here = SampleAt(energy, c.x, c.y);
        const double edge = SampleAt(gradient, c.x, c.y);
        // Candidate k is the offset (k % 3 - 1, k / 3 - 1), so k = 4 is the point itself.
        Table spacing{}, curvature{}, distance{}, holding{};
        for (int k = 0; k < 9; ++k) {
            const SnakePoint q{c.x + k % 3 - 1, c.y + k / 3 - 1};
            const double gap = Distance(q, p) - mean;
            spacing[k] = gap * gap;
            const std::int64_t apx = std::int64_t(q.x) - p.x, apy = std::int64_t(q.y) - p.y;
            const std::int64_t bsx = std::int64_t(q.x) - s.x, bsy = std::int64_t(q.y) - s.y;
            const double a = std::sqrt(double(apx * apx + apy * apy));
            const double b = std::sqrt(double(bsx * bsx + bsy * bsy));
            // Curvature is |2q - p - s|^2 over (|q - p| |q - s|)^2 and stays 0 where q lands on a
            // neighbour. With p (0, 0) and s (2, 0), q (1, 0) gives 0 and q (1, 1) gives 4 / 4 =
            // 1.
            if (a != 0 && b != 0) {
                const double cx = 2.0 * q.x - p.x - s.x;
                const double cy = 2.0 * q.y - p.y - s.y;
                curvature[k] = (cx * cx + cy * cy) / ((a * b) * (a * b));
            }
            // Negative where the candidate is nearer a strong edge than the point, counted in
            // fifths of a pixel.
            distance[k] = double(SampleAt(energy, q.x, q.y) - here);
            // The gradient at the current point times the step length. Staying costs 0, a straight
            // step costs the gradient, and a diagonal step about 1.41 times it, so a point on a
            // strong edge tends to stay there.
            holding[k] = edge * Distance(q, c);
        }
        Normalise(spacing);
        Normalise(curvature);
        Normalise(distance);
        Normalise(holding);
        // A point whose every total is undefined or infinite stays where it is.
        int best = 4;
        double lowest = std::numeric_limits<double>::max();
        // Only a strictly lower total replaces the best, so among equal totals the lowest k wins.
        for (int k = 0; k < 9; ++k) {
            const double total =
                params.continuityWeight * spacing[k] + params.curvatureWeight * curvature[k] +
                params.distanceWeight * distance[k] + params.edgeWeight * holding[k];
            if (total < lowest) {
                lowest = total;
                best = k;
            }
        }
        // The clamp can pull a chosen border candidate back onto the current point, which then
        // does not count as moved.
        const SnakePoint chosen{Clamped(c.x + best % 3 - 1, gradient.width),
                                Clamped(c.y + best / 3 - 1, gradient.height)};
        moved = moved || chosen != c;
        next.append(chosen);
    }
    contour = next;
    return moved;
}

void RemoveLoops(Contour& contour, int distance)
{
    // Below three points a loop would take the point itself; at most n - 2 points go, so
    // that the contour keeps its start and one other point.
    for (int i = 0; i < contour.size() && contour.size() >= 3; ++i) {
        const int n = contour.size();
        const SnakePoint p = contour[i];
        int found = 0;
        // The search runs from the farthest index ahead, min(n / 2 + 1, n - 2), down to 1, so the
        // largest loop is taken. Distance 0 matches only a repeated point; a negative distance
        // matches nothing.
        for (int k = std::min(n / 2 + 1, n - 2); k >= 1; --k)
            if (Distance(p, contour[(i + k) % n]) <= distance) {
                found = k;
                break;
            }
        // The points after p, even where they wrap past the end of the list.
        int at = i;
        // Removes the found points after p, the near point included. With n = 10, i = 2 and a near
        // point at index 6, indices 3 to 6 go. An immediate neighbour within distance is removed
        // alone.
        for (int r = 0; r < found; ++r) {
            const int gone = (at + 1) % contour.size();
            contour.removeAt(gone);
            // A removal before p shifts p down one place, so at follows it. With n = 5, i = 4 and
            // found = 2, index 0 goes twice.
            if (gone < at)
                --at;
        }
    }
}

// A contour of 4 points and length 10.2 allows 15 insertions.
std::int64_t InsertionLimit(const Contour& contour)
{
    // At most one point for every unit of length beyond those there are; spacing gaps of
    // more than 2 needs fewer than half as many.
    return contour.size() + std::int64_t(std::ceil(ContourLength(contour)));
}

void InsertPoints(Contour& contour, int distance, std::int64_t maxInsertions)
{
    // Below 2 the midpoint between diagonal neighbours can be the neighbour itself, and the
    // insertion would not end.
    if (distance < 2)
        return;
    std::int64_t inserted = 0;
    // i advances only past a gap that is short enough, so a long gap is split again until it fits
    // or the limit is reached. The gap from the last point to the first is tested too, and its new
    // point is appended at the end.
    for (int i = 0; i < contour.size() && inserted < maxInsertions;) {
        const int n = contour.size();
        const SnakePoint p0 = contour[(i + n - 1) % n];
        const SnakePoint p1 = contour[i];
        const SnakePoint p2 = contour[(i + 1) % n];
        const SnakePoint p3 = contour[(i + 2) % n];
        if (Distance(p1, p2) > distance) {
            // The weights 1, 23, 23 and 1 over 48 sum to 1 and are all positive, so the new point
            // stays within its neighbours' range and inside the image. With p0 = p1 = (0, 0) and
            // p2 = p3 = (10, 0), the new point is (5, 0).
            const auto mid = [](int a, int b, int c, int d) {
                return Rounded(a / 48.0 + 23.0 * b / 48.0 + 23.0 * c / 48.0 + d / 48.0);
            };
            contour.insert(i + 1,
                           SnakePoint{mid(p0.x, p1.x, p2.x, p3.x), mid(p0.y, p1.y, p2.y, p3.y)});
            ++inserted;
        } else {
            ++i;
        }
    }
}

void Resample(Contour& contour, int spacing)
{
    const int n = contour.size();
    if (spacing <= 0 || n == 0)
        return;
    // cumulative[k] is the arc length up to point k; cumulative[n] includes the closing segment.
    std::vector<double> cumulative(std::size_t(n) + 1, 0.0);
    for (int k = 0; k < n; ++k)
        cumulative[k + 1] = cumulative[k] + Distance(contour[(k + 1) % n], contour[k]);
    const double total = cumulative[n];
    // Rounds total / spacing to a point count: length 100 with spacing 8 gives 13. A count below
    // 1, or NaN, leaves the contour unchanged.
    const double count = std::trunc(total / spacing + 0.5);
    if (!(count >= 1))
        return;
    const int m = int(count);
    Contour out;
    out.reserve(m);
    int k = 0;
    // Samples are spread evenly over the whole length. t grows with j, so the segment search only
    // moves k forward.
    for (int j = 0; j < m; ++j) {
        const double t = j * total / m;
        while (k < n - 1 && !(cumulative[k] <= t && t < cumulative[k + 1]))
            ++k;
        const double length = cumulative[k + 1] - cumulative[k];
        // A zero-length segment takes its start instead of dividing 0 by 0.
        const double u = length > 0 ? (t - cumulative[k]) / length : 0.0;
        const double u2 = u * u, u3 = u2 * u;
        // These are uniform cubic B-spline weights: they sum to 6 and are not negative for u in 0
        // .. 1, so every result stays within the contour's coordinate range. At u = 0 they are 1,
        // 4, 1 and 0, so the curve passes near p1 rather than through it.
        const double b0 = 1 - 3 * u + 3 * u2 - u3;
        const double b1 = 3 * u3 - 6 * u2 + 4;
        const double b2 = -3 * u3 + 3 * u2 + 3 * u + 1;
        const double b3 = u3;
        const SnakePoint p0 = contour[(k + n - 1) % n], p1 = contour[k];
        const SnakePoint p2 = contour[(k + 1) % n], p3 = contour[(k + 2) % n];
        out.append({Rounded((b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x) / 6),
                    Rounded((b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y) / 6)});
    }
    contour = out;
}

} // namespace improc

using namespace improc;

unsigned int SnakeImage(const SxImageBuf& image, const SxSnakeParams& params,
                        const QList<_point_<int>>& initial, QList<_point_<int>>& result)
{
    if (!HasData(image) || image.channels != 1 ||
        (image.dataType != eUInt8 && image.dataType != eUInt16) ||
        image.compression != eNoCompression)
        return InvalidArgument(1);
    // Every candidate around a point must lie inside the image.
    if (initial.isEmpty() || !PointsInside(initial, image))
        return InvalidArgument(3);

    Contour contour = initial;
    {
        // The working images live in this block, so they go with maps before the final resampling.
        SnakeMaps maps;
        if (MakeSnakeMaps(image, params.edgeRatio, maps) != eStatusOk)
            return eStatusFailed;
        // GreedyStep reads only the gradient and energy maps, so the other two are freed early.
        FreeBuffer(maps.edges.buf);
        FreeBuffer(maps.distance.buf);
        const SxImageBuf& gradient = maps.gradient.buf;
        const SxImageBuf& energy = maps.energy.buf;
        const int period = std::max(1, params.refinePeriod);

        // The first step always runs. maxIterations counts the steps after it, and the loop ends
        // at the first step that moves no point.
        bool moved = GreedyStep(contour, params, gradient, energy);
        for (int i = 0; moved && i < params.maxIterations;) {
            // With period 3, refinement runs when i is 0, 3, 6 and so on, each time before the
            // following greedy step.
            if (params.refine && i % period == 0) {
                RemoveLoops(contour, params.removeDistance);
                InsertPoints(contour, params.insertDistance, InsertionLimit(contour));
            }
            ++i;
            moved = GreedyStep(contour, params, gradient, energy);
        }
    }
    if (params.refine)
        Resample(contour, params.insertDistance);
    result = contour;
    return eStatusOk;
}

namespace {

constexpr int kSmallestDisc = 2;
constexpr int kLargestDisc = 15;

// The discs of diameter 2 to 15, one after the other, drawn by the midpoint circle.
std::vector<uchar> Discs()
{
    std::vector<uchar> out;
    for (int d = kSmallestDisc; d <= kLargestDisc; ++d) {
        // r0 is the radius in whole pixels; an even diameter has two centre pixels on each axis.
        const int r0 = (d - 1) / 2;
        // The largest column offset that each row offset reaches.
        std::vector<int> reach(std::size_t(r0) + 1, -1);
        const auto mark = [&](int row, int column) {
            if (row >= 0 && row <= r0)
                reach[std::size_t(row)] = std::max(reach[std::size_t(row)], column);
        };
        // Midpoint circle over one octant, with a starting error that depends on parity; each (x,
        // y) is also marked mirrored as (y, x).
        int x = 0, y = r0, e = d % 2 ? 1 - r0 : 2 - r0;
        while (x <= y) {
            mark(y, x);
            mark(x, y);
            if (e < 0) {
                e += 2 * x + 3;
            } else {
                e += 2 * (x - y) + 5;
                --y;
            }
            ++x;
        }
        // Maps a cell index to its distance from the centre; for an even diameter both middle
        // indices give 0.
        const auto offset = [d, r0](int i) {
            if (d % 2)
                return std::abs(i - r0);
            return i < d / 2 ? d / 2 - 1 - i : i - d / 2;
        };
        // A cell is inside when its column offset is within the reach of its row offset. Diameter
        // 3 gives reach {1, 0} and the rows 010, 111, 010.
        for (int row = 0; row < d; ++row)
            for (int column = 0; column < d; ++column)
                out.push_back(offset(column) <= reach[std::size_t(offset(row))] ? 1 : 0);
    }
    return out;
}

// Built once at static initialisation: the discs lie back to back, 4 + 9 + ... + 225 bytes in all.
const std::vector<uchar> kDiscs = Discs();

} // namespace

bool GetCircleMaskByte(int diameter, const uchar** mask)
{
    if (!mask)
        return false;
    if (diameter < kSmallestDisc || diameter > kLargestDisc) {
        *mask = nullptr;
        return false;
    }
    // A disc starts after the squares of all smaller diameters: diameter 4 starts at 4 + 9 = 13.
    std::size_t start = 0;
    for (int d = kSmallestDisc; d < diameter; ++d)
        start += std::size_t(d) * d;
    *mask = kDiscs.data() + start;
    return true;
}

} // namespace zv
