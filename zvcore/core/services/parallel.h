#pragma once

// The parallel loops of every library: over rows (or any run of indices), over bands of
// rows, and either of these with scratch of each thread's own. A call site names the schedule
// by which the iterations go to the OpenMP threads. An iteration must not depend on which
// thread runs it nor on what other iterations compute, so that results are the same bits for
// any number of threads. A body must not let an exception out: it would end the program.

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace zv::parallel {

// The most threads a loop started now on the calling thread runs on.
inline int MaxThreads() { return omp_get_max_threads(); }

// How a loop hands its iterations to the threads.
struct Schedule {
    enum class Kind { Static, Dynamic, Runtime };

    Kind kind = Kind::Static;
    int chunk = 1;              // Dynamic: iterations handed out at a time
    bool threaded = true;       // false: every iteration on the calling thread, in order
    bool stopAtFailure = false; // once an iteration has failed, those not begun are skipped

    // On the calling thread unless `parallel`, as OpenMP's if clause.
    Schedule onlyIf(bool parallel) const
    {
        Schedule s = *this;
        s.threaded = threaded && parallel;
        return s;
    }
    Schedule stoppingAtFailure() const
    {
        Schedule s = *this;
        s.stopAtFailure = true;
        return s;
    }
};

// Contiguous blocks of iterations, one per thread.
inline Schedule Static() { return Schedule(); }

// `chunk` iterations at a time to whichever thread is free.
inline Schedule Dynamic(int chunk = 1)
{
    Schedule s;
    s.kind = Schedule::Kind::Dynamic;
    s.chunk = std::max(1, chunk);
    return s;
}

// As the OpenMP run-time setting says (omp_set_schedule, OMP_SCHEDULE).
inline Schedule Runtime()
{
    Schedule s;
    s.kind = Schedule::Kind::Runtime;
    return s;
}

// Every iteration on the calling thread, in order.
inline Schedule Serial() { return Static().onlyIf(false); }

namespace detail {

// f(args...) as a success: functions that return nothing always succeed.
template <class F, class... Args> bool Succeeds(const F& f, Args&&... args)
{
    if constexpr (std::is_same_v<std::invoke_result_t<const F&, Args...>, bool>) {
        return f(std::forward<Args>(args)...);
    } else {
        f(std::forward<Args>(args)...);
        return true;
    }
}

// step(i, slot) for every i in [0, count), slot being the running thread's number in a team
// of `threads` (0: as many as OpenMP starts; slot 0 on the calling thread). Every iteration
// runs unless the schedule stops at a failure; answers whether every one that ran succeeded.
template <class Index, class Step>
bool Run(Index count, const Schedule& s, int threads, const Step& step)
{
    std::atomic<bool> failed{false};
    const auto iteration = [&](Index i, int slot) {
        if (s.stopAtFailure && failed.load(std::memory_order_relaxed))
            return;
        if (!step(i, slot))
            failed.store(true, std::memory_order_relaxed);
    };
    if (!s.threaded) {
        for (Index i = 0; i < count; ++i)
            iteration(i, 0);
        return !failed.load();
    }
    // The thread number is read once per thread, not once per iteration. Measured on the
    // threaded buffer operations: reading it per iteration in a combined construct, or
    // dropping the loop's barrier (nowait), were both slower.
    const int team = threads > 0 ? threads : omp_get_max_threads();
    const int chunk = s.chunk;
#pragma omp parallel num_threads(team)
    {
        const int slot = omp_get_thread_num();
        switch (s.kind) {
        case Schedule::Kind::Static:
#pragma omp for schedule(static)
            for (Index i = 0; i < count; ++i)
                iteration(i, slot);
            break;
        case Schedule::Kind::Dynamic:
#pragma omp for schedule(dynamic, chunk)
            for (Index i = 0; i < count; ++i)
                iteration(i, slot);
            break;
        case Schedule::Kind::Runtime:
#pragma omp for schedule(runtime)
            for (Index i = 0; i < count; ++i)
                iteration(i, slot);
            break;
        }
    }
    return !failed.load();
}

// Band b of `bands` near-equal consecutive bands of the rows [0, rows).
struct BandRows {
    int first;
    int last;
};

inline BandRows BandOf(int rows, int bands, int b)
{
    return {int(std::int64_t(rows) * b / bands), int(std::int64_t(rows) * (b + 1) / bands)};
}

} // namespace detail

// body(y) for every y in [0, rows); y has the type of `rows`. A body that returns bool reports
// failure; answers whether every row that ran succeeded.
template <class Index, class Body>
bool ForRows(Index rows, const Body& body, const Schedule& s = Static())
{
    return detail::Run(rows, s, 0, [&](Index y, int) { return detail::Succeeds(body, y); });
}

// band(first, last) over at most `bands` consecutive bands of the rows [0, rows), never more
// bands than rows, band b starting at row rows x b / bands. Failure as ForRows.
template <class Band>
bool ForBands(int rows, int bands, const Band& band, const Schedule& s = Static())
{
    const int n = std::min(rows, bands);
    return detail::Run(n, s, 0, [&](int b, int) {
        const detail::BandRows r = detail::BandOf(rows, n, b);
        return detail::Succeeds(band, r.first, r.last);
    });
}

// One copy of `prototype` for each thread that a loop started now may run on. Made on the
// calling thread before any loop starts, so that running out of memory is the caller's
// exception and a set-up that can fail is checked before the threads run.
template <class T> std::vector<T> PerThread(const T& prototype = T())
{
    return std::vector<T>(std::size_t(MaxThreads()), prototype);
}

// ForRows with body(t, y), t being the running thread's own element of `scratch` (from
// PerThread): the loop runs on at most scratch.size() threads, and no two iterations use
// one element at the same time.
template <class T, class Index, class Body>
bool ForRowsWithScratch(Index rows, std::vector<T>& scratch, const Body& body,
                        const Schedule& s = Static())
{
    return detail::Run(rows, s, int(scratch.size()), [&](Index y, int slot) {
        return detail::Succeeds(body, scratch[std::size_t(slot)], y);
    });
}

// ForBands with band(t, first, last), t as for ForRowsWithScratch.
template <class T, class Band>
bool ForBandsWithScratch(int rows, int bands, std::vector<T>& scratch, const Band& band,
                         const Schedule& s = Static())
{
    const int n = std::min(rows, bands);
    return detail::Run(n, s, int(scratch.size()), [&](int b, int slot) {
        const detail::BandRows r = detail::BandOf(rows, n, b);
        return detail::Succeeds(band, scratch[std::size_t(slot)], r.first, r.last);
    });
}

// combine over body(y) for every row. The rows go in fixed blocks whose partial results are
// combined in row order, so the result does not depend on the number of threads, even for
// operations that are not associative in floating point.
template <class T, class Body, class Combine>
T ReduceRows(int rows, T init, const Body& body, const Combine& combine)
{
    constexpr int kBlockRows = 16;
    const int blocks = rows > 0 ? (rows + kBlockRows - 1) / kBlockRows : 0;
    std::vector<T> partial(static_cast<std::size_t>(blocks), init);
    ForRows(blocks, [&](int b) {
        T acc = init;
        const int end = std::min(rows, (b + 1) * kBlockRows);
        for (int y = b * kBlockRows; y < end; ++y)
            acc = combine(acc, body(y));
        partial[static_cast<std::size_t>(b)] = acc;
    });
    T result = init;
    for (const T& p : partial)
        result = combine(result, p);
    return result;
}

} // namespace zv::parallel
