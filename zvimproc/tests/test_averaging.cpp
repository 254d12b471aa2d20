/*
 * Checks AverageImage and ClampToColorDepth against hand-computed results: exact truncated
 * averages for each unsigned type, a rectangle's average placed at the destination's origin with
 * every other byte kept, the status each refused input yields with destinations left unchanged,
 * and identical output bytes on one and eight threads. Uniform builds images holding one value in
 * every sample, Get reads a sample of any of the three unsigned widths, and MemoryBytes and Memset
 * compare or paint whole buffers, row padding included, so that a stray write shows.
 */
#include "histtest.h"

#include "zvimproc/histograms/statistics/averaging.h"

#include <omp.h>

#include <memory>
#include <random>

using namespace zv;
using namespace zvtest;

namespace {

// Expected statuses, compared exactly by ExpectCodes; the cases below set out which refusal yields
// which one.
constexpr unsigned int kFirst = 0xA0004313u;
constexpr unsigned int kSecond = 0xA0004314u;
constexpr unsigned int kUnsupported = 0xA000430Cu;
constexpr unsigned int kFailed = 0xA0000000u;

// Images that all hold one value in every sample.
struct Uniform {
    // Each image is held by pointer, so it keeps one address while owned grows; bufs holds
    // SxImageBuf copies that point into that memory, so Uniform must outlive any use of bufs.
    std::vector<std::unique_ptr<TestImage>> owned;
    QVector<SxImageBuf> bufs;

    Uniform(int w, int h, int channels, ExImageDataType type,
            std::initializer_list<std::uint64_t> values)
    {
        for (std::uint64_t v : values) {
            owned.push_back(std::make_unique<TestImage>(w, h, channels, type));
            TestImage& img = *owned.back();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c)
                        Put(img, x, y, c, v);
            bufs.push_back(img.buf);
        }
    }

    // v is cut to the image's sample type; any type but uint8 and uint16 is written as uint32,
    // which fits only the three types the cases use.
    static void Put(TestImage& img, int x, int y, int c, std::uint64_t v)
    {
        switch (img.buf.dataType) {
        case eUInt8:
            img.set<std::uint8_t>(x, y, c, std::uint8_t(v));
            break;
        case eUInt16:
            img.set<std::uint16_t>(x, y, c, std::uint16_t(v));
            break;
        default:
            img.set<std::uint32_t>(x, y, c, std::uint32_t(v));
        }
    }
};

// Get reads with the same three widths that Put writes.
std::uint64_t Get(const TestImage& img, int x, int y, int c)
{
    switch (img.buf.dataType) {
    case eUInt8:
        return img.at<std::uint8_t>(x, y, c);
    case eUInt16:
        return img.at<std::uint16_t>(x, y, c);
    default:
        return img.at<std::uint32_t>(x, y, c);
    }
}

// Every byte of the image's memory, padding included.
std::vector<std::uint8_t> MemoryBytes(const SxImageBuf& buf)
{
    return std::vector<std::uint8_t>(buf.data, buf.data + buf.dataSize);
}

void Memset(SxImageBuf& buf, std::uint8_t byte) { std::memset(buf.data, byte, buf.dataSize); }

} // namespace

TEST(AverageImage, QuotientOfTheSumTruncatedPerSample)
{
    struct Case {
        ExImageDataType type;
        std::initializer_list<std::uint64_t> values;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {eUInt8, {10, 11, 13}, 11},             // 34 / 3
        {eUInt8, {255, 255, 254}, 254},         // 764 / 3 = 254.67
        {eUInt8, {200}, 200},                   // one image reproduces itself
        {eUInt16, {65535, 0}, 32767},           // 65535 / 2
        {eUInt16, {4095, 4095, 4095, 1}, 3071}, // 12286 / 4 = 3071.5
        {eUInt32, {7, 8}, 7},
        // 6e9 does not fit 32 bits: a 32-bit sum would give 1705032704 / 2.
        {eUInt32, {3000000000u, 3000000000u}, 3000000000u},
        {eUInt32, {4294967295u, 4294967295u, 4294967294u}, 4294967294u}, // (3 x 2^32 - 4) / 3
    };
    for (const Case& c : cases) {
        Uniform in(3, 2, 2, c.type, c.values);
        // The whole-image form and a rectangle covering the whole 3 x 2 image must give the same
        // result.
        for (const bool whole : {true, false}) {
            // A fresh destination for each form, so the first run cannot leave its result for the
            // second.
            TestImage dst(3, 2, 2, c.type);
            const unsigned int status = whole ? AverageImage(in.bufs, dst.buf)
                                              : AverageImage(in.bufs, QRect(0, 0, 3, 2), dst.buf);
            ASSERT_EQ(status, 0u) << c.values.begin()[0];
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_EQ(Get(dst, x, y, ch), c.expected)
                            << "first value " << c.values.begin()[0] << " at " << x << "," << y;
        }
    }
}

TEST(AverageImage, RectangleLandsAtTheDestinationsOriginAndNothingElseChanges)
{
    // Two RGB images of 4 x 3 with distinct samples; the rectangle's 2 x 2 pixels from (1, 1).
    TestImage a(4, 3, 3, eUInt16), b(4, 3, 3, eUInt16);
    FillCounting<std::uint16_t>(a, 100);         // sample k holds 100 + k
    FillCounting<std::uint16_t>(b, 201);         // sample k holds 201 + k
    // Rows start 40 bytes apart while their samples end at byte 24 (4 pixels x 3 channels x 2
    // bytes); the padding loop below checks bytes 24 to 39.
    TestImage dst(4, 3, 3, eUInt16, ePixel, 40); // 16 bytes of padding behind each row
    Memset(dst.buf, 0xEE);
    const std::vector<std::uint8_t> before = MemoryBytes(dst.buf);

    ASSERT_EQ(AverageImage({a.buf, b.buf}, QRect(1, 1, 2, 2), dst.buf), 0u);
    const std::vector<std::uint8_t> after = MemoryBytes(dst.buf);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) {
                // For example, sample 0 of destination pixel (0, 0) comes from source pixel (1,
                // 1): k = 15, so (115 + 216) / 2 = 165 after truncation.
                if (x < 2 && y < 2) {
                    // Sample k of the source pixel (x + 1, y + 1): (100 + k + 201 + k) / 2.
                    const int k = ((y + 1) * 4 + (x + 1)) * 3 + c;
                    EXPECT_EQ(dst.at<std::uint16_t>(x, y, c), (301 + 2 * k) / 2) << x << "," << y;
                } else {
                    // Samples outside the 2 x 2 result keep 0xEE in both bytes.
                    EXPECT_EQ(dst.at<std::uint16_t>(x, y, c), 0xEEEE) << x << "," << y;
                }
            }
    // Padding behind the rows is never written.
    for (int y = 0; y < 3; ++y)
        for (int i = 24; i < 40; ++i)
            EXPECT_EQ(after[std::size_t(y * 40 + i)], before[std::size_t(y * 40 + i)]);
}

TEST(AverageImage, RefusedInputsGetTheirCodeAndLeaveTheDestination)
{
    TestImage good1(4, 3, 2, eUInt8), good2(4, 3, 2, eUInt8);
    FillCounting<std::uint8_t>(good1);
    FillCounting<std::uint8_t>(good2);
    TestImage dst(4, 3, 2, eUInt8);
    Memset(dst.buf, 0x5A);
    const std::vector<std::uint8_t> before = MemoryBytes(dst.buf);

    // differing copies good2's description and spoils one field while keeping the same pixel
    // memory, so that field is the only difference from good1.
    const auto differing = [&](auto spoil) {
        SxImageBuf b = good2.buf;
        spoil(b);
        return QVector<SxImageBuf>{good1.buf, b};
    };
    TestImage small(3, 3, 2, eUInt8), bigger(5, 4, 2, eUInt8);
    TestImage i16a(4, 3, 2, eInt16), i16b(4, 3, 2, eInt16), f(4, 3, 2, eFloat), d(4, 3, 2, eDouble);
    TestImage dst16(4, 3, 2, eInt16), dstF(4, 3, 2, eFloat), dstD(4, 3, 2, eDouble);
    for (SxImageBuf* b : {&dst16.buf, &dstF.buf, &dstD.buf})
        Memset(*b, 0x5A);
    // These copies share their image's description but have no pixel memory.
    SxImageBuf noPixels = good2.buf;
    noPixels.data = nullptr;
    SxImageBuf noPixels16 = i16b.buf;
    noPixels16.data = nullptr;
    SxImageBuf emptyDst = dst.buf;
    emptyDst.data = nullptr;
    const QRect all(0, 0, 4, 3);

    const std::vector<CodeCase> cases = {
        {"empty vector", [&] { return AverageImage({}, dst.buf); }, kFirst},
        {"empty vector, rectangle", [&] { return AverageImage({}, all, dst.buf); }, kFirst},
        {"destination without pixels", [&] { return AverageImage({good1.buf}, all, emptyDst); },
         kSecond},
        {"destination smaller than the rectangle",
         [&] { return AverageImage({bigger.buf}, QRect(0, 0, 5, 3), dst.buf); }, kSecond},
        {"image without pixels",
         [&] {
             return AverageImage({good1.buf, noPixels}, all, dst.buf);
         },
         kFirst},
        {"channels",
         [&] {
             return AverageImage(differing([](SxImageBuf& b) { b.channels = 1; }), all, dst.buf);
         },
         kFirst},
        {"bit depth",
         [&] {
             return AverageImage(differing([](SxImageBuf& b) { b.colorBitDepth = 7; }), all,
                                 dst.buf);
         },
         kFirst},
        {"Bayer grid",
         [&] {
             return AverageImage(differing([](SxImageBuf& b) { b.bayerGrid = eRGGB; }), all,
                                 dst.buf);
         },
         kFirst},
        {"data type",
         [&] {
             return AverageImage(differing([](SxImageBuf& b) { b.dataType = eInt8; }), all,
                                 dst.buf);
         },
         kFirst},
        {"packing",
         [&] {
             return AverageImage(differing([](SxImageBuf& b) { b.packing = ePlanar; }), all,
                                 dst.buf);
         },
         kFirst},
        {"channel layout",
         [&] {
             return AverageImage(differing([](SxImageBuf& b) { b.channelLayout = 2; }), all,
                                 dst.buf);
         },
         kFirst},
        {"image smaller than the rectangle",
         [&] {
             return AverageImage({good1.buf, small.buf}, all, dst.buf);
         },
         kFirst},
        {"rectangle reaching outside",
         [&] { return AverageImage({good1.buf}, QRect(1, 0, 4, 3), dst.buf); }, kFirst},
        // No running sums can be made for a rectangle without pixels.
        {"rectangle with a negative width",
         [&] { return AverageImage({good1.buf}, QRect(2, 0, -2, 3), dst.buf); }, kFailed},
        {"empty rectangle", [&] { return AverageImage({good1.buf}, QRect(1, 1, 0, 0), dst.buf); },
         kFailed},
        {"later image smaller, whole form",
         [&] {
             // The whole-image form answers kFailed here, where the rectangle form with the same
             // images answers kFirst.
             return AverageImage({good1.buf, small.buf}, dst.buf);
         },
         kFailed},
        {"destination without pixels, whole form",
         [&] { return AverageImage({good1.buf}, emptyDst); }, kFailed},
        {"int16",
         [&] {
             // Both images are int16 and fit together, so the answer is about the type.
             return AverageImage({i16a.buf, i16b.buf}, all, dst16.buf);
         },
         kUnsupported},
        {"float", [&] { return AverageImage({f.buf}, all, dstF.buf); }, kUnsupported},
        {"double", [&] { return AverageImage({d.buf}, dstD.buf); }, kFailed},
        {"double, rectangle", [&] { return AverageImage({d.buf}, all, dstD.buf); }, kUnsupported},
        // An unfit image outranks a type that no instance handles.
        {"int16 then no pixels",
         [&] {
             return AverageImage({i16a.buf, noPixels16}, all, dst16.buf);
         },
         kFirst},
    };
    // Every case shares the painted destinations, so the checks after ExpectCodes prove that no
    // refused call wrote a byte.
    ExpectCodes(cases);
    EXPECT_EQ(MemoryBytes(dst.buf), before);
    for (SxImageBuf* b : {&dst16.buf, &dstF.buf, &dstD.buf})
        EXPECT_EQ(MemoryBytes(*b), std::vector<std::uint8_t>(b->dataSize, 0x5A));
}

TEST(ClampToColorDepth, SamplesAboveTheDepthTakeTheTopLevel)
{
    struct Case {
        ExImageDataType type;
        int bits;
        std::vector<std::uint64_t> in, out;
    };
    // The top level is 2^bits - 1: with 1 bit, 2 and 255 become 1; with 0 bits every sample
    // becomes 0; with 63 bits the top is ~0 >> 1.
    const Case cases[] = {
        {eUInt16, 12, {4096, 65535, 4095, 0}, {4095, 4095, 4095, 0}},
        {eUInt32, 16, {3000000000u, 65535, 65536, 7}, {65535, 65535, 65535, 7}},
        {eUInt8, 8, {255, 0, 128, 1}, {255, 0, 128, 1}},
        {eUInt8, 1, {0, 1, 2, 255}, {0, 1, 1, 1}},
        {eUInt8, 0, {0, 1, 2, 255}, {0, 0, 0, 0}},
        {eUInt32, 32, {4294967295u, 0, 1, 2}, {4294967295u, 0, 1, 2}},
        {eUInt64,
         40,
         {1ull << 40, (1ull << 40) - 1, ~0ull, 5},
         {(1ull << 40) - 1, (1ull << 40) - 1, (1ull << 40) - 1, 5}},
        {eUInt64, 64, {~0ull, 0, 1, 2}, {~0ull, 0, 1, 2}},
        {eUInt64, 63, {~0ull, 1ull << 63, 0, 9}, {~0ull >> 1, ~0ull >> 1, 0, 9}},
    };
    for (const Case& c : cases) {
        for (const ExPixelPacking packing : {ePixel, ePlanar}) {
            // Two channels of 2 x 1 pixels; padding behind each row must stay as it was.
            TestImage img(2, 1, 2, c.type, packing, 64);
            // 0xFF fills the padding too, so the loop at the end can tell whether a row's tail was
            // written.
            Memset(img.buf, 0xFF);
            img.buf.colorBitDepth = c.bits;
            const auto put = [&](int i, std::uint64_t v) {
                // Sample i is pixel i % 2 of channel i / 2: samples 0 and 1 belong to channel 0,
                // samples 2 and 3 to channel 1.
                const int x = i % 2, ch = i / 2;
                switch (c.type) {
                case eUInt8:
                    img.set<std::uint8_t>(x, 0, ch, std::uint8_t(v));
                    break;
                case eUInt16:
                    img.set<std::uint16_t>(x, 0, ch, std::uint16_t(v));
                    break;
                case eUInt32:
                    img.set<std::uint32_t>(x, 0, ch, std::uint32_t(v));
                    break;
                default:
                    img.set<std::uint64_t>(x, 0, ch, v);
                }
            };
            const auto get = [&](int i) -> std::uint64_t {
                const int x = i % 2, ch = i / 2;
                switch (c.type) {
                case eUInt8:
                    return img.at<std::uint8_t>(x, 0, ch);
                case eUInt16:
                    return img.at<std::uint16_t>(x, 0, ch);
                case eUInt32:
                    return img.at<std::uint32_t>(x, 0, ch);
                default:
                    return img.at<std::uint64_t>(x, 0, ch);
                }
            };
            for (int i = 0; i < 4; ++i)
                put(i, c.in[std::size_t(i)]);
            ASSERT_EQ(ClampToColorDepth(img.buf), 0u);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(get(i), c.out[std::size_t(i)])
                    << "type " << c.type << " bits " << c.bits << " packing " << packing
                    << " sample " << i;
            // Bytes used per row: two samples per plane when planar, four when interleaved; for
            // uint16 that is 4 and 8 bytes. Each plane's row starts 64 bytes after the last, as
            // the image is one row high.
            const int rowBytes = DataTypeSampleSize(c.type) * (packing == ePlanar ? 2 : 4);
            const int planes = packing == ePlanar ? 2 : 1;
            for (int p = 0; p < planes; ++p)
                for (int b = rowBytes; b < 64; ++b)
                    EXPECT_EQ(img.buf.data[p * 64 + b], 0xFF) << "padding byte " << b;
        }
    }
}

TEST(ClampToColorDepth, RefusedImagesStayAsTheyWere)
{
    TestImage i16(3, 2, 1, eInt16, ePixel, 0, 8), f(3, 2, 1, eFloat, ePixel, 0, 8),
        i8(3, 2, 1, eInt8, ePixel, 0, 4), u16(3, 2, 1, eUInt16, ePixel, 0, 4);
    SxImageBuf otherPacking = u16.buf;
    // A packing code the clamp refuses, as the case list shows.
    otherPacking.packing = ExPixelPacking(2);
    SxImageBuf noPixels = u16.buf;
    noPixels.data = nullptr;
    for (SxImageBuf* b : {&i16.buf, &f.buf, &i8.buf, &u16.buf})
        Memset(*b, 0x7F);

    const std::vector<CodeCase> cases = {
        {"no pixels", [&] { return ClampToColorDepth(noPixels); }, kFirst},
        {"int16", [&] { return ClampToColorDepth(i16.buf); }, kUnsupported},
        {"int8", [&] { return ClampToColorDepth(i8.buf); }, kUnsupported},
        {"float", [&] { return ClampToColorDepth(f.buf); }, kUnsupported},
        {"packing 2", [&] { return ClampToColorDepth(otherPacking); }, kUnsupported},
    };
    ExpectCodes(cases);
    for (SxImageBuf* b : {&i16.buf, &f.buf, &i8.buf, &u16.buf})
        EXPECT_EQ(MemoryBytes(*b), std::vector<std::uint8_t>(b->dataSize, 0x7F));
}

TEST(AverageImage, SameBytesOnOneAndEightThreads)
{
    const int w = 53, h = 71, n = 5;
    // A fixed seed makes every run draw the same samples.
    std::mt19937 random(29);
    std::vector<std::unique_ptr<TestImage>> images;
    QVector<SxImageBuf> bufs;
    for (int i = 0; i < n; ++i) {
        images.push_back(std::make_unique<TestImage>(w, h, 3, eUInt32));
        std::vector<std::uint32_t> v(std::size_t(w) * h * 3);
        for (auto& s : v)
            s = std::uint32_t(random());
        images.back()->fill(v);
        bufs.push_back(images.back()->buf);
    }
    // Random 16-bit words mostly exceed the 10-bit top of 1023, so the clamp has work to do.
    TestImage raw(w, h, 1, eUInt16, ePixel, 0, 10);
    std::vector<std::uint16_t> words(std::size_t(w) * h);
    for (auto& s : words)
        s = std::uint16_t(random());

    // The OpenMP thread count and schedule are saved here and restored after the loop, so later
    // tests run with the settings they had.
    const int threadsBefore = omp_get_max_threads();
    omp_sched_t kind;
    int chunk = 0;
    omp_get_schedule(&kind, &chunk);
    std::vector<std::uint8_t> averaged[2], clamped[2];
    const int threads[2] = {1, 8};
    for (int t = 0; t < 2; ++t) {
        omp_set_num_threads(threads[t]);
        // A dynamic schedule with chunks of one hands work to threads in varying order, so equal
        // bytes show that the results do not depend on that order.
        omp_set_schedule(omp_sched_dynamic, 1);
        TestImage dst(w, h, 3, eUInt32);
        // The rectangle is 46 x 62 from (3, 5), ending at 49 and 67, inside the 53 x 71 images.
        ASSERT_EQ(AverageImage(bufs, QRect(3, 5, w - 7, h - 9), dst.buf), 0u);
        averaged[t] = MemoryBytes(dst.buf);
        // raw is refilled each run because the clamp rewrites it in place.
        raw.fill(words);
        ASSERT_EQ(ClampToColorDepth(raw.buf), 0u);
        clamped[t] = MemoryBytes(raw.buf);
    }
    omp_set_num_threads(threadsBefore);
    omp_set_schedule(kind, chunk);
    EXPECT_EQ(averaged[0], averaged[1]);
    EXPECT_EQ(clamped[0], clamped[1]);
}
