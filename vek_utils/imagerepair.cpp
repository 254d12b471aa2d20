/*
 * Replaces samples whose level is flagged as invalid with the value of a nearby sample of the same
 * channel that is masked in and not flagged, and chooses which levels to flag from a masked
 * histogram. Both RepairImage overloads end in Repair, which checks the image and mask and then
 * runs a Repairer of the matching sample width. The bounds overload first builds its own flag
 * arrays and an all-ones mask. The GetLevelsToRepair overloads fill caller-owned flag arrays of
 * 2^colour-depth entries from zv::HistogramMasked counts. Neighbours are picked with the toolkit's
 * global pseudo-random generator, which is reseeded from the clock on every repair.
 */
#include "vek_utils/imagerepair.h"

#include "zvimproc/histograms/histogram_masked.h"
#include "zvimproc/histograms/imagehistogram.h"

#include "zvcore/buffers/memory.h"

#include <QTime>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

namespace util {

namespace {

// This is the size of InvalidPixel's oldValues and newValues. An image with more channels is
// refused before any sample is touched.
constexpr int kRecordChannels = 4;

// Only 8- and 16-bit integer samples can be repaired. Signed samples are read as unsigned of the
// same width, so flag arrays are indexed by the bit pattern: an int8 sample of -1 uses entry 255.
bool IsRepairableType(zv::ExImageDataType type)
{
    return type == zv::eInt8 || type == zv::eUInt8 || type == zv::eInt16 || type == zv::eUInt16;
}

// The mask must have data, one uint8 channel, and exactly the image's width and height, because
// maskedIn indexes it with the image's own coordinates.
bool IsMaskFor(const zv::SxImageBuf& mask, const zv::SxImageBuf& image)
{
    return mask.data && mask.channels == 1 && mask.dataType == zv::eUInt8 &&
           mask.width == image.width && mask.height == image.height;
}

// 2^colour depth for samples of at most 16 bits; a depth outside 0..16 is taken at the
// nearer end, which changes nothing for the values such samples can hold.
std::int64_t LevelCount(const zv::SxImageBuf& image)
{
    // Example: a colour depth of 12 gives 4096 levels, a depth of 20 is taken as 16 and gives
    // 65536, and a negative depth gives 1.
    return std::int64_t(1) << std::clamp(image.colorBitDepth, 0, 16);
}

// The toolkit's pseudo-random sequence, kept so that a repair can be replayed from its seed.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
void SeedFromClock() { qsrand(uint(QTime::currentTime().msec())); }
// qrand never returns a negative value, so the modulo in findReplacement always gives a ring index
// from 0 to size-1.
std::int64_t NextRandom() { return qrand(); }
QT_WARNING_POP

struct Offset {
    int dx;
    int dy;
};

// The 8 r offsets at distance r, column by column from the left, each top to bottom.
void BuildRing(int r, std::vector<Offset>& ring)
{
    // The ring is rebuilt from empty, so one vector serves every radius. Example: r = 1 gives
    // (-1,-1), (-1,0), (-1,1), (0,-1), (0,1), (1,-1), (1,0), (1,1); r = 2 gives 5 + 2 + 2 + 2 + 5
    // = 16 offsets.
    ring.clear();
    for (int dx = -r; dx <= r; ++dx) {
        // The two outer columns take all 2r+1 rows, while each inner column takes only its top and
        // bottom offsets, so no offset appears twice.
        if (dx == -r || dx == r) {
            for (int dy = -r; dy <= r; ++dy)
                ring.push_back({dx, dy});
        } else {
            ring.push_back({dx, -r});
            ring.push_back({dx, r});
        }
    }
}

// Samples read as unsigned of type T (8 or 16 bits), at sample position c of an interleaved
// pixel or in plane c.
template <class T> class Repairer
{
public:
    // The Repairer keeps references to the image and mask and the caller's flag pointers, so all
    // of them must outlive run. flagCount is the number of entries in each flags[c].
    Repairer(zv::SxImageBuf& image, const zv::SxImageBuf& mask, const bool* const* flags,
             std::int64_t flagCount)
        : m_image(image), m_mask(mask), m_flags(flags), m_flagCount(flagCount),
          m_planar(image.packing == zv::ePlanar)
    {}

    void run(QVector<InvalidPixel>* log)
    {
        const int channels = m_image.channels;
        // A channel without a single usable source never gets one (only replacements make
        // good samples): its flagged samples are left alone at once instead of each walking
        // every ring of the image.
        m_hasSource.assign(std::size_t(channels), false);
        // Each channel is scanned only until its first usable sample. The break leaves the row,
        // and the row loop's condition stops the remaining rows.
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < m_image.height && !m_hasSource[std::size_t(c)]; ++y)
                for (int x = 0; x < m_image.width; ++x) {
                    if (maskedIn(x, y) && !flagged(c, value(x, y, c))) {
                        m_hasSource[std::size_t(c)] = true;
                        break;
                    }
                }
        // Planar images are walked plane by plane, and every sample gets a fresh record. Its log
        // entry therefore carries only that sample's old and new value, in slot c.
        if (m_planar) {
            for (int c = 0; c < channels; ++c)
                for (int y = 0; y < m_image.height; ++y)
                    for (int x = 0; x < m_image.width; ++x) {
                        InvalidPixel record;
                        record.x = x;
                        record.y = y;
                        repair(x, y, c, c, record, log);
                    }
            return;
        }
        // Within an interleaved pixel, all channels share one record. A log entry appended for a
        // later channel also holds the values of channels of the same pixel repaired before it.
        // The sample is read at position c, but its slot in the record comes from
        // zv::ChannelIndexLogicalToPhysical.
        for (int y = 0; y < m_image.height; ++y)
            for (int x = 0; x < m_image.width; ++x) {
                InvalidPixel record;
                record.x = x;
                record.y = y;
                for (int c = 0; c < channels; ++c)
                    repair(x, y, c, zv::ChannelIndexLogicalToPhysical(c, m_image), record, log);
            }
    }

private:
    // In a planar image the planes lie one after another, each of height rows of stride bytes.
    // Example: 16-bit planar, height 100, stride 200, sample (3, 5) of plane 2 lies at
    // (2*100+5)*200 + 3*2 = 41006. Example: interleaved 8-bit, 3 channels, stride 30, sample (4,
    // 1) at position 2 lies at 30 + 4*3 + 2 = 44.
    unsigned char* sampleAt(std::int64_t x, std::int64_t y, std::int64_t c) const
    {
        if (m_planar)
            return m_image.data + (c * m_image.height + y) * m_image.stride +
                   x * std::int64_t(sizeof(T));
        return m_image.data + y * m_image.stride +
               (x * m_image.channels + c) * std::int64_t(sizeof(T));
    }
    unsigned value(std::int64_t x, std::int64_t y, std::int64_t c) const
    {
        T v;
        // memcpy reads the sample without needing the buffer to be aligned for T.
        std::memcpy(&v, sampleAt(x, y, c), sizeof v);
        return v;
    }
    bool maskedIn(std::int64_t x, std::int64_t y) const
    {
        // The mask has one byte per pixel, in rows of the mask's own stride.
        return m_mask.data[y * m_mask.stride + x] != 0;
    }
    // Values beyond the flag arrays are not flagged.
    bool flagged(int c, unsigned v) const { return std::int64_t(v) < m_flagCount && m_flags[c][v]; }

    // The value of the first usable neighbour, or -1 when the image holds none.
    std::int64_t findReplacement(int x, int y, int c)
    {
        // From this radius on the ring lies wholly outside the image.
        const int reach = std::max(m_image.width, m_image.height);
        // Nearer rings are searched first, so the result always comes from the smallest radius
        // that has a usable sample. Within a ring the order is BuildRing's, rotated to a random
        // start: at r = 1 with start 5, entries 5, 6, 7, 0, 1, 2, 3, 4 are tried.
        for (int r = 1; r < reach; ++r) {
            BuildRing(r, m_ring);
            const std::int64_t size = std::int64_t(m_ring.size());
            const std::int64_t start = NextRandom() % size;
            for (std::int64_t k = 0; k < size; ++k) {
                const Offset& o = m_ring[std::size_t((start + k) % size)];
                const std::int64_t nx = std::int64_t(x) + o.dx;
                const std::int64_t ny = std::int64_t(y) + o.dy;
                // A neighbour outside the image or masked out is never a source, whatever its
                // value.
                if (nx < 0 || ny < 0 || nx >= m_image.width || ny >= m_image.height ||
                    !maskedIn(nx, ny))
                    continue;
                const unsigned v = value(nx, ny, c);
                // A sample replaced earlier in the scan holds an unflagged value, so it can serve
                // as a source for later samples.
                if (!flagged(c, v))
                    return v;
            }
        }
        // This is reached only after every ring up to the image's larger side has been exhausted;
        // a 1×1 image searches no ring at all.
        return -1;
    }

    void repair(int x, int y, int c, int slot, InvalidPixel& record, QVector<InvalidPixel>* log)
    {
        if (!maskedIn(x, y))
            return;
        const unsigned old = value(x, y, c);
        if (!flagged(c, old) || !m_hasSource[std::size_t(c)])
            return;
        // A sample that finds no replacement keeps its value, and neither the record nor the log
        // changes.
        const std::int64_t replacement = findReplacement(x, y, c);
        if (replacement < 0)
            return;
        // The old value is the unsigned reading, for example 255 for an int8 sample of -1. The
        // replacement was read from a sample of type T, so casting it back to T loses nothing.
        record.oldValues[slot] = std::int32_t(old);
        record.newValues[slot] = std::int32_t(replacement);
        const T v = T(replacement);
        std::memcpy(sampleAt(x, y, c), &v, sizeof v);
        if (log)
            log->append(record);
    }

    zv::SxImageBuf& m_image;
    const zv::SxImageBuf& m_mask;
    const bool* const* m_flags;
    std::int64_t m_flagCount;
    bool m_planar;
    std::vector<Offset> m_ring;
    std::vector<bool> m_hasSource;
};

// Every check runs before seeding and before any sample is read, so a false result leaves the
// image untouched.
bool Repair(zv::SxImageBuf& image, const zv::SxImageBuf& mask, const bool* const* flags,
            std::int64_t flagCount, QVector<InvalidPixel>* log)
{
    if (!image.data || !IsRepairableType(image.dataType) || !flags)
        return false;
    // The record has a place for four channels only.
    if (!IsMaskFor(mask, image) || image.channels > kRecordChannels)
        return false;
    // sampleAt can address only these two layouts.
    if (image.packing != zv::ePixel && image.packing != zv::ePlanar)
        return false;

    // Only the millisecond part of the current time is used, so there are at most 1000 different
    // seeds.
    SeedFromClock();
    // IsRepairableType has already limited the remaining types to 16-bit ones.
    if (zv::DataTypeSampleSize(image.dataType) == 1)
        Repairer<std::uint8_t>(image, mask, flags, flagCount).run(log);
    else
        Repairer<std::uint16_t>(image, mask, flags, flagCount).run(log);
    return true;
}

// Counts of each channel's masked samples, one plane per channel of levels counters.
bool MaskedCounts(const zv::SxImageBuf& image, const zv::SxImageBuf& mask,
                  zv::CxImageHistogram& hist, std::int64_t levels)
{
    try {
        // init can throw std::bad_alloc for channels × levels counters; that case becomes a false
        // result.
        hist.init(image.channels, int(levels), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Any result from zv::HistogramMasked other than 0 counts as failure.
    return zv::HistogramMasked(image, mask, hist) == 0;
}

bool LevelArgumentsFit(const zv::SxImageBuf& image, std::initializer_list<const void*> arrays)
{
    if (!image.data || !IsRepairableType(image.dataType))
        return false;
    // The result is true only when the image is repairable and every pointer in the list is
    // non-null; the mask is not checked here.
    return std::none_of(arrays.begin(), arrays.end(), [](const void* p) { return !p; });
}

// NaN counts as 0.
double ClampPercent(double value)
{
    // Negative values and NaN fail the comparison and give 0. Example: -5 gives 0, 250 gives 100,
    // and 37.5 stays 37.5.
    if (!(value > 0))
        return 0.0;
    return std::min(value, 100.0);
}

} // namespace

bool RepairImage(zv::SxImageBuf& image, const zv::SxImageBuf& mask, const bool* const* flags,
                 QVector<InvalidPixel>* log)
{
    // The caller's arrays cover every value of the sample type; wider types are refused.
    const int bits = 8 * std::min(zv::DataTypeSampleSize(image.dataType), 2);
    // Example: uint8 samples give 256 entries per array; int16 and uint16 give 65536.
    return Repair(image, mask, flags, std::int64_t(1) << bits, log);
}

bool RepairImage(zv::SxImageBuf& image, const QPair<std::uint16_t, std::uint16_t>* bounds,
                 QVector<InvalidPixel>& log)
{
    if (!image.data || zv::DataTypeSampleSize(image.dataType) > 2 ||
        image.channels > kRecordChannels || !bounds)
        return false;

    // Example: with colour depth 10 and bounds (16, 1000), levels 0..15 and 1001..1023 are
    // flagged, and values from 1024 upward lie beyond flagCount.
    const std::int64_t levels = LevelCount(image);
    const int channels = std::max(image.channels, 0);
    // arrays owns the bool arrays until the function returns. flags holds only their raw pointers
    // for Repair.
    std::vector<std::unique_ptr<bool[]>> arrays;
    std::vector<const bool*> flags;
    for (int c = 0; c < channels; ++c) {
        arrays.emplace_back(new bool[std::size_t(levels)]);
        for (std::int64_t v = 0; v < levels; ++v)
            arrays.back()[v] = v < bounds[c].first || v > bounds[c].second;
        flags.push_back(arrays.back().get());
    }

    zv::SxImageBuf mask;
    // An empty image or a failed allocation returns false here, before Repair checks the type or
    // packing.
    if (image.width < 1 || image.height < 1 ||
        zv::AllocBuffer(mask, image.width, image.height, 1, zv::eUInt8, 0, 8, zv::ePixel, false,
                        zv::eNoCompression) != 0)
        return false;
    // Every byte, row padding included, is set to 1, so every pixel is masked in.
    std::memset(mask.data, 1, std::size_t(std::int64_t(mask.stride) * mask.height));

    const bool repaired = Repair(image, mask, flags.data(), levels, &log);
    // The mask is freed whether or not Repair succeeded.
    zv::FreeBuffer(mask);
    return repaired;
}

bool GetLevelsToRepair(const zv::SxImageBuf& image, const zv::SxImageBuf& mask, const int* low,
                       const int* high, bool* const* flags)
{
    if (!LevelArgumentsFit(image, {low, high, flags}))
        return false;
    const std::int64_t levels = LevelCount(image);
    zv::CxImageHistogram hist;
    if (!MaskedCounts(image, mask, hist, levels))
        return false;

    for (int c = 0; c < image.channels; ++c) {
        const std::uint32_t* counts = hist.data[c];
        bool* f = flags[c];
        // Every entry is cleared first, so levels outside both end ranges come back false.
        // Example: depth 8, low 3, high 250, with pixels only at levels 2 and 252, flags just 2
        // and 252.
        std::fill(f, f + levels, false);
        // A negative low never enters the loop. A low above the top level stops at levels-1.
        for (std::int64_t v = 0; v <= low[c] && v < levels; ++v)
            f[v] = counts[v] > 0;
        // A high above the top level starts the loop below its bound, so it flags nothing.
        if (high[c] >= 0) {
            for (std::int64_t v = levels - 1; v >= high[c]; --v)
                f[v] = counts[v] > 0;
        }
    }
    return true;
}

bool GetLevelsToRepair(const zv::SxImageBuf& image, const zv::SxImageBuf& mask, double* lowPercent,
                       const int* low, double* highPercent, const int* high, bool* const* flags)
{
    if (!LevelArgumentsFit(image, {lowPercent, low, highPercent, high, flags}))
        return false;
    for (int c = 0; c < image.channels; ++c) {
        // The clamped values are written back into the caller's arrays.
        lowPercent[c] = ClampPercent(lowPercent[c]);
        highPercent[c] = ClampPercent(highPercent[c]);
    }
    const std::int64_t levels = LevelCount(image);
    zv::CxImageHistogram hist;
    if (!MaskedCounts(image, mask, hist, levels))
        return false;

    // Shares are of every pixel of the image, masked or not.
    const std::int64_t total = std::int64_t(image.width) * image.height;
    for (int c = 0; c < image.channels; ++c) {
        const std::uint32_t* counts = hist.data[c];
        bool* f = flags[c];
        std::fill(f, f + levels, false);
        if (low[c] >= 0 && lowPercent[c] > 0) {
            // The limit is truncated toward zero. Example: 100×100 pixels at 1% give a limit of
            // 100. With counts 40, 50, 30 at levels 0, 1, 2 the sums are 40, 90 and 120, so levels
            // 0 and 1 are flagged (if low ≥ 1) and the loop stops at level 2.
            const std::int64_t limit = std::int64_t(double(total) * lowPercent[c] / 100.0);
            std::int64_t sum = 0;
            for (std::int64_t v = 0; v < levels; ++v) {
                sum += counts[v];
                // The count is added before the test, so the level whose pixels first push the sum
                // over the limit stays unflagged, and so does every level past low[c].
                if (sum > limit || v > low[c])
                    break;
                f[v] = counts[v] > 0;
            }
        }
        if (high[c] >= 0 && highPercent[c] > 0) {
            const std::int64_t limit = std::int64_t(double(total) * highPercent[c] / 100.0);
            std::int64_t sum = 0;
            // This mirrors the low end, walking down from the top level and stopping below
            // high[c].
            for (std::int64_t v = levels - 1; v >= 0; --v) {
                sum += counts[v];
                if (sum > limit || v < high[c])
                    break;
                f[v] = counts[v] > 0;
            }
        }
    }
    return true;
}

} // namespace util
