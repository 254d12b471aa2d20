/*
 * Tests of the input and output data holders and of the calculation parameters. They check that
 * the mask pixel count looks only at the bytes inside each row and that every buffer an input
 * holds is released through its own deallocator. Outputs start with zero sums per channel, and
 * parameter copies are independent while a move empties the source's formula parameters. The
 * static checks keep both holders non-copyable.
 */
#include "hm_api/engine/calculationparams.h"
#include "hm_api/engine/inputdata.h"
#include "hm_api/engine/outputdata.h"
#include "hm_api/tests/hmtest.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

static_assert(!std::is_copy_constructible_v<hm::InputData> &&
                  !std::is_copy_assignable_v<hm::InputData>,
              "an input owns its buffers");
static_assert(!std::is_copy_constructible_v<hm::OutputData> &&
                  !std::is_copy_assignable_v<hm::OutputData>,
              "an output owns its buffers");

// This counts CountingFree calls. The test that uses it resets it first.
int g_released = 0;
void CountingFree(void* p)
{
    ++g_released;
    std::free(p);
}

TEST(InputData, CountsEveryNonZeroMaskByteWithinTheRows)
{
    // Padding bytes behind each row must not count.
    zv::SxImageBuf mask = hmtest::Mask(3, 2, {0, 1, 255, 7, 0, 0});
    // Row 0's padding, from byte 3 to the stride, is filled with 9. Only 1, 255 and 7 lie inside
    // the rows, which gives 3.
    std::memset(mask.data + 3, 9, std::size_t(mask.stride) - 3);
    hm::InputData in({hmtest::Planar(3, 2, 1, 8, {})}, mask, hm::eImageRGBOrGray, zv::eBayerNone);
    EXPECT_EQ(in.maskPixCount(), 3);
    EXPECT_EQ(in.type(), hm::eImageRGBOrGray);
    EXPECT_EQ(in.bayerGrid(), zv::eBayerNone);
    EXPECT_EQ(in.images().size(), 1);

    // With no images and an all-zero mask, the count is 0.
    hm::InputData none({}, hmtest::Mask(2, 2, {0, 0, 0, 0}), hm::eImageBayerRaw, zv::eRGGB);
    EXPECT_EQ(none.maskPixCount(), 0);
}

TEST(InputData, ReleasesEveryBufferThroughItsOwnDeallocator)
{
    g_released = 0;
    {
        QList<zv::SxImageBuf> images{hmtest::Planar(2, 2, 1, 8, {}),
                                     hmtest::Planar(2, 2, 1, 8, {})};
        zv::SxImageBuf mask = hmtest::Mask(2, 2);
        // Hand the pixels over to a deallocator of our own.
        for (zv::SxImageBuf* b : {&images[0], &images[1], &mask}) {
            // Each buffer's pixels move into malloc memory and the original is freed. The
            // InputData destructor at the end of the scope then has to go through CountingFree.
            void* copy = std::malloc(std::size_t(b->dataSize));
            std::memcpy(copy, b->data, std::size_t(b->dataSize));
            zv::FreeBuffer(*b);
            b->data = static_cast<unsigned char*>(copy);
            b->deallocator = CountingFree;
        }
        hm::InputData in(images, mask, hm::eImageRGBOrGray, zv::eBayerNone);
    }
    // The 3 releases are the two images plus the mask.
    EXPECT_EQ(g_released, 3);
}

TEST(OutputData, StartsWithZeroSumsAndStoresThemPerChannel)
{
    zv::SxImageInfo info;
    info.width = 2;
    info.height = 2;
    info.channels = 3;
    info.dataType = zv::eDouble;
    info.colorBitDepth = 64;
    info.packing = zv::ePlanar;
    hm::OutputData out(hmtest::Output(info));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out.PIE(c), 0.0);
        EXPECT_EQ(out.PIED(c), 0.0);
    }
    out.setPIE(2, 1.5);
    out.setPIED(1, -2.0);
    EXPECT_EQ(out.PIE()[2], 1.5);
    EXPECT_EQ(out.PIED()[1], -2.0);
    EXPECT_NE(out.image().data, nullptr);
}

TEST(CalculationParams, DefaultsCopiesAndMoves)
{
    hm::CalculationParams p;
    EXPECT_EQ(p.entType, hm::ePIG_RGB);
    EXPECT_EQ(p.formula, hm::eShannon);
    ASSERT_EQ(p.formulaParams.size(), 1);
    EXPECT_EQ(p.formulaParams.value("logbase"), QVariant(2.0));
    EXPECT_EQ(p.formulaParams.value("logbase").type(), QVariant::Double);
    EXPECT_TRUE(p.calcPIE && p.calcPIED && p.calcG1G2Separated);

    hm::CalculationParams copy = p;
    // The insert into the copy leaves the original's map at one entry.
    copy.formulaParams.insert("alpha", 0.5);
    EXPECT_EQ(p.formulaParams.size(), 1);

    p.entType = hm::ePDG_Gray;
    p.formula = hm::eRenyi;
    p.calcPIED = false;
    hm::CalculationParams moved(std::move(p));
    EXPECT_EQ(moved.formulaParams.size(), 1);
    // After the move, the source keeps its scalar fields, but its formulaParams is empty.
    EXPECT_EQ(p.entType, hm::ePDG_Gray);
    EXPECT_EQ(p.formula, hm::eRenyi);
    EXPECT_FALSE(p.calcPIED);
    EXPECT_TRUE(p.formulaParams.isEmpty());
}

} // namespace
