#include "zvcore/tests/pipeline/fakeclock.h"

#include "zvcore/pipeline/pipe/frameratecounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using zv::CxFrameRateCounter;
using zvtest::FakeClock;

// Starts the counter at clock 0 and adds one arrival at each given time.
void Feed(CxFrameRateCounter& counter, const std::vector<std::int64_t>& times)
{
    FakeClock::set(0);
    counter.start();
    for (std::int64_t t : times) {
        FakeClock::set(t);
        counter.addTimestamp();
    }
}

std::vector<std::int64_t> Every(std::int64_t step, std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> times;
    for (std::int64_t t = from; t <= to; t += step)
        times.push_back(t);
    return times;
}

struct RateCase {
    const char* name;
    std::vector<std::int64_t> times;
    int interval;
    double maxFps;
    double fps;
    int timeout;
    bool over;
};

TEST(FrameRateCounter, RateAndTimeoutOverTheWindow)
{
    FakeClock clock;
    const double kDefault = std::numeric_limits<double>::max();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const std::vector<RateCase> cases = {
        // 10 intervals over 1000 ms; at most ten fps: (11 / 10 - 1) x 1000 ms to wait.
        {"ten fps", Every(100, 0, 1000), 2000, kDefault, 10.0, 0, false},
        {"ten fps is not over ten", Every(100, 0, 1000), 2000, 10.0, 10.0, 100, false},
        // (11 / 5 - 1) x 1000.
        {"timeout at five fps", Every(100, 0, 1000), 2000, 5.0, 10.0, 1200, true},
        // Only 3500 lies in [1500, 3500]: the window reaches back to 1000.
        {"window reaches one sample back", {0, 1000, 3500}, 2000, kDefault, 0.4, 0, false},
        // 2 intervals over 2900 ms.
        {"newest millisecond twice", {100, 3000, 3000}, 2000, kDefault, 2000.0 / 2900.0, 0, false},
        {"same millisecond after an earlier one", {0, 500, 500}, 2000, 10.0, 4.0, 0, false},
        // 4 intervals over 1000 ms, or 1 interval over 100 ms within a 500 ms window.
        {"whole span in the default window",
         {0, 100, 200, 900, 1000},
         2000,
         kDefault,
         4.0,
         0,
         false},
        {"short window", {0, 100, 200, 900, 1000}, 500, kDefault, 10.0, 0, false},
        {"one sample", {5}, 2000, 1.0, 0.0, 0, false},
        {"all in one millisecond", {7, 7, 7}, 2000, 1.0, 0.0, 0, false},
        {"maximum 0 is off", Every(100, 0, 1000), 2000, 0.0, 10.0, 0, false},
        {"negative maximum is off", Every(100, 0, 1000), 2000, -3.0, 10.0, 0, false},
        {"NaN maximum is off", Every(100, 0, 1000), 2000, kNaN, 10.0, 0, false},
        // 2 / 1e-9 s is far beyond an int of milliseconds.
        {"huge timeout clamps", {0, 1}, 2000, 1e-9, 1000.0, INT_MAX, true},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CxFrameRateCounter counter;
        counter.setAveragingInterval(c.interval);
        counter.setMaxFps(c.maxFps);
        Feed(counter, c.times);
        EXPECT_NEAR(counter.currentFps(), c.fps, 1e-9);
        EXPECT_EQ(counter.nextSampleTimeout(), c.timeout);
        EXPECT_EQ(counter.isOverMaxFps(), c.over);
    }
}

TEST(FrameRateCounter, StoppedCounterAddsNothingAndKeepsItsSamples)
{
    FakeClock clock;
    CxFrameRateCounter counter;
    counter.setMaxFps(5);
    FakeClock::set(300);
    counter.addTimestamp();
    counter.addTimestamp();
    EXPECT_FALSE(counter.isStarted());
    EXPECT_EQ(counter.currentFps(), 0.0);
    EXPECT_EQ(counter.nextSampleTimeout(), 0);
    EXPECT_EQ(counter.elapsedMsec(), 0);

    counter.start();
    FakeClock::set(550);
    EXPECT_TRUE(counter.isStarted());
    EXPECT_EQ(counter.elapsedMsec(), 250);
    counter.addTimestamp(); // 250
    FakeClock::set(750);
    counter.addTimestamp(); // 450
    counter.stop();
    EXPECT_FALSE(counter.isStarted());
    EXPECT_EQ(counter.elapsedMsec(), 0);
    FakeClock::set(760);
    counter.addTimestamp();
    // Still one interval of 200 ms.
    EXPECT_DOUBLE_EQ(counter.currentFps(), 5.0);

    // A new start forgets the old samples.
    counter.start();
    EXPECT_EQ(counter.currentFps(), 0.0);
}

TEST(FrameRateCounter, BoundsAreRaised)
{
    CxFrameRateCounter counter;
    EXPECT_EQ(counter.maxSamples(), 200);
    EXPECT_EQ(counter.averagingInterval(), 2000);
    EXPECT_EQ(counter.maxFps(), std::numeric_limits<double>::max());
    const struct {
        int samples, storedSamples, interval, storedInterval;
    } cases[] = {{1, 2, 0, 1}, {-4, 2, -100, 1}, {2, 2, 1, 1}, {50, 50, 750, 750}};
    for (const auto& c : cases) {
        counter.setMaxSamples(c.samples);
        counter.setAveragingInterval(c.interval);
        EXPECT_EQ(counter.maxSamples(), c.storedSamples);
        EXPECT_EQ(counter.averagingInterval(), c.storedInterval);
    }
    counter.setMaxFps(-1);
    EXPECT_EQ(counter.maxFps(), -1.0);
}

TEST(FrameRateCounter, KeepsTheNewestTwoHundredSamples)
{
    FakeClock clock;
    CxFrameRateCounter counter;
    // 0, then 1005, 1010, ..., 2000: all 201 would give 200 / 2 s = 100 fps; the newest 200
    // give 199 intervals over 995 ms = 200 fps.
    std::vector<std::int64_t> times{0};
    for (std::int64_t t : Every(5, 1005, 2000))
        times.push_back(t);
    ASSERT_EQ(times.size(), 201u);
    Feed(counter, times);
    EXPECT_NEAR(counter.currentFps(), 200.0, 1e-9);

    for (int i = 0; i < 198; ++i)
        counter.removeLastTimestamp();
    // 1005 and 1010 are left.
    EXPECT_NEAR(counter.currentFps(), 200.0, 1e-9);
    counter.removeLastTimestamp();
    EXPECT_EQ(counter.currentFps(), 0.0);
    counter.removeLastTimestamp();
    counter.removeLastTimestamp(); // nothing left to remove
    EXPECT_EQ(counter.currentFps(), 0.0);
}

TEST(FrameRateCounter, SmallBoundDropsTheOldest)
{
    FakeClock clock;
    CxFrameRateCounter counter;
    counter.setMaxSamples(2);
    // 0, 400, 500: the bound keeps 400 and 500, one interval of 100 ms.
    Feed(counter, {0, 400, 500});
    EXPECT_DOUBLE_EQ(counter.currentFps(), 10.0);
}

// A bound lowered below the samples held keeps only the newest; so does the withdrawal of
// the newest afterwards.
TEST(FrameRateCounter, LoweredBoundTrimsTheSamplesHeld)
{
    FakeClock clock;
    const struct {
        const char* name;
        std::vector<std::int64_t> times;
        int bound;
        double fps;
        double fpsWithoutTheNewest;
    } cases[] = {
        // 400 and 500 are kept: one interval of 100 ms; then only 400.
        {"two of three", {0, 400, 500}, 2, 10.0, 0.0},
        // 200, 900, 1000: two intervals over 800 ms; then one over 700 ms.
        {"three of five", {0, 100, 200, 900, 1000}, 3, 2.5, 1000.0 / 700.0},
        // A bound of 1 keeps two.
        {"raised to two", {0, 100, 300}, 1, 5.0, 0.0},
        // A higher bound keeps all: two intervals over 500 ms; then one over 400 ms.
        {"above the count", {0, 400, 500}, 50, 4.0, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxFrameRateCounter counter;
        Feed(counter, c.times);
        counter.setMaxSamples(c.bound);
        EXPECT_NEAR(counter.currentFps(), c.fps, 1e-9);
        counter.removeLastTimestamp();
        EXPECT_NEAR(counter.currentFps(), c.fpsWithoutTheNewest, 1e-9);
    }
}

} // namespace
