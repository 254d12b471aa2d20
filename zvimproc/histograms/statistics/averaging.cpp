/*
 * Averages unsigned images over a rectangle and clamps samples to a colour depth. AverageImage
 * checks its arguments and allocates a uint64 sums buffer the size of the rectangle, then checks
 * every image. Average adds each image's rectangle into the sums row by row, then divides them
 * into dst's top-left corner. ClampToColorDepth replaces each sample in place by its minimum with
 * the depth's top level.
 */
#include "zvimproc/histograms/statistics/averaging.h"
#include "zvimproc/histograms/improcframe_p.h"

#include "zvcore/buffers/scopedbuffer.h"

namespace zv {

using namespace improc;

namespace {

using AveragedTypes = TypeList<std::uint8_t, std::uint16_t, std::uint32_t>;

// Samples of the rectangle's row r of img, taken as interleaved whatever the packing.
template <class T> const unsigned char* RectRow(const SxImageBuf& img, const QRect& rect, int r)
{
    // For a rectangle at left 10 in a three-channel uint16 image, the row starts 10 x 3 x 2 = 60
    // bytes in.
    return img.data + std::int64_t(rect.top() + r) * img.stride +
           std::int64_t(rect.left()) * img.channels * std::int64_t(sizeof(T));
}

// Images are added one after another, and within one image each row of sums is touched by a single
// iteration. That order of addition therefore stays fixed.
template <class T>
void Average(const QVector<SxImageBuf>& images, const QRect& rect, SxImageBuf& sums,
             SxImageBuf& dst)
{
    // The channel count comes from dst, which SamePixelFormat has already tied to every image.
    const std::int64_t samples = std::int64_t(rect.width()) * dst.channels;
    for (const SxImageBuf& img : images)
        parallel::ForRows(
            rect.height(),
            [&](int r) {
                const unsigned char* s = RectRow<T>(img, rect, r);
                unsigned char* acc = RowData(sums, r);
                for (std::int64_t i = 0; i < samples; ++i) {
                    unsigned char* a = acc + i * std::int64_t(sizeof(std::uint64_t));
                    Store<std::uint64_t>(a, Load<std::uint64_t>(a) +
                                                Load<T>(s + i * std::int64_t(sizeof(T))));
                }
            },
            parallel::Runtime());

    // Each sum is at most count x the type's largest value, so the quotient fits T.
    const std::uint64_t count = std::uint64_t(images.size());
    // The quotient truncates. Three uint8 images holding 200, 201 and 255 sum to 656, and 656 / 3
    // gives 218.
    parallel::ForRows(
        rect.height(),
        [&](int r) {
            const unsigned char* acc = RowData(sums, r);
            // Row r of the rectangle lands on dst's row r from column 0, not at the rectangle's
            // offset.
            unsigned char* d = RowData(dst, r);
            for (std::int64_t i = 0; i < samples; ++i)
                Store<T>(
                    d + i * std::int64_t(sizeof(T)),
                    T(Load<std::uint64_t>(acc + i * std::int64_t(sizeof(std::uint64_t))) / count));
        },
        parallel::Runtime());
}

} // namespace

unsigned int AverageImage(QVector<SxImageBuf> images, const QRect& rect, SxImageBuf& dst)
{
    if (images.isEmpty())
        return InvalidArgument(1);
    // The division writes the rectangle's rows from dst's origin: a smaller destination
    // would be written beyond its pixels.
    if (!HasData(dst) || dst.width < rect.width() || dst.height < rect.height())
        return InvalidArgument(2);

    SxImageInfo sumsInfo;
    sumsInfo.width = rect.width();
    sumsInfo.height = rect.height();
    sumsInfo.channels = images.first().channels;
    sumsInfo.dataType = eUInt64;
    sumsInfo.colorBitDepth = 64;
    ScopedBuffer sums;
    // Allocation comes before the image checks, so an empty rectangle fails here first.
    if (AllocBuffer(sumsInfo, sums.get(), true) != eStatusOk)
        return eStatusFailed;

    // Every image is checked before any sum is formed, so dst stays untouched on refusal.
    for (const SxImageBuf& img : images)
        if (!HasData(img) || !SamePixelFormat(img, dst) || !RectUnclipped(rect, img))
            return InvalidArgument(1);
    // Fitting images of a type outside uint8, uint16 and uint32 end here as unsupported.
    if (!DispatchType(dst.dataType, AveragedTypes{}, [&](auto tag) {
            Average<typename decltype(tag)::type>(images, rect, sums.get(), dst);
        }))
        return eStatusUnsupported;
    return eStatusOk;
}

unsigned int AverageImage(QVector<SxImageBuf> images, SxImageBuf& dst)
{
    if (images.isEmpty())
        return InvalidArgument(1);
    const QRect whole(0, 0, images.first().width, images.first().height);
    // The whole rectangle takes the first image's size.
    return Delegated(AverageImage(images, whole, dst));
}

unsigned int ClampToColorDepth(SxImageBuf& img)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;
    const int bits = img.colorBitDepth;
    const bool done = DispatchType(img.dataType, UnsignedTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // A depth at least the sample's width could not exceed any value, so nothing is changed.
        if (bits >= int(8 * sizeof(T)))
            return;
        // For uint16 at depth 12, top is 4095, so 5000 becomes 4095; a depth of 0 or less clears
        // every sample.
        const T top = bits <= 0 ? T(0) : T((std::uint64_t(1) << bits) - 1);
        MapSamplesInPlace<T>(img, [top](T v) { return v > top ? top : v; });
    });
    return done ? eStatusOk : eStatusUnsupported;
}

} // namespace zv
