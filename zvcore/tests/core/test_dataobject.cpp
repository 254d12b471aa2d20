/*
 * Tests how CxImageData and CxViewImageData take over, copy and free pixel buffers, and how frame
 * data and metadata move between objects. Every buffer comes from TrackedImage, whose deallocator
 * records each pointer in a shared multiset before freeing it, so a test can see which buffers a
 * frame released; the ImageFrame fixture clears that record before each test. Deep sets copy the
 * pixels and free what the frame held. A buffer taken by a shallow set is freed by setNull, a null
 * deep set or the frame's destruction, but not when another shallow set replaces it. Clones copy
 * the pixels and the metadata items and keep the parent.
 */
#include "coretest.h"
#include "imageinfo.h"
#include "logcapture.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {

using zv::CxImageData;
using zv::CxViewImageData;
using zv::SxImageBuf;
using zvtest::TestImage;

// Buffers whose release is recorded: the frame's frees become visible.
std::multiset<void*>& Freed()
{
    // Function-local, so it is built on first use and shared by every test; a multiset counts a
    // pointer freed twice as two entries.
    static std::multiset<void*> freed;
    return freed;
}

// The pointer is recorded before free; its address may be reused later, so WasFreed only tells
// that the value was passed here.
void RecordingFree(void* p)
{
    Freed().insert(p);
    std::free(p);
}

// A 4 x 3 uint16 image with samples 1 ... 12, released through RecordingFree.
SxImageBuf TrackedImage(std::uint16_t first = 1)
{
    SxImageBuf buf;
    // The 12 is the colour bit depth, which DataInfoDescribesTheHeldImage reads back.
    EXPECT_EQ(
        zv::AllocBuffer(buf, 4, 3, 1, zv::eUInt16, 0, 12, zv::ePixel, true, zv::eNoCompression),
        zv::eStatusOk);
    // Set after allocation, so every later free of this buffer goes through RecordingFree.
    buf.deallocator = &RecordingFree;
    buf.bayerGrid = zv::eRGGB;
    buf.mosaicWidth = 2;
    buf.mosaicHeight = 2;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // With first = 1 the samples run from 1 at (0,0) to 12 at (3,2); each sample takes 2
            // bytes and rows lie stride bytes apart.
            const std::uint16_t v = std::uint16_t(first + y * 4 + x);
            std::memcpy(buf.data + y * buf.stride + x * 2, &v, 2);
        }
    return buf;
}

std::uint16_t Sample(const SxImageBuf& buf, int x, int y)
{
    std::uint16_t v = 0;
    // The row offset is widened to 64 bits before multiplying by the stride.
    std::memcpy(&v, buf.data + std::int64_t(y) * buf.stride + x * 2, 2);
    return v;
}

// Compares sample by sample, so buffers whose strides differ can still be equal.
bool SamePixels(const SxImageBuf& a, const SxImageBuf& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (Sample(a, x, y) != Sample(b, x, y))
                return false;
    return true;
}

class ImageFrame : public ::testing::Test
{
protected:
    // Cleared so that counts and lookups see only this test's frees.
    void SetUp() override { Freed().clear(); }
    static bool WasFreed(const void* p) { return Freed().count(const_cast<void*>(p)) > 0; }
    static std::size_t FreedCount() { return Freed().size(); }
};

// A fixed UTC time with milliseconds, compared for equality after each set.
const QDateTime kTime(QDate(2026, 12, 14), QTime(10, 11, 12, 13), Qt::UTC);

} // namespace

TEST_F(ImageFrame, StartsNullWithTheDefaultDescriptor)
{
    CxImageData frame;
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(frame.frameNo(), 0);
    EXPECT_EQ(frame.timestamp(), 0u);
    EXPECT_TRUE(frame.dateTime().isNull());
    EXPECT_TRUE(frame.metadata().isEmpty());
    EXPECT_EQ(frame.image().channelLayout, 1);
    EXPECT_EQ(frame.image().bayerGrid, zv::eBayerNone);

    const zv::CxImageDataInfo info;
    EXPECT_EQ(info.imageInfo.width, 0);
    EXPECT_EQ(info.imageInfo.height, 0);
    EXPECT_EQ(info.imageInfo.channels, 0);
    EXPECT_EQ(info.imageInfo.channelLayout, 1);
    EXPECT_EQ(info.imageInfo.bayerGrid, zv::eBayerNone);
}

TEST_F(ImageFrame, DeepSetCopiesThePixelsAndFreesWhatWasHeld)
{
    SxImageBuf mine = TrackedImage();
    CxImageData frame;
    frame.setImageDeep(mine, 7, 123456789ull, kTime);
    EXPECT_FALSE(frame.isNull());
    EXPECT_NE(frame.image().data, mine.data);
    EXPECT_TRUE(SamePixels(frame.image(), mine));
    EXPECT_EQ(frame.image().bayerGrid, zv::eRGGB);
    EXPECT_EQ(frame.image().mosaicWidth, 2);
    EXPECT_EQ(frame.frameNo(), 7);
    EXPECT_EQ(frame.timestamp(), 123456789ull);
    EXPECT_EQ(frame.dateTime(), kTime);

    // The caller's buffer stays the caller's.
    mine.data[0] = 0xEE;
    EXPECT_EQ(Sample(frame.image(), 0, 0), 1);
    // The caller's copy is released by the caller; the frame still holds its own copy.
    zv::FreeBuffer(mine);

    // The default descriptor leaves the frame null and frees the held copy (leak check).
    frame.setImageDeep(SxImageBuf(), 2, 2, kTime);
    EXPECT_TRUE(frame.isNull());
    frame.setImageShallow(TrackedImage(50), 1, 1, kTime);
    const void* lent = frame.image().data;
    // A null deep set also frees a buffer that a shallow set handed over.
    frame.setImageDeep(SxImageBuf(), 2, 2, kTime);
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(WasFreed(lent));
}

TEST_F(ImageFrame, DeepSetOfItsOwnImageKeepsThePixels)
{
    CxImageData frame;
    frame.setImageShallow(TrackedImage(), 1, 1, kTime);
    const void* before = frame.image().data;
    // The source is the frame's own buffer, so the copy must be taken before the old buffer is
    // freed; the samples survive.
    frame.setImageDeep(frame.image(), 2, 3, kTime);
    EXPECT_TRUE(WasFreed(before));
    EXPECT_EQ(Sample(frame.image(), 3, 2), 12);
    EXPECT_EQ(frame.frameNo(), 2);

    CxViewImageData view;
    view.setOrigImageShallow(TrackedImage(20));
    view.setOrigImageDeep(view.origImage());
    EXPECT_EQ(Sample(view.origImage(), 0, 0), 20);
}

TEST_F(ImageFrame, ShallowSetTakesOverWithoutFreeing)
{
    SxImageBuf first = TrackedImage(1);
    SxImageBuf second = TrackedImage(100);
    const void* secondData = second.data;
    {
        CxImageData frame;
        frame.setImageShallow(first, 1, 10, kTime);
        EXPECT_EQ(frame.image().data, first.data);
        EXPECT_EQ(frame.image().deallocator, &RecordingFree);
        // Replacing a shallowly set buffer by another frees nothing; the first goes back to the
        // test.
        frame.setImageShallow(second, 2, 20, kTime);
        EXPECT_EQ(frame.frameNo(), 2);
        EXPECT_EQ(FreedCount(), 0u);
    }
    // Only the buffer held last was freed with the frame.
    EXPECT_TRUE(WasFreed(secondData));
    EXPECT_EQ(FreedCount(), 1u);
    zv::FreeBuffer(first);
}

TEST_F(ImageFrame, LentBufferComesBackUntouched)
{
    SxImageBuf mine = TrackedImage();
    {
        CxImageData frame;
        frame.setImageShallow(mine, 0, 0, kTime);
        // A null shallow set hands the buffer back unfreed, which is how a lent buffer is
        // returned.
        frame.setImageShallow(SxImageBuf(), 0, 0, QDateTime());
        EXPECT_TRUE(frame.isNull());
    }
    EXPECT_EQ(FreedCount(), 0u);
    EXPECT_EQ(Sample(mine, 1, 0), 2);
    zv::FreeBuffer(mine);
}

TEST_F(ImageFrame, PixelsTakenOutBelongToTheCaller)
{
    zvtest::RegisterCommonMetadataOnce();
    auto frame = std::make_unique<CxImageData>();
    frame->setImageShallow(TrackedImage(), 0, 0, kTime);
    frame->metadata().addMetadata(new zv::CxCommonImageMetadata);
    SxImageBuf out = frame->image();
    zv::CxMetadata outMetadata;
    // The metadata is moved out and the pixels are released by a null shallow set before the frame
    // dies; without that step the reset would free the pixels that out still points to.
    outMetadata = std::move(frame->metadata());
    frame->setImageShallow(SxImageBuf(), 0, 0, QDateTime());
    frame.reset();
    EXPECT_EQ(Sample(out, 3, 2), 12);
    EXPECT_EQ(outMetadata.metadata().size(), 1);
    zv::FreeBuffer(out);
}

TEST_F(ImageFrame, CloneOwnsItsPixelsAndMetadataAndSharesTheParent)
{
    zvtest::RegisterCommonMetadataOnce();
    QObject parent;
    auto* frame = new CxImageData(&parent);
    frame->setImageShallow(TrackedImage(), 4, 44, kTime);
    auto* item = new zv::CxCommonImageMetadata;
    item->cameraModel = "m";
    frame->metadata().addMetadata(item);

    QPointer<zv::IxData> clone = frame->clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->parent(), &parent);
    auto* copy = qobject_cast<CxImageData*>(clone.data());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->image().data, frame->image().data);
    EXPECT_EQ(copy->frameNo(), 4);
    EXPECT_EQ(copy->timestamp(), 44u);
    EXPECT_EQ(copy->dateTime(), kTime);
    ASSERT_EQ(copy->metadata().metadata().size(), 1);
    EXPECT_NE(copy->metadata().metadata()[0], item);

    // Changing and freeing the source leaves the clone whole.
    frame->image().data[0] = 0x77;
    // The source's pixels are freed before it is deleted, so a clone still sharing them would read
    // freed memory here.
    frame->setNull();
    delete frame;
    EXPECT_EQ(Sample(copy->image(), 0, 0), 1);
    EXPECT_TRUE(SamePixels(copy->image(), copy->image()));
    const auto* copiedItem = qobject_cast<const zv::CxCommonImageMetadata*>(
        copy->metadata().findMetadataByClassName("zv::CxCommonImageMetadata"));
    ASSERT_NE(copiedItem, nullptr);
    EXPECT_EQ(copiedItem->cameraModel, "m");

    // It dies with the parent.
    delete parent.children().value(0);
    EXPECT_TRUE(clone.isNull());
}

TEST_F(ImageFrame, SetNullDropsImageAndMetadataButKeepsTheFrameData)
{
    zvtest::RegisterCommonMetadataOnce();
    CxImageData frame;
    frame.setImageShallow(TrackedImage(), 9, 99, kTime);
    const void* held = frame.image().data;
    frame.metadata().addMetadata(new zv::CxCommonImageMetadata);
    // The image and the metadata go, while the frame number, the timestamp and the time stay.
    frame.setNull();
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(WasFreed(held));
    EXPECT_TRUE(frame.metadata().isEmpty());
    EXPECT_EQ(frame.frameNo(), 9);
    EXPECT_EQ(frame.timestamp(), 99u);
    EXPECT_EQ(frame.dateTime(), kTime);

    // dataInfo returns a new object owned by the caller; a null frame reports zero sizes and an
    // unknown data type.
    std::unique_ptr<zv::IxDataInfo> info(frame.dataInfo());
    const auto* image = dynamic_cast<const zv::CxImageDataInfo*>(info.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageInfo.width, 0);
    EXPECT_EQ(image->imageInfo.channels, 0);
    EXPECT_EQ(image->imageInfo.dataType, zv::eUnknownDataType);
}

TEST_F(ImageFrame, DataInfoDescribesTheHeldImage)
{
    CxImageData frame;
    frame.setImageShallow(TrackedImage(), 0, 0, kTime);
    std::unique_ptr<zv::IxDataInfo> info(frame.dataInfo());
    std::unique_ptr<zv::IxDataInfo> copy(info->clone());
    // The clone of the info must describe the same image as the original.
    for (const zv::IxDataInfo* i : {info.get(), copy.get()}) {
        const auto* image = dynamic_cast<const zv::CxImageDataInfo*>(i);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->imageInfo.width, 4);
        EXPECT_EQ(image->imageInfo.height, 3);
        EXPECT_EQ(image->imageInfo.stride, frame.image().stride);
        EXPECT_EQ(image->imageInfo.channels, 1);
        EXPECT_EQ(image->imageInfo.colorBitDepth, 12);
        EXPECT_EQ(image->imageInfo.dataType, zv::eUInt16);
        EXPECT_EQ(image->imageInfo.bayerGrid, zv::eRGGB);
        EXPECT_EQ(image->imageInfo.mosaicHeight, 2);
    }
}

TEST_F(ImageFrame, FailedPixelCopyLeavesTheFrameEmpty)
{
    // A source with a format but no pixels, and one whose memory no copy function reaches.
    SxImageBuf noPixels = TrackedImage();
    zv::FreeBuffer(noPixels);
    noPixels = quiltest::ImageInfo(noPixels)
                   .width(4)
                   .height(3)
                   .channels(1)
                   .stride(32)
                   .colorBitDepth(16)
                   .dataType(zv::eUInt16)
                   .channelLayout(0)
                   .bayerGrid(zv::eGRBG)
                   .mosaicWidth(2);
    SxImageBuf foreign = TrackedImage();
    foreign.allocator = 0x1234; // memory of another allocator; no copy hook installed
    foreign.bayerGrid = zv::eGRBG;
    foreign.channelLayout = 0;

    for (const SxImageBuf* source : {&noPixels, &foreign}) {
        quiltest::LogCapture log;
        CxImageData frame;
        frame.setImageShallow(TrackedImage(), 0, 0, kTime);
        // Each source makes the copy fail; the frame ends null, with no size, yet keeps the
        // source's layout, grid and mosaic and takes the new frame number.
        frame.setImageDeep(*source, 5, 0, kTime);
        EXPECT_TRUE(frame.isNull());
        EXPECT_EQ(frame.image().width, 0);
        EXPECT_EQ(frame.image().dataSize, 0u);
        EXPECT_EQ(frame.image().channelLayout, 0);
        EXPECT_EQ(frame.image().bayerGrid, zv::eGRBG);
        EXPECT_EQ(frame.image().mosaicWidth, 2);
        EXPECT_EQ(frame.frameNo(), 5);

        CxViewImageData view;
        view.setImageShallow(*source, 0, 0, kTime); // lent for the copy below
        view.setOrigImageShallow(*source);
        std::unique_ptr<zv::IxData> clone(view.clone());
        // Both lent buffers are handed back before the test frees them, so the view does not free
        // them a second time.
        view.setImageShallow(SxImageBuf(), 0, 0, kTime);
        view.setOrigImageShallow(SxImageBuf());
        auto* copy = qobject_cast<CxViewImageData*>(clone.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isNull());
        EXPECT_EQ(copy->origImage().data, nullptr);
        view.setOrigImageDeep(*source);
        EXPECT_EQ(view.origImage().data, nullptr);
        EXPECT_EQ(view.origImage().bayerGrid, zv::eGRBG);
    }
    foreign.allocator = 0;
    zv::FreeBuffer(foreign);
}

TEST_F(ImageFrame, ViewFrameKeepsTheOriginalBesideTheDisplayImage)
{
    SxImageBuf original = TrackedImage(1);
    const void* originalData = nullptr;
    {
        CxViewImageData view;
        view.setImageShallow(TrackedImage(), 0, 0, kTime);
        view.setOrigImageShallow(original);
        originalData = view.origImage().data;
        const void* display = view.image().data;

        std::unique_ptr<zv::IxData> clone(view.clone());
        auto* copy = qobject_cast<CxViewImageData*>(clone.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->origImage().data, originalData);
        EXPECT_TRUE(SamePixels(copy->origImage(), original));

        // setNull frees only the display image and leaves the original in place.
        view.setNull();
        EXPECT_TRUE(view.isNull());
        EXPECT_EQ(view.origImage().data, originalData);
        EXPECT_FALSE(WasFreed(originalData));
        EXPECT_TRUE(WasFreed(display));

        SxImageBuf next = TrackedImage(30);
        // A deep set of the original frees the old one and copies the new one, so the test can
        // free its own buffer at once.
        view.setOrigImageDeep(next);
        zv::FreeBuffer(next);
        EXPECT_TRUE(WasFreed(originalData));
        EXPECT_EQ(Sample(view.origImage(), 0, 0), 30);
    }
}

TEST(DataObjectMetadata, SettersCopyOrMoveTheList)
{
    zvtest::RegisterCommonMetadataOnce();
    CxImageData frame;
    frame.metadata().addMetadata(new zv::CxCommonImageMetadata);

    zv::CxMetadata given;
    auto* item = new zv::CxCommonImageMetadata;
    given.addMetadata(item);
    // Copying clones each item, so the frame gets a new pointer and the given list keeps its own.
    frame.setMetadata(given);
    ASSERT_EQ(frame.metadata().metadata().size(), 1);
    EXPECT_NE(frame.metadata().metadata()[0], item);
    EXPECT_EQ(given.metadata().value(0), item);

    // Moving empties the given list and hands its very items to the frame.
    frame.setMetadata(std::move(given));
    EXPECT_TRUE(given.isEmpty());
    EXPECT_EQ(frame.metadata().metadata().value(0), item);
    // The const accessor returns the same metadata object.
    const CxImageData& constFrame = frame;
    EXPECT_EQ(&constFrame.metadata(), &frame.metadata());
}
