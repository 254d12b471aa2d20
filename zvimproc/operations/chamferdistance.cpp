#include "zvimproc/operations/chamferdistance.h"

#include "zvimproc/histograms/improcframe_p.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace zv {

using namespace improc;

namespace {

struct Step {
    int dx;
    int dy;
    int weight;
};

// A target of a pass relative to the pixel it is reached from, with the weight of the step.
struct Reach {
    int dx;
    int dy;
    double weight;
};

struct MaskTable {
    int unit;
    std::vector<Step> steps;
};

const std::array<MaskTable, 5> kMasks = {{
    {1, {{1, 0, 1}, {1, 1, 1}}},
    {3, {{1, 0, 3}, {1, 1, 4}}},
    {5, {{1, 0, 5}, {1, 1, 7}, {2, 1, 11}}},
    {14, {{1, 0, 14}, {1, 1, 20}, {2, 1, 31}, {3, 1, 44}}},
    {68,
     {{1, 0, 68},
      {1, 1, 96},
      {2, 1, 152},
      {3, 1, 215},
      {3, 2, 245},
      {4, 1, 280},
      {4, 3, 340},
      {5, 1, 346},
      {6, 1, 413}}},
}};

// The targets of the forward pass, every step with its reflections that lie after the pixel
// in scan order, in step order; the backward pass reaches the same offsets negated.
std::vector<Reach> ForwardReaches(const MaskTable& mask)
{
    std::vector<Reach> out;
    for (const Step& s : mask.steps) {
        const double w = s.weight;
        out.push_back({s.dx, s.dy, w});
        if (s.dy != 0)
            out.push_back({-s.dx, s.dy, w});
        if (s.dx != s.dy)
            out.push_back({s.dy, s.dx, w});
        if (s.dx != s.dy && s.dy != 0)
            out.push_back({-s.dy, s.dx, w});
    }
    return out;
}

// Distances go through Load and Store: a caller's stride need not keep the doubles aligned.
// The target's offer: taken when its own distance is unknown (< 0) or not smaller.
inline void Relax(unsigned char* target, double offer)
{
    const double old = Load<double>(target);
    if (old < 0 || offer <= old)
        Store<double>(target, offer);
}

// One pass: every pixel with a known distance offers it plus the weight to each target.
// `sign` 1 runs top-left to bottom-right, -1 the other way with the offsets negated. The
// targets that leave the image through the top or bottom are dropped once per row; columns
// farther from the sides than any reach skip the column test.
void Pass(const SxImageBuf& img, const std::vector<Reach>& reaches, int sign)
{
    const int w = img.width;
    const int h = img.height;
    int margin = 0;
    for (const Reach& r : reaches)
        margin = std::max(margin, std::abs(r.dx));
    std::vector<Reach> rowReaches;
    std::vector<std::int64_t> rowOffsets;
    for (int i = 0; i < h; ++i) {
        const int y = sign > 0 ? i : h - 1 - i;
        rowReaches.clear();
        rowOffsets.clear();
        for (const Reach& r : reaches) {
            const int ty = y + sign * r.dy;
            if (ty < 0 || ty >= h)
                continue;
            rowReaches.push_back({sign * r.dx, sign * r.dy, r.weight});
            rowOffsets.push_back(std::int64_t(sign) * (r.dy * std::int64_t(img.stride) + r.dx * 8));
        }
        const std::size_t count = rowReaches.size();
        unsigned char* row = RowData(img, y);
        for (int j = 0; j < w; ++j) {
            const int x = sign > 0 ? j : w - 1 - j;
            unsigned char* here = row + std::int64_t(x) * 8;
            const double v = Load<double>(here);
            if (v < 0)
                continue;
            if (x >= margin && x < w - margin) {
                for (std::size_t k = 0; k < count; ++k)
                    Relax(here + rowOffsets[k], v + rowReaches[k].weight);
                continue;
            }
            for (std::size_t k = 0; k < count; ++k) {
                const int tx = x + rowReaches[k].dx;
                if (tx >= 0 && tx < w)
                    Relax(here + rowOffsets[k], v + rowReaches[k].weight);
            }
        }
    }
}

} // namespace

unsigned int ChamferDistance(const SxImageBuf& src, SxImageBuf& dst, ExChamferMask mask)
{
    if (!HasData(src) || src.channels != 1 || src.dataType != eUInt8)
        return InvalidArgument(1);
    if (!HasData(dst) || dst.channels != 1 || dst.dataType != eDouble || !SameSize(dst, src))
        return InvalidArgument(2);
    if (mask < eChamferChessboard || mask > eChamfer13x13)
        return InvalidArgument(3);
    const MaskTable& table = kMasks[std::size_t(mask)];
    const std::int64_t width = std::max(0, src.width);

    parallel::ForRows(src.height, [&](int y) {
        const unsigned char* s = RowData(src, y);
        unsigned char* d = RowData(dst, y);
        for (std::int64_t x = 0; x < width; ++x)
            Store<double>(d + x * 8, s[x] ? 0.0 : -1.0);
    });
    const std::vector<Reach> reaches = ForwardReaches(table);
    Pass(dst, reaches, 1);
    Pass(dst, reaches, -1);
    const double unit = table.unit;
    parallel::ForRows(src.height, [&](int y) {
        unsigned char* d = RowData(dst, y);
        for (std::int64_t x = 0; x < width; ++x)
            Store<double>(d + x * 8, Load<double>(d + x * 8) / unit);
    });
    return eStatusOk;
}

} // namespace zv
