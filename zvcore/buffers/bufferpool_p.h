#pragma once

// The allocation's side of the buffer pool (bufferpool.h): memory.cpp takes pooled blocks
// here and records the release function below as their deallocator.

#include <cstdint>

namespace zv {

class CxBufferPool;

// The pool of the scope open on the calling thread; null when none is.
CxBufferPool* CurrentBufferPool();
// A block of at least `size` bytes, aligned as malloc aligns; null when the system has no
// memory for it.
void* TakePooledBlock(CxBufferPool& pool, std::uint64_t size);
// The deallocator of pooled buffers: the block goes back to its pool, or to the system once
// the pool's scope has closed. Safe from any thread.
void ReturnPooledBlock(void* data);

} // namespace zv
