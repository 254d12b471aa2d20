#include "zvcore/buffers/bufferpool.h"
#include "zvcore/buffers/bufferpool_p.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace zv {

namespace {

// Lies before the pixels of every pooled block, so that the plain function pointer that
// releases a buffer finds the block's pool. Its 16 bytes keep malloc's alignment.
struct alignas(16) BlockHeader {
    CxBufferPool* pool;
    std::uint64_t capacity; // bytes after the header
};
static_assert(sizeof(BlockHeader) == 16, "the pixels keep malloc's alignment");

BlockHeader* HeaderOf(void* data) { return static_cast<BlockHeader*>(data) - 1; }

// Under the address sanitizer the pixels of a kept block are poisoned, so that a buffer used
// after its release is still reported although its memory stays with the pool. A lent block is
// addressable over the bytes asked for only, its header not at all: overruns and underruns
// are then reported at the write, as for plain buffers, and not by a release that finds its
// header overwritten.
void Poison(BlockHeader* block) { ASAN_POISON_MEMORY_REGION(block + 1, block->capacity); }
void Unpoison(BlockHeader* block) { ASAN_UNPOISON_MEMORY_REGION(block + 1, block->capacity); }
void PoisonHeader(BlockHeader* block) { ASAN_POISON_MEMORY_REGION(block, sizeof(BlockHeader)); }
void UnpoisonHeader(BlockHeader* block) { ASAN_UNPOISON_MEMORY_REGION(block, sizeof(BlockHeader)); }

thread_local CxBufferPool* t_current = nullptr;
std::atomic<std::uint64_t> g_heldBytes{0};

} // namespace

// Lives until its scope has closed and its last lent block is back: blocks may be freed on
// other threads, also after the scope has gone.
class CxBufferPool
{
public:
    struct Kept {
        BlockHeader* block;
        std::uint64_t returned; // when it came back, counted in returns
    };

    std::mutex mutex;
    std::multimap<std::uint64_t, Kept> kept; // by capacity
    std::uint64_t keptBytes = 0;
    std::uint64_t lentBytes = 0;
    std::uint64_t lentBlocks = 0;
    std::uint64_t peakLentBytes = 0;
    std::uint64_t returns = 0;
    bool open = true;

    // The block's pixels from the start up to `size` become the caller's.
    void* lend(BlockHeader* block, std::uint64_t size)
    {
        lentBytes += block->capacity;
        ++lentBlocks;
        peakLentBytes = std::max(peakLentBytes, lentBytes);
        ASAN_UNPOISON_MEMORY_REGION(block + 1, size);
        PoisonHeader(block);
        return block + 1;
    }

    void keep(BlockHeader* block)
    {
        Poison(block);
        kept.emplace(block->capacity, Kept{block, ++returns});
        keptBytes += block->capacity;
    }

    // Kept blocks go back to the system, the longest unused first, until at most `bytes` are
    // kept.
    void trimTo(std::uint64_t bytes)
    {
        while (keptBytes > bytes) {
            auto oldest = kept.begin();
            for (auto it = kept.begin(); it != kept.end(); ++it)
                if (it->second.returned < oldest->second.returned)
                    oldest = it;
            keptBytes -= oldest->first;
            g_heldBytes -= oldest->first;
            Unpoison(oldest->second.block);
            std::free(oldest->second.block);
            kept.erase(oldest);
        }
    }
};

CxBufferPool* CurrentBufferPool() { return t_current; }

void* TakePooledBlock(CxBufferPool& pool, std::uint64_t size)
{
    const std::lock_guard<std::mutex> lock(pool.mutex);
    // The smallest kept block that holds the request, unless it is more than twice as large.
    const auto fit = pool.kept.lower_bound(size);
    if (fit != pool.kept.end() && fit->first <= 2 * size) {
        BlockHeader* block = fit->second.block;
        pool.keptBytes -= fit->first;
        pool.kept.erase(fit);
        return pool.lend(block, size);
    }

    // A new block. A picture's buffers are lent in changing combinations (three small ones at
    // one moment, two large ones at the next), which blocks of fixed sizes serve only with some
    // slack: the pool holds at most a quarter more than the most it has had lent out at once,
    // and kept blocks go first where it would hold more, so that other sizes do not pile up.
    const std::uint64_t lentAfter = pool.lentBytes + size;
    const std::uint64_t peakAfter = std::max(pool.peakLentBytes, lentAfter);
    pool.trimTo(peakAfter + peakAfter / 4 - lentAfter);
    void* raw = std::malloc(sizeof(BlockHeader) + size);
    if (raw == nullptr) {
        pool.trimTo(0);
        raw = std::malloc(sizeof(BlockHeader) + size);
        if (raw == nullptr)
            return nullptr;
    }
    auto* block = static_cast<BlockHeader*>(raw);
    block->pool = &pool;
    block->capacity = size;
    g_heldBytes += size;
    return pool.lend(block, size);
}

void ReturnPooledBlock(void* data)
{
    if (data == nullptr)
        return;
    BlockHeader* block = HeaderOf(data);
    UnpoisonHeader(block);
    CxBufferPool* pool = block->pool;
    bool last = false;
    {
        const std::lock_guard<std::mutex> lock(pool->mutex);
        pool->lentBytes -= block->capacity;
        --pool->lentBlocks;
        if (pool->open) {
            pool->keep(block);
            return;
        }
        g_heldBytes -= block->capacity;
        std::free(block);
        last = pool->lentBlocks == 0;
    }
    if (last)
        delete pool;
}

CxBufferPoolScope::CxBufferPoolScope() : m_pool(new CxBufferPool), m_outer(t_current)
{
    t_current = m_pool;
}

CxBufferPoolScope::~CxBufferPoolScope()
{
    t_current = m_outer;
    bool last = false;
    {
        const std::lock_guard<std::mutex> lock(m_pool->mutex);
        m_pool->open = false;
        m_pool->trimTo(0);
        last = m_pool->lentBlocks == 0;
    }
    if (last)
        delete m_pool;
}

std::uint64_t CxBufferPoolScope::lentBytes() const
{
    const std::lock_guard<std::mutex> lock(m_pool->mutex);
    return m_pool->lentBytes;
}

std::uint64_t CxBufferPoolScope::keptBytes() const
{
    const std::lock_guard<std::mutex> lock(m_pool->mutex);
    return m_pool->keptBytes;
}

std::uint64_t CxBufferPoolScope::heldBytesOfAllPools() { return g_heldBytes; }

} // namespace zv
