#pragma once

// The steps of histogram equalisation after the source has been counted, reachable by the
// tests with histograms that no image produces.

#include "zvimproc/histograms/imagehistogram.h"

#include "zvcore/buffers/imagebuf.h"

#include <vector>

namespace zv::improc {

// The plane's counters divided by its total; false (out cleared) without planes or levels,
// for a plane out of range, or a total of 0.
bool NormalisedHistogram(const CxImageHistogram& hist, int plane, std::vector<double>& out);

// The normalised histogram summed in level order.
bool CumulativeDistribution(const CxImageHistogram& hist, int plane, std::vector<double>& out);

// src equalised into dst through the CDFs of hist, whose planes count src's channels; every
// CDF is made before anything is written.
unsigned int EqualizeByHistogram(const SxImageBuf& src, const CxImageHistogram& hist,
                                 SxImageBuf& dst);

} // namespace zv::improc
