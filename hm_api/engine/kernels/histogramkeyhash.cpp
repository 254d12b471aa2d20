#include "hm_api/engine/kernels/histogramkeyhash.h"

#include <cstring>

namespace hm {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr int kLanes = 12;
constexpr std::size_t kBlock = kLanes * 8;

inline std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

inline std::uint64_t readLittleEndian64(const unsigned char* p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
#else
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
#endif
}

// Lanes are replaced one after another, so the last lane mixes in the new first one.
inline void blockStep(std::uint64_t* s, const unsigned char* block)
{
    for (int i = 0; i < kLanes; ++i)
        s[i] = rotl((s[i] + readLittleEndian64(block + 8 * i)) * P1 + s[(i + 1) % kLanes], 13);
}

inline std::uint64_t merge(std::uint64_t h, std::uint64_t v)
{
    return (h ^ (rotl(v * P2, 31) * P1)) * P1 + P4;
}

} // namespace

std::uint64_t HistogramKeyHash(const void* data, std::size_t len)
{
    std::uint64_t s[kLanes] = {P1 + P2,  P1 + P3,  P1 + P4,  P1 - P2,  P1 - P3,  P1 - P4,
                               -P1 + P2, -P1 + P3, -P1 + P4, -P1 - P2, -P1 - P3, -P1 - P4};
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::size_t remaining = len;
    for (; remaining >= kBlock; remaining -= kBlock, p += kBlock)
        blockStep(s, p);
    // The tail block always runs, empty or not.
    unsigned char tail[kBlock] = {};
    if (remaining > 0)
        std::memcpy(tail, p, remaining);
    blockStep(s, tail);

    std::uint64_t h = rotl(s[0], 1) + rotl(s[1], 7) + rotl(s[2], 12) + rotl(s[3], 18);
    h = merge(h, std::uint64_t(len));
    h = merge(h, s[8]);
    h = merge(h, s[9]);
    h = merge(h, s[10]);
    h = merge(h, s[11]) + rotl(s[4], 1) + rotl(s[5], 7) + rotl(s[6], 12) + rotl(s[7], 18);
    h = merge(h, s[0]);
    h = merge(h, s[1]);
    h = merge(h, s[2]);
    h = merge(h, s[3]) + rotl(s[8], 1) + rotl(s[9], 7) + rotl(s[10], 12) + rotl(s[11], 18);
    h = merge(h, s[4]);
    h = merge(h, s[5]);
    h = merge(h, s[6]);
    h = merge(h, s[7]);
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

} // namespace hm
