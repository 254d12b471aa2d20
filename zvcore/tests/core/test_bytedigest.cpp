#include "zvcore/core/image/bytedigest_p.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Lengths around XXH3's own boundaries (16, 128 and 240 bytes, its 1 KiB stripes and its
// internal buffer of 256 bytes), fed in pieces of various sizes: each kernel that runs here
// gives libxxhash's one-shot digest of the same bytes. The generic kernel is the one that a
// processor without AVX2 runs.
TEST(ByteDigest, EveryKernelGivesTheLibrarysDigestWhateverThePieces)
{
    std::vector<unsigned char> bytes(3 * 65536 + 7);
    std::minstd_rand draw(1215);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(draw());

    const std::size_t lengths[] = {0,   1,   3,   16,   17,   128,   129,        240,         241,
                                   255, 256, 257, 1024, 4097, 65536, 65536 + 64, bytes.size()};
    const std::size_t pieces[] = {1, 7, 64, 256, 4096, 100000, 1u << 30};
    std::vector<zv::ExDigestKernel> kernels = {zv::ExDigestKernel::Generic};
    if (zv::DigestKernelRuns(zv::ExDigestKernel::Avx2))
        kernels.push_back(zv::ExDigestKernel::Avx2);
    else
        std::printf("This processor does not run AVX2: the generic kernel alone is checked.\n");

    for (const zv::ExDigestKernel kernel : kernels) {
        zv::CxByteDigest digest(kernel);
        ASSERT_TRUE(digest.isValid());
        for (const std::size_t length : lengths) {
            const XXH128_hash_t expected = XXH3_128bits(bytes.data(), length);
            for (const std::size_t piece : pieces) {
                if (piece == 1 && length > 4097)
                    continue; // a byte at a time says nothing more on the long lengths
                const std::string row = (kernel == zv::ExDigestKernel::Avx2 ? "AVX2" : "generic") +
                                        std::string(", ") + std::to_string(length) +
                                        " bytes in pieces of " + std::to_string(piece);
                digest.reset();
                for (std::size_t done = 0; done < length; done += piece)
                    digest.update(bytes.data() + done, std::min(piece, length - done));
                const zv::SxDigest128 value = digest.value();
                EXPECT_EQ(value.low, expected.low64) << row;
                EXPECT_EQ(value.high, expected.high64) << row;
            }
        }
    }
}

} // namespace
