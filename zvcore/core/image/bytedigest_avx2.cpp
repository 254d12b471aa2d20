// XXH3 built for AVX2, compiled with -mavx2 and called only where the processor runs AVX2.
// libxxhash's own entry is built for the baseline (SSE2 on x86-64), and its dispatching entry
// takes AVX-512, which lowers the clock of the decoder running around it. No C++ library
// header may come in here: the linker could keep this file's AVX2 copy of a shared inline
// function for the whole program.

#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>

#include "zvcore/core/image/bytedigestkernels_p.h"

namespace zv {

ZV_XXH3_DIGEST_KERNEL(kAvx2DigestKernel);

} // namespace zv
