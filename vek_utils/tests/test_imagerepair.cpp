/*
 * Tests the repair of flagged sample levels. One RepairImage overload replaces each masked-in
 * sample whose level is flagged for its channel with the value of a nearby good sample, searching
 * outward ring by ring, and can log an old-and-new record for each repair. A second overload first
 * flags the levels outside per-channel bounds. GetLevelsToRepair fills such flag arrays from a
 * histogram of the masked-in pixels, by level limits or also by shares of the image. Flags
 * supplies the per-channel bool arrays these functions take, TestImage builds images and masks,
 * and each test compares samples, logs and flags with the expected ones.
 */
#include "vek_utils/imagerepair.h"

#include "zvcore/tests/imagebuilder.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

using zvtest::TestImage;

// Per-channel flag arrays of the given number of levels, all false.
class Flags
{
public:
    // The unique_ptr arrays own the storage; m_pointers mirrors them as raw pointers, so data()
    // can hand out the bool* const* the repair functions take.
    Flags(int channels, int levels) : m_levels(levels)
    {
        for (int c = 0; c < channels; ++c) {
            m_arrays.emplace_back(new bool[std::size_t(levels)]());
            m_pointers.push_back(m_arrays.back().get());
        }
    }
    bool* const* data() const { return m_pointers.data(); }
    // Returns the pointer by reference, so a test can write flags[c][level] = true.
    bool*& operator[](int c) { return m_pointers[std::size_t(c)]; }
    // The levels set in channel c.
    std::set<int> set(int c) const
    {
        std::set<int> out;
        for (int v = 0; v < m_levels; ++v)
            if (m_pointers[std::size_t(c)][v])
                out.insert(v);
        return out;
    }
    // Sets every level of every channel, so a test can see which entries a call clears or leaves.
    void fillAll(bool value)
    {
        for (bool* p : m_pointers)
            std::fill(p, p + m_levels, value);
    }

private:
    int m_levels;
    std::vector<std::unique_ptr<bool[]>> m_arrays;
    std::vector<bool*> m_pointers;
};

// Marks every pixel of a one-channel 8-bit mask with 1, masked in, and returns the mask for use
// straight in a call.
TestImage& FullMask(TestImage& mask)
{
    mask.fill(std::vector<std::uint8_t>(std::size_t(mask.buf.width) * mask.buf.height, 1));
    return mask;
}

// A record carries four channel slots; all four are compared, and untouched slots are expected as
// 0.
void ExpectRecord(const util::InvalidPixel& r, int x, int y, std::vector<int> oldValues,
                  std::vector<int> newValues)
{
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(std::vector<int>(r.oldValues, r.oldValues + 4), oldValues);
    EXPECT_EQ(std::vector<int>(r.newValues, r.newValues + 4), newValues);
}

// A flagged centre among eight good neighbours of distinct values.
TEST(RepairImage, FlaggedSampleTakesTheValueOfANeighbour)
{
    const std::vector<std::uint8_t> picture = {10, 11, 12, 13, 200, 14, 15, 16, 17};
    const std::set<int> neighbours = {10, 11, 12, 13, 14, 15, 16, 17};
    // A null log must be accepted and give the same repair.
    for (bool withLog : {true, false}) {
        SCOPED_TRACE(withLog ? "with log" : "without log");
        TestImage image(3, 3, 1, zv::eUInt8);
        image.fill(picture);
        TestImage mask(3, 3, 1, zv::eUInt8);
        Flags flags(1, 256);
        flags[0][200] = true;
        QVector<util::InvalidPixel> log;
        ASSERT_TRUE(util::RepairImage(image.buf, FullMask(mask).buf, flags.data(),
                                      withLog ? &log : nullptr));

        const int centre = image.at<std::uint8_t>(1, 1);
        // Which neighbour is chosen is not fixed; the test requires only that it is one of the
        // eight and that every other sample is unchanged.
        EXPECT_EQ(neighbours.count(centre), 1u) << centre;
        std::vector<std::uint8_t> expected = picture;
        expected[4] = std::uint8_t(centre);
        EXPECT_EQ(image.samples<std::uint8_t>(), expected);
        if (withLog) {
            ASSERT_EQ(log.size(), 1);
            ExpectRecord(log[0], 1, 1, {200, 0, 0, 0}, {centre, 0, 0, 0});
        }
    }
}

// The eight neighbours are masked out (one holds a flagged value and stays), so the value
// comes from the ring at distance 2.
TEST(RepairImage, SearchGoesOnToTheNextRing)
{
    TestImage image(5, 5, 1, zv::eUInt8);
    TestImage mask(5, 5, 1, zv::eUInt8);
    FullMask(mask);
    std::set<int> ring2;
    // The inner 3 x 3 block is 50 and masked out around the centre; the outer ring gets distinct
    // values 100 + 5y + x, at most 124 and so never flagged.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool inner = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
            image.set<std::uint8_t>(x, y, 0, std::uint8_t(inner ? 50 : 100 + 5 * y + x));
            if (!inner)
                ring2.insert(100 + 5 * y + x);
            if (inner && !(x == 2 && y == 2))
                mask.set<std::uint8_t>(x, y, 0, 0);
        }
    image.set<std::uint8_t>(2, 2, 0, 200);
    // Flagged but masked out, this sample is neither repaired nor used as a source.
    image.set<std::uint8_t>(1, 1, 0, 200);
    Flags flags(1, 256);
    flags[0][200] = true;
    QVector<util::InvalidPixel> log;
    ASSERT_TRUE(util::RepairImage(image.buf, mask.buf, flags.data(), &log));

    ASSERT_EQ(log.size(), 1);
    const int centre = image.at<std::uint8_t>(2, 2);
    EXPECT_EQ(ring2.count(centre), 1u) << centre;
    ExpectRecord(log[0], 2, 2, {200, 0, 0, 0}, {centre, 0, 0, 0});
    EXPECT_EQ(image.at<std::uint8_t>(1, 1), 200);
}

// When no masked-in sample of the channel has a good value, nothing is replaced or recorded
// and the search ends.
TEST(RepairImage, SampleWithoutAnyUsableNeighbourStaysAsItIs)
{
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::uint8_t> picture;
        std::vector<std::uint8_t> mask;
    };
    // With no usable source the call still succeeds; in the second case the good 1 lies under a
    // masked-out pixel and so is not used.
    const std::vector<Case> cases = {
        {"every sample flagged", 3, 2, {7, 7, 7, 7, 7, 7}, {1, 1, 1, 1, 1, 1}},
        {"the good sample masked out", 3, 1, {7, 7, 1}, {1, 1, 0}},
        {"a single pixel", 1, 1, {7}, {1}},
        {"a tall column", 1, 40, std::vector<std::uint8_t>(40, 7),
         std::vector<std::uint8_t>(40, 1)},
        // Searching every ring for every pixel would take hours here.
        {"a large image, every sample flagged", 1000, 1000, std::vector<std::uint8_t>(1000000, 7),
         std::vector<std::uint8_t>(1000000, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(c.width, c.height, 1, zv::eUInt8);
        image.fill(c.picture);
        TestImage mask(c.width, c.height, 1, zv::eUInt8);
        mask.fill(c.mask);
        Flags flags(1, 256);
        flags[0][7] = true;
        QVector<util::InvalidPixel> log;
        ASSERT_TRUE(util::RepairImage(image.buf, mask.buf, flags.data(), &log));
        EXPECT_EQ(image.samples<std::uint8_t>(), c.picture);
        EXPECT_TRUE(log.isEmpty());
    }
}

// 8-bit colour lies B, G, R in memory; flags go by memory position, records by channel.
TEST(RepairImage, ColourPixelRecordsEachRepairedChannel)
{
    // Pixel 1 holds 200, 20, 250 in memory. Flag array 0 matches the 200 at memory position 0 and
    // array 2 the 250 at position 2, and both take the values of pixel 0.
    TestImage image(2, 1, 3, zv::eUInt8);
    image.fill<std::uint8_t>({10, 20, 30, 200, 20, 250});
    TestImage mask(2, 1, 1, zv::eUInt8);
    Flags flags(3, 256);
    flags[0][200] = true;
    flags[2][250] = true;
    QVector<util::InvalidPixel> log;
    ASSERT_TRUE(util::RepairImage(image.buf, FullMask(mask).buf, flags.data(), &log));

    EXPECT_EQ(image.samples<std::uint8_t>(), (std::vector<std::uint8_t>{10, 20, 30, 10, 20, 30}));
    ASSERT_EQ(log.size(), 2);
    // The records put the first byte in memory in slot 2 and the last in slot 0, red first; the
    // second record for the same pixel still carries the first repair, 200 to 10.
    ExpectRecord(log[0], 1, 0, {0, 0, 200, 0}, {0, 0, 10, 0});
    ExpectRecord(log[1], 1, 0, {250, 0, 200, 0}, {30, 0, 10, 0});
}

TEST(RepairImage, WiderAndSignedSamplesAreReadAsUnsigned)
{
    {
        SCOPED_TRACE("16-bit interleaved keeps the channel order");
        TestImage image(2, 1, 3, zv::eUInt16);
        // At 16 bits, memory position 0 is record slot 0, unlike 8-bit colour.
        image.fill<std::uint16_t>({1000, 2000, 3000, 60000, 2000, 3000});
        TestImage mask(2, 1, 1, zv::eUInt8);
        Flags flags(3, 65536);
        flags[0][60000] = true;
        QVector<util::InvalidPixel> log;
        ASSERT_TRUE(util::RepairImage(image.buf, FullMask(mask).buf, flags.data(), &log));
        EXPECT_EQ(image.samples<std::uint16_t>(),
                  (std::vector<std::uint16_t>{1000, 2000, 3000, 1000, 2000, 3000}));
        ASSERT_EQ(log.size(), 1);
        ExpectRecord(log[0], 1, 0, {60000, 0, 0, 0}, {1000, 0, 0, 0});
    }
    {
        SCOPED_TRACE("16-bit planar, a record per sample");
        TestImage image(2, 1, 2, zv::eUInt16, zv::ePlanar);
        // Plane 0 is 5, 60000 and plane 1 is 60000, 7. Pixel 1 is repaired in channel 0 first,
        // then pixel 0 in channel 1, each with a record of its own.
        image.fill<std::uint16_t>({5, 60000, 60000, 7});
        TestImage mask(2, 1, 1, zv::eUInt8);
        Flags flags(2, 65536);
        flags[0][60000] = true;
        flags[1][60000] = true;
        QVector<util::InvalidPixel> log;
        ASSERT_TRUE(util::RepairImage(image.buf, FullMask(mask).buf, flags.data(), &log));
        EXPECT_EQ(image.samples<std::uint16_t>(), (std::vector<std::uint16_t>{5, 5, 7, 7}));
        ASSERT_EQ(log.size(), 2);
        ExpectRecord(log[0], 1, 0, {60000, 0, 0, 0}, {5, 0, 0, 0});
        ExpectRecord(log[1], 0, 0, {0, 60000, 0, 0}, {0, 7, 0, 0});
    }
    {
        SCOPED_TRACE("int8");
        TestImage image(2, 1, 1, zv::eInt8);
        // -1 reads as level 255, so flag 255 marks it and the record holds 255.
        image.fill<std::int8_t>({5, -1});
        TestImage mask(2, 1, 1, zv::eUInt8);
        Flags flags(1, 256);
        flags[0][255] = true;
        QVector<util::InvalidPixel> log;
        ASSERT_TRUE(util::RepairImage(image.buf, FullMask(mask).buf, flags.data(), &log));
        EXPECT_EQ(image.samples<std::int8_t>(), (std::vector<std::int8_t>{5, 5}));
        ASSERT_EQ(log.size(), 1);
        ExpectRecord(log[0], 1, 0, {255, 0, 0, 0}, {5, 0, 0, 0});
    }
}

// A one-channel view of a five-channel buffer: pixels 1 and 9, the 9 flagged in every
// channel, so that a repair would change it.
class RepairView
{
public:
    // A 2 x 1 buffer of five 8-bit channels; the one-channel copy reads its first two bytes as its
    // pixels.
    RepairView() : m_image(2, 1, 5, zv::eUInt8)
    {
        m_image.fill<std::uint8_t>({1, 9, 0, 0, 0, 0, 0, 0, 0, 0});
        view = m_image.buf;
        view.channels = 1;
    }
    std::vector<std::uint8_t> bytes() const { return m_image.samples<std::uint8_t>(); }

    zv::SxImageBuf view;

private:
    TestImage m_image;
};

TEST(RepairImage, UnfitArgumentsChangeNothing)
{
    using Spoil =
        std::function<void(zv::SxImageBuf & image, zv::SxImageBuf & mask, bool* const*& flags)>;
    // Each case spoils one argument of an otherwise fit call; the log starts with one entry to
    // show that a refused call neither clears nor appends to it.
    const std::vector<std::pair<const char*, Spoil>> cases = {
        {"image without pixels", [](auto& i, auto&, auto&) { i.data = nullptr; }},
        {"float samples", [](auto& i, auto&, auto&) { i.dataType = zv::eFloat; }},
        {"int32 samples", [](auto& i, auto&, auto&) { i.dataType = zv::eInt32; }},
        {"unknown samples", [](auto& i, auto&, auto&) { i.dataType = zv::eUnknownDataType; }},
        {"null flags", [](auto&, auto&, auto& f) { f = nullptr; }},
        {"other packing", [](auto& i, auto&, auto&) { i.packing = zv::ExPixelPacking(3); }},
        {"mask without pixels", [](auto&, auto& m, auto&) { m.data = nullptr; }},
        {"mask narrower", [](auto&, auto& m, auto&) { m.width = 1; }},
        {"mask of two channels", [](auto&, auto& m, auto&) { m.channels = 2; }},
        {"mask of 16-bit samples", [](auto&, auto& m, auto&) { m.dataType = zv::eUInt16; }},
        // The record holds four channels.
        {"five channels", [](auto& i, auto&, auto&) { i.channels = 5; }},
    };
    TestImage mask(2, 1, 1, zv::eUInt8);
    FullMask(mask);
    Flags flags(5, 256);
    for (int c = 0; c < 5; ++c)
        flags[c][9] = true;
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        // A fresh view for each case, so one spoil cannot leak into the next.
        RepairView image;
        const std::vector<std::uint8_t> before = image.bytes();
        zv::SxImageBuf m = mask.buf;
        bool* const* f = flags.data();
        spoil(image.view, m, f);
        QVector<util::InvalidPixel> log(1);
        EXPECT_FALSE(util::RepairImage(image.view, m, f, &log));
        EXPECT_EQ(image.bytes(), before);
        EXPECT_EQ(log.size(), 1);
    }

    // The same arguments unspoiled repair the 9 to 1, so each refusal above comes from its spoil.
    RepairView fit;
    QVector<util::InvalidPixel> log;
    EXPECT_TRUE(util::RepairImage(fit.view, mask.buf, flags.data(), &log));
    EXPECT_EQ(fit.bytes()[1], 1);
}

TEST(RepairImageBounds, LevelsOutsideTheBoundsAreRepaired)
{
    TestImage image(4, 1, 1, zv::eUInt8);
    image.fill<std::uint8_t>({61, 60, 5, 4});
    // One inclusive low-high pair per channel; levels below 5 or above 60 are repaired.
    const QPair<std::uint16_t, std::uint16_t> bounds[] = {{5, 60}};
    QVector<util::InvalidPixel> log;
    ASSERT_TRUE(util::RepairImage(image.buf, bounds, log));
    // 61 takes the 60 beside it and 4 the 5 beside it, while the bound levels themselves stay.
    EXPECT_EQ(image.samples<std::uint8_t>(), (std::vector<std::uint8_t>{60, 60, 5, 5}));
    ASSERT_EQ(log.size(), 2);
    ExpectRecord(log[0], 0, 0, {61, 0, 0, 0}, {60, 0, 0, 0});
    ExpectRecord(log[1], 3, 0, {4, 0, 0, 0}, {5, 0, 0, 0});
}

// A colour depth of 4 gives 16 flag entries: 200 has none, so it is neither repaired nor
// barred as a source.
TEST(RepairImageBounds, ValuesBeyondTheColourDepthAreNotFlagged)
{
    TestImage image(2, 1, 1, zv::eUInt8);
    image.fill<std::uint8_t>({200, 1});
    image.buf.colorBitDepth = 4;
    const QPair<std::uint16_t, std::uint16_t> bounds[] = {{5, 15}};
    QVector<util::InvalidPixel> log;
    ASSERT_TRUE(util::RepairImage(image.buf, bounds, log));
    // The 1 lies below the low bound 5 and takes 200, the only other sample.
    EXPECT_EQ(image.samples<std::uint8_t>(), (std::vector<std::uint8_t>{200, 200}));
    ASSERT_EQ(log.size(), 1);
    ExpectRecord(log[0], 1, 0, {1, 0, 0, 0}, {200, 0, 0, 0});
}

TEST(RepairImageBounds, UnfitArgumentsChangeNothing)
{
    // Bounds are given for five channels, so in that case only the channel count itself fails.
    const QPair<std::uint16_t, std::uint16_t> bounds[] = {{1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}};
    const std::vector<std::pair<const char*, std::function<void(zv::SxImageBuf&)>>> cases = {
        {"no pixels", [](auto& i) { i.data = nullptr; }},
        {"32-bit samples", [](auto& i) { i.dataType = zv::eUInt32; }},
        {"five channels", [](auto& i) { i.channels = 5; }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        RepairView image;
        const std::vector<std::uint8_t> before = image.bytes();
        spoil(image.view);
        QVector<util::InvalidPixel> log(1);
        EXPECT_FALSE(util::RepairImage(image.view, bounds, log));
        EXPECT_EQ(image.bytes(), before);
        EXPECT_EQ(log.size(), 1);
    }
    RepairView image;
    QVector<util::InvalidPixel> log;
    // Null bounds are refused.
    EXPECT_FALSE(util::RepairImage(image.view, nullptr, log));
    EXPECT_TRUE(util::RepairImage(image.view, bounds, log));
    EXPECT_EQ(image.bytes()[1], 1);
}

// Levels at the two ends flagged where they occur among the masked pixels.
TEST(GetLevelsToRepair, FlagsOccurringLevelsUpToTheGivenOnes)
{
    TestImage image(5, 1, 1, zv::eUInt8);
    // The 1 lies under a masked-out pixel, so it never counts as occurring.
    image.fill<std::uint8_t>({0, 3, 254, 255, 1});
    TestImage mask(5, 1, 1, zv::eUInt8);
    mask.fill<std::uint8_t>({1, 1, 1, 1, 0});
    struct Case {
        int low, high;
        std::set<int> flagged;
    };
    // A level is flagged when it occurs and is at most low or at least high; -1 turns an end off.
    // So 0, 255 flags both ends, 3, 250 flags 0, 3, 254 and 255, and 1, 300 flags only 0. The
    // flags start all true, and every other entry ends false.
    for (const Case& c : std::vector<Case>{{0, 255, {0, 255}},
                                           {-1, -1, {}},
                                           {3, 250, {0, 3, 254, 255}},
                                           {1, 300, {0}},
                                           {400, -1, {0, 3, 254, 255}}}) {
        SCOPED_TRACE(testing::Message() << "low " << c.low << ", high " << c.high);
        Flags flags(1, 256);
        flags.fillAll(true);
        ASSERT_TRUE(util::GetLevelsToRepair(image.buf, mask.buf, &c.low, &c.high, flags.data()));
        EXPECT_EQ(flags.set(0), c.flagged);
    }

    // Level 0 masked out: it does not occur.
    mask.set<std::uint8_t>(0, 0, 0, 0);
    Flags flags(1, 256);
    const int low = 0;
    const int high = -1;
    ASSERT_TRUE(util::GetLevelsToRepair(image.buf, mask.buf, &low, &high, flags.data()));
    EXPECT_TRUE(flags.set(0).empty());
}

// Plane c of the histogram is logical channel c: red first for 8-bit colour.
TEST(GetLevelsToRepair, ChannelsAreLogical)
{
    TestImage image(1, 1, 3, zv::eUInt8);
    // In memory 1, 2, 3 is blue, green, red; a low limit of 10 flags each of them and a high of -1
    // flags none.
    image.fill<std::uint8_t>({1, 2, 3});
    TestImage mask(1, 1, 1, zv::eUInt8);
    Flags flags(3, 256);
    const int low[] = {10, 10, 10};
    const int high[] = {-1, -1, -1};
    ASSERT_TRUE(util::GetLevelsToRepair(image.buf, FullMask(mask).buf, low, high, flags.data()));
    EXPECT_EQ(flags.set(0), std::set<int>{3});
    EXPECT_EQ(flags.set(1), std::set<int>{2});
    EXPECT_EQ(flags.set(2), std::set<int>{1});
}

TEST(GetLevelsToRepair, UnfitArgumentsLeaveTheFlags)
{
    TestImage image(2, 1, 1, zv::eUInt8);
    image.fill<std::uint8_t>({0, 255});
    TestImage mask(2, 1, 1, zv::eUInt8);
    FullMask(mask);
    int low = 0;
    int high = 255;
    double lowPercent = 50;
    double highPercent = 50;
    Flags flags(1, 256);

    // Runs both overloads on one bad argument set, with the flags reset to all true, and expects
    // both to fail and leave all 256 entries set.
    const auto check = [&](const char* name, const zv::SxImageBuf& img, const zv::SxImageBuf& m,
                           int* lo, int* hi, bool* const* f) {
        SCOPED_TRACE(name);
        flags.fillAll(true);
        EXPECT_FALSE(util::GetLevelsToRepair(img, m, lo, hi, f));
        EXPECT_FALSE(util::GetLevelsToRepair(img, m, &lowPercent, lo, &highPercent, hi, f));
        EXPECT_EQ(flags.set(0).size(), 256u);
    };
    const zv::SxImageBuf noPixels = quiltest::ImageInfo(image.buf).data(nullptr);
    const zv::SxImageBuf wide = quiltest::ImageInfo(image.buf).dataType(zv::eInt32);
    const zv::SxImageBuf otherMask = quiltest::ImageInfo(mask.buf).height(2);
    // Deeper than its samples.
    const zv::SxImageBuf deep = quiltest::ImageInfo(image.buf).colorBitDepth(9);
    check("no pixels", noPixels, mask.buf, &low, &high, flags.data());
    check("int32 samples", wide, mask.buf, &low, &high, flags.data());
    check("null low", image.buf, mask.buf, nullptr, &high, flags.data());
    check("null high", image.buf, mask.buf, &low, nullptr, flags.data());
    check("null flags", image.buf, mask.buf, &low, &high, nullptr);
    check("mask of another size", image.buf, otherMask, &low, &high, flags.data());
    check("colour depth beyond the samples", deep, mask.buf, &low, &high, flags.data());

    flags.fillAll(true);
    // The share overload also refuses a null low or high share array.
    EXPECT_FALSE(util::GetLevelsToRepair(image.buf, mask.buf, nullptr, &low, &highPercent, &high,
                                         flags.data()));
    EXPECT_FALSE(util::GetLevelsToRepair(image.buf, mask.buf, &lowPercent, &low, nullptr, &high,
                                         flags.data()));
    EXPECT_EQ(flags.set(0).size(), 256u);
}

TEST(GetLevelsToRepair, PercentagesAreClampedInTheCallersArrays)
{
    TestImage image(2, 1, 2, zv::eUInt8);
    image.fill<std::uint8_t>({0, 0, 255, 255});
    TestImage mask(2, 1, 1, zv::eUInt8);
    // Shares are clamped to 0 to 100 and written back to these arrays; NaN becomes 0.
    double lowPercent[] = {150, std::numeric_limits<double>::quiet_NaN()};
    double highPercent[] = {-5, 42.5};
    const int low[] = {0, 0};
    const int high[] = {255, 255};
    Flags flags(2, 256);
    ASSERT_TRUE(util::GetLevelsToRepair(image.buf, FullMask(mask).buf, lowPercent, low, highPercent,
                                        high, flags.data()));
    EXPECT_EQ(lowPercent[0], 100.0);
    EXPECT_EQ(lowPercent[1], 0.0);
    EXPECT_EQ(highPercent[0], 0.0);
    EXPECT_EQ(highPercent[1], 42.5);
    // A share of 0 flags nothing at its end; 100 % of 2 pixels covers the one at level 0.
    EXPECT_EQ(flags.set(0), std::set<int>{0});
    // Channel 1 has a low share of 0, so nothing is flagged at the low end, and 42.5 % of 2 pixels
    // has integer part 0, so nothing is flagged at the high end either.
    EXPECT_TRUE(flags.set(1).empty());

    // A failing histogram comes after the clamping.
    double again[] = {150, 150};
    const zv::SxImageBuf otherMask = quiltest::ImageInfo(mask.buf).width(1);
    EXPECT_FALSE(
        util::GetLevelsToRepair(image.buf, otherMask, again, low, highPercent, high, flags.data()));
    EXPECT_EQ(again[0], 100.0);
}

// 10 x 10 pixels, the left half masked in. Shares are of all 100 pixels, counts only of the
// masked ones; the unmasked half is all 0 and must not count.
TEST(GetLevelsToRepair, PercentagesAreSharesOfTheWholeImage)
{
    TestImage image(10, 10, 1, zv::eUInt8);
    TestImage mask(10, 10, 1, zv::eUInt8);
    std::vector<std::uint8_t> left;
    // Left half: 4 each of 0, 1 and 2, 5 of 249, 3 each of 250 and 251, and 27 of 100, filling 50
    // pixels.
    for (auto [level, count] : std::vector<std::pair<int, int>>{
             {0, 4}, {1, 4}, {2, 4}, {249, 5}, {250, 3}, {251, 3}, {100, 27}})
        left.insert(left.end(), std::size_t(count), std::uint8_t(level));
    ASSERT_EQ(left.size(), 50u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) {
            image.set<std::uint8_t>(x, y, 0, left[std::size_t(y * 5 + x)]);
            mask.set<std::uint8_t>(x, y, 0, 1);
        }

    struct Case {
        double lowPercent;
        int low;
        double highPercent;
        int high;
        std::set<int> flagged;
    };
    // Limits: 10 % of 100 is 10 pixels (4 + 4 fit, + 4 do not; 3 + 3 fit, + 5 do not);
    // 10.9 % is 10 too, its integer part. 100 % with low level 1 stops at level 2.
    for (const Case& c : std::vector<Case>{{10, 255, 10.9, 0, {0, 1, 250, 251}},
                                           {100, 1, 0, 0, {0, 1}},
                                           {10, -1, 20, 250, {250, 251}}}) {
        SCOPED_TRACE(testing::Message() << c.lowPercent << "% to " << c.low << ", " << c.highPercent
                                        << "% to " << c.high);
        double lowPercent = c.lowPercent;
        double highPercent = c.highPercent;
        Flags flags(1, 256);
        flags.fillAll(true);
        ASSERT_TRUE(util::GetLevelsToRepair(image.buf, mask.buf, &lowPercent, &c.low, &highPercent,
                                            &c.high, flags.data()));
        EXPECT_EQ(flags.set(0), c.flagged);
    }
}

} // namespace
