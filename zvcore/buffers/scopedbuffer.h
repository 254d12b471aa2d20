#pragma once

// A working buffer that frees its pixels on every way out of a function, unless they were
// handed on with release().

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/memory.h"

namespace zv {

struct ScopedBuffer {
    SxImageBuf buf;

    ScopedBuffer() = default;
    explicit ScopedBuffer(const SxImageBuf& held) : buf(held) {}
    ~ScopedBuffer() { FreeBuffer(buf); }
    ScopedBuffer(const ScopedBuffer&) = delete;
    ScopedBuffer& operator=(const ScopedBuffer&) = delete;

    SxImageBuf& get() { return buf; }
    // Takes over next, freeing the buffer held so far.
    void replace(const SxImageBuf& next)
    {
        FreeBuffer(buf);
        buf = next;
    }
    SxImageBuf release()
    {
        const SxImageBuf held = buf;
        buf = SxImageBuf();
        return held;
    }
};

} // namespace zv
