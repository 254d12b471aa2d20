#pragma once

// Buffers for calculator tests: planar images, masks and output planes built from a few
// numbers. The records are handed to hm::InputData / hm::OutputData, which free them.

#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/tests/engine/calcsetup.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/core/services/cancellationtoken.h"

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include "exactdouble.h"
#include "imageinfo.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace hmtest {

// A planar image; samples in memory order (plane after plane, rows from the top). 8-bit
// samples for bits up to 8, else 16-bit.
inline zv::SxImageBuf Planar(int width, int height, int channels, int bits,
                             const std::vector<int>& samples)
{
    zv::SxImageBuf buf;
    const zv::ExImageDataType type = bits <= 8 ? zv::eUInt8 : zv::eUInt16;
    EXPECT_EQ(zv::AllocBuffer(buf, width, height, channels, type, 0, bits, zv::ePlanar, true,
                              zv::eNoCompression),
              zv::eStatusOk);
    FillPlanar(buf, samples);
    return buf;
}

// A one-channel uint8 mask; bytes row by row, all pixels selected when empty.
inline zv::SxImageBuf Mask(int width, int height, const std::vector<std::uint8_t>& bytes = {})
{
    std::vector<int> samples(std::size_t(width) * height, 1);
    for (std::size_t i = 0; i < bytes.size() && i < samples.size(); ++i)
        samples[i] = bytes[i];
    return Planar(width, height, 1, 8, samples);
}

// A zeroed output buffer of the described format.
inline zv::SxImageBuf Output(const zv::SxImageInfo& info)
{
    zv::SxImageBuf buf;
    EXPECT_EQ(zv::AllocBuffer(buf, info.width, info.height, info.channels, info.dataType, 0,
                              info.colorBitDepth, info.packing, true, zv::eNoCompression),
              zv::eStatusOk);
    return buf;
}

// Sample (x, y) of plane p of a planar buffer of doubles.
inline double At(const zv::SxImageBuf& buf, int p, int x, int y)
{
    double v;
    std::memcpy(&v, buf.data + (std::size_t(p) * buf.height + y) * buf.stride + 8 * x, 8);
    return v;
}

// Sets the OpenMP thread count for the life of the object.
struct Threads {
    explicit Threads(int n) : saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    int saved;
};

// One or two planar images of one format and a mask (empty: all selected).
struct Data {
    Data(int w = 0, int h = 0, int c = 1, int b = 8, std::vector<std::vector<int>> samples = {},
         hm::ImageType t = hm::eImageRGBOrGray)
        : width(w), height(h), channels(c), bits(b), images(std::move(samples)), type(t)
    {}
    int width;
    int height;
    int channels;
    int bits;
    std::vector<std::vector<int>> images; // samples plane after plane, rows from the top
    std::vector<std::uint8_t> mask;
    hm::ImageType type;

    int sample(int image, int plane, int x, int y) const
    {
        return images[std::size_t(image)]
                     [(std::size_t(plane) * std::size_t(height) + std::size_t(y)) *
                          std::size_t(width) +
                      std::size_t(x)];
    }
    bool selected(int x, int y) const
    {
        return mask.empty() || mask[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0;
    }
};

// Random samples from a small palette, so that values and neighbourhoods repeat; the second
// image keeps about half of the first image's samples. Masks: 0 all selected, 1 random
// (about one pixel in four left out), 2 checkerboard.
inline Data RandomData(std::uint32_t seed, int width, int height, int channels, int bits,
                       int images, int maskKind, hm::ImageType type = hm::eImageRGBOrGray)
{
    std::mt19937 random(seed);
    Data d{width, height, channels, bits, {}, type};
    d.images = RandomImages(random, bits, 4, std::size_t(width) * height * channels, images);
    if (maskKind == 1)
        for (int i = 0; i < width * height; ++i)
            d.mask.push_back(random() % 4 ? 1 : 0);
    else if (maskKind == 2)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                d.mask.push_back((x + y) % 2 ? 0 : 1);
    return d;
}

// What one run through doCalculation leaves.
struct Result {
    bool ok = false;
    bool described = false; // the calculator told its output format
    QStringList log;        // without the time stamps
    std::unique_ptr<hm::OutputData> out;

    double gain(int p, int x, int y) const { return At(out->image(), p, x, y); }
    int planes() const { return out->image().channels; }
    int width() const { return out->image().width; }
    int height() const { return out->image().height; }
    bool logged(const QString& line) const { return log.contains(line); }
    // The gain planes byte for byte.
    std::vector<unsigned char> bytes() const
    {
        const zv::SxImageBuf& img = out->image();
        return std::vector<unsigned char>(img.data, img.data + img.dataSize);
    }
};

using ProtocolHook = std::function<void(util::Protocol&)>;

// One run through doCalculation on a calculator whose control parameters and path are set.
// A calculator that cannot tell its output format (uninitialised) gets a 1 x 1 output, so
// that the driver can refuse it. `hook` sees the protocol before the run.
inline Result Run(hm::Calculator& calc, const hm::CalculationParams& params, const Data& d,
                  zv::CxCancellationToken* token = nullptr, const ProtocolHook& hook = {})
{
    QList<zv::SxImageBuf> images;
    for (const std::vector<int>& samples : d.images)
        images.append(Planar(d.width, d.height, d.channels, d.bits, samples));
    calc.setCalculationParams(params);
    Result r;
    zv::SxImageInfo info;
    r.described = calc.queryOutputFormat(params.entType, images.first(), info);
    if (!r.described)
        info = quiltest::ImageInfo(1, 1, 1, zv::eDouble, 64).packing(zv::ePlanar);
    r.out = std::make_unique<hm::OutputData>(Output(info));
    hm::InputData in(images, Mask(d.width, d.height, d.mask), d.type,
                     d.type == hm::eImageBayerRaw ? zv::eRGGB : zv::eBayerNone);
    util::Protocol protocol;
    util::ProgressInfo progress;
    if (hook)
        hook(protocol);
    r.ok = calc.doCalculation(&in, r.out.get(), params, &protocol, &progress, token);
    for (const QString& line : protocol.getProtocol())
        r.log.append(line.mid(line.indexOf(QStringLiteral("]: ")) + 3));
    return r;
}

// Cancels `token` as soon as the driver logs the end of the initialisation, so that the
// gain operations start and stop after their first unit of work.
inline void CancelAfterInitialisation(util::Protocol& protocol, zv::CxCancellationToken& token)
{
    QObject::connect(
        &protocol, &util::Protocol::updated, &protocol,
        [&protocol, &token](int) {
            if (protocol.getLastMessage().contains(QStringLiteral("Initialization exec time")))
                token.cancel();
        },
        Qt::DirectConnection);
}

using quiltest::Bits;

// Planes, PIE and (when asked for) PIED to the bit.
inline void ExpectSameBits(const Result& a, const Result& b, bool sums, const std::string& what)
{
    ASSERT_TRUE(a.ok) << what;
    ASSERT_TRUE(b.ok) << what;
    ASSERT_EQ(a.bytes().size(), b.bytes().size()) << what;
    EXPECT_EQ(std::memcmp(a.bytes().data(), b.bytes().data(), a.bytes().size()), 0) << what;
    for (int p = 0; p < a.planes(); ++p) {
        EXPECT_EQ(Bits(a.out->PIE(p)), Bits(b.out->PIE(p))) << what << " PIE " << p;
        if (sums) {
            EXPECT_EQ(Bits(a.out->PIED(p)), Bits(b.out->PIED(p))) << what << " PIED " << p;
        }
    }
}

// Shannon entropy in base 2 of counts.
inline double H2(const std::vector<double>& counts)
{
    double n = 0;
    for (double c : counts)
        n += c;
    double h = 0;
    for (double c : counts)
        if (c > 0)
            h -= c / n * std::log2(c / n);
    return h;
}

} // namespace hmtest
