/*
 * Median filter over column stripes, filtered in parallel. Median checks its arguments and takes a
 * prepared buffer or prepares its own. The buffer is a MedianHandle holding a MedianRecord with
 * the stripe layout and one MedianSet of histograms per thread. For each stripe, FilterStripe
 * keeps one histogram per column for the 2r + 1 rows around the current row and moves it down a
 * row at a time. It also keeps a window histogram, which gains entering columns and loses leaving
 * ones, and reads each median from it. Depths up to kMedianCumulativeBits use Cumulative
 * histograms and deeper ones use CoarseFine. MedianCounterBytes picks the counter width from the
 * window size.
 */
#include "zvimproc/operations/median.h"
#include "zvimproc/operations/median_p.h"

#include "zvimproc/histograms/improcframe_p.h"

#include "zvcore/core/system/systemmemory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace zv {

using namespace improc;

namespace {

// The framework's code for a prepared work buffer that does not fit the image it is used with.
constexpr unsigned int kBufferMismatch = 0xA000000Du;

// MedianStripes uses this cache size when it is given 0.
constexpr std::uint64_t kDefaultCacheBytes = 512 * 1024;

// A depth from 1 bit to the sample's width; types of unknown width are left to the type check.
bool DepthFits(const SxImageInfo& img)
{
    // DataTypeSampleSize is in bytes, so uint8 gives 8 and a depth of 9 is refused for it.
    const int width = 8 * DataTypeSampleSize(img.dataType);
    return img.colorBitDepth >= 1 && (width == 0 || img.colorBitDepth <= width);
}

bool IsMedianType(const SxImageInfo& img)
{
    return img.dataType == eUInt8 || img.dataType == eUInt16;
}

// Fine bits of a value in the coarse/fine histograms; the rest are the coarse bits.
int FineBits(int bits) { return bits / 2; }

// Counters per channel of one column histogram (and of the window).
std::int64_t CountersPerChannel(int bits)
{
    const std::int64_t levels = std::int64_t(1) << bits;
    // Above kMedianCumulativeBits the coarse counters are added: at 16 bits there are 8 fine bits,
    // 65536 + 256 = 65792 counters; at 13 bits, 8192 + 128.
    return bits > kMedianCumulativeBits ? levels + (levels >> FineBits(bits)) : levels;
}

// The bytes from the first to one past the last sample of an image.
std::int64_t Extent(const SxImageBuf& img)
{
    // Only the last row is counted without its stride padding: height 4, stride 64, width 10, 3
    // channels of 2 bytes gives 3 x 64 + 60 = 252.
    return std::int64_t(img.height - 1) * img.stride +
           std::int64_t(img.width) * img.channels * DataTypeSampleSize(img.dataType);
}

bool SharesPixels(const SxImageBuf& a, const SxImageBuf& b)
{
    const auto a0 = reinterpret_cast<std::uintptr_t>(a.data);
    const auto b0 = reinterpret_cast<std::uintptr_t>(b.data);
    // Half-open byte ranges overlap exactly when each starts before the other ends.
    return a0 < b0 + std::uint64_t(Extent(b)) && b0 < a0 + std::uint64_t(Extent(a));
}

// ---- Histogram kinds ------------------------------------------------------------------------

// Cumulative histograms: counter v counts the samples up to v, so a column moves down a row by
// a run of counters between the entering and the leaving sample, and the median is found by
// bisection.
template <class C, int N> struct Cumulative {
    C* columns;
    C* window;
    int levels;

    // The width, radius and first-column arguments exist only to match CoarseFine's constructor
    // and are unused here.
    Cumulative(MedianSet& set, int bits, int, int, int)
        : columns(reinterpret_cast<C*>(set.columns.get())),
          window(reinterpret_cast<C*>(set.window.get())), levels(1 << bits)
    {}

    // Layout is column-major by stripe column, then channel, then level.
    C* column(int j, int c) const { return columns + (std::int64_t(j) * N + c) * levels; }

    void clearColumns(int span)
    {
        std::memset(columns, 0, std::size_t(span) * N * levels * sizeof(C));
    }
    void count(int j, int c, int s) { ++column(j, c)[s]; }
    // Turns plain counts into prefix sums once all rows are counted: counts 2, 0, 1 become 2, 2,
    // 3.
    void finishColumns(int span)
    {
        for (int j = 0; j < span; ++j)
            for (int c = 0; c < N; ++c) {
                C* h = column(j, c);
                for (int v = 1; v < levels; ++v)
                    h[v] = C(h[v] + h[v - 1]);
            }
    }
    // e enters, o leaves; -1 for none.
    void move(int j, int c, int e, int o)
    {
        C* h = column(j, c);
        // An entering value raises every counter from it up, and a leaving one lowers every
        // counter from it up. When both happen, only the counters between them change. For e = 3
        // and o = 5, counters 3 and 4 rise by one, and those from 5 up are unchanged.
        if (o < 0) {
            for (int v = e; v < levels; ++v)
                h[v] = C(h[v] + 1);
        } else if (e < 0) {
            for (int v = o; v < levels; ++v)
                h[v] = C(h[v] - 1);
        } else if (e < o) {
            for (int v = e; v < o; ++v)
                h[v] = C(h[v] + 1);
        } else {
            for (int v = o; v < e; ++v)
                h[v] = C(h[v] - 1);
        }
    }
    void startRow() { std::memset(window, 0, std::size_t(N) * levels * sizeof(C)); }
    // A sum of cumulative histograms is the cumulative histogram of the union, so the window stays
    // cumulative.
    void add(int j)
    {
        for (int c = 0; c < N; ++c) {
            C* w = window + std::int64_t(c) * levels;
            const C* h = column(j, c);
            for (int v = 0; v < levels; ++v)
                w[v] = C(w[v] + h[v]);
        }
    }
    void sub(int j)
    {
        for (int c = 0; c < N; ++c) {
            C* w = window + std::int64_t(c) * levels;
            const C* h = column(j, c);
            for (int v = 0; v < levels; ++v)
                w[v] = C(w[v] - h[v]);
        }
    }
    // The smallest v whose counter reaches half the window, tried first next to the median of
    // the pixel before (start, -1 for none).
    int median(int c, std::int64_t, int start, int) const
    {
        const C* h = window + std::int64_t(c) * levels;
        // The top counter is the number of samples in the window, so the count argument is not
        // needed. Half rounds up: 9 samples give 5 and 8 give 4, which selects the lower median.
        const std::int64_t total = h[levels - 1];
        const std::int64_t half = (total >> 1) + (total & 1);
        int lo = 0;
        int hi = levels - 1;
        if (start >= 1) {
            if (h[start] >= half && h[start - 1] < half)
                return start;
            if (h[start - 1] >= half && (start == 1 || h[start - 2] < half))
                return start - 1;
            if (start < levels - 1 && h[start + 1] >= half && h[start] < half)
                return start + 1;
            // The three neighbour checks have failed. If h[start] reaches half, start and start -
            // 1 are ruled out, so the answer is at most start - 2. Otherwise it is at least start
            // + 2.
            if (h[start] >= half)
                hi = start - 2;
            else
                lo = start + 2;
        }
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            // Bisection keeps h[lo - 1] below half and h[hi + 1] at or above it. A hit needs mid
            // of at least 1 so that h[mid - 1] can be read.
            if (mid >= 1 && h[mid] >= half && h[mid - 1] < half)
                return mid;
            if (h[mid] < half)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        // Reached when level 0 already reaches half, which the loop cannot return because it
        // requires mid ≥ 1.
        return 0;
    }
};

// Plain counts of every value beside counts of the high (coarse) bits. The window keeps the
// coarse counts of its columns; a run of fine counts is brought up to date only when a median
// falls into its coarse value, by the columns that entered and left since, or anew.
template <class C, int N> struct CoarseFine {
    // Marks a fine run of the window that has not been built in the current row.
    static constexpr int kStale = INT_MIN;

    C* columns;
    C* window;
    // Per channel and coarse value, the pixel whose window the fine run last counted.
    int* fresh;
    int levels;
    int coarse;
    int fineBits;
    // Each channel holds levels plain counts, followed by coarse counts.
    int perChannel;
    int width;
    int radius;
    int first;

    CoarseFine(MedianSet& set, int bits, int imageWidth, int r, int firstColumn)
        : columns(reinterpret_cast<C*>(set.columns.get())),
          window(reinterpret_cast<C*>(set.window.get())), fresh(set.fresh.get()), levels(1 << bits),
          coarse(1 << (bits - FineBits(bits))), fineBits(FineBits(bits)),
          perChannel(levels + coarse), width(imageWidth), radius(r), first(firstColumn)
    {}

    C* fine(int j, int c) const { return columns + (std::int64_t(j) * N + c) * perChannel; }
    C* windowFine(int c) const { return window + std::int64_t(c) * perChannel; }

    void clearColumns(int span)
    {
        std::memset(columns, 0, std::size_t(span) * N * perChannel * sizeof(C));
    }
    void count(int j, int c, int s)
    {
        C* h = fine(j, c);
        ++h[s];
        // The coarse index is the high bits: at 16 bits with 8 fine bits, 1000 falls in coarse
        // value 3.
        ++h[levels + (s >> fineBits)];
    }
    // Plain counts need no prefix sums.
    void finishColumns(int) {}
    void move(int j, int c, int e, int o)
    {
        C* h = fine(j, c);
        if (e >= 0) {
            ++h[e];
            ++h[levels + (e >> fineBits)];
        }
        if (o >= 0) {
            --h[o];
            --h[levels + (o >> fineBits)];
        }
    }
    void startRow()
    {
        // Only the window's coarse part is cleared. Its fine part is left as it is, because every
        // run is marked stale and rebuilt before use.
        for (int c = 0; c < N; ++c)
            std::memset(windowFine(c) + levels, 0, std::size_t(coarse) * sizeof(C));
        std::fill(fresh, fresh + std::int64_t(N) * coarse, kStale);
    }
    void add(int j)
    {
        for (int c = 0; c < N; ++c) {
            C* w = windowFine(c) + levels;
            const C* h = fine(j, c) + levels;
            for (int k = 0; k < coarse; ++k)
                w[k] = C(w[k] + h[k]);
        }
    }
    void sub(int j)
    {
        for (int c = 0; c < N; ++c) {
            C* w = windowFine(c) + levels;
            const C* h = fine(j, c) + levels;
            for (int k = 0; k < coarse; ++k)
                w[k] = C(w[k] - h[k]);
        }
    }
    void addRun(C* run, int column, int c, int k, int sign) const
    {
        // Columns are image columns here; subtracting first gives the index within the stripe's
        // histograms.
        const C* h = fine(column - first, c) + (std::int64_t(k) << fineBits);
        const int n = 1 << fineBits;
        if (sign > 0) {
            for (int f = 0; f < n; ++f)
                run[f] = C(run[f] + h[f]);
        } else {
            for (int f = 0; f < n; ++f)
                run[f] = C(run[f] - h[f]);
        }
    }
    // Fine run k of channel c counting the window of pixel x.
    const C* freshRun(int c, int k, int x)
    {
        C* run = windowFine(c) + (std::int64_t(k) << fineBits);
        int& at = fresh[std::int64_t(c) * coarse + k];
        const int lo = std::max(0, x - radius);
        const int hi = std::min(width - 1, x + radius);
        // Within a row x only grows, so a run built at an earlier pixel covers a window that
        // starts and ends no later. Every column from first to x + r is already at the current
        // row, so the old run and the columns added or removed agree.
        if (at != kStale) {
            const int plo = std::max(0, at - radius);
            const int phi = std::min(width - 1, at + radius);
            // The run is updated only if the windows overlap and the update touches fewer columns
            // than a rebuild. With radius 2, moving from pixel 12 to 13 costs 1 + 1 = 2 columns
            // against 5. Moving from 10 to 13 costs 3 + 3 = 6, so the run is rebuilt.
            if (lo <= phi && (hi - phi) + (lo - plo) < hi - lo + 1) {
                for (int col = phi + 1; col <= hi; ++col)
                    addRun(run, col, c, k, 1);
                for (int col = plo; col < lo; ++col)
                    addRun(run, col, c, k, -1);
                at = x;
                return run;
            }
        }
        std::memset(run, 0, (std::size_t(1) << fineBits) * sizeof(C));
        for (int col = lo; col <= hi; ++col)
            addRun(run, col, c, k, 1);
        at = x;
        return run;
    }
    int median(int c, std::int64_t count, int, int x)
    {
        // count is the clipped window size from FilterStripe. Rounding half up selects the lower
        // median.
        const std::int64_t half = (count >> 1) + (count & 1);
        const C* w = windowFine(c) + levels;
        std::int64_t below = 0;
        int k = 0;
        // Coarse totals are summed until the half-th sample's coarse value is reached. Then its
        // fine run is walked from the samples already below: coarse 3, fine 232 at 16 bits gives 3
        // x 256 + 232 = 1000.
        while (below + w[k] < half)
            below += w[k++];
        const C* run = freshRun(c, k, x);
        std::int64_t sum = below;
        int f = 0;
        while (sum + run[f] < half)
            sum += run[f++];
        return (k << fineBits) + f;
    }
};

// ---- One stripe -------------------------------------------------------------------------------

template <class T, int N, class Hist>
void FilterStripe(const SxImageBuf& src, SxImageBuf& dst, int r, const MedianStripe& s, Hist& h)
{
    const int width = src.width;
    const int height = src.height;
    const int a = s.first;
    // Samples at or above 2^bits are clamped to the top level so that they stay inside the
    // histograms.
    const int top = s.levels - 1;
    const auto sample = [&](int x, int y, int c) {
        const T v = Load<T>(RowData(src, y) + (std::int64_t(x) * N + c) * std::int64_t(sizeof(T)));
        return std::min(int(v), top);
    };

    // Before row 0 each stripe column holds rows 0 to r, which is row 0's vertical window clipped
    // at the top.
    h.clearColumns(s.span);
    for (int j = 0; j < s.span; ++j)
        for (int y = 0; y <= std::min(r, height - 1); ++y)
            for (int c = 0; c < N; ++c)
                h.count(j, c, sample(a + j, y, c));
    h.finishColumns(s.span);

    // Column x from row y - 1 to row y.
    const auto bringDown = [&](int x, int y) {
        // With r = 2 and y = 3, row 5 enters and row 0 leaves. Near the borders either one may be
        // absent.
        const bool enters = y + r < height;
        const bool leaves = y - r - 1 >= 0;
        for (int c = 0; c < N; ++c)
            h.move(x - a, c, enters ? sample(x, y + r, c) : -1,
                   leaves ? sample(x, y - r - 1, c) : -1);
    };

    for (int y = s.firstRow; y <= s.lastRow; ++y) {
        // The window is rebuilt at the start of each row from the columns up to x0 + r. Each is
        // first brought down to row y, since at y = 0 columns already hold row 0.
        h.startRow();
        for (int x = a; x <= std::min(width - 1, s.x0 + r); ++x) {
            if (y > 0)
                bringDown(x, y);
            h.add(x - a);
        }
        // Rows in the clipped vertical window: height 100, r = 2, y = 1 gives rows 0 to 3, so 4.
        const std::int64_t rows = std::min(height - 1, y + r) - std::max(0, y - r) + 1;
        unsigned char* out = RowData(dst, y);
        int previous[N] = {};
        for (int x = s.x0; x <= s.x1; ++x) {
            if (x > s.x0) {
                // Each column enters once per row, and it is brought down to the current row just
                // before it joins the window.
                if (x + r < width) {
                    if (y > 0)
                        bringDown(x + r, y);
                    h.add(x + r - a);
                }
                if (x - r - 1 >= 0)
                    h.sub(x - r - 1 - a);
            }
            // A corner pixel with r = 2 has 3 columns x 3 rows = 9 samples.
            const std::int64_t count =
                std::int64_t(std::min(width - 1, x + r) - std::max(0, x - r) + 1) * rows;
            for (int c = 0; c < N; ++c) {
                // Cumulative uses the previous median as a search start, while CoarseFine ignores
                // it and uses x.
                const int m = h.median(c, count, x == s.x0 ? -1 : previous[c], x);
                previous[c] = m;
                Store<T>(out + (std::int64_t(x) * N + c) * std::int64_t(sizeof(T)), T(m));
            }
        }
    }
}

template <class T, int N, class C>
void FilterStripes(const SxImageBuf& src, SxImageBuf& dst, MedianRecord& record)
{
    const int bits = record.info.colorBitDepth;
    const int r = record.radius;
    // As many threads as the caller runs now, at most one per histogram set.
    std::vector<MedianSet*> sets;
    // Only the record's sets are available, so fewer than MaxThreads may be used.
    for (MedianSet& set : record.sets)
        if (int(sets.size()) < parallel::MaxThreads())
            sets.push_back(&set);
    parallel::ForRowsWithScratch(
        record.stripeCount, sets,
        [&](MedianSet* set, int i) {
            const MedianStripe& s = record.stripes[std::size_t(i)];
            // The histogram kind follows the depth, matching how the set's sizes were computed.
            if (bits > kMedianCumulativeBits) {
                CoarseFine<C, N> h(*set, bits, src.width, r, s.first);
                FilterStripe<T, N>(src, dst, r, s, h);
            } else {
                Cumulative<C, N> h(*set, bits, src.width, r, s.first);
                FilterStripe<T, N>(src, dst, r, s, h);
            }
        },
        parallel::Dynamic());
}

template <class T, int N>
void FilterWith(const SxImageBuf& src, SxImageBuf& dst, const MedianHandle& handle)
{
    // counterBytes comes from MedianCounterBytes; 4 selects 32-bit counters.
    switch (handle.counterBytes) {
    case 1:
        FilterStripes<T, N, std::uint8_t>(src, dst, *handle.record);
        break;
    case 2:
        FilterStripes<T, N, std::uint16_t>(src, dst, *handle.record);
        break;
    default:
        FilterStripes<T, N, std::int32_t>(src, dst, *handle.record);
        break;
    }
}

template <class T>
void FilterType(const SxImageBuf& src, SxImageBuf& dst, const MedianHandle& handle)
{
    // Any count other than one is filtered as three; Median returns before this for other counts.
    if (src.channels == 1)
        FilterWith<T, 1>(src, dst, handle);
    else
        FilterWith<T, 3>(src, dst, handle);
}

// The deleter releases a buffer Median prepared for itself on every return path.
struct HandleDeleter {
    void operator()(void* handle) const { MedianFreeBuffer(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleDeleter>;

} // namespace

namespace improc {

int MedianCounterBytes(int radius)
{
    const std::int64_t d = 2 * std::int64_t(radius) + 1;
    // A counter must hold the d x d samples of a full window. Radius 7 gives 225, so 1 byte;
    // radius 8 gives 289, so 2 bytes; radius 128 gives 66049, so 4 bytes.
    return d * d < 256 ? 1 : d * d < 65536 ? 2 : 4;
}

std::vector<MedianStripe> MedianStripes(int width, int radius, int threads, int channels, int bits,
                                        int counterBytes, std::uint64_t cacheBytes)
{
    const std::int64_t w = width;
    const std::int64_t r = radius;
    const std::int64_t d = 2 * r + 1;
    const std::int64_t t = std::max(1, threads);
    const std::uint64_t cache = cacheBytes ? cacheBytes : kDefaultCacheBytes;
    const std::uint64_t perColumn =
        std::uint64_t(channels) * (std::uint64_t(1) << bits) * std::uint64_t(counterBytes);
    // k is the number of columns whose 2^bits counters fit in the cache, capped at the width.
    const std::int64_t k = std::min<std::int64_t>(std::int64_t(cache / perColumn), w);
    // When there are more windows across than threads, p is each thread's share of the width;
    // otherwise it is one window.
    const std::int64_t p = w / d > t ? w / t : d;
    const std::int64_t s = std::min(k, p);

    std::vector<std::int64_t> widths;
    if (s == w) {
        widths.push_back(w);
    } else {
        // The first stripe has a halo only on its right, so it is s - r wide. Middle stripes are s
        // - 2r wide, and each is at least one window wide.
        const std::int64_t f = std::max(s - r, d);
        const std::int64_t m = std::max(s - 2 * r, d);
        std::int64_t middles = (w - f) / m;
        // A remainder narrower than p - r is merged by dropping one middle stripe. For w = 1000, r
        // = 2, t = 4 and a large cache, s = 250: widths 248, 246, 246, 260 instead of a 14-wide
        // last stripe.
        if (middles > 0 && w - f - middles * m < p - r)
            --middles;
        const std::int64_t last = w - f - middles * m;
        if (last < d && middles == 0) {
            widths.push_back(w);
        } else {
            widths.push_back(f);
            widths.insert(widths.end(), std::size_t(middles), m);
            widths.push_back(last);
        }
    }

    std::vector<MedianStripe> stripes;
    std::int64_t x0 = 0;
    for (const std::int64_t sw : widths) {
        MedianStripe stripe;
        stripe.x0 = int(x0);
        stripe.x1 = int(x0 + sw - 1);
        stripe.channels = channels;
        // The stripe's histograms cover its columns plus r on each side, clipped. For x0 = 248 and
        // x1 = 493 this gives first = 246 and span = 250.
        stripe.first = int(std::max<std::int64_t>(0, x0 - r));
        stripe.span = int(std::min(w - 1, x0 + sw - 1 + r) - stripe.first + 1);
        stripes.push_back(stripe);
        x0 += sw;
    }
    return stripes;
}

unsigned int MedianAllocBufferFor(const SxImageInfo& info, int radius, void** buffer, int threads,
                                  std::uint64_t cacheBytes)
{
    // The order of checks decides which status is returned. A window wider than the image is
    // refused here, while the height is checked only by Median.
    if (info.width < 1 || info.height < 1 || info.channels < 1 || info.channels == 4 ||
        !DepthFits(info))
        return InvalidArgument(1);
    if (!IsMedianType(info) || info.packing == ePlanar)
        return eStatusUnsupported;
    if (radius < 0 || 2 * std::int64_t(radius) + 1 > info.width)
        return InvalidArgument(2);
    if (!buffer)
        return InvalidArgument(3);

    const int counterBytes = MedianCounterBytes(radius);
    const int bits = info.colorBitDepth;
    try {
        auto record = std::make_unique<MedianRecord>();
        record->info = info;
        record->radius = radius;
        record->stripes = MedianStripes(info.width, radius, threads, info.channels, bits,
                                        counterBytes, cacheBytes);
        record->stripeCount = int(record->stripes.size());
        int widest = 0;
        for (MedianStripe& s : record->stripes) {
            s.lastRow = info.height - 1;
            // Every stripe covers all rows and all 2^bits levels.
            s.levels = 1 << bits;
            widest = std::max(widest, s.span);
        }

        // One set of histograms per thread that can run at once, not per stripe: at 16 bits
        // a set is megabytes.
        const std::int64_t sets = std::min<std::int64_t>(std::max(1, threads), record->stripeCount);
        const std::int64_t perChannel = CountersPerChannel(bits);
        const std::int64_t windowBytes = std::int64_t(info.channels) * perChannel * counterBytes;
        const std::int64_t columnBytes = std::int64_t(widest) * windowBytes;
        const std::int64_t freshCount =
            bits > kMedianCumulativeBits
                ? std::int64_t(info.channels) * (perChannel - (std::int64_t(1) << bits))
                : 0;
        // At 16 bits with 3 channels and 2-byte counters, a window takes 3 x 65792 x 2 = 394752
        // bytes, plus 3 x 256 ints of fresh marks.
        const std::uint64_t total = std::uint64_t(sets) * (columnBytes + windowBytes +
                                                           freshCount * std::int64_t(sizeof(int)));
        const std::uint64_t ram = TotalRAM();
        // When TotalRAM reports 0, no limit is applied.
        if (ram != 0 && total > ram)
            return eStatusOutOfMemory;

        record->bytes = total;
        record->sets.resize(std::size_t(sets));
        for (MedianSet& set : record->sets) {
            set.columns.reset(new unsigned char[std::size_t(columnBytes)]);
            set.window.reset(new unsigned char[std::size_t(windowBytes)]);
            if (freshCount)
                set.fresh.reset(new int[std::size_t(freshCount)]);
        }
        auto handle = std::make_unique<MedianHandle>();
        handle->counterBytes = std::uint64_t(counterBytes);
        // The record passes to the handle, and the handle to *buffer only after everything
        // succeeded. On bad_alloc the unique_ptrs free what was made.
        handle->record = record.release();
        *buffer = handle.release();
    } catch (const std::bad_alloc&) {
        return eStatusOutOfMemory;
    }
    return eStatusOk;
}

} // namespace improc

unsigned int MedianAllocBuffer(const SxImageInfo& info, int radius, void** buffer)
{
    return MedianAllocBufferFor(info, radius, buffer, parallel::MaxThreads(), L2CacheSize());
}

void MedianFreeBuffer(void* buffer)
{
    auto* handle = static_cast<MedianHandle*>(buffer);
    if (!handle)
        return;
    const std::uint64_t w = handle->counterBytes;
    // The record is deleted only when counterBytes is a width Median accepts; the handle itself is
    // always deleted.
    if (w == 1 || w == 2 || w == 4)
        delete handle->record;
    delete handle;
}

unsigned int Median(const SxImageBuf& src, SxImageBuf& dst, int radius, void* buffer)
{
    if (!HasData(src) || src.channels < 1 || !DepthFits(src))
        return InvalidArgument(1);
    // The source's format but for the Bayer grid and the channel layout, which may differ.
    if (!HasData(dst) || !SameSize(dst, src) || dst.channels != src.channels ||
        dst.colorBitDepth != src.colorBitDepth || dst.dataType != src.dataType ||
        dst.packing != src.packing || SharesPixels(src, dst))
        return InvalidArgument(2);
    const std::int64_t d = 2 * std::int64_t(radius) + 1;
    if (radius < 0 || d > src.width || d > src.height)
        return InvalidArgument(3);
    if (src.packing != ePixel || !IsMedianType(src))
        return eStatusUnsupported;

    OwnedHandle owned;
    if (buffer) {
        const auto* handle = static_cast<const MedianHandle*>(buffer);
        const std::uint64_t w = handle->counterBytes;
        // A handle whose counter width is not one of the three widths made by MedianAllocBuffer is
        // refused before its record is read.
        if (w != 1 && w != 2 && w != 4)
            return eStatusUnsupported;
        // src is interleaved here, as a prepared buffer always is.
        if (!SameFormat(handle->record->info, src) || handle->record->radius != radius)
            return kBufferMismatch;
    } else {
        void* made = nullptr;
        const unsigned int status = MedianAllocBuffer(src, radius, &made);
        // A failure other than running out of memory, such as an invalid argument from the
        // allocation, is reported as eStatusFailed.
        if (status == eStatusOutOfMemory)
            return status;
        if (status != eStatusOk)
            return eStatusFailed;
        owned.reset(made);
        buffer = made;
    }
    // Checked after the buffer is prepared: two channels pass MedianAllocBuffer but are filtered
    // neither as one nor as three.
    if (src.channels != 1 && src.channels != 3)
        return eStatusUnsupported;

    const auto& handle = *static_cast<const MedianHandle*>(buffer);
    if (src.dataType == eUInt8)
        FilterType<std::uint8_t>(src, dst, handle);
    else
        FilterType<std::uint16_t>(src, dst, handle);
    return eStatusOk;
}

} // namespace zv
