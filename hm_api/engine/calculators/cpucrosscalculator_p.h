#pragma once

// The largest block of row and column histograms that the cross calculator asks for. Tests
// lower it to reach the refusal without images of the size that would need it.

#include <cstdint>

namespace hm::detail {

// 0 restores the default: the largest object the process can address.
void SetLineHistogramLimit(std::uint64_t bytes);
std::uint64_t LineHistogramLimit();

} // namespace hm::detail
