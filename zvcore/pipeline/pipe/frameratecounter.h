#pragma once

// The rate at which frames reach a pipe item, averaged over a sliding window of arrival times,
// and how long to wait before the next frame may come without exceeding a maximum rate. Every
// operation takes the counter's lock, so the item's thread and a display may call it at once.
// A maximum that is not above 0 (NaN included) switches the limit off.

#include "zvcore/zvcore_global.h"

#include <QMutex>
#include <QObject>

#include <cstdint>
#include <deque>

namespace zv {

class ZVCORE_EXPORT CxFrameRateCounter : public QObject
{
    Q_OBJECT

public:
    explicit CxFrameRateCounter(QObject* parent = nullptr);

    bool isStarted() const;
    // Milliseconds since start(); 0 while stopped.
    std::int64_t elapsedMsec() const;

    // Appends the current time while started; the oldest sample goes beyond maxSamples().
    void addTimestamp();
    void removeLastTimestamp();

    double currentFps() const;
    int nextSampleTimeout() const;
    bool isOverMaxFps();

    double maxFps() const;
    void setMaxFps(double fps);
    int maxSamples() const;
    void setMaxSamples(int count);
    int averagingInterval() const;
    void setAveragingInterval(int msec);

public slots:
    // Clears the samples and starts timing.
    void start();
    // Stops timing; the samples stay for currentFps() until the next start().
    void stop();

private:
    // The averaging window over the samples: its first sample t0, the newest sample and the
    // number of samples from t0 to the newest. False when there is no window.
    bool window_noLock(std::int64_t& t0, std::int64_t& last, int& count) const;
    double currentFps_noLock() const;

    std::deque<std::int64_t> m_samples;
    bool m_started = false;
    std::int64_t m_startMsec = 0;
    double m_maxFps;
    int m_maxSamples = 200;
    int m_averagingInterval = 2000;
    mutable QMutex m_mutex{QMutex::Recursive};
};

} // namespace zv
