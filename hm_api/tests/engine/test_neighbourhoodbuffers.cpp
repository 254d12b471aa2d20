// The neighbourhood calculators (cross, rectangle, ellipse) driven only through their public
// face, on buffers as a batch run may hand them over: rows padded beyond their samples, a
// mask and a second image with strides of their own, an output with padded rows. Gains are
// checked against their definition, the fast path against the plain one to the bit.

#include "hm_api/engine/calculators/cpucalculatorhistogram_p.h"
#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/cpuellipsecalculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/windowcalctest.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/services/cancellationtoken.h"
#include "zvimproc/histograms/masks/ellipsemask.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Selects which calculator Make builds and how Neighbourhood enumerates the neighbours of a pixel.
enum class Shape { Cross, Rectangle, Ellipse };

// Describes a window both for configuring a calculator and for the reference computation. offsets
// lists every window pixel relative to the centre. insetX and insetY are how far the output
// rectangle lies inside the image on each side. A cross keeps offsets empty and insets at zero,
// because its neighbourhood is the pixel's whole row and column and its output has the image's
// size.
struct Window {
    Shape shape = Shape::Rectangle;
    int hw = 0, hh = 0;          // rectangle
    int a = 1, b = 1;            // ellipse
    double phi = 0.0;            // ellipse
    std::vector<QPoint> offsets; // rectangle and ellipse, from the centre
    int insetX = 0, insetY = 0;
};

// Lists the (2hw+1)(2hh+1) offsets row by row. For example, hw = 2 and hh = 1 give 15 offsets and
// insets 2 and 1, so an 11 x 9 image yields a 7 x 7 output.
Window RectangleWindow(int hw, int hh)
{
    Window w;
    w.shape = Shape::Rectangle;
    w.hw = hw;
    w.hh = hh;
    for (int y = -hh; y <= hh; ++y)
        for (int x = -hw; x <= hw; ++x)
            w.offsets.emplace_back(x, y);
    w.insetX = hw;
    w.insetY = hh;
    return w;
}

// The ellipse as the mask function draws it.
Window EllipseWindow(int a, int b, double phi)
{
    Window w;
    w.shape = Shape::Ellipse;
    w.a = a;
    w.b = b;
    w.phi = phi;
    // The mask is drawn by the same function the ellipse calculator is configured from, so the
    // reference uses exactly the pixels the calculator sees. A failure is reported but the walk
    // below still runs, over whatever the buffer holds.
    zv::SxImageBuf mask;
    EXPECT_EQ(zv::EllipseMaskMono(mask, a, b, phi, 0, 255), zv::eStatusOk);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (mask.data[y * mask.stride + x])
                w.offsets.emplace_back(x - mask.width / 2, y - mask.height / 2);
    // Offsets and insets are taken from the mask centre at width / 2 and height / 2. The tests
    // treat the mask sides as 2 * inset + 1, which holds for odd sides.
    w.insetX = mask.width / 2;
    w.insetY = mask.height / 2;
    // The offsets have been copied out, so the mask buffer is no longer needed.
    zv::FreeBuffer(mask);
    return w;
}

Window CrossWindow()
{
    Window w;
    w.shape = Shape::Cross;
    return w;
}

// Each shape gets its own control keys: hw and hh for the rectangle; a, b and phi for the ellipse.
// The cross is given an empty map, which setControlParams is expected to accept.
std::unique_ptr<hm::CPUCalculatorHistogram> Make(const Window& w)
{
    std::unique_ptr<hm::CPUCalculatorHistogram> calc;
    QMap<QString, QVariant> ctr;
    switch (w.shape) {
    case Shape::Cross:
        calc = std::make_unique<hm::CPUCrossCalculator>();
        break;
    case Shape::Rectangle:
        calc = std::make_unique<hm::CPURectangleCalculator>();
        ctr = {{QStringLiteral("hw"), w.hw}, {QStringLiteral("hh"), w.hh}};
        break;
    case Shape::Ellipse:
        calc = std::make_unique<hm::CPUEllipseCalculator>();
        ctr = {
            {QStringLiteral("a"), w.a}, {QStringLiteral("b"), w.b}, {QStringLiteral("phi"), w.phi}};
        break;
    }
    EXPECT_TRUE(calc->setControlParams(ctr));
    return calc;
}

using hmtest::Data;

// The generator is seeded, so equal arguments give equal data. Images are drawn first and the mask
// afterwards, from the same stream. A pixel is selected unless random() % 4 is zero, so about
// three in four pixels are selected.
Data RandomData(std::uint32_t seed, int width, int height, int channels, int bits, int images,
                const std::vector<int>& palette, hm::ImageType type = hm::eImageRGBOrGray)
{
    std::mt19937 random(seed);
    Data d{width, height, channels, bits, {}, type};
    d.images =
        hmtest::PaletteImages(random, palette, std::size_t(width) * height * channels, images);
    for (int i = 0; i < width * height; ++i)
        d.mask.push_back(random() % 4 ? 1 : 0);
    return d;
}

// Row layout of the buffers of a run: 0 gives the allocator's own stride; otherwise the
// extra bytes behind each row, which are filled with `pad`.
struct Layout {
    // Extra bytes per row of the first image.
    int imageExtra = 0;
    // Extra bytes per row of every further image, the second image of the PDG formats.
    int secondExtra = 0;
    int maskExtra = 0;
    int outputExtra = 0;
    // Fill for the padding of the images. Calculate also turns a non-zero value into mask padding
    // of 1.
    unsigned char pad = 0;
};

// A zero extra passes stride 0, so AllocBuffer picks the stride. Otherwise the stride is width *
// bytes + extra; for example, 11 samples of 16 bits with 13 extra give 35. The memset covers
// channels * height rows of the full stride, so every padding byte holds pad.
zv::SxImageBuf Buffer(int width, int height, int channels, zv::ExImageDataType type, int bytes,
                      int bits, int extra, unsigned char pad)
{
    zv::SxImageBuf buf;
    const int stride = extra > 0 ? width * bytes + extra : 0;
    EXPECT_EQ(zv::AllocBuffer(buf, width, height, channels, type, stride, bits, zv::ePlanar, true,
                              zv::eNoCompression),
              zv::eStatusOk);
    std::memset(buf.data, pad,
                std::size_t(buf.stride) * std::size_t(height) * std::size_t(channels));
    return buf;
}

// Copies the samples plane after plane into the planar buffer, at byte offset (c * height + y) *
// stride. Depths over 8 bits take two bytes per sample, written with memcpy so no alignment of the
// row is assumed.
zv::SxImageBuf Image(const Data& d, int image, int extra, unsigned char pad)
{
    const bool wide = d.bits > 8;
    zv::SxImageBuf buf = Buffer(d.width, d.height, d.channels, wide ? zv::eUInt16 : zv::eUInt8,
                                wide ? 2 : 1, d.bits, extra, pad);
    for (int c = 0; c < d.channels; ++c)
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                unsigned char* row = buf.data + std::size_t((c * d.height + y) * buf.stride);
                const int v = d.sample(image, c, x, y);
                if (wide) {
                    const std::uint16_t s = std::uint16_t(v);
                    std::memcpy(row + 2 * x, &s, 2);
                } else {
                    row[x] = std::uint8_t(v);
                }
            }
    return buf;
}

// The result of one doCalculation: ok is its return value, out owns the output, and outputExtra
// records the layout the output was built with.
struct Result {
    bool ok = false;
    std::unique_ptr<hm::OutputData> out;
    int outputExtra = 0;

    // Reads the double at plane p, row y, column x, at 8 bytes per sample and the buffer's own
    // stride. memcpy avoids relying on the row start being aligned for a double.
    double gain(int p, int x, int y) const
    {
        const zv::SxImageBuf& img = out->image();
        double v;
        std::memcpy(&v, img.data + std::size_t((p * img.height + y) * img.stride + 8 * x), 8);
        return v;
    }
    // Used wherever two runs must agree to the bit rather than within a tolerance.
    std::uint64_t bits(int p, int x, int y) const { return hmtest::Bits(gain(p, x, y)); }
};

using hmtest::Bits;

using Hook = std::function<void(util::Protocol&, zv::CxCancellationToken&)>;

// One doCalculation; the output's padding bytes are filled with 0x5A.
Result Calculate(const Window& w, const hm::CalculationParams& params, const Data& d, bool plain,
                 const Layout& layout = {}, const Hook& hook = {}, zv::SxImageBuf* mask = nullptr)
{
    // The same calculator type and parameters are used for both paths. UseStraightforwardPath
    // alone picks the plain walk (plain true) or the fast one.
    auto calc = Make(w);
    hm::detail::UseStraightforwardPath(*calc, plain);
    calc->setCalculationParams(params);
    QList<zv::SxImageBuf> images;
    // The first image takes imageExtra and every further image takes secondExtra, so the two
    // inputs of a PDG run have different strides.
    for (int i = 0; i < int(d.images.size()); ++i)
        images.append(Image(d, i, i == 0 ? layout.imageExtra : layout.secondExtra, layout.pad));
    zv::SxImageInfo info;
    // The output size comes from the calculator for the first image. For example, a 7 x 7 output
    // for an 11 x 9 image with a 2 x 1 rectangle.
    EXPECT_TRUE(calc->queryOutputFormat(params.entType, images.first(), info));
    Result r;
    r.outputExtra = layout.outputExtra;
    // The whole output, padding included, is first filled with 0x5A; the sample area is then
    // zeroed. Any write past 8 * width in a row shows up in PaddingKept.
    r.out = std::make_unique<hm::OutputData>(Buffer(info.width, info.height, info.channels,
                                                    zv::eDouble, 8, 64, layout.outputExtra, 0x5A));
    // Samples start at 0.0, as in a zeroed output.
    for (int p = 0; p < info.channels; ++p)
        for (int y = 0; y < info.height; ++y)
            std::memset(r.out->image().data +
                            std::size_t((p * info.height + y) * r.out->image().stride),
                        0, std::size_t(8 * info.width));
    zv::SxImageBuf m;
    if (mask) {
        // A mask supplied by the caller is used exactly as given, with its own type and stride.
        m = *mask;
    } else {
        // The built mask is one byte per pixel. When pad is non-zero its padding is 1, so reading
        // padding as mask data would select pixels.
        m = Buffer(d.width, d.height, 1, zv::eUInt8, 1, 8, layout.maskExtra, layout.pad ? 1 : 0);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                m.data[y * m.stride + x] = d.selected(x, y) ? 1 : 0;
    }
    // Raw data is declared with an RGGB pattern; every other type gets no Bayer pattern.
    hm::InputData in(images, m, d.type, d.type == hm::eImageBayerRaw ? zv::eRGGB : zv::eBayerNone);
    util::Protocol protocol;
    util::ProgressInfo progress;
    zv::CxCancellationToken token;
    // The token is reset before the hook runs, so a hook such as CancelAfterInitialisation can
    // arrange cancellation after this point.
    token.reset();
    if (hook)
        hook(protocol, token);
    r.ok = calc->doCalculation(&in, r.out.get(), params, &protocol, &progress, &token);
    return r;
}

// The padding of every output row still holds its fill.
bool PaddingKept(const Result& r)
{
    const zv::SxImageBuf& img = r.out->image();
    for (int p = 0; p < img.channels; ++p)
        for (int y = 0; y < img.height; ++y)
            for (int i = 8 * img.width; i < img.stride; ++i)
                if (img.data[(p * img.height + y) * img.stride + i] != 0x5A)
                    return false;
    return true;
}

// The size assertions come first so the pixel loop stays inside both buffers. Differing pixels are
// counted into one expectation instead of failing pixel by pixel. PIE is always compared; PIED
// only when pied is set.
void ExpectSameBits(const Result& a, const Result& b, bool pied, const std::string& what)
{
    ASSERT_TRUE(a.ok) << what;
    ASSERT_TRUE(b.ok) << what;
    const zv::SxImageBuf& ia = a.out->image();
    const zv::SxImageBuf& ib = b.out->image();
    ASSERT_EQ(ia.width, ib.width) << what;
    ASSERT_EQ(ia.height, ib.height) << what;
    ASSERT_EQ(ia.channels, ib.channels) << what;
    int differing = 0;
    for (int p = 0; p < ia.channels; ++p)
        for (int y = 0; y < ia.height; ++y)
            for (int x = 0; x < ia.width; ++x)
                differing += a.bits(p, x, y) != b.bits(p, x, y);
    EXPECT_EQ(differing, 0) << what;
    for (int p = 0; p < ia.channels; ++p) {
        EXPECT_EQ(Bits(a.out->PIE(p)), Bits(b.out->PIE(p))) << what << " PIE " << p;
        if (pied) {
            EXPECT_EQ(Bits(a.out->PIED(p)), Bits(b.out->PIED(p))) << what << " PIED " << p;
        }
    }
}

using hmtest::Threads;

using wintest::Entropy;
using wintest::Kind;

// The selected neighbours of (x, y), the pixel itself included once.
std::vector<QPoint> Neighbourhood(const Window& w, const Data& d, int x, int y)
{
    // For the cross, the column loop skips row y, so the centre enters once, through the row. For
    // the other shapes the insets keep every offset inside the image, because only centres inside
    // the output rectangle are asked for.
    std::vector<QPoint> points;
    if (w.shape == Shape::Cross) {
        for (int u = 0; u < d.width; ++u)
            points.emplace_back(u, y);
        for (int v = 0; v < d.height; ++v)
            if (v != y)
                points.emplace_back(x, v);
    } else {
        for (const QPoint& o : w.offsets)
            points.emplace_back(x + o.x(), y + o.y());
    }
    // Only selected pixels count, whatever the shape.
    std::vector<QPoint> selected;
    for (const QPoint& p : points)
        if (d.selected(p.x(), p.y()))
            selected.push_back(p);
    return selected;
}

// Counts of the neighbourhood and the centre values that the gain changes.
struct Combination {
    // Number of samples per value over the selected neighbourhood.
    std::map<int, double> counts;
    std::vector<int> values; // v; a, b; g1, g3; a1, a3, b1, b3
};

// The green kinds merge planes 1 and 3, the two greens of a raw pixel, into one histogram, so each
// neighbour adds two samples. values holds the centre samples of image 0, then those of image 1
// for the PDG kinds. This gives {v}, {a, b}, {g1, g3} or {a1, a3, b1, b3}, in the order GainOf
// reads them.
Combination CombinationAt(const Window& w, const Data& d, Kind kind, int plane, int x, int y)
{
    const bool green = kind == Kind::GreenPig || kind == Kind::GreenPdg;
    const std::vector<int> planes = green ? std::vector<int>{1, 3} : std::vector<int>{plane};
    Combination c;
    for (const QPoint& p : Neighbourhood(w, d, x, y))
        for (const int q : planes)
            c.counts[d.sample(0, q, p.x(), p.y())] += 1;
    for (const int q : planes)
        c.values.push_back(d.sample(0, q, x, y));
    if (kind == Kind::Pdg || kind == Kind::GreenPdg)
        for (const int q : planes)
            c.values.push_back(d.sample(1, q, x, y));
    return c;
}

// c is taken by value, so the caller's counts stay as they were. The gain is the entropy after the
// change minus the entropy before. Removal takes the centre samples out of the histogram;
// replacement also puts the image-1 samples in. For example, with counts {5: 3} and a PDG centre
// going from 5 to 9, the counts become {5: 2, 9: 1}.
double GainOf(Combination c, Kind kind, bool renyi, double alpha)
{
    const double before = Entropy(c.counts, renyi, alpha);
    switch (kind) {
    case Kind::Pig:
        c.counts[c.values[0]] -= 1;
        break;
    case Kind::GreenPig:
        c.counts[c.values[0]] -= 1;
        c.counts[c.values[1]] -= 1;
        break;
    case Kind::Pdg:
        c.counts[c.values[0]] -= 1;
        c.counts[c.values[1]] += 1;
        break;
    case Kind::GreenPdg:
        c.counts[c.values[0]] -= 1;
        c.counts[c.values[1]] -= 1;
        c.counts[c.values[2]] += 1;
        c.counts[c.values[3]] += 1;
        break;
    }
    return Entropy(c.counts, renyi, alpha) - before;
}

// Gains from their definition, and the distinct sum over the combinations (counts and
// centre values; the greens of one image in ascending order).
struct Reference {
    std::vector<double> gains; // output rows of the output rectangle
    double distinctSum = 0.0;
};

// The output rectangle is the image minus the insets on both sides, so for an 11 x 9 image and
// insets 2 and 1 it is 7 x 7. An unselected centre gets 0.0 and adds no key.
Reference ReferenceOf(const Window& w, const Data& d, Kind kind, int plane, bool renyi,
                      double alpha)
{
    Reference r;
    const int outW = d.width - 2 * w.insetX;
    const int outH = d.height - 2 * w.insetY;
    std::map<std::pair<std::map<int, double>, std::vector<int>>, double> distinct;
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            const int xi = x + w.insetX;
            const int yi = y + w.insetY;
            if (!d.selected(xi, yi)) {
                r.gains.push_back(0.0);
                continue;
            }
            const Combination c = CombinationAt(w, d, kind, plane, xi, yi);
            const double g = GainOf(c, kind, renyi, alpha);
            r.gains.push_back(g);
            // The key is built from the counts before the change, because GainOf changed only its
            // own copy. The greens are sorted so (g1, g3) and (g3, g1) give one key; for GreenPdg
            // the a pair and the b pair are sorted separately.
            std::vector<int> key = c.values;
            if (kind == Kind::GreenPig || kind == Kind::GreenPdg) {
                std::sort(key.begin(), key.begin() + 2);
                if (kind == Kind::GreenPdg)
                    std::sort(key.begin() + 2, key.end());
            }
            // emplace keeps the first gain stored for a key, so a repeated combination counts once
            // in distinctSum.
            distinct.emplace(std::make_pair(c.counts, key), g);
        }
    // The absolute values of the distinct gains are summed; this is the value PIED is checked
    // against.
    for (const auto& e : distinct)
        r.distinctSum += std::fabs(e.second);
    return r;
}

struct Format {
    const char* name;
    hm::EntropyType type;
    int channels;
    int images;
    hm::ImageType imageType;
    Kind kind;
    // Only this output plane is compared with the reference: plane 2 for RGB PDG and plane 1 (the
    // merged greens) for raw.
    int plane; // checked against the definition
};

const Format kFormats[] = {
    {"grey PIG", hm::ePIG_Gray, 1, 1, hm::eImageRGBOrGray, Kind::Pig, 0},
    {"RGB PDG", hm::ePDG_RGB, 3, 2, hm::eImageRGBOrGray, Kind::Pdg, 2},
    {"raw PIG greens", hm::ePIG_RGB, 4, 1, hm::eImageBayerRaw, Kind::GreenPig, 1},
    {"raw PDG greens", hm::ePDG_RGB, 4, 2, hm::eImageBayerRaw, Kind::GreenPdg, 1},
};

// renyi only switches between the Rényi and Shannon formulas. ExpectReference builds its reference
// with alpha 0.5 whatever is passed here.
hm::CalculationParams Params(hm::EntropyType type, bool renyi)
{
    return hmtest::Params(type, renyi ? hm::eRenyi : hm::eShannon, 2.0, 0.5, true, false);
}

// Every output pixel must match the reference within 1e-12. PIED on the checked plane must match
// the distinct sum within a tolerance relative to its size, 1e-9 * (1 + sum). A caller can skip
// the PIED check with distinct set to false.
void ExpectReference(const Result& r, const Window& w, const Data& d, const Format& f, bool renyi,
                     const std::string& what, bool distinct = true)
{
    ASSERT_TRUE(r.ok) << what;
    const Reference ref = ReferenceOf(w, d, f.kind, f.plane, renyi, 0.5);
    const zv::SxImageBuf& img = r.out->image();
    ASSERT_EQ(std::size_t(img.width) * std::size_t(img.height), ref.gains.size()) << what;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            EXPECT_NEAR(r.gain(f.plane, x, y), ref.gains[std::size_t(y * img.width + x)], 1e-12)
                << what << " at " << x << ", " << y;
    if (distinct) {
        EXPECT_NEAR(r.out->PIED(f.plane), ref.distinctSum, 1e-9 * (1.0 + ref.distinctSum)) << what;
    }
}

// Used only in failure messages; the ellipse case leaves the switch and is described after it.
std::string Describe(const Window& w)
{
    switch (w.shape) {
    case Shape::Cross:
        return "cross";
    case Shape::Rectangle:
        return "rectangle " + std::to_string(w.hw) + "x" + std::to_string(w.hh);
    case Shape::Ellipse:
        break;
    }
    return "ellipse " + std::to_string(w.a) + "," + std::to_string(w.b) + "," +
           std::to_string(w.phi);
}

TEST(NeighbourhoodReview, PaddedRowsAndOwnStridesGiveTheCompactBuffersBits)
{
    // Padding bytes of the images lie beyond the levels (0xFF, 0xFFFF): reading one as a
    // sample would count outside the histograms. Mask padding selects.
    const Layout padded{13, 29, 41, 24, 0xFF};
    // seed is incremented for each data set, so every combination gets its own data, and its
    // parity after the increment alternates between Rényi and Shannon.
    std::uint32_t seed = 11;
    for (const Window& w : {RectangleWindow(2, 1), EllipseWindow(3, 2, M_PI / 64), CrossWindow()})
        for (const Format& f : kFormats)
            for (const int bits : {6, 12}) {
                const std::vector<int> palette =
                    bits == 6 ? std::vector<int>{0, 7, 63, 30} : std::vector<int>{0, 4095, 256, 17};
                const Data d =
                    RandomData(seed++, 11, 9, f.channels, bits, f.images, palette, f.imageType);
                const bool renyi = seed % 2 == 0;
                const hm::CalculationParams params = Params(f.type, renyi);
                const std::string what =
                    Describe(w) + " " + f.name + " " + std::to_string(bits) + " bits";
                // The reference run uses the plain path with the allocator's strides on one buffer
                // layout. Every padded run, plain on one thread and fast on one and three threads,
                // must reproduce its bits and leave the output padding untouched.
                const Result compact = Calculate(w, params, d, true);
                ExpectReference(compact, w, d, f, renyi, what);
                for (const bool plain : {true, false})
                    for (const int threads : {1, 3}) {
                        if (plain && threads > 1)
                            continue;
                        Threads t(threads);
                        const Result r = Calculate(w, params, d, plain, padded);
                        const std::string which = what + (plain ? " plain" : " fast") + " on " +
                                                  std::to_string(threads) + " threads";
                        ExpectSameBits(compact, r, true, which);
                        EXPECT_TRUE(PaddingKept(r)) << which;
                    }
            }
}

TEST(NeighbourhoodReview, RotatedEllipseOnAnImageJustLargeEnough)
{
    const Window w = EllipseWindow(5, 2, 2.3);
    // For a tilted ellipse the mask's bounding box exceeds the short axis in both directions, as
    // the two checks below require.
    int maskWidth = 2 * w.insetX + 1;
    int maskHeight = 2 * w.insetY + 1;
    // Tilted: neither the axis-aligned 11 x 5 nor 5 x 11.
    EXPECT_GT(maskWidth, 5);
    EXPECT_GT(maskHeight, 5);
    std::uint32_t seed = 500;
    // The first size is exactly the mask, giving a 1 x 1 output; the second gives a 2 x 3 output.
    for (const auto& size :
         {std::make_pair(maskWidth, maskHeight), std::make_pair(maskWidth + 1, maskHeight + 2)})
        for (const Format& f : kFormats) {
            const Data d = RandomData(seed++, size.first, size.second, f.channels, 8, f.images,
                                      {0, 255, 9, 40}, f.imageType);
            const bool renyi = seed % 2 == 0;
            const hm::CalculationParams params = Params(f.type, renyi);
            const std::string what = std::string(f.name) + " on " + std::to_string(size.first) +
                                     " x " + std::to_string(size.second);
            const Result plain = Calculate(w, params, d, true);
            ASSERT_TRUE(plain.ok) << what;
            EXPECT_EQ(plain.out->image().width, size.first - maskWidth + 1) << what;
            EXPECT_EQ(plain.out->image().height, size.second - maskHeight + 1) << what;
            ExpectReference(plain, w, d, f, renyi, what);
            for (const int threads : {1, 4}) {
                Threads t(threads);
                ExpectSameBits(plain, Calculate(w, params, d, false), true,
                               what + " fast on " + std::to_string(threads) + " threads");
            }
        }
}

TEST(NeighbourhoodReview, CancelledWindowWalksKeepTheirFinishedRows)
{
    // Every selected pixel changes its value, so every gain is non-zero.
    Data d;
    d.width = 7;
    d.height = 12;
    // 84 = 7 x 12 samples per image: every pixel goes from 5 to 9. With the default mask of the
    // Data, each computed gain is non-zero, so a zero in the cut output marks a row the cancelled
    // run never wrote.
    d.images = {std::vector<int>(84, 5), std::vector<int>(84, 9)};
    const hm::CalculationParams params = Params(hm::ePDG_Gray, false);
    const Hook cancelAfterInit = hmtest::CancelAfterInitialisation;
    for (const Window& w : {RectangleWindow(1, 2), EllipseWindow(2, 1, 0.4)}) {
        const Result full = Calculate(w, params, d, true);
        ASSERT_TRUE(full.ok);
        struct Case {
            bool plain;
            int threads;
        };
        for (const Case c : {Case{true, 1}, Case{false, 1}, Case{false, 4}}) {
            Threads t(c.threads);
            const std::string what = Describe(w) + (c.plain ? " plain" : " fast") + " on " +
                                     std::to_string(c.threads) + " threads";
            const Result cut = Calculate(w, params, d, c.plain, {}, cancelAfterInit);
            EXPECT_FALSE(cut.ok) << what;
            const zv::SxImageBuf& img = cut.out->image();
            int finished = 0;
            // A row counts as done when its first pixel holds a gain. Every pixel of a done row
            // must then match the full run exactly, and every pixel of any other row must still be
            // 0.0.
            for (int y = 0; y < img.height; ++y) {
                const bool done = cut.gain(0, 0, y) != 0.0;
                finished += done;
                for (int x = 0; x < img.width; ++x) {
                    ASSERT_NE(full.gain(0, x, y), 0.0) << what;
                    EXPECT_EQ(cut.gain(0, x, y), done ? full.gain(0, x, y) : 0.0)
                        << what << " at " << x << ", " << y;
                }
            }
            // On one thread exactly one row is expected before the cancellation is seen. With more
            // threads, at least one row is expected and never all of them.
            if (c.threads == 1) {
                EXPECT_EQ(finished, 1) << what;
            }
            EXPECT_GE(finished, 1) << what;
            EXPECT_LT(finished, img.height) << what;
        }
    }
}

TEST(NeighbourhoodReview, SixteenBitValuesKeepTheirHighByte)
{
    // Values that share their low byte: a key that kept one byte per value, or lost the
    // order of a and b, would merge combinations that the distinct sum must keep apart.
    const std::vector<int> palette{0x0100, 0x0200, 0xFF00, 65535};
    std::uint32_t seed = 900;
    // A 3 x 1 rectangle, the smallest ellipse and the cross, each over the grey PIG and RGB PDG
    // formats only.
    for (const Window& w : {RectangleWindow(1, 0), EllipseWindow(1, 1, 0.0), CrossWindow()})
        for (const Format& f : {kFormats[0], kFormats[1]}) {
            const Data d = RandomData(seed++, 6, 5, f.channels, 16, f.images, palette, f.imageType);
            const hm::CalculationParams params = Params(f.type, false);
            const std::string what = Describe(w) + " " + f.name + " 16 bits";
            const Result plain = Calculate(w, params, d, true);
            ExpectReference(plain, w, d, f, false, what);
            for (const int threads : {1, 3}) {
                Threads t(threads);
                ExpectSameBits(plain, Calculate(w, params, d, false), true,
                               what + " fast on " + std::to_string(threads) + " threads");
            }
        }
}

TEST(NeighbourhoodReview, WindowWalksRefuseAMaskThatIsNotOneByteAPixel)
{
    // A 16-bit mask of the image's size: the histogram functions of the plain path refuse
    // it, and the fast path, which reads the mask bytes itself, must not take it either.
    Data d = RandomData(3, 8, 6, 1, 8, 1, {1, 2, 3});
    // The mask passed to Calculate replaces the Data's own, so the Data's mask values are not used
    // here.
    d.mask.clear();
    for (const Window& w : {RectangleWindow(1, 1), EllipseWindow(1, 1, 0.0)})
        for (const bool plain : {true, false}) {
            zv::SxImageBuf mask;
            // Allocated with the allocator's stride at two bytes a pixel; every pixel is set to 1,
            // so only the mask's type can make the run fail.
            ASSERT_EQ(zv::AllocBuffer(mask, d.width, d.height, 1, zv::eUInt16, 0, 16, zv::ePlanar,
                                      true, zv::eNoCompression),
                      zv::eStatusOk);
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x) {
                    const std::uint16_t on = 1;
                    std::memcpy(mask.data + y * mask.stride + 2 * x, &on, 2);
                }
            const Result r = Calculate(w, Params(hm::ePIG_Gray, false), d, plain, {}, {}, &mask);
            EXPECT_FALSE(r.ok) << Describe(w) << (plain ? " plain" : " fast");
        }
}

} // namespace
