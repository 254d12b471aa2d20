/*
 * Converts images between interleaved and planar packing. ConvertPackPixelToPlanar checks its
 * arguments according to the source's bayerGrid and then hands the work on. A plain mono image
 * goes to CopyBuffer, a Bayer mosaic to ConvertRawToPlanarRaw, and three channels to
 * ConvertRGBToPlanar; any other channel count is copied channel by channel in memory order.
 * Delegated failures all become eStatusFailed. The RGB conversions go through logical channel
 * indices, so R, G and B land in planes 0, 1 and 2 whatever the interleaved order, and
 * PlanesToPixels does the reverse.
 */
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/channels.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/mosaic_p.h"
#include "zvcore/buffers/opframe_p.h"

namespace zv {

using namespace frame;

namespace {

// Planes 0, 1, 2 into logical channels 0, 1, 2 of an interleaved dst, one plane at a time.
unsigned int PlanesToPixels(const SxImageBuf& src, SxImageBuf& dst)
{
    // Only 1- and 2-byte samples are handled. ConvertPlanarToRGB refuses wider samples beforehand,
    // and ConvertRGB8PlanarToRGBA8 requires uint8.
    const bool handled = DispatchSampleSize<1, 2>(DataTypeSampleSize(dst.dataType), [&](auto tag) {
        // Only logical channels 0 to 2 of dst are written; any further channel, such as alpha,
        // keeps its bytes.
        for (int k = 0; k < 3; ++k)
            CopyChannelSamples<typename decltype(tag)::type>(
                PlaneChannel(src, k), PixelChannel(dst, ChannelIndexLogicalToPhysical(k, dst)),
                src.width, src.height);
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace

unsigned int ConvertPackPixelToPlanar(const SxImageBuf& src, SxImageBuf& dst)
{
    // A mono source passes whatever its packing; a source with two or more channels must be
    // interleaved.
    if (!HasData(src) || (src.channels >= 2 && src.packing != ePixel))
        return InvalidArgument(1);
    if (!HasData(dst) || dst.packing != ePlanar || dst.dataType != src.dataType)
        return InvalidArgument(2);
    const int grid = src.bayerGrid;
    if (IsBayerGrid(grid)) {
        // The integer division lets odd sizes through here. A 7 x 5 mosaic with 3 x 2 planes
        // passes, but ConvertRawToPlanarRaw then refuses the odd 7 x 5 rectangle with
        // InvalidArgument(2), which Delegated turns into eStatusFailed.
        if (src.channels != 1 || dst.channels != 4 || dst.width != src.width / 2 ||
            dst.height != src.height / 2)
            return InvalidArgument(2);
    } else if (grid == eMultispectral) {
        if (src.mosaicWidth < 1 || src.mosaicHeight < 1)
            return InvalidArgument(1);
        if (std::int64_t(dst.channels) != std::int64_t(src.mosaicWidth) * src.mosaicHeight ||
            dst.width != src.width / src.mosaicWidth || dst.height != src.height / src.mosaicHeight)
            return InvalidArgument(2);
    } else if (grid == eBayerNone) {
        if (dst.channels != src.channels || !SameSize(src, dst))
            return InvalidArgument(2);
    }

    // A plain mono image has one plane either way, so a whole-buffer copy is enough.
    if (src.channels == 1 && grid == eBayerNone)
        return Delegated(CopyBuffer(src, dst));
    if (IsBayerGrid(grid))
        return Delegated(
            ConvertRawToPlanarRaw(src, QRect(0, 0, src.width, src.height), ExBayerGrid(grid), dst));
    // ConvertRGBToPlanar re-checks the sample type itself and accepts only uint8 or uint16; its
    // refusal reaches the caller as eStatusFailed.
    if (src.channels == 3)
        return Delegated(ConvertRGBToPlanar(src, dst));
    if (grid != eBayerNone)
        return eStatusUnsupported;

    // Channels keep their memory order: no logical mapping.
    const bool handled =
        DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(src.dataType), [&](auto tag) {
            // Channel c of each pixel goes to plane c.
            for (int c = 0; c < src.channels; ++c)
                CopyChannelSamples<typename decltype(tag)::type>(
                    PixelChannel(src, c), PlaneChannel(dst, c), src.width, src.height);
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int ConvertRGBToPlanar(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst)
{
    if (!HasData(src) || src.channels != 3)
        return InvalidArgument(1);
    if (src.dataType != eUInt8 && src.dataType != eUInt16)
        return InvalidArgument(1);
    // Unlike RectContained, an empty rectangle that is not null passes where its extent,
    // negative sides turned round, lies within the image; the destination's size then
    // refuses it.
    if (!QRect(0, 0, src.width, src.height).contains(rect))
        return InvalidArgument(2);
    if (!HasData(dst) || dst.channels != 3 || dst.packing != ePlanar)
        return InvalidArgument(3);
    // dst must match the rectangle's size, not the source's.
    if (dst.width != rect.width() || dst.height != rect.height())
        return InvalidArgument(3);
    if (dst.dataType != src.dataType)
        return InvalidArgument(3);

    DispatchSampleSize<1, 2>(DataTypeSampleSize(src.dataType), [&](auto tag) {
        // from() moves the origin to the rectangle's top-left, so that pixel becomes sample (0, 0)
        // of the copied channel.
        for (int k = 0; k < 3; ++k)
            CopyChannelSamples<typename decltype(tag)::type>(
                PixelChannel(src, ChannelIndexLogicalToPhysical(k, src))
                    .from(rect.left(), rect.top()),
                PlaneChannel(dst, k), rect.width(), rect.height());
    });
    return eStatusOk;
}

unsigned int ConvertRGBToPlanar(const SxImageBuf& src, SxImageBuf& dst)
{
    // dst is the second argument here, the third of the rectangle form.
    const unsigned int status = ConvertRGBToPlanar(src, QRect(0, 0, src.width, src.height), dst);
    // An error on argument 1 passes through unchanged.
    return status == InvalidArgument(3) ? InvalidArgument(2) : status;
}

unsigned int ConvertPlanarToRGB(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!HasData(src) || src.channels != 3 || src.packing != ePlanar)
        return InvalidArgument(1);
    // dst may have more than three channels; those beyond the first three logical ones keep their
    // values.
    if (!HasData(dst) || dst.channels < 3)
        return InvalidArgument(2);
    // This matches the 1- and 2-byte dispatch in PlanesToPixels.
    if (DataTypeSampleSize(dst.dataType) > 2)
        return InvalidArgument(2);
    if (!SameSize(src, dst) || dst.dataType != src.dataType)
        return InvalidArgument(2);
    return PlanesToPixels(src, dst);
}

unsigned int ConvertRGB8PlanarToRGBA8(const SxImageBuf& src, SxImageBuf& dst, unsigned char alpha)
{
    if (!HasData(src) || src.channels != 3 || src.dataType != eUInt8 || src.packing != ePlanar)
        return InvalidArgument(1);
    if (!HasData(dst) || dst.channels != 4 || dst.dataType != eUInt8 || dst.packing != ePixel)
        return InvalidArgument(2);
    if (!SameSize(src, dst))
        return InvalidArgument(2);
    PlanesToPixels(src, dst);
    // Alpha is written only after the colour planes are copied, so it overwrites whatever value
    // channel 3 held. Any failure of SetChannel becomes eStatusFailed.
    return Delegated(SetChannel(dst, 3, alpha));
}

} // namespace zv
