#pragma once

// The frame-rate counters' clock under the test's control: arrivals land at the times a test
// sets, whatever the real time.

#include "zvcore/pipeline/pipe/frameratecounter_p.h"

#include <atomic>
#include <cstdint>

namespace zvtest {

class FakeClock
{
public:
    FakeClock()
    {
        now().store(0);
        zv::SetFrameRateClock(&FakeClock::read);
    }
    ~FakeClock() { zv::SetFrameRateClock(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static void set(std::int64_t msec) { now().store(msec); }

private:
    static std::atomic<std::int64_t>& now()
    {
        static std::atomic<std::int64_t> value{0};
        return value;
    }
    static std::int64_t read() { return now().load(); }
};

} // namespace zvtest
