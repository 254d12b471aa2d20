#pragma once

// The gains of the distinct combinations (neighbourhood histogram and centre values) that a
// gain operation meets, gathered per thread and merged by key for the distinct sum. A gain is
// a function of its key's words, so every entry of one key holds the same value and the sum
// does not depend on which thread met a combination first.

#include <QMap>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace hm::detail {

template <class Key> class DistinctGains
{
public:
    // One list per thread; earlier entries are dropped.
    void start(int threads)
    {
        lists_.assign(std::size_t(threads > 0 ? threads : 1), List());
        limits_.assign(lists_.size(), kFirstLimit);
    }
    bool started() const { return !lists_.empty(); }

    // Called only by the thread that owns list `thread`.
    void add(int thread, const Key& key, double gain)
    {
        List& list = lists_[std::size_t(thread)];
        list.emplace_back(key, gain);
        std::size_t& limit = limits_[std::size_t(thread)];
        if (list.size() >= limit) {
            compact(list);
            limit = std::max(kFirstLimit, 2 * list.size());
        }
    }

    // Sum of |gain| over the distinct keys in ascending key order; `empty` tells whether
    // there was none.
    double absSum(bool* empty = nullptr)
    {
        if (lists_.empty()) {
            if (empty)
                *empty = true;
            return 0.0;
        }
        List all;
        std::size_t size = 0;
        for (List& list : lists_) {
            compact(list);
            size += list.size();
        }
        all.reserve(size);
        for (List& list : lists_) {
            all.insert(all.end(), list.begin(), list.end());
            List().swap(list);
        }
        compact(all);
        double sum = 0.0;
        for (const Entry& e : all)
            sum += std::fabs(e.second);
        if (empty)
            *empty = all.empty();
        lists_.front() = std::move(all);
        return sum;
    }

private:
    using Entry = std::pair<Key, double>;
    using List = std::vector<Entry>;
    static constexpr std::size_t kFirstLimit = std::size_t(1) << 16;

    // Sorted by key, one entry per key (the first met).
    static void compact(List& list)
    {
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return a.first < b.first; });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                   list.end());
    }

    std::vector<List> lists_;
    std::vector<std::size_t> limits_;
};

// The distinct sums of a window calculator, one per channel of the first image, as the
// window frame uses them whatever their keys.
class WindowDistinctSums
{
public:
    virtual ~WindowDistinctSums() = default;
    // Room for `channels` sums; 0 drops them.
    virtual void reset(int channels) = 0;
    // Before a fast gain step fills the lists of `channel` from `threads` threads.
    virtual void start(int channel, int threads) = 0;
    // The sum of |gain| over the keys, ascending, of the maps (plain) or of the lists.
    virtual double absSum(int channel, bool plain) = 0;
};

// The plain gain steps keep their gains in maps under MapKey, the fast ones in per-thread
// lists under ListKey.
template <class MapKey, class ListKey> struct DistinctSums final : WindowDistinctSums {
    std::vector<QMap<MapKey, double>> piedMaps;
    std::vector<DistinctGains<ListKey>> distinctGains;

    void reset(int channels) override
    {
        piedMaps.assign(std::size_t(channels), {});
        distinctGains.assign(std::size_t(channels), {});
    }
    void start(int channel, int threads) override
    {
        distinctGains[std::size_t(channel)].start(threads);
    }
    double absSum(int channel, bool plain) override
    {
        if (!plain)
            return distinctGains[std::size_t(channel)].absSum();
        double sum = 0.0;
        const QMap<MapKey, double>& map = piedMaps[std::size_t(channel)];
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            sum += std::fabs(it.value());
        return sum;
    }
};

} // namespace hm::detail
