#pragma once

// Checks that an object's signal is emitted with its lock released: a receiver connected
// directly asks another thread to read the object and sees the read finish. A read that is
// still blocked after the wait means the emitting thread holds the lock; the pending reads
// are kept until the emission is over, so such a fault fails the test instead of hanging it.

#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace vektest {

class UnlockedReads
{
public:
    // Call from a directly connected receiver.
    void read(std::function<void()> reader)
    {
        m_pending.push_back(std::async(std::launch::async, std::move(reader)));
        if (m_pending.back().wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            ++m_blocked;
    }
    int count() const { return int(m_pending.size()); }
    int blocked() const { return m_blocked; }

private:
    std::vector<std::future<void>> m_pending;
    int m_blocked = 0;
};

} // namespace vektest
