#pragma once

// The clock behind every frame-rate counter: monotonic milliseconds. Tests replace it to
// place arrivals at chosen times instead of waiting for them.

#include <cstdint>

namespace zv {

using FrameRateClock = std::int64_t (*)();

// A null clock restores the monotonic one. Safe to call while counters run.
void SetFrameRateClock(FrameRateClock clock);
std::int64_t FrameRateClockMsec();

} // namespace zv
