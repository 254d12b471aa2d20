#pragma once

// The Otsu criterion on a histogram that is already counted, for the library's own use.

#include "zvimproc/histograms/imagehistogram.h"

namespace zv {

// The lowest level with the largest between-class variance of plane `plane`; 0 when the
// plane counts nothing or every split is empty.
int OtsuThresholdOfHistogram(const CxImageHistogram& hist, int plane);

} // namespace zv
