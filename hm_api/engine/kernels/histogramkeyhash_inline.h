#pragma once

// The body of HistogramKeyHash as an inline function of the host and of CUDA device code, so
// that the GPU plug-in's kernels key their combinations with the same hash. Plain C++ for
// both compilers: no Qt, no library calls. Bytes are read in little-endian order whatever
// the machine.

#include <cstddef>
#include <cstdint>

#if defined(__CUDACC__)
#define HM_KEYHASH_FN __host__ __device__ inline
#else
#define HM_KEYHASH_FN inline
#endif

namespace hm::keyhash {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr int kLanes = 12;
constexpr std::size_t kBlock = kLanes * 8;

HM_KEYHASH_FN std::uint64_t Rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// Eight bytes from p, byte 0 the lowest.
HM_KEYHASH_FN std::uint64_t LittleEndian64(const unsigned char* p)
{
    return std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16 |
           std::uint64_t(p[3]) << 24 | std::uint64_t(p[4]) << 32 | std::uint64_t(p[5]) << 40 |
           std::uint64_t(p[6]) << 48 | std::uint64_t(p[7]) << 56;
}

// Lanes are replaced one after another, so the last lane mixes in the new first one.
HM_KEYHASH_FN void BlockStep(std::uint64_t* s, const unsigned char* block)
{
    for (int i = 0; i < kLanes; ++i)
        s[i] = Rotl((s[i] + LittleEndian64(block + 8 * i)) * P1 + s[(i + 1) % kLanes], 13);
}

HM_KEYHASH_FN std::uint64_t Merge(std::uint64_t h, std::uint64_t v)
{
    return (h ^ (Rotl(v * P2, 31) * P1)) * P1 + P4;
}

HM_KEYHASH_FN std::uint64_t Hash(const void* data, std::size_t len)
{
    std::uint64_t s[kLanes] = {P1 + P2,  P1 + P3,  P1 + P4,  P1 - P2,  P1 - P3,  P1 - P4,
                               -P1 + P2, -P1 + P3, -P1 + P4, -P1 - P2, -P1 - P3, -P1 - P4};
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::size_t remaining = len;
    for (; remaining >= kBlock; remaining -= kBlock, p += kBlock)
        BlockStep(s, p);
    // The tail block always runs, empty or not.
    unsigned char tail[kBlock] = {};
    for (std::size_t i = 0; i < remaining; ++i)
        tail[i] = p[i];
    BlockStep(s, tail);

    std::uint64_t h = Rotl(s[0], 1) + Rotl(s[1], 7) + Rotl(s[2], 12) + Rotl(s[3], 18);
    h = Merge(h, std::uint64_t(len));
    h = Merge(h, s[8]);
    h = Merge(h, s[9]);
    h = Merge(h, s[10]);
    h = Merge(h, s[11]) + Rotl(s[4], 1) + Rotl(s[5], 7) + Rotl(s[6], 12) + Rotl(s[7], 18);
    h = Merge(h, s[0]);
    h = Merge(h, s[1]);
    h = Merge(h, s[2]);
    h = Merge(h, s[3]) + Rotl(s[8], 1) + Rotl(s[9], 7) + Rotl(s[10], 12) + Rotl(s[11], 18);
    h = Merge(h, s[4]);
    h = Merge(h, s[5]);
    h = Merge(h, s[6]);
    h = Merge(h, s[7]);
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

} // namespace hm::keyhash
