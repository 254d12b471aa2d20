/*
 * Finds the Otsu threshold of a one-channel uint8 or uint16 image by counting it into a one-plane
 * histogram and choosing the split with the largest between-class variance. The unmasked path
 * passes the counted histogram to OtsuThresholdOfHistogram, which works on normalised cumulative
 * sums and keeps the first best level. The masked path counts only masked pixels and searches with
 * integer running sums, keeping the last best level.
 */
#include "zvimproc/operations/otsu.h"
#include "zvimproc/histograms/histogram_image.h"
#include "zvimproc/histograms/histogram_masked.h"
#include "zvimproc/histograms/improcframe_p.h"
#include "zvimproc/operations/otsu_p.h"

#include "zvcore/core/log/log.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zv {

using namespace improc;

namespace {

bool IsOtsuImage(const SxImageBuf& img)
{
    return img.channels == 1 && (img.dataType == eUInt8 || img.dataType == eUInt16);
}

// 2^bits levels. Depths the histogram functions refuse (above 16) are capped, so that an
// absurd depth neither allocates gigabytes nor overflows the level count before the refusal.
int OtsuLevels(int bits)
{
    return int(std::min<std::int64_t>(LevelsForBits(bits), std::int64_t(1) << 17));
}

// Counts the image into a fresh one-plane histogram; false, logged, when that fails.
template <class Count> bool CountLevels(const SxImageBuf& img, CxImageHistogram& hist, Count count)
{
    // The level count follows the colour bit depth, not the sample type.
    hist.init(1, OtsuLevels(img.colorBitDepth), 0);
    if (Failed(count(hist))) {
        LogError(QStringLiteral("Failed to calculate the image histogram"));
        return false;
    }
    return true;
}

} // namespace

int OtsuThresholdOfHistogram(const CxImageHistogram& hist, int plane)
{
    if (!hist.data || plane < 0 || plane >= hist.planes)
        return 0;
    const int levels = hist.levels;
    const std::uint32_t* h = hist.data[plane];
    const double n = double(std::int32_t(hist.total(plane)));
    const std::size_t count = std::size_t(levels);
    std::vector<double> p(count), omega(count), mu(count), sigma(count);
    for (int i = 0; i < levels; ++i)
        p[std::size_t(i)] = double(std::int32_t(h[i])) / n;
    omega[0] = p[0];
    // mu is the running sum of i * p[i]; level 0 adds nothing to it.
    mu[0] = 0.0;
    for (std::size_t i = 1; i < count; ++i) {
        omega[i] = omega[i - 1] + p[i];
        mu[i] = mu[i - 1] + double(i) * p[i];
    }
    const double muT = mu[count - 1];
    double best = 0.0;
    int t = 0;
    // The last level is skipped because a split there leaves the upper class empty. Only a
    // strictly larger sigma replaces the best, so counts {2, 0, 0, 2} give 2.25 at levels 0, 1 and
    // 2, and the answer is 0.
    for (int j = 0; j + 1 < levels; ++j) {
        const std::size_t i = std::size_t(j);
        const double w = omega[i];
        if (w == 0.0 || w == 1.0) {
            sigma[i] = 0.0;
        } else {
            // For class means m0 and m1, d equals w(1 - w)(m1 - m0), so sigma equals w(1 - w)(m1 -
            // m0)^2.
            const double d = muT * w - mu[i];
            sigma[i] = d * d / (w * (1.0 - w));
        }
        if (sigma[i] > best) { // NaN (nothing counted) is never greater
            best = sigma[i];
            t = j;
        }
    }
    return t;
}

unsigned int ComputeOtsuThreshold(const SxImageBuf& img, unsigned int& threshold)
{
    // Cleared first, so every failure below leaves 0.
    threshold = 0;
    if (!IsOtsuImage(img))
        return InvalidArgument(1);
    CxImageHistogram hist;
    if (!CountLevels(img, hist, [&](CxImageHistogram& h) { return Histogram(img, h); }))
        return eStatusFailed;
    threshold = unsigned(OtsuThresholdOfHistogram(hist, 0));
    return eStatusOk;
}

unsigned int ComputeOtsuThresholdMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                        unsigned int& threshold)
{
    threshold = 0;
    if (!IsOtsuImage(img))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    CxImageHistogram hist;
    if (!CountLevels(img, hist, [&](CxImageHistogram& h) { return HistogramMasked(img, mask, h); }))
        return eStatusFailed;

    const std::uint32_t* h = hist.data[0];
    std::uint64_t sum = 0;
    // sum - s0 then gives the upper class's level sum at each split without a second pass.
    for (int i = 0; i < hist.levels; ++i)
        sum += std::uint64_t(i) * h[i];
    const std::int64_t n = hist.total(0);
    double best = 0.0;
    std::uint64_t w0 = 0, s0 = 0;
    for (int j = 0; j < hist.levels; ++j) {
        w0 += h[j];
        s0 += std::uint64_t(j) * h[j];
        const std::int64_t w1 = n - std::int64_t(w0);
        if (w0 == 0 || w1 == 0)
            continue;
        const double m0 = double(s0) / double(w0);
        const double m1 = double(sum - s0) / double(w1);
        // Not divided by n squared, which would not change the winning level.
        const double sigma = double(w0) * double(w1) * (m0 - m1) * (m0 - m1);
        // >= lets a later equal split win, so counts {2, 0, 0, 2} give 36 at levels 0, 1 and 2 and
        // the threshold 2. With no masked pixel every split is skipped and the threshold stays 0.
        if (sigma >= best) {
            best = sigma;
            threshold = unsigned(j);
        }
    }
    return eStatusOk;
}

} // namespace zv
