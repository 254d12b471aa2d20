#pragma once

// Large pixel blocks kept for reuse within one piece of work, such as a batch run. While a
// scope is open on a thread, zv::AllocBuffer on that thread takes blocks of 1 MiB and more from
// the scope's pool, and zv::FreeBuffer, on any thread, gives them back to it for the next
// request of about their size: a series of pictures of one size then reuses its memory instead
// of taking it from the system, page by page, for each picture. Only the C runtime's allocation
// hooks are pooled. What a pool holds, lent out and kept, never exceeds a quarter more than the
// most it has had lent out at once; blocks kept longest without use go first. When the scope
// closes, the blocks kept go back to the system; a block still lent out goes there when it is
// freed. Nothing here fails: a block that cannot be had is a null pointer, which
// zv::AllocBuffer reports as out of memory.

#include "zvcore/zvcore_global.h"

#include <cstdint>

namespace zv {

class CxBufferPool;

// Opens a pool, current on the constructing thread until the scope closes; it must close on
// that thread. A scope opened inside another one stands in for it until it closes.
class ZVCORE_EXPORT CxBufferPoolScope
{
public:
    // The smallest block that is pooled; smaller ones go to the allocation hook as ever.
    static constexpr std::uint64_t kMinPooledBytes = std::uint64_t(1) << 20;

    CxBufferPoolScope();
    ~CxBufferPoolScope();
    CxBufferPoolScope(const CxBufferPoolScope&) = delete;
    CxBufferPoolScope& operator=(const CxBufferPoolScope&) = delete;

    // Bytes of the blocks lent out, and of those kept for reuse.
    std::uint64_t lentBytes() const;
    std::uint64_t keptBytes() const;

    // Bytes that the pools of the process hold, lent out and kept: 0 once every scope has
    // closed and every pooled buffer has been freed.
    static std::uint64_t heldBytesOfAllPools();

private:
    CxBufferPool* m_pool;
    CxBufferPool* m_outer;
};

} // namespace zv
