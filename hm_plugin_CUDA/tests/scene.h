/*
 * Builds a CudaCrossContext over real image buffers, so the host entries can be tested against
 * values worked out by hand. The constructor allocates the first image, the second one when pdg is
 * set, the mask and the output. It then fills the histograms, tables, keys and hashes and points
 * the context at them. The context holds raw pointers into the Scene's buffers, histograms and
 * vectors, so the Scene must outlive every use of ctx. The destructor frees the four image
 * buffers.
 */
#pragma once

// A hand-made context for the host entries: planar images with a known pattern, a mask that
// leaves out every third pixel along the diagonals, an output of doubles, line histograms
// whose counters tell their line, plane and bin, and tables and hashes of known values.

#include "hm_plugin_CUDA/cudacrosscontext.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvimproc/histograms/imagehistogram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace cudatest {

struct SceneShape {
    int width = 5;
    int height = 3;
    int channels = 3;
    int bits = 8;
    zv::ExImageDataType type = zv::eUInt8;
    bool pdg = false;
    bool keys = false;
    bool hashes = false;
    double alpha = 1.0;
    int outChannels = 3;
};

// Example: in row 0 of a 5-wide mask, x = 1 and x = 4 leave remainder 1 and are left out.
inline bool Selected(int x, int y) { return (x + y) % 3 != 1; }
// Counter v of plane p of row r (rows) or column c (columns, offset by 500).
inline std::uint32_t LineCount(int line, int plane, int v)
{
    // Example: row 2, plane 1, bin 7 gives 14 + 3 + 2 + 1 = 20; the bin term repeats every 5 bins.
    return std::uint32_t(line * 7 + plane * 3 + v % 5 + 1);
}
inline std::uint8_t Sample(int image, int plane, int x, int y)
{
    // Example: image 0, plane 1, x 2, y 1 gives 2 + 3 + 5 + 1 = 11; the sum wraps past 255 in
    // uint8_t.
    return std::uint8_t(x + 3 * y + 5 * plane + 7 * image + 1);
}

class Scene
{
public:
    // levels is the histogram bin count, 256 for 8 bits.
    explicit Scene(const SceneShape& s) : shape(s), levels(1 << s.bits)
    {
        image(img1, 0);
        if (s.pdg)
            image(img2, 1);
        EXPECT_EQ(zv::AllocBuffer(mask, s.width, s.height, 1, zv::eUInt8, 0, 8, zv::ePlanar, true,
                                  zv::eNoCompression),
                  zv::eStatusOk);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                mask.data[std::size_t(y) * mask.stride + x] = Selected(x, y) ? 1 : 0;
        EXPECT_EQ(zv::AllocBuffer(out, s.width, s.height, s.outChannels, zv::eDouble, 0, 64,
                                  zv::ePlanar, true, zv::eNoCompression),
                  zv::eStatusOk);

        rowHists = std::make_unique<zv::CxImageHistogram[]>(std::size_t(s.height));
        colHists = std::make_unique<zv::CxImageHistogram[]>(std::size_t(s.width));
        for (int r = 0; r < s.height; ++r)
            line(rowHists[std::size_t(r)], r, ctx.rowHists);
        for (int c = 0; c < s.width; ++c)
            line(colHists[std::size_t(c)], 500 + c, ctx.colHists);

        // There is one entry more than the pixel count. For 5 x 3 that is 16 entries: logs run 0,
        // 0.5, ..., 7.5 and pows run 1, 1.25, ..., 4.75.
        const std::size_t entries = std::size_t(s.width) * s.height + 1;
        for (std::size_t i = 0; i < entries; ++i) {
            logs.push_back(0.5 * double(i));
            pows.push_back(0.25 * double(i) + 1.0);
        }
        ctx.in1 = hm::plugins::MakePlaneSet(img1);
        if (s.pdg)
            ctx.in2 = hm::plugins::MakePlaneSet(img2);
        ctx.mask = hm::plugins::MakePlaneSet(mask);
        ctx.out = hm::plugins::MakePlaneSet(out);
        ctx.logTable = logs.data();
        ctx.logTableSize = std::int64_t(logs.size());
        // The pow table is handed over only when alpha differs from 1, so the default shape leaves
        // powTable as the context's default.
        if (s.alpha != 1.0) {
            ctx.powTable = pows.data();
            ctx.powTableSize = std::int64_t(pows.size());
        }
        ctx.lnLogBase = 0.75;
        ctx.alpha = s.alpha;
        ctx.device = 3;
        // Each key starts at -5, so a slot that no kernel wrote stands out from the index + 1 keys
        // a kernel writes.
        if (s.keys)
            ctx.keys.assign(std::size_t(s.channels),
                            std::vector<std::int64_t>(std::size_t(s.width) * s.height, -5));
        if (s.hashes) {
            ctx.rowHashes.resize(std::size_t(s.channels));
            ctx.colHashes.resize(std::size_t(s.channels));
            // Row hashes are positive and column hashes negative. Channel 2 gives 201 to 203 for
            // its rows and -201 to -205 for its columns.
            for (int c = 0; c < s.channels; ++c) {
                for (int r = 0; r < s.height; ++r)
                    ctx.rowHashes[std::size_t(c)].push_back(100 * c + r + 1);
                for (int x = 0; x < s.width; ++x)
                    ctx.colHashes[std::size_t(c)].push_back(-(100 * c + x + 1));
            }
        }
    }
    ~Scene()
    {
        zv::FreeBuffer(img1);
        zv::FreeBuffer(img2);
        zv::FreeBuffer(mask);
        zv::FreeBuffer(out);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Output plane p, row-major.
    std::vector<double> outPlane(int p) const
    {
        std::vector<double> v;
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x) {
                double d;
                // The layout is planar: plane p starts p * height rows into the buffer, each row
                // is stride bytes long, and each double takes 8 bytes. memcpy reads a value at any
                // alignment.
                std::memcpy(&d, out.data + (std::size_t(p) * out.height + y) * out.stride + 8 * x,
                            8);
                v.push_back(d);
            }
        return v;
    }

    SceneShape shape;
    int levels;
    zv::SxImageBuf img1;
    zv::SxImageBuf img2;
    zv::SxImageBuf mask;
    zv::SxImageBuf out;
    std::unique_ptr<zv::CxImageHistogram[]> rowHists;
    std::unique_ptr<zv::CxImageHistogram[]> colHists;
    std::vector<double> logs;
    std::vector<double> pows;
    hm::plugins::CudaCrossContext ctx;

private:
    void image(zv::SxImageBuf& buf, int index)
    {
        EXPECT_EQ(zv::AllocBuffer(buf, shape.width, shape.height, shape.channels, shape.type, 0,
                                  shape.bits, zv::ePlanar, true, zv::eNoCompression),
                  zv::eStatusOk);
        // Every byte of a sample carries the pattern: the entries copy bytes, not values.
        const int bytes = hm::plugins::BytesPerSample(shape.type);
        for (int c = 0; c < shape.channels; ++c)
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x)
                    std::memset(buf.data + (std::size_t(c) * buf.height + y) * buf.stride +
                                    std::size_t(x) * bytes,
                                Sample(index, c, x, y), std::size_t(bytes));
    }
    void line(zv::CxImageHistogram& hist, int index, std::vector<hm::plugins::CudaHistDesc>& out)
    {
        // Each plane holds levels bins followed by 4 extra slots, which the loop below fills with
        // a marker.
        hist.init(shape.channels, levels, 4);
        for (int p = 0; p < shape.channels; ++p) {
            for (int v = 0; v < levels; ++v)
                hist.data[p][v] = LineCount(index, p, v);
            for (int e = 0; e < 4; ++e)
                hist.data[p][levels + e] = 0xDEADBEEFu; // never read by a kernel
        }
        // The descriptor points at the histogram's own data, which the Scene's arrays keep alive.
        out.push_back({hist.levels, hist.extra, hist.planes, hist.data});
    }
};

} // namespace cudatest
