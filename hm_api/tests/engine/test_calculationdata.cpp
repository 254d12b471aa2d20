/*
 * Checks the owning data holders and the parameter records the calculator consumes. For InputData
 * it checks that only mask bytes inside each row count and that each buffer is released through
 * its own deallocator. For OutputData it checks that the per-channel sums start at zero and are
 * stored by channel. For the records it pins their defaults and their copy and move behaviour,
 * including that a move empties the source's maps but leaves its scalars as they were.
 */
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/tests/engine/hmtest.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// These are checked at compile time, so making either type copyable breaks the build of this file
// rather than failing a test run.
static_assert(!std::is_copy_constructible_v<hm::InputData> &&
                  !std::is_copy_assignable_v<hm::InputData>,
              "an input owns its buffers");
static_assert(!std::is_copy_constructible_v<hm::OutputData> &&
                  !std::is_copy_assignable_v<hm::OutputData>,
              "an output owns its buffers");

// It is shared by the whole test binary, so the test that reads it resets it first.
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
    // This fills only the padding behind the first 3-byte row with a non-zero value. If padding
    // were counted, the result would rise above 3. When the stride equals the width, nothing is
    // written.
    std::memset(mask.data + 3, 9, std::size_t(mask.stride) - 3);
    hm::InputData in({hmtest::Planar(3, 2, 1, 8, {})}, mask, hm::eImageRGBOrGray, zv::eBayerNone);
    // The mask bytes 1, 255 and 7 are non-zero, which gives 3. The two zeros and the padding add
    // nothing.
    EXPECT_EQ(in.maskPixCount(), 3);
    EXPECT_EQ(in.type(), hm::eImageRGBOrGray);
    EXPECT_EQ(in.bayerGrid(), zv::eBayerNone);
    EXPECT_EQ(in.images().size(), 1);

    // An empty image list with an all-zero mask is accepted and counts 0.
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
            // Each buffer's pixels are copied into malloc'ed memory and the original is released
            // through zv::FreeBuffer. CountingFree can then hand the copy to std::free.
            void* copy = std::malloc(std::size_t(b->dataSize));
            std::memcpy(copy, b->data, std::size_t(b->dataSize));
            zv::FreeBuffer(*b);
            b->data = static_cast<unsigned char*>(copy);
            b->deallocator = CountingFree;
        }
        hm::InputData in(images, mask, hm::eImageRGBOrGray, zv::eBayerNone);
    }
    // Leaving the scope destroys the InputData, and 3 counts the two images plus the mask.
    EXPECT_EQ(g_released, 3);
}

TEST(OutputData, StartsWithZeroSumsAndStoresThemPerChannel)
{
    // This describes a 2x2 planar output of three double channels, one plane per sum channel.
    const zv::SxImageInfo info = quiltest::ImageInfo(2, 2, 3, zv::eDouble, 64).packing(zv::ePlanar);
    hm::OutputData out(hmtest::Output(info));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out.PIE(c), 0.0);
        EXPECT_EQ(out.PIED(c), 0.0);
    }
    out.setPIE(2, 1.5);
    out.setPIED(1, -2.0);
    // The setters are read back through the whole-array accessors at the same indices.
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

    // The copy is deep: an entry added to the copy leaves the source with its single logbase
    // entry.
    hm::CalculationParams copy = p;
    copy.formulaParams.insert("alpha", 0.5);
    EXPECT_EQ(p.formulaParams.size(), 1);

    p.entType = hm::ePDG_Gray;
    p.formula = hm::eRenyi;
    p.calcPIED = false;
    // The move takes the map and leaves the source's scalars as set just before it. The lines
    // below rely on exactly that.
    hm::CalculationParams moved(std::move(p));
    EXPECT_EQ(moved.formulaParams.size(), 1);
    EXPECT_EQ(p.entType, hm::ePDG_Gray);
    EXPECT_EQ(p.formula, hm::eRenyi);
    EXPECT_FALSE(p.calcPIED);
    EXPECT_TRUE(p.formulaParams.isEmpty());
}

TEST(Records, DefaultsOfTheOtherRecords)
{
    const hm::Preprocessing pre;
    EXPECT_EQ(pre.imageType, hm::eImageRGBOrGray);
    EXPECT_EQ(pre.inputDataType, 0);
    EXPECT_EQ(pre.colorBitDepth, 8);
    EXPECT_EQ(pre.scaledColorBitDepth, 0);
    // The default grid is compared by its raw enumerator value.
    EXPECT_EQ(pre.bayerGrid, zv::ExBayerGrid(4));
    EXPECT_FALSE(pre.crop);
    EXPECT_EQ(pre.cropLeft, 0);
    EXPECT_EQ(pre.cropTop, 0);
    EXPECT_EQ(pre.cropRight, 0);
    EXPECT_EQ(pre.cropBottom, 0);
    EXPECT_FALSE(pre.removeZeroBin);

    const hm::CalculatorSettings settings;
    EXPECT_EQ(settings.calcType, hm::eWholeImage);
    EXPECT_EQ(settings.probType, hm::eHistogram);
    EXPECT_TRUE(settings.ctrParams.isEmpty());

    EXPECT_EQ(hm::Postprocessing().outputNormalization, 0);

    const hm::ImageMetadata meta;
    EXPECT_TRUE(meta.inputImage1.isEmpty() && meta.inputImage2.isEmpty());
    EXPECT_EQ(meta.pixelSizeInMicrons, 0.0);
    // The metadata embeds default calculation parameters, so its map already holds the logbase of
    // 2.0.
    EXPECT_EQ(meta.calcParams.formulaParams, (QMap<QString, QVariant>{{"logbase", 2.0}}));
    EXPECT_EQ(meta.preprocessing.colorBitDepth, 8);
}

TEST(Records, MovesEmptyTheSourcesMapsAndKeepItsScalars)
{
    hm::CalculatorSettings settings;
    settings.calcType = hm::eEllipse;
    settings.ctrParams.insert("a", 3);
    hm::CalculatorSettings taken(std::move(settings));
    EXPECT_EQ(taken.ctrParams.size(), 1);
    EXPECT_EQ(settings.calcType, hm::eEllipse);
    EXPECT_TRUE(settings.ctrParams.isEmpty());

    // A move assignment drops the target's own entries.
    hm::CalculationParams target;
    target.formulaParams.insert("alpha", 0.5);
    hm::CalculationParams source;
    source.formula = hm::eRenyi;
    source.formulaParams = {{"logbase", 10.0}};
    // The target's alpha entry is gone afterwards, and its map equals the source's former map.
    target = std::move(source);
    EXPECT_EQ(target.formulaParams, (QMap<QString, QVariant>{{"logbase", 10.0}}));
    EXPECT_EQ(source.formula, hm::eRenyi);
    EXPECT_TRUE(source.formulaParams.isEmpty());

    hm::ImageMetadata meta;
    meta.inputImage1 = "a.tif";
    meta.pixelSizeInMicrons = 0.5;
    meta.preprocessing.colorBitDepth = 12;
    meta.calcSettings.ctrParams.insert("hw", 2);
    // The copy is taken before the move, so the move must not reach into the copy's maps.
    hm::ImageMetadata copy = meta;
    hm::ImageMetadata moved(std::move(meta));
    EXPECT_EQ(moved.inputImage1, "a.tif");
    EXPECT_EQ(moved.calcSettings.ctrParams.size(), 1);
    EXPECT_EQ(moved.calcParams.formulaParams.size(), 1);
    EXPECT_TRUE(meta.calcParams.formulaParams.isEmpty());
    EXPECT_TRUE(meta.calcSettings.ctrParams.isEmpty());
    EXPECT_EQ(meta.pixelSizeInMicrons, 0.5);
    EXPECT_EQ(meta.preprocessing.colorBitDepth, 12);

    // The copy made before is untouched by the move.
    EXPECT_EQ(copy.inputImage1, "a.tif");
    EXPECT_EQ(copy.calcSettings.ctrParams.size(), 1);
}

} // namespace
