/*
 * Tests border creation around images. CreateImageWithMirroredBorder copies a source, or a
 * rectangle of it, into a larger caller-allocated destination and fills the borders by symmetric
 * reflection. AllocAndCreateMirroredBorderImage allocates that destination first.
 * AllocSafeBorderImage and InitSafeBorder allocate an enlarged zeroed image, the latter with the
 * source copied inside a plain border. Helpers free allocated results and swap in a copy function
 * that fails on chosen rows, so a failed copy surfaces as the return code.
 */
#include "histtest.h"

#include "zvimproc/operations/borders.h"

#include "zvcore/buffers/memory.h"

#include <omp.h>

#include <cstdlib>
#include <random>

using namespace zv;
using namespace zvtest;

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

namespace {

// Frees an image that a function under test allocated.
struct Owned {
    // Filled by the call under test, and freed at scope exit whether the call succeeded or
    // refused.
    SxImageBuf buf;
    ~Owned() { FreeBuffer(buf); }
};

// The copy hook of a test, put back to the default when the test ends.
class CopyHook
{
public:
    // Installs the standard malloc and free with the given copy function for the duration of the
    // test.
    explicit CopyHook(TxMemCpyFuncPtr copy)
    {
        EXPECT_EQ(SetMemoryFuncPtrs(&std::malloc, &std::free, copy), 0u);
    }
    // Restores the default functions so later tests do not inherit the failing copy.
    ~CopyHook() { SetDefaultMemoryFuncPtr(); }
};

// Copies, except into the first `g_refusedBytes` bytes from `g_refusedFrom`.
const unsigned char* g_refusedFrom = nullptr;
// At 0 the refused range is empty, so every copy goes through.
std::uint64_t g_refusedBytes = 0;

// Only the start address of the destination is checked against the range, so a copy beginning in a
// refused row fails and the rest proceed. Returning false reports the failure to whoever called
// the hook. The two trailing arguments are ignored.
bool CopyOutsideRefusedRows(void* dst, const void* src, std::uint64_t size, std::uint64_t,
                            std::uint64_t)
{
    const auto* d = static_cast<const unsigned char*>(dst);
    if (d >= g_refusedFrom && d < g_refusedFrom + g_refusedBytes)
        return false;
    std::memcpy(dst, src, size);
    return true;
}

} // namespace

// Mirrored borders of a one-channel uint8 image against numpy.pad(..., "symmetric").
TEST(MirroredBorder, ReflectsRepeatingTheEdgePixel)
{
    // Border widths are given as left, top, right, bottom, and the expected vector holds the
    // enlarged image row by row.
    struct Case {
        const char* what;
        int width, height;
        Bytes samples;
        int left, top, right, bottom;
        Bytes expected; // rows of the enlarged image
    };
    const std::vector<Case> cases = {
        {"a b c, 1 all round",
         3,
         1,
         {1, 2, 3},
         1,
         1,
         1,
         1,
         {1, 1, 2, 3, 3, 1, 1, 2, 3, 3, 1, 1, 2, 3, 3}},
        {"left as wide as the row", 3, 1, {1, 2, 3}, 3, 0, 0, 0, {3, 2, 1, 1, 2, 3}},
        {"right as wide as the row", 3, 1, {1, 2, 3}, 0, 0, 3, 0, {1, 2, 3, 3, 2, 1}},
        // numpy.pad(np.arange(1, 7).reshape(2, 3), ((1, 2), (2, 1)), "symmetric")
        {"uneven borders", 3, 2, {1, 2, 3, 4, 5, 6}, 2, 1, 1, 2, {2, 1, 1, 2, 3, 3, 2, 1, 1, 2,
                                                                  3, 3, 5, 4, 4, 5, 6, 6, 5, 4,
                                                                  4, 5, 6, 6, 2, 1, 1, 2, 3, 3}},
        {"no border", 2, 2, {9, 8, 7, 6}, 0, 0, 0, 0, {9, 8, 7, 6}},
    };
    // Each case runs both the caller-destination form and the allocating form, and both must
    // produce the same bytes.
    for (const Case& c : cases) {
        TestImage src(c.width, c.height, 1, eUInt8);
        src.fill(c.samples);
        // The destination is the source plus both borders on each axis; in the uneven case that is
        // 3 + 2 + 1 = 6 by 2 + 1 + 2 = 5.
        const int w = c.width + c.left + c.right, h = c.height + c.top + c.bottom;
        TestImage dst(w, h, 1, eUInt8);
        ASSERT_EQ(CreateImageWithMirroredBorder(src.buf, dst.buf, c.left, c.top, c.right, c.bottom),
                  0u)
            << c.what;
        EXPECT_EQ(dst.samples<std::uint8_t>(), c.expected) << c.what;

        // Declared inside the loop, so each iteration's allocation is freed before the next.
        Owned made;
        ASSERT_EQ(
            AllocAndCreateMirroredBorderImage(src.buf, made.buf, c.left, c.top, c.right, c.bottom),
            0u)
            << c.what;
        EXPECT_EQ(Samples<std::uint8_t>(made.buf), c.expected) << c.what << ": allocated";
    }
}

// Whole pixels are mirrored: 16-bit samples, three and four channels, only the rectangle.
TEST(MirroredBorder, RectangleOfAMultiChannelImage)
{
    // A 5 x 4 source whose pixel at (x, y) holds 10 + 5y + x in every channel, scaled per
    // channel; the rectangle (1, 1, 3, 2) holds 16 17 18 / 21 22 23.
    // numpy.pad(r, ((2, 1), (3, 0)), "symmetric") of that rectangle:
    const Words plane = {23, 22, 21, 21, 22, 23, 18, 17, 16, 16, 17, 18, 18, 17, 16,
                         16, 17, 18, 23, 22, 21, 21, 22, 23, 23, 22, 21, 21, 22, 23};
    // Channel c holds the plane value times c + 1, so mirroring single samples instead of whole
    // pixels would mix channels and break the products.
    for (int channels : {1, 3, 4}) {
        TestImage src(5, 4, channels, eUInt16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < channels; ++c)
                    src.set<std::uint16_t>(x, y, c, std::uint16_t((10 + 5 * y + x) * (c + 1)));
        TestImage dst(6, 5, channels, eUInt16);
        // Borders of left 3, top 2, right 0 and bottom 1 around the 3 x 2 rectangle give the 6 x 5
        // destination. Its first row is the rectangle's second row, 21 to 23, mirrored three
        // pixels to the left.
        ASSERT_EQ(CreateImageWithMirroredBorder(src.buf, QRect(1, 1, 3, 2), dst.buf, 3, 2, 0, 1),
                  0u)
            << channels;
        Words expected;
        for (std::uint16_t v : plane)
            for (int c = 0; c < channels; ++c)
                expected.push_back(std::uint16_t(v * (c + 1)));
        EXPECT_EQ(dst.samples<std::uint16_t>(), expected) << channels << " channel(s)";
    }
}

// Without a border any sample type is copied; with one only 8- and 16-bit samples are
// mirrored, after the middle has been copied.
TEST(MirroredBorder, SampleTypes)
{
    TestImage doubles(2, 1, 1, eDouble);
    doubles.fill<double>({1.5, -2.25});
    TestImage same(2, 1, 1, eDouble);
    ASSERT_EQ(CreateImageWithMirroredBorder(doubles.buf, same.buf, 0, 0, 0, 0), 0u);
    EXPECT_EQ(same.samples<double>(), (std::vector<double>{1.5, -2.25}));

    TestImage floats(2, 1, 1, eFloat);
    floats.fill<float>({3.5f, 4.5f});
    TestImage bigger(4, 1, 1, eFloat);
    bigger.fill<float>({-1, -1, -1, -1});
    // The float source is refused once a border is asked for, yet the middle has already been
    // copied and only the border keeps its -1s.
    EXPECT_EQ(CreateImageWithMirroredBorder(floats.buf, bigger.buf, 1, 0, 1, 0), 0xA000430Cu);
    EXPECT_EQ(bigger.samples<float>(), (std::vector<float>{-1, 3.5f, 4.5f, -1}));

    TestImage signedWords(2, 1, 1, eInt16);
    signedWords.fill<std::int16_t>({-300, 7});
    TestImage signedOut(4, 1, 1, eInt16);
    // With one pixel on each side the signed edges repeat, giving -300, -300, 7, 7.
    ASSERT_EQ(CreateImageWithMirroredBorder(signedWords.buf, signedOut.buf, 1, 0, 1, 0), 0u);
    EXPECT_EQ(signedOut.samples<std::int16_t>(), (std::vector<std::int16_t>{-300, -300, 7, 7}));
}

// A copy into the top or bottom strip that fails makes the whole call fail.
TEST(MirroredBorder, FailedStripCopyIsReported)
{
    TestImage src(3, 3, 1, eUInt8);
    FillCounting<std::uint8_t>(src);
    // Different allocator identities send every copy through the hook.
    SxImageBuf foreign = src.buf;
    // Only the allocator field differs; the pixels are still those of src.
    foreign.allocator = 1;
    CopyHook hook(&CopyOutsideRefusedRows);

    struct Case {
        const char* what;
        int refusedRow; // of the 5 x 5 destination
    };
    // Rows 0 and 4 are the one-pixel top and bottom strips of the 5 x 5 destination. The -1 case
    // refuses nothing and must succeed.
    for (const Case& c : {Case{"top strip", 0}, Case{"bottom strip", 4}, Case{"none", -1}}) {
        TestImage dst(5, 5, 1, eUInt8);
        // The refused range is exactly one destination row, starting at its first byte.
        g_refusedFrom = c.refusedRow < 0 ? nullptr : dst.buf.data + c.refusedRow * dst.buf.stride;
        g_refusedBytes = c.refusedRow < 0 ? 0 : std::uint64_t(dst.buf.stride);
        EXPECT_EQ(CreateImageWithMirroredBorder(foreign, dst.buf, 1, 1, 1, 1),
                  c.refusedRow < 0 ? 0u : 0xA0000000u)
            << c.what;
    }
    // Empties the range for the rest of the hook's lifetime.
    g_refusedBytes = 0;
}

// A zero border of any width around a copy of the source.
TEST(SafeBorder, ZeroBorderAroundACopy)
{
    // InitSafeBorder takes left, top, right, bottom: 2 + 3 + 0 = 5 wide and 2 + 1 + 4 = 7 tall. A
    // bottom of 4, twice the source height, is still accepted.
    TestImage src(2, 2, 3, eUInt16);
    FillCounting<std::uint16_t>(src);
    // Depth and grid set here must be carried over to the result.
    src.buf.colorBitDepth = 12;
    src.buf.bayerGrid = eGBRG;
    Owned dst;
    ASSERT_EQ(InitSafeBorder(src.buf, dst.buf, 3, 1, 0, 4), 0u);
    EXPECT_EQ(dst.buf.width, 5);
    EXPECT_EQ(dst.buf.height, 7);
    EXPECT_EQ(dst.buf.channels, 3);
    EXPECT_EQ(dst.buf.colorBitDepth, 12);
    EXPECT_EQ(dst.buf.bayerGrid, eGBRG);
    Words expected(5 * 7 * 3, 0);
    // Source pixel (x, y) lands at (3 + x, 1 + y) of the 5-wide result, and every other sample is
    // zero.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                expected[std::size_t(((1 + y) * 5 + 3 + x) * 3 + c)] =
                    std::uint16_t(1 + (y * 2 + x) * 3 + c);
    EXPECT_EQ(Samples<std::uint16_t>(dst.buf), expected);
}

TEST(SafeBorder, AllocatesTheEnlargedDescriptionZeroed)
{
    SxImageInfo info;
    info.width = 4;
    info.height = 3;
    // The description's stride is ignored; the result's stride is computed from the enlarged
    // width.
    info.stride = 999;
    info.channels = 4;
    info.colorBitDepth = 7;
    info.dataType = eUInt8;
    info.channelLayout = 0;
    info.bayerGrid = eBGGR;
    Owned dst;
    // The result is 4 + 4 + 1 = 9 wide and 3 + 0 + 3 = 6 tall. Borders equal to the source's own
    // width and height are accepted.
    ASSERT_EQ(AllocSafeBorderImage(info, dst.buf, 4, 0, 1, 3), 0u);
    EXPECT_EQ(dst.buf.width, 9);
    EXPECT_EQ(dst.buf.height, 6);
    // Nine 4-byte pixels make 36 bytes, and the next multiple of 32 is 64.
    EXPECT_EQ(dst.buf.stride, 64); // 36 bytes rounded up to 32
    EXPECT_EQ(dst.buf.channels, 4);
    EXPECT_EQ(dst.buf.colorBitDepth, 7);
    EXPECT_EQ(dst.buf.dataType, eUInt8);
    EXPECT_EQ(dst.buf.channelLayout, 0);
    EXPECT_EQ(dst.buf.bayerGrid, eBGGR);
    EXPECT_EQ(Samples<std::uint8_t>(dst.buf), Bytes(9 * 6 * 4, 0));
}

// Refusals in the order of the arguments; destinations the caller allocated stay untouched.
TEST(Borders, Refusals)
{
    // Calls that write into d all share one destination, filled with 0xC3 and compared once after
    // every case has run.
    TestImage src(3, 2, 1, eUInt8);
    FillCounting<std::uint8_t>(src);
    TestImage dst(5, 4, 1, eUInt8);
    std::memset(dst.buf.data, 0xC3, dst.buf.dataSize);
    const Bytes canary = dst.samples<std::uint8_t>();
    TestImage two(3, 2, 2, eUInt8), twoDst(5, 4, 2, eUInt8), planar(3, 2, 3, eUInt8, ePlanar),
        planarDst(5, 4, 3, eUInt8, ePlanar), wideDst(6, 4, 1, eUInt8), tallDst(5, 5, 1, eUInt8),
        wordDst(5, 4, 1, eUInt16), rectDst(4, 4, 1, eUInt8), rightDst(7, 4, 1, eUInt8),
        rectRightDst(5, 4, 1, eUInt8), rectBottomDst(4, 5, 1, eUInt8);
    // Each is a copy of the source or destination with one field changed, so every case carries a
    // single fault.
    SxImageBuf empty = src.buf, noDst = dst.buf, bits = dst.buf, grid = dst.buf, layout = dst.buf,
               packed = dst.buf;
    empty.data = nullptr;
    noDst.data = nullptr;
    bits.colorBitDepth = 6;
    grid.bayerGrid = eRGGB;
    layout.channelLayout = 3;
    packed.packing = ePlanar;
    SxImageInfo planarInfo = planar.buf;
    SxImageBuf& d = dst.buf;
    const SxImageBuf& s = src.buf;
    const QRect rect(0, 0, 2, 2);

    // The width cases show that each border is checked against the source's own size, or the
    // rectangle's in the second form, not only for sign.
    ExpectCodes({
        {"mirror: planar source",
         [&] { return CreateImageWithMirroredBorder(planar.buf, planarDst.buf, 1, 1, 1, 1); },
         0xA0004313u},
        {"mirror: no pixels", [&] { return CreateImageWithMirroredBorder(empty, d, 1, 1, 1, 1); },
         0xA0004313u},
        {"mirror: two channels",
         [&] { return CreateImageWithMirroredBorder(two.buf, twoDst.buf, 1, 1, 1, 1); },
         0xA0004313u},
        {"mirror: destination pixels",
         [&] { return CreateImageWithMirroredBorder(s, noDst, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: destination width",
         [&] { return CreateImageWithMirroredBorder(s, wideDst.buf, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: destination height",
         [&] { return CreateImageWithMirroredBorder(s, tallDst.buf, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: destination type",
         [&] { return CreateImageWithMirroredBorder(s, wordDst.buf, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: destination bits",
         [&] { return CreateImageWithMirroredBorder(s, bits, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: destination grid",
         [&] { return CreateImageWithMirroredBorder(s, grid, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: destination layout",
         [&] { return CreateImageWithMirroredBorder(s, layout, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: destination packing",
         [&] { return CreateImageWithMirroredBorder(s, packed, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: destination channels",
         [&] { return CreateImageWithMirroredBorder(s, twoDst.buf, 1, 1, 1, 1); }, 0xA0004314u},
        {"mirror: left wider than the source",
         [&] { return CreateImageWithMirroredBorder(s, d, 4, 1, -2, 1); }, 0xA0004315u},
        {"mirror: negative left", [&] { return CreateImageWithMirroredBorder(s, d, -1, 1, 3, 1); },
         0xA0004315u},
        {"mirror: right wider than the source",
         [&] { return CreateImageWithMirroredBorder(s, rightDst.buf, 0, 1, 4, 1); }, 0xA0004316u},
        {"mirror: top taller than the source",
         [&] { return CreateImageWithMirroredBorder(s, d, 1, 3, 1, -1); }, 0xA0004317u},
        {"mirror: bottom taller than the source",
         [&] { return CreateImageWithMirroredBorder(s, tallDst.buf, 1, 0, 1, 3); }, 0xA0004318u},
        // The rectangle form: the rectangle second, the widths against it.
        {"rect: two channels",
         [&] { return CreateImageWithMirroredBorder(two.buf, rect, twoDst.buf, 1, 1, 1, 1); },
         0xA0004313u},
        {"rect: outside the source",
         [&] { return CreateImageWithMirroredBorder(s, QRect(2, 0, 2, 2), d, 1, 1, 1, 1); },
         0xA0004314u},
        {"rect: negative corner",
         [&] { return CreateImageWithMirroredBorder(s, QRect(-1, 0, 2, 2), d, 1, 1, 1, 1); },
         0xA0004314u},
        {"rect: destination of the source's size",
         [&] { return CreateImageWithMirroredBorder(s, rect, d, 1, 1, 1, 1); }, 0xA0004315u},
        {"rect: left wider than the rectangle",
         [&] { return CreateImageWithMirroredBorder(s, rect, rectDst.buf, 3, 1, -1, 1); },
         0xA0004316u},
        {"rect: right wider than the rectangle",
         [&] { return CreateImageWithMirroredBorder(s, rect, rectRightDst.buf, 0, 1, 3, 1); },
         0xA0004317u},
        {"rect: top taller than the rectangle",
         [&] { return CreateImageWithMirroredBorder(s, rect, rectDst.buf, 1, 3, 1, -1); },
         0xA0004318u},
        {"rect: bottom taller than the rectangle",
         [&] { return CreateImageWithMirroredBorder(s, rect, rectBottomDst.buf, 1, 0, 1, 3); },
         0xA0004319u},
    });
    // Confirms that no refused call wrote into the shared destination.
    EXPECT_EQ(dst.samples<std::uint8_t>(), canary);

    // The allocating functions leave the destination record empty when they refuse.
    struct AllocCase {
        const char* what;
        std::function<unsigned int(SxImageBuf&)> call;
        unsigned int code;
    };
    // Unlike InitSafeBorder, AllocSafeBorderImage refuses borders larger than the source: 4 across
    // the 3-wide source, or 3 down the 2-tall one.
    const std::vector<AllocCase> allocCases = {
        {"alloc: planar",
         [&](SxImageBuf& o) { return AllocSafeBorderImage(planarInfo, o, 1, 1, 1, 1); },
         0xA0004313u},
        {"alloc: left", [&](SxImageBuf& o) { return AllocSafeBorderImage(s, o, 4, 0, 0, 0); },
         0xA0004315u},
        {"alloc: negative left",
         [&](SxImageBuf& o) { return AllocSafeBorderImage(s, o, -1, 0, 0, 0); }, 0xA0004315u},
        {"alloc: right", [&](SxImageBuf& o) { return AllocSafeBorderImage(s, o, 0, 0, 4, 0); },
         0xA0004316u},
        {"alloc: top", [&](SxImageBuf& o) { return AllocSafeBorderImage(s, o, 0, 3, 0, 0); },
         0xA0004317u},
        {"alloc: bottom", [&](SxImageBuf& o) { return AllocSafeBorderImage(s, o, 0, 0, 0, 3); },
         0xA0004318u},
        {"safe: no pixels", [&](SxImageBuf& o) { return InitSafeBorder(empty, o, 1, 1, 1, 1); },
         0xA0004313u},
        {"safe: left", [&](SxImageBuf& o) { return InitSafeBorder(s, o, -1, 1, 1, 1); },
         0xA0004315u},
        {"safe: top", [&](SxImageBuf& o) { return InitSafeBorder(s, o, 1, -1, 1, 1); },
         0xA0004316u},
        {"safe: right", [&](SxImageBuf& o) { return InitSafeBorder(s, o, 1, 1, -1, 1); },
         0xA0004317u},
        {"safe: bottom", [&](SxImageBuf& o) { return InitSafeBorder(s, o, 1, 1, 1, -1); },
         0xA0004318u},
        {"both: left",
         [&](SxImageBuf& o) { return AllocAndCreateMirroredBorderImage(s, o, 4, 0, 0, 0); },
         0xA0004315u},
    };
    // A fresh record per case, so a pointer left by another case cannot spoil the null check.
    for (const AllocCase& c : allocCases) {
        Owned out;
        EXPECT_EQ(c.call(out.buf), c.code) << c.what;
        EXPECT_EQ(out.buf.data, nullptr) << c.what;
    }

    // A source the mirror refuses is refused after the allocation, which the caller frees.
    Owned allocated;
    // The two-channel source passes the allocation, which fills in a 3 + 1 + 1 = 5 wide,
    // two-channel record, and is then refused by the mirror. Owned frees that buffer.
    EXPECT_EQ(AllocAndCreateMirroredBorderImage(two.buf, allocated.buf, 1, 1, 1, 1), 0xA0004313u);
    EXPECT_NE(allocated.buf.data, nullptr);
    EXPECT_EQ(allocated.buf.width, 5);
    EXPECT_EQ(allocated.buf.channels, 2);
}

// The same bytes whatever the number of threads.
TEST(MirroredBorder, ResultsDoNotDependOnTheThreadCount)
{
    // Border widths 40, 11, 30 and 39 all stay below the 83 x 61 source, as the mirror requires,
    // and the destination adds 70 and 50.
    const int w = 83, h = 61;
    // A fixed seed keeps the source identical across runs.
    std::mt19937 random(8);
    Words words(std::size_t(w) * h * 3);
    for (auto& v : words)
        v = std::uint16_t(random());
    TestImage src(w, h, 3, eUInt16);
    src.fill(words);
    const auto run = [&](int threads) {
        omp_set_num_threads(threads);
        TestImage dst(w + 70, h + 50, 3, eUInt16);
        EXPECT_EQ(CreateImageWithMirroredBorder(src.buf, dst.buf, 40, 11, 30, 39), 0u);
        return dst.samples<std::uint16_t>();
    };
    // Saved so that the process-wide thread count is restored for later tests.
    const int maxThreads = omp_get_max_threads();
    const Words one = run(1);
    // Forces at least four threads even where fewer are reported.
    const Words many = run(std::max(4, maxThreads));
    omp_set_num_threads(maxThreads);
    EXPECT_EQ(one, many);
}
