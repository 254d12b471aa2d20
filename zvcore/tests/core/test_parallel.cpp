// The parallel loops: every row once whatever the schedule and thread count, failures
// reported, bands as near-equal consecutive runs, scratch never shared between threads.

#include "exactdouble.h"

#include "zvcore/core/services/parallel.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using quiltest::Bits;

using namespace zv::parallel;

// Sets the OpenMP thread count for the life of the object.
struct Threads {
    // The constructor reads the current maximum before setting the new count, so the destructor
    // can restore it and each test's thread count ends with its scope.
    explicit Threads(int n) : saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
    int saved;
};

// Pairs a schedule with the label that SCOPED_TRACE prints when a case fails.
struct NamedSchedule {
    const char* name;
    Schedule schedule;
};

std::vector<NamedSchedule> Schedules()
{
    // Each row test loops over all seven of these. "runtime" takes whatever omp_set_schedule last
    // set, and onlyIf(false) turns the dynamic schedule into a loop on the calling thread.
    return {{"static", Static()},
            {"dynamic", Dynamic()},
            {"dynamic by 16", Dynamic(16)},
            {"runtime", Runtime()},
            {"serial", Serial()},
            {"dynamic, not threaded", Dynamic().onlyIf(false)},
            {"static, stopping at failure", Static().stoppingAtFailure()}};
}

// The row body returns nothing, and the tests expect ForRows to answer true for such a body. The
// counters are atomic because rows may run on several threads at once.
std::vector<int> Hits(int rows, const Schedule& schedule, bool& answer)
{
    // Clamps a negative row count to an empty vector instead of letting the cast wrap to a huge
    // size.
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(rows > 0 ? rows : 0));
    answer = ForRows(
        rows, [&](int y) { hits[std::size_t(y)].fetch_add(1); }, schedule);
    // Each atomic is loaded into a plain int so the counts can be compared with EXPECT_EQ.
    return std::vector<int>(hits.begin(), hits.end());
}

TEST(ParallelRows, EveryRowOnceWhateverTheScheduleAndThreads)
{
    // Gives the "runtime" schedule a defined setting of dynamic with chunks of 3.
    omp_set_schedule(omp_sched_dynamic, 3);
    for (int threads : {1, 3, 8}) {
        const Threads t(threads);
        for (const NamedSchedule& s : Schedules()) {
            // There are 3 thread counts, 7 schedules and 4 row counts, so 84 loops run. Zero rows
            // must give an empty hit list and still answer true.
            for (int rows : {0, 1, 5, 1000}) {
                SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(threads) + " threads, " +
                             std::to_string(rows) + " rows");
                bool answer = false;
                EXPECT_EQ(Hits(rows, s.schedule, answer), std::vector<int>(std::size_t(rows), 1));
                EXPECT_TRUE(answer);
            }
        }
    }
    // Puts the runtime schedule back to static with the default chunk so that later tests do not
    // inherit dynamic by 3.
    omp_set_schedule(omp_sched_static, 0);
}

TEST(ParallelRows, SixtyFourBitIndicesRunEveryItem)
{
    const Threads t(4);
    const std::int64_t items = 3000;
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(items));
    // Uses the 64-bit index overload. Here the body takes std::int64_t.
    EXPECT_TRUE(ForRows(
        items, [&](std::int64_t i) { hits[std::size_t(i)].fetch_add(1); }, Dynamic(16)));
    EXPECT_EQ(std::vector<int>(hits.begin(), hits.end()), std::vector<int>(items, 1));
}

TEST(ParallelRows, FailedRowsAnswerFalseWhileTheOthersStillRun)
{
    for (int threads : {1, 8}) {
        const Threads t(threads);
        for (const Schedule& s : {Static(), Dynamic(), Serial()}) {
            std::atomic<int> ran{0};
            // Rows 3 and 700 fail. Without stoppingAtFailure, ran still reaching 1000 shows that a
            // failure skips no other row, whether on 1 thread or on 8.
            const bool ok = ForRows(
                1000,
                [&](int y) {
                    ran.fetch_add(1);
                    return y != 3 && y != 700;
                },
                s);
            EXPECT_FALSE(ok);
            EXPECT_EQ(ran.load(), 1000);
        }
    }
}

TEST(ParallelRows, StoppingAtFailureSkipsTheRowsNotBegun)
{
    // On one thread the rows run in order, so every row after the failed one is skipped.
    const Threads t(1);
    for (const Schedule& s : {Serial().stoppingAtFailure(), Dynamic().stoppingAtFailure(),
                              Static().stoppingAtFailure()}) {
        // A plain vector with no lock fits here only because a single thread runs the rows.
        std::vector<int> ran;
        EXPECT_FALSE(ForRows(
            20,
            [&](int y) {
                ran.push_back(y);
                return y != 5;
            },
            s));
        // Row 5 fails, so rows 0 to 5 run and rows 6 to 19 never start.
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
}

using Band = std::pair<int, int>;

// Each band writes its last row into the slot of its first row. -1 marks rows that start no band.
// Scanning the rows in order then gives the bands sorted by their first row.
std::vector<Band> BandsOf(int rows, int bands, const Schedule& schedule)
{
    std::vector<std::atomic<int>> firstToLast(static_cast<std::size_t>(rows > 0 ? rows : 0));
    for (auto& v : firstToLast)
        v = -1;
    EXPECT_TRUE(ForBands(
        rows, bands, [&](int first, int last) { firstToLast[std::size_t(first)] = last; },
        schedule));
    std::vector<Band> found;
    for (int y = 0; y < rows; ++y)
        if (firstToLast[std::size_t(y)] >= 0)
            found.emplace_back(y, firstToLast[std::size_t(y)].load());
    return found;
}

TEST(ParallelBands, NearEqualConsecutiveBandsThatCoverEveryRowOnce)
{
    // Band b starts at row rows x b / bands, rounded down.
    const struct {
        int rows;
        int bands;
        std::vector<Band> expected;
    } cases[] = {
        {10, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
        {9, 3, {{0, 3}, {3, 6}, {6, 9}}},
        {1, 4, {{0, 1}}},
        {3, 32, {{0, 1}, {1, 2}, {2, 3}}}, // never more bands than rows
        {7, 1, {{0, 7}}},
        {0, 8, {}},
        {7, 0, {}},
    };
    for (int threads : {1, 3}) {
        const Threads t(threads);
        for (const auto& c : cases) {
            // Each case is checked with both a static schedule and a dynamic one that stops at
            // failure, on 1 and on 3 threads.
            for (const Schedule& s : {Static(), Dynamic().stoppingAtFailure()}) {
                SCOPED_TRACE(std::to_string(c.rows) + " rows in " + std::to_string(c.bands));
                EXPECT_EQ(BandsOf(c.rows, c.bands, s), c.expected);
            }
        }
    }
}

TEST(ParallelBands, AFailedBandAnswersFalse)
{
    const Threads t(4);
    // Only the band starting at row 0 fails, and that alone makes the whole call answer false.
    // This first call uses the default schedule.
    EXPECT_FALSE(ForBands(50, 16, [](int first, int) { return first != 0; }));
    EXPECT_FALSE(ForBands(
        50, 16, [](int first, int) { return first != 0; }, Dynamic().stoppingAtFailure()));
}

// Scratch that notes the thread that first used it and whether another one did later.
struct Owned {
    // -1 means no thread has used the element yet.
    int owner = -1;
    int rows = 0;
    // Once set, this stays true, because of the || in use().
    bool shared = false;

    void use(int rowCount)
    {
        const int me = omp_get_thread_num();
        if (owner < 0)
            owner = me;
        shared = shared || owner != me;
        rows += rowCount;
    }
};

// Elements used by more than one thread; rows counts the rows they all took.
int Tally(const std::vector<Owned>& scratch, int& rows)
{
    int shared = 0;
    rows = 0;
    for (const Owned& o : scratch) {
        shared += o.shared ? 1 : 0;
        rows += o.rows;
    }
    return shared;
}

// With 8 threads, PerThread yields 8 elements. A tally of 0 means no element was touched by two
// thread numbers. The row totals of 5000 and then 1000 show that every row, or every band's
// length, reached some element.
TEST(ParallelScratch, EachThreadWorksOnItsOwnElement)
{
    const Threads t(8);
    std::vector<Owned> scratch = PerThread(Owned());
    EXPECT_EQ(scratch.size(), 8u);
    EXPECT_TRUE(ForRowsWithScratch(
        5000, scratch, [](Owned& o, int) { o.use(1); }, Dynamic()));
    int rows = 0;
    EXPECT_EQ(Tally(scratch, rows), 0);
    EXPECT_EQ(rows, 5000);

    std::vector<Owned> bandScratch = PerThread(Owned());
    EXPECT_TRUE(ForBandsWithScratch(
        1000, 32, bandScratch, [](Owned& o, int first, int last) { o.use(last - first); },
        Dynamic().stoppingAtFailure()));
    EXPECT_EQ(Tally(bandScratch, rows), 0);
    EXPECT_EQ(rows, 1000);
}

TEST(ParallelScratch, NoMoreThreadsThanScratchElements)
{
    const Threads t(8);
    std::vector<Owned> two(2);
    std::atomic<int> highest{0};
    // With 8 threads requested but only 2 elements, the highest thread number seen must stay at
    // most 1. This call passes no schedule, so the default one is used.
    EXPECT_TRUE(ForRowsWithScratch(2000, two, [&](Owned& o, int) {
        o.use(1);
        int h = highest.load();
        // On failure compare_exchange_weak reloads h. The loop ends once the stored value is at
        // least this thread's number or the store succeeds.
        while (omp_get_thread_num() > h &&
               !highest.compare_exchange_weak(h, omp_get_thread_num())) {
        }
    }));
    EXPECT_LE(highest.load(), 1);
    int rows = 0;
    EXPECT_EQ(Tally(two, rows), 0);
    EXPECT_EQ(rows, 2000);
}

TEST(ParallelScratch, ALoopOnTheCallingThreadUsesTheFirstElement)
{
    // Called from the threads of an outer region, whose numbers may exceed the scratch.
    std::atomic<int> wrong{0};
#pragma omp parallel num_threads(4)
    {
        // Each outer thread has its own one-element vector, but its thread number runs up to 3.
        // Both loops therefore must use element 0, and 10 rows each make 20.
        std::vector<int> one(1, 0);
        ForRowsWithScratch(
            10, one, [](int& n, int) { ++n; }, Serial());
        ForRowsWithScratch(
            10, one, [](int& n, int) { ++n; }, Dynamic().onlyIf(false));
        if (one[0] != 20)
            wrong.fetch_add(1);
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ParallelReduce, SameBitsForAnyThreadCount)
{
    // Terms of very different sizes: the sum depends on the order in which they are added.
    const auto term = [](int y) { return (y % 7 == 0 ? 1e16 : 0.3) * (y % 2 ? -1.0 : 1.0) + y; };
    const auto add = [](double a, double b) { return a + b; };
    std::vector<std::uint64_t> sums;
    for (int threads : {1, 2, 3, 8}) {
        const Threads t(threads);
        sums.push_back(Bits(ReduceRows(1001, 0.0, term, add)));
    }
    EXPECT_EQ(sums, std::vector<std::uint64_t>(4, sums.front()));

    const Threads t(5);
    // Because 37 shares no factor with 1001, y·37 mod 1001 visits each of 0 to 1000 once, so the
    // maximum is 1000.
    EXPECT_EQ(ReduceRows(
                  1001, 0, [](int y) { return (y * 37) % 1001; },
                  [](int a, int b) { return a > b ? a : b; }),
              1000);
    // With zero rows the initial value 42 comes back unchanged.
    EXPECT_EQ(ReduceRows(
                  0, 42, [](int) { return 7; }, [](int a, int b) { return a + b; }),
              42);
}

} // namespace
