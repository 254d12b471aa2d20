#pragma once

// A 128-bit XXH3 digest of bytes fed in pieces, as an image load keeps of what its decoder
// read. The digest is the same whatever the pieces and whichever instructions compute it; the
// load uses the fastest set that does not lower the processor's clock (AVX2 where the processor
// has it, the library's generic entry elsewhere). Out of memory, a digest is not valid.

#include <cstddef>
#include <cstdint>

namespace zv {

// The instructions that compute a digest.
enum class ExDigestKernel {
    Generic, // libxxhash's own entry, built for the architecture's baseline
    Avx2,
};

// Whether the kernel is built in and this processor runs it.
bool DigestKernelRuns(ExDigestKernel kernel);
// AVX2 where it runs, the generic kernel elsewhere; found once per process.
ExDigestKernel FastestDigestKernel();

struct SxDigestKernel;

struct SxDigest128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};
inline bool operator==(const SxDigest128& a, const SxDigest128& b)
{
    return a.low == b.low && a.high == b.high;
}
inline bool operator!=(const SxDigest128& a, const SxDigest128& b) { return !(a == b); }

class CxByteDigest
{
public:
    explicit CxByteDigest(ExDigestKernel kernel = FastestDigestKernel());
    ~CxByteDigest();
    CxByteDigest(const CxByteDigest&) = delete;
    CxByteDigest& operator=(const CxByteDigest&) = delete;

    bool isValid() const { return m_state != nullptr; }
    // Starts over, as if nothing had been fed.
    void reset();
    void update(const void* bytes, std::size_t count);
    // XXH3's 128-bit digest of the bytes fed since the last reset; zero when not valid.
    SxDigest128 value() const;

private:
    const SxDigestKernel* m_kernel;
    void* m_state;
};

} // namespace zv
