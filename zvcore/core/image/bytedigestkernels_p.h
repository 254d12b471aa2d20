#pragma once

// The kernels behind CxByteDigest: XXH3's streaming functions as built in one source file,
// which includes xxhash.h with its own settings before this header.

#include <cstddef>
#include <cstdint>

namespace zv {

// The state is the kernel's own.
struct SxDigestKernel {
    void* (*create)();
    void (*destroy)(void* state);
    void (*reset)(void* state);
    void (*update)(void* state, const void* bytes, std::size_t count);
    void (*digest)(const void* state, std::uint64_t result[2]);
};

extern const SxDigestKernel kGenericDigestKernel;
#if ZVCORE_DIGEST_AVX2
extern const SxDigestKernel kAvx2DigestKernel;
#endif

// Defines the kernel name from the XXH3 functions in scope.
#define ZV_XXH3_DIGEST_KERNEL(name)                                                                \
    const SxDigestKernel name                                                                      \
    {                                                                                              \
        [] { return static_cast<void*>(XXH3_createState()); },                                     \
            [](void* state) { XXH3_freeState(static_cast<XXH3_state_t*>(state)); },                \
            [](void* state) { XXH3_128bits_reset(static_cast<XXH3_state_t*>(state)); },            \
            [](void* state, const void* bytes, std::size_t count) {                                \
                XXH3_128bits_update(static_cast<XXH3_state_t*>(state), bytes, count);              \
            },                                                                                     \
            [](const void* state, std::uint64_t result[2]) {                                       \
                const XXH128_hash_t hash =                                                         \
                    XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state));                  \
                result[0] = hash.low64;                                                            \
                result[1] = hash.high64;                                                           \
            }                                                                                      \
    }

} // namespace zv
