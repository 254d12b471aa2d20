/*
 * Keeps the arrival times since start() in a bounded deque and derives a rate from the samples
 * inside the last averaging interval. Every counter reads the same process-wide clock: an atomic
 * function pointer, monotonic by default, that tests can swap. currentFps and nextSampleTimeout
 * share window_noLock. It finds the interval by binary search, which assumes the samples rise, and
 * it gives up when the first sample is later than the newest.
 */
#include "zvcore/pipeline/pipe/frameratecounter.h"
#include "zvcore/pipeline/pipe/frameratecounter_p.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <climits>
#include <limits>

namespace zv {

namespace {

std::int64_t MonotonicMsec()
{
    // Started once on first use as a function-local static; every reading is the time elapsed
    // since then.
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin.elapsed();
}

std::atomic<FrameRateClock>& Clock()
{
    // Atomic, so SetFrameRateClock may swap the function while other threads read it.
    static std::atomic<FrameRateClock> clock{&MonotonicMsec};
    return clock;
}

// Truncated toward zero into [0, INT_MAX]; NaN gives 0.
int ClampedMsec(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return static_cast<int>(v);
}

} // namespace

void SetFrameRateClock(FrameRateClock clock) { Clock().store(clock ? clock : &MonotonicMsec); }

std::int64_t FrameRateClockMsec() { return Clock().load()(); }

// The largest double as the default maximum means no rate exceeds it until setMaxFps.
CxFrameRateCounter::CxFrameRateCounter(QObject* parent)
    : QObject(parent), m_maxFps(std::numeric_limits<double>::max())
{}

void CxFrameRateCounter::start()
{
    QMutexLocker locker(&m_mutex);
    // Old samples go, so a restarted counter measures only the new run.
    m_samples.clear();
    m_startMsec = FrameRateClockMsec();
    m_started = true;
}

void CxFrameRateCounter::stop()
{
    QMutexLocker locker(&m_mutex);
    m_started = false;
}

bool CxFrameRateCounter::isStarted() const
{
    QMutexLocker locker(&m_mutex);
    return m_started;
}

std::int64_t CxFrameRateCounter::elapsedMsec() const
{
    QMutexLocker locker(&m_mutex);
    return m_started ? FrameRateClockMsec() - m_startMsec : 0;
}

void CxFrameRateCounter::addTimestamp()
{
    QMutexLocker locker(&m_mutex);
    // Arrivals while stopped are not recorded.
    if (!m_started)
        return;
    m_samples.push_back(FrameRateClockMsec() - m_startMsec);
    // With the default 200, the 201st arrival pushes out the oldest.
    if (m_samples.size() > std::size_t(m_maxSamples))
        m_samples.pop_front();
}

void CxFrameRateCounter::removeLastTimestamp()
{
    QMutexLocker locker(&m_mutex);
    // Takes back the newest arrival; on an empty deque nothing happens.
    if (!m_samples.empty())
        m_samples.pop_back();
}

bool CxFrameRateCounter::window_noLock(std::int64_t& t0, std::int64_t& last, int& count) const
{
    // Fewer than two samples give no span; a first sample later than the newest means the clock
    // went back.
    if (m_samples.size() < 2 || m_samples.front() > m_samples.back())
        return false;
    last = m_samples.back();
    // Finds the first sample not older than last minus the interval. Example: samples 0, 500,
    // 1000, 2500, 3000 with interval 2000 give bound 1000, so t0 = 1000 and count = 3.
    auto first = std::lower_bound(m_samples.begin(), m_samples.end(), last - m_averagingInterval);
    if (*first == last) {
        // Only arrivals of the newest millisecond: reach one sample further back. When there
        // is none, every sample shares one time and no span can be measured.
        if (first == m_samples.begin())
            return false;
        --first;
    }
    t0 = *first;
    // The span last - t0 is never 0: samples before first are below last minus an interval of at
    // least 1 ms.
    count = int(m_samples.end() - first);
    return true;
}

double CxFrameRateCounter::currentFps_noLock() const
{
    std::int64_t t0 = 0, last = 0;
    int count = 0;
    if (!window_noLock(t0, last, count))
        return 0;
    // Intervals, not samples, are counted. In the example above, (3 - 1) * 1000 / (3000 - 1000) =
    // 1 fps.
    return (count - 1) * 1000.0 / double(last - t0);
}

double CxFrameRateCounter::currentFps() const
{
    QMutexLocker locker(&m_mutex);
    return currentFps_noLock();
}

int CxFrameRateCounter::nextSampleTimeout() const
{
    QMutexLocker locker(&m_mutex);
    if (!(m_maxFps > 0))
        return 0;
    std::int64_t t0 = 0, last = 0;
    int count = 0;
    if (!window_noLock(t0, last, count))
        return 0;
    // The time count samples should take at the maximum, minus the time they did take. Example: 5
    // samples over 300 ms at max 10 fps give (0.5 - 0.3) * 1000 = 200 ms. A rate already below the
    // maximum gives a negative value, clamped to 0.
    return ClampedMsec((count / m_maxFps - double(last - t0) / 1000.0) * 1000.0);
}

bool CxFrameRateCounter::isOverMaxFps()
{
    QMutexLocker locker(&m_mutex);
    if (!(m_maxFps > 0))
        return false;
    // With no window the rate is 0, so the counter is never over.
    return currentFps_noLock() > m_maxFps;
}

double CxFrameRateCounter::maxFps() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxFps;
}

void CxFrameRateCounter::setMaxFps(double fps)
{
    QMutexLocker locker(&m_mutex);
    m_maxFps = fps;
}

int CxFrameRateCounter::maxSamples() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxSamples;
}

void CxFrameRateCounter::setMaxSamples(int count)
{
    QMutexLocker locker(&m_mutex);
    // At least two samples are kept, the fewest that give a rate; shrinking drops the oldest at
    // once.
    m_maxSamples = std::max(count, 2);
    while (m_samples.size() > std::size_t(m_maxSamples))
        m_samples.pop_front();
}

int CxFrameRateCounter::averagingInterval() const
{
    QMutexLocker locker(&m_mutex);
    return m_averagingInterval;
}

void CxFrameRateCounter::setAveragingInterval(int msec)
{
    QMutexLocker locker(&m_mutex);
    // At least 1 ms, so the window's lower bound always lies below the newest sample.
    m_averagingInterval = std::max(msec, 1);
}

} // namespace zv
