/*
 * Defines the generic XXH3 kernel and picks a kernel for CxByteDigest. The AVX2 kernel is used
 * only when it is built in and the processor runs it, with the generic kernel as the fallback.
 * Each method checks for a null state, so a failed allocation yields an invalid digest rather than
 * a crash.
 */
#include "zvcore/core/image/bytedigest_p.h"

#include <xxhash.h>

#include "zvcore/core/image/bytedigestkernels_p.h"

namespace zv {

ZV_XXH3_DIGEST_KERNEL(kGenericDigestKernel);

namespace {

const SxDigestKernel& Kernel(ExDigestKernel kernel)
{
#if ZVCORE_DIGEST_AVX2
    // Without the AVX2 build, every request maps to the generic table.
    if (kernel == ExDigestKernel::Avx2)
        return kAvx2DigestKernel;
#else
    (void)kernel;
#endif
    return kGenericDigestKernel;
}

} // namespace

bool DigestKernelRuns(ExDigestKernel kernel)
{
    switch (kernel) {
    case ExDigestKernel::Generic:
        return true;
    case ExDigestKernel::Avx2: {
#if ZVCORE_DIGEST_AVX2
        // Asked once per process; it also asks whether the system saves the AVX registers.
        static const bool runs = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return runs;
#else
        return false;
#endif
    }
    }
    // Reached only for values outside the enum's listed members.
    return false;
}

ExDigestKernel FastestDigestKernel()
{
    return DigestKernelRuns(ExDigestKernel::Avx2) ? ExDigestKernel::Avx2 : ExDigestKernel::Generic;
}

CxByteDigest::CxByteDigest(ExDigestKernel kernel)
    : m_kernel(&Kernel(DigestKernelRuns(kernel) ? kernel : ExDigestKernel::Generic)),
      m_state(m_kernel->create())
{
    // XXH3_createState leaves the state unseeded, so it must be reset before the first update.
    reset();
}

CxByteDigest::~CxByteDigest()
{
    if (m_state != nullptr)
        m_kernel->destroy(m_state);
}

void CxByteDigest::reset()
{
    if (m_state != nullptr)
        m_kernel->reset(m_state);
}

void CxByteDigest::update(const void* bytes, std::size_t count)
{
    // Zero-length pieces never reach the kernel, so a null pointer with count 0 is harmless.
    if (m_state != nullptr && count > 0)
        m_kernel->update(m_state, bytes, count);
}

SxDigest128 CxByteDigest::value() const
{
    // Stays {0, 0} when there is no state.
    std::uint64_t value[2] = {0, 0};
    if (m_state != nullptr)
        m_kernel->digest(m_state, value);
    return {value[0], value[1]};
}

} // namespace zv
