#include "zvcore/core/image/readruns_p.h"

#include "zvcore/core/image/bytedigest_p.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using SxRun = std::pair<std::uint64_t, std::uint64_t>; // offset, bytes

struct RunsCase {
    const char* name;
    std::vector<SxRun> added;
    std::vector<SxRun> kept;
};

std::vector<SxRun> Kept(const zv::CxReadRuns& runs)
{
    std::vector<SxRun> kept;
    runs.forEach([&](std::uint64_t offset, std::uint64_t bytes) {
        kept.emplace_back(offset, bytes);
        return true;
    });
    return kept;
}

// Runs come back in the order they were read, a run that goes on from the one before joined to
// it, whichever way and however far the reads jump.
TEST(ReadRuns, RunsComeBackInTheirOrderWithContinuingRunsJoined)
{
    constexpr std::uint64_t kTop = ~std::uint64_t(0);
    const RunsCase cases[] = {
        {"none", {}, {}},
        {"empty reads", {{5, 0}, {0, 0}}, {}},
        {"one after another", {{0, 10}, {10, 5}, {15, 1}}, {{0, 16}}},
        {"back and forth",
         {{100, 8}, {0, 8}, {100, 8}, {108, 4}, {50, 1}},
         {{100, 8}, {0, 8}, {100, 12}, {50, 1}}},
        {"the same bytes twice", {{64, 64}, {64, 64}}, {{64, 64}, {64, 64}}},
        {"far jumps both ways",
         {{std::uint64_t(1) << 40, 3},
          {5, 1},
          {(std::uint64_t(1) << 63) + 7, 2},
          {kTop - 2, 2},
          {0, 1}},
         {{std::uint64_t(1) << 40, 3},
          {5, 1},
          {(std::uint64_t(1) << 63) + 7, 2},
          {kTop - 2, 2},
          {0, 1}}},
        {"long runs",
         {{3, std::uint64_t(1) << 33}, {1, kTop - 8}},
         {{3, std::uint64_t(1) << 33}, {1, kTop - 8}}},
    };
    zv::CxReadRuns runs;
    for (const RunsCase& c : cases) {
        runs.clear();
        for (const SxRun& run : c.added)
            runs.add(run.first, run.second);
        EXPECT_EQ(Kept(runs), c.kept) << c.name;
    }
}

TEST(ReadRuns, VisitStopsWhenTold)
{
    zv::CxReadRuns runs;
    for (const std::uint64_t offset : {300, 100, 200})
        runs.add(offset, 10);
    for (const int stopAt : {1, 3}) {
        int visited = 0;
        const bool all =
            runs.forEach([&](std::uint64_t, std::uint64_t) { return ++visited < stopAt; });
        EXPECT_FALSE(all) << stopAt;
        EXPECT_EQ(visited, stopAt);
    }
}

// A file in memory that counts the reads made of it; reads past failAt fail with EIO.
struct SxMemoryFile {
    std::vector<unsigned char> bytes;
    std::uint64_t failAt = ~std::uint64_t(0);
    int reads = 0;
    std::uint64_t bytesRead = 0;

    zv::CxReadRuns::FileRead reader()
    {
        return [this](unsigned char* buffer, std::uint64_t count, std::uint64_t offset,
                      int& error) -> std::uint64_t {
            ++reads;
            if (offset + count > failAt) {
                error = EIO;
                return 0;
            }
            const std::uint64_t got =
                offset >= bytes.size() ? 0 : std::min<std::uint64_t>(count, bytes.size() - offset);
            std::memcpy(buffer, bytes.data() + offset, got);
            bytesRead += got;
            return got;
        };
    }
};

struct AgainCase {
    const char* name;
    std::vector<SxRun> runs;
    int mostReads;
};

// The runs read again give the digest of their bytes in the order they were taken, whatever the
// batches: small runs taken from two or three places in turn cost a few reads, and no byte is
// read that no run holds.
TEST(ReadRuns, RunsReadAgainGiveTheDigestOfTheBytesInTheOrderTaken)
{
    SxMemoryFile file;
    file.bytes.resize(8u << 20);
    std::minstd_rand draw(1215);
    for (unsigned char& byte : file.bytes)
        byte = static_cast<unsigned char>(draw());

    // Planes of 1 MiB stored one after another, taken a 64-byte strip of each in turn; strips
    // alternating between two halves; strips in a drawn order; a long run between small ones;
    // runs that overlap and repeat.
    std::vector<SxRun> planes, alternating, shuffled, mixed;
    for (std::uint64_t s = 0; s < (1u << 20) / 64; ++s)
        for (std::uint64_t plane = 0; plane < 3; ++plane)
            planes.emplace_back(plane << 20 | s * 64, 64);
    for (std::uint64_t s = 0; s < 40000; ++s)
        alternating.emplace_back((s % 2) * (4u << 20) + s / 2 * 100, 100);
    for (std::uint64_t s = 0; s < 3000; ++s)
        shuffled.emplace_back(std::uint64_t(draw()) % (file.bytes.size() - 500), 1 + s % 500);
    mixed = {{100, 10}, {5u << 20, 3u << 20}, {90, 30}, {95, 5}, {4096, 1}, {100, 10}};
    const AgainCase cases[] = {
        {"three planes in turn", planes, 100},
        {"two places in turn", alternating, 100},
        {"drawn order", shuffled, 3000},
        {"a long run among small ones, overlapping", mixed, 20},
    };
    for (const AgainCase& c : cases) {
        std::string taken;
        zv::CxReadRuns runs;
        for (const SxRun& run : c.runs) {
            runs.add(run.first, run.second);
            taken.append(reinterpret_cast<const char*>(file.bytes.data() + run.first), run.second);
        }
        file.reads = 0;
        file.bytesRead = 0;
        zv::CxByteDigest digest;
        int error = -1;
        ASSERT_EQ(runs.digestAgain(file.reader(), digest, error), zv::CxReadRuns::ExReadAgain::Read)
            << c.name;
        EXPECT_EQ(error, 0) << c.name;
        const XXH128_hash_t expected = XXH3_128bits(taken.data(), taken.size());
        EXPECT_EQ(digest.value(), (zv::SxDigest128{expected.low64, expected.high64})) << c.name;
        EXPECT_LE(file.reads, c.mostReads) << c.name;
        EXPECT_LE(file.bytesRead, taken.size()) << c.name;
    }
}

// A run that the file no longer holds whole, or that cannot be read, leaves the digest short.
TEST(ReadRuns, RunsThatCannotBeReadAgainAreToldWithTheReason)
{
    struct ShortCase {
        const char* name;
        std::uint64_t fileBytes;
        std::uint64_t failAt;
        int error;
    };
    const ShortCase cases[] = {
        {"file cut within a small run", 1000 + 50, ~std::uint64_t(0), 0},
        {"file cut within a long run", 2u << 20, ~std::uint64_t(0), 0},
        {"read error", 4u << 20, 3u << 20, EIO},
    };
    for (const ShortCase& c : cases) {
        SxMemoryFile file;
        file.bytes.assign(c.fileBytes, 7);
        file.failAt = c.failAt;
        zv::CxReadRuns runs;
        runs.add(1000, 100);
        runs.add(0, 10);
        runs.add(1u << 20, 3u << 20);
        zv::CxByteDigest digest;
        int error = -1;
        EXPECT_EQ(runs.digestAgain(file.reader(), digest, error),
                  zv::CxReadRuns::ExReadAgain::CameShort)
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

} // namespace
