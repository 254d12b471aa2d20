#pragma once

// The runs of a file that a decoder took, in the order it took them, so that they can be read
// again. A decoder reading strips out of order or plane by plane makes a run of each of its
// reads, hundreds of thousands for a tall picture, so each run is kept in a few bytes: where it
// starts from the end of the one before, and its length, as variable-length numbers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zv {

class CxByteDigest;

class CxReadRuns
{
public:
    void clear();
    // Bytes [offset, offset + bytes) read after the runs so far; a run that goes on from the
    // last one joins it. Short of memory, the runs are lost: they cannot be read again.
    void add(std::uint64_t offset, std::uint64_t bytes);
    // Calls visit(offset, bytes) for each run in order, until visit returns false; returns
    // whether every run was visited.
    template <typename Visit> bool forEach(Visit visit) const;

    // Reads bytes [offset, offset + bytes) of the file into buffer; returns how many it read,
    // fewer at the file's end or on an error, which it sets (errno).
    using FileRead = std::function<std::uint64_t(unsigned char* buffer, std::uint64_t bytes,
                                                 std::uint64_t offset, int& error)>;
    enum class ExReadAgain { Read, CameShort, OutOfMemory };
    // Reads the runs again through read and feeds their bytes to digest in the order they were
    // taken. Small runs are read a batch at a time in the file's order, runs that overlap or
    // touch in one read, so that a decoder that took strips from two or three places in turn
    // (the planes of a picture stored plane by plane) costs a few reads, and no byte that no
    // run holds is read. CameShort: a read gave fewer bytes than its runs hold (error set).
    // OutOfMemory: the runs were lost, or there is no memory to read them.
    ExReadAgain digestAgain(const FileRead& read, CxByteDigest& digest, int& error) const;

private:
    static void Put(std::vector<unsigned char>& out, std::uint64_t value);
    static std::uint64_t Get(const unsigned char*& in);
    void encodeLast();

    // Runs up to this long are gathered into batches that fill the buffer of the same size;
    // longer ones are read in pieces of it, each digested while it is still in the cache.
    static constexpr std::uint64_t kBatchBytes = 256 * 1024;
    static constexpr std::size_t kBatchRuns = 16 * 1024;

    std::vector<unsigned char> m_encoded;
    std::uint64_t m_encodedEnd = 0; // where the last encoded run ends
    std::uint64_t m_lastOffset = 0; // the last run, not yet encoded: later reads may extend it
    std::uint64_t m_lastBytes = 0;
    bool m_lost = false;
};

template <typename Visit> bool CxReadRuns::forEach(Visit visit) const
{
    std::uint64_t end = 0;
    for (const unsigned char* in = m_encoded.data(); in != m_encoded.data() + m_encoded.size();) {
        const std::uint64_t shift = Get(in);
        const std::uint64_t bytes = Get(in);
        // The start less the end before, zigzagged: 0, -1, 1, -2 ... as 0, 1, 2, 3 ...
        const std::uint64_t offset = end + ((shift >> 1) ^ (0 - (shift & 1)));
        if (!visit(offset, bytes))
            return false;
        end = offset + bytes;
    }
    return m_lastBytes == 0 || visit(m_lastOffset, m_lastBytes);
}

} // namespace zv
