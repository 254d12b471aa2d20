/*
 * Records the byte ranges a decoder reads and replays them later through a caller's read function
 * into a digest. add joins reads that continue each other, and encodeLast writes each finished run
 * to m_encoded as a zigzagged shift from the previous run's end plus a length, both through Put.
 * forEach decodes these with Get and visits the still-open last run at the end. digestAgain walks
 * forEach, gathering short runs into batches read in file order and digested in recorded order. A
 * failed allocation while encoding marks the runs lost, and digestAgain then answers OutOfMemory.
 */
#include "zvcore/core/image/readruns_p.h"

#include "zvcore/core/image/bytedigest_p.h"

#include <algorithm>
#include <memory>
#include <new>

namespace zv {

void CxReadRuns::clear()
{
    m_encoded.clear();
    m_encodedEnd = 0;
    m_lastOffset = 0;
    m_lastBytes = 0;
    m_lost = false;
}

void CxReadRuns::add(std::uint64_t offset, std::uint64_t bytes)
{
    if (bytes == 0)
        return;
    // Only a pending run can be extended: a read of 50 bytes at 100 after one of 100 bytes at 0
    // becomes one run of 150 bytes.
    if (m_lastBytes > 0 && m_lastOffset + m_lastBytes == offset) {
        m_lastBytes += bytes;
        return;
    }
    encodeLast();
    m_lastOffset = offset;
    m_lastBytes = bytes;
}

void CxReadRuns::encodeLast()
{
    if (m_lastBytes == 0)
        return;
    // The shift is a signed distance from the previous end, and zigzagging keeps small backward
    // jumps small: a run starting 200 bytes before that end gives 2^64-200, encoded as 399 in two
    // bytes instead of ten.
    const std::uint64_t shift = m_lastOffset - m_encodedEnd; // modulo 2^64
    // Called from a decoder's read: nothing may be thrown through the decoder.
    try {
        Put(m_encoded, (shift << 1) ^ (0 - (shift >> 63)));
        Put(m_encoded, m_lastBytes);
    } catch (const std::bad_alloc&) {
        m_lost = true;
    }
    // The next shift is measured from this end, just as forEach decodes it.
    m_encodedEnd = m_lastOffset + m_lastBytes;
}

CxReadRuns::ExReadAgain CxReadRuns::digestAgain(const FileRead& read, CxByteDigest& digest,
                                                int& error) const
{
    struct SxRun {
        std::uint64_t offset;
        std::uint64_t bytes;
        std::uint64_t at; // where in the buffer
    };
    if (m_lost)
        return ExReadAgain::OutOfMemory;
    // Everything is allocated before forEach starts: batch never holds more than kBatchRuns runs,
    // so push_back and resize stay within the reserved capacity and nothing is thrown from the
    // visit.
    const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBatchBytes]);
    std::vector<SxRun> batch;
    std::vector<std::size_t> byOffset;
    try {
        batch.reserve(kBatchRuns);
        byOffset.reserve(kBatchRuns);
    } catch (const std::bad_alloc&) {
        return ExReadAgain::OutOfMemory;
    }
    if (buffer == nullptr)
        return ExReadAgain::OutOfMemory;
    std::uint64_t batchBytes = 0;
    error = 0;

    // Reads the batch's runs in the file's order, then digests them in theirs.
    const auto readBatch = [&] {
        byOffset.resize(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i)
            byOffset[i] = i;
        // Only the indexes are sorted, so batch keeps the recorded order for the digest loop
        // below.
        std::sort(byOffset.begin(), byOffset.end(),
                  [&](std::size_t a, std::size_t b) { return batch[a].offset < batch[b].offset; });
        std::uint64_t filled = 0;
        for (std::size_t i = 0; i < byOffset.size();) {
            // The runs from i on that overlap or touch: one read.
            const std::uint64_t start = batch[byOffset[i]].offset;
            std::uint64_t end = start;
            std::size_t next = i;
            // Each run sits in the buffer at its distance from the group's start, so a batch never
            // takes more than its summed lengths: runs (100,50), (0,100), (120,40) are read once
            // as 0 to 160, 160 bytes for 190 recorded, at 100, 0 and 120.
            for (; next < byOffset.size() && batch[byOffset[next]].offset <= end; ++next) {
                SxRun& run = batch[byOffset[next]];
                run.at = filled + (run.offset - start);
                end = std::max(end, run.offset + run.bytes);
            }
            // A short read ends the whole replay as CameShort, with error as read set it.
            if (read(buffer.get() + filled, end - start, start, error) != end - start)
                return false;
            filled += end - start;
            i = next;
        }
        for (const SxRun& run : batch)
            digest.update(buffer.get() + run.at, run.bytes);
        batch.clear();
        batchBytes = 0;
        return true;
    };

    const bool whole = forEach([&](std::uint64_t offset, std::uint64_t bytes) {
        // A long run's bytes alone exceed kBatchBytes, so the pending batch is always flushed
        // before one, freeing the buffer and keeping the digest in recorded order.
        if (batchBytes + bytes > kBatchBytes || batch.size() == kBatchRuns) {
            if (!readBatch())
                return false;
        }
        if (bytes <= kBatchBytes) {
            batch.push_back({offset, bytes, 0});
            batchBytes += bytes;
            return true;
        }
        for (std::uint64_t done = 0; done < bytes;) {
            const std::uint64_t want = std::min(bytes - done, kBatchBytes);
            if (read(buffer.get(), want, offset + done, error) != want)
                return false;
            digest.update(buffer.get(), want);
            done += want;
        }
        return true;
    });
    // readBatch here takes the last partial batch, and runs only when forEach visited every run.
    return whole && readBatch() ? ExReadAgain::Read : ExReadAgain::CameShort;
}

// Seven bits a byte, the lowest first; the top bit says that more follow.
void CxReadRuns::Put(std::vector<unsigned char>& out, std::uint64_t value)
{
    // For example 300 is written as 0xAC then 0x02.
    while (value >= 0x80) {
        out.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<unsigned char>(value));
}

std::uint64_t CxReadRuns::Get(const unsigned char*& in)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const unsigned char byte = *in++;
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (byte < 0x80)
            return value;
    }
}

} // namespace zv
