#pragma once

// Shannon and Renyi entropies of the value histogram of a one-channel uint8 or uint16
// image, in a logarithm base of the caller's choice. Logarithms and powers of the counts come
// from process-wide tables, one per base (Shannon) or order (Renyi), which grow with the
// largest image seen; repeated calls evaluate no logarithm or power per count. Both may run
// on several threads at once. Status codes as in histogram_masked.h; 0xA0000000 when the
// image's histogram cannot be built (a uint8 image deeper than 8 bits, a sample beyond its
// depth, an unknown packing). The entropy is written only on success.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// -sum p log_base p over the image's value frequencies p. Base must be > 0 and not 1.
ZVIMPROC_EXPORT unsigned int EntropyShannon(const SxImageBuf& img, double& entropy, double base);

// log_base(sum p^alpha) / (1 - alpha). Alpha and base must be > 0 and not 1. Where the sum of
// the counts' powers overflows a double, the powers are scaled by the largest count.
ZVIMPROC_EXPORT unsigned int EntropyRenyi(const SxImageBuf& img, double alpha, double& entropy,
                                          double base);

} // namespace zv
