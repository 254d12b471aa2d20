/*
 * Copies, fills, swaps and inverts single channels of images. Each entry checks its arguments in
 * order and returns InvalidArgument numbered by the first bad argument. Most then dispatch on the
 * sample size or unsigned type to typed row loops run through parallel::ForRows. Channel indices
 * from callers are logical and are mapped to physical positions before any sample is touched.
 * CopyChannel can also pull one cell position of a pixel-packed Bayer mosaic into a half-size
 * one-channel image, while planar sources go through CopyPlane, whose MemCpy calls take both
 * images' allocators.
 */
#include "zvcore/buffers/channels.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic_p.h"
#include "zvcore/buffers/opframe_p.h"

#include <utility>

namespace zv {

using namespace frame;

namespace {

bool InRange(int index, int count) { return index >= 0 && index < count; }

// The cast back to T is needed because ~ works on the promoted int: a uint8 0x0F becomes 0xF0, and
// a uint16 1000 becomes 64535.
template <class T> T Complement(T v) { return T(~v); }

// A whole plane in one block when the strides agree, else row by row; a failed copy between
// allocators is reported, never taken for success.
unsigned int CopyPlane(const SxImageBuf& src, int srcPlane, SxImageBuf& dst, int dstPlane)
{
    // Only 1, 2, 4 and 8-byte samples are copied here, although CopyChannelPlanarToPixel also
    // takes 16.
    const std::int64_t e = DataTypeSampleSize(src.dataType);
    if (e != 1 && e != 2 && e != 4 && e != 8)
        return eStatusUnsupported;
    // Equal strides let the plane go in one MemCpy of height * stride bytes, row padding included:
    // 100 rows of stride 4096 move 409600 bytes.
    if (src.stride == dst.stride) {
        const std::uint64_t size = std::uint64_t(src.height) * std::uint64_t(src.stride);
        return MemCpy(PlaneData(dst, dstPlane), PlaneData(src, srcPlane), size, dst.allocator,
                      src.allocator) == eStatusOk
                   ? eStatusOk
                   : eStatusFailed;
    }
    // Different strides copy width * sample-size bytes per row and leave destination padding
    // untouched; each row returns whether its MemCpy succeeded, and ForRows's result chooses the
    // status.
    const bool ok = parallel::ForRows(src.height, [&](int y) {
        return MemCpy(RowData(dst, y, dstPlane), RowData(src, y, srcPlane),
                      std::uint64_t(src.width * e), dst.allocator, src.allocator) == eStatusOk;
    });
    return ok ? eStatusOk : eStatusFailed;
}

// Writes the low bytes of value into the channel of every pixel (x, y) for which
// selected(x, y) holds.
template <class Selected>
unsigned int FillChannel(SxImageBuf& img, int channel, std::uint64_t value,
                         const Selected& selected)
{
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;
    const bool handled =
        DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(img.dataType), [&](auto tag) {
            using T = typename decltype(tag)::type;
            // value is cut to the sample width: 0x1FF written into a uint8 image stores 0xFF.
            const T v = static_cast<T>(value);
            // ChannelAt serves interleaved and planar images alike; c.step is a byte distance,
            // since it is added to a byte pointer.
            const ChannelRows c = ChannelAt(img, ChannelIndexLogicalToPhysical(channel, img));
            parallel::ForRows(img.height, [&](int y) {
                unsigned char* d = c.at(0, y);
                for (int x = 0; x < img.width; ++x)
                    if (selected(x, y))
                        Store<T>(d + x * c.step, v);
            });
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace

unsigned int CopyChannel(const SxImageBuf& src, int srcChannel, SxImageBuf& dst, int dstChannel)
{
    const ExBayerGrid grid = src.bayerGrid;
    // A planar source moves whole planes, so its channels and size bound the copy whatever
    // its grid says.
    const bool samePlanes = grid == eBayerNone || src.packing == ePlanar;
    // cellCopy reads srcChannel as one of the four cell positions of a pixel-packed Bayer mosaic.
    const bool cellCopy = src.packing == ePixel && IsBayerGrid(grid);
    if (!HasData(src))
        return InvalidArgument(1);
    if (samePlanes && !InRange(srcChannel, src.channels))
        return InvalidArgument(2);
    // Outside multispectral grids the channel must also be 0 to 3, so channel 5 of a six-channel
    // plain image is rejected here.
    if (grid != eMultispectral && !InRange(srcChannel, 4))
        return InvalidArgument(2);
    if (!HasData(dst))
        return InvalidArgument(3);
    const bool sameFormat = dst.dataType == src.dataType && dst.packing == src.packing;
    // Same-plane copies need an identical size and format; the mosaic case below instead needs
    // half size, rounded down: a 641x480 source takes a 320x240 destination.
    if (samePlanes && (!SameSize(src, dst) || !sameFormat))
        return InvalidArgument(3);
    // One sample per cell lands in a one-channel image: nowhere else is it defined.
    if (!samePlanes && grid != eMultispectral &&
        (dst.width != src.width / 2 || dst.height != src.height / 2 || !sameFormat ||
         (cellCopy && dst.channels != 1)))
        return InvalidArgument(3);
    if (!InRange(dstChannel, dst.channels))
        return InvalidArgument(4);

    if (src.packing == ePlanar)
        return CopyPlane(src, ChannelIndexLogicalToPhysical(srcChannel, src), dst,
                         ChannelIndexLogicalToPhysical(dstChannel, dst));
    // Multispectral images and other packings pass the checks but are not copied.
    if (src.packing != ePixel || grid == eMultispectral)
        return eStatusUnsupported;
    // Reached only by grids that are neither plain, multispectral nor Bayer.
    if (grid != eBayerNone && !cellCopy)
        return eStatusFailed;

    const bool handled =
        DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(src.dataType), [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The cell copy fills the half-size destination's only channel, so a dstChannel that
            // passed the range check can only be 0.
            if (cellCopy)
                CopyChannelSamples<T>(CellChannel(src, ExCellPosition(srcChannel)),
                                      PixelChannel(dst, 0), dst.width, dst.height);
            else
                CopyChannelSamples<T>(
                    PixelChannel(src, ChannelIndexLogicalToPhysical(srcChannel, src)),
                    PixelChannel(dst, ChannelIndexLogicalToPhysical(dstChannel, dst)), src.width,
                    src.height);
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int CopyChannelPlanarToPixel(const SxImageBuf& src, int srcChannel, SxImageBuf& dst,
                                      int dstChannel)
{
    if (!HasData(src) || src.packing != ePlanar)
        return InvalidArgument(1);
    if (!InRange(srcChannel, src.channels))
        return InvalidArgument(2);
    if (!HasData(dst) || dst.packing != ePixel || dst.dataType != src.dataType ||
        !SameSize(src, dst))
        return InvalidArgument(3);
    if (!InRange(dstChannel, dst.channels))
        return InvalidArgument(4);

    const bool handled =
        DispatchSampleSize<1, 2, 4, 8, 16>(DataTypeSampleSize(src.dataType), [&](auto tag) {
            CopyChannelSamples<typename decltype(tag)::type>(
                PlaneChannel(src, ChannelIndexLogicalToPhysical(srcChannel, src)),
                PixelChannel(dst, ChannelIndexLogicalToPhysical(dstChannel, dst)), src.width,
                src.height);
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int SetChannel(SxImageBuf& img, int channel, std::uint64_t value)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!InRange(channel, img.channels))
        return InvalidArgument(2);
    return FillChannel(img, channel, value, [](int, int) { return true; });
}

unsigned int SetChannel(SxImageBuf& img, int channel, const SxImageBuf& mask, std::uint64_t value)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!InRange(channel, img.channels))
        return InvalidArgument(2);
    // The mask is read as one byte per pixel: it must cover the image.
    if (!HasData(mask) || !SameSize(mask, img) || mask.stride < mask.width)
        return InvalidArgument(3);
    // Any nonzero mask byte selects its pixel; the other pixels keep their value.
    return FillChannel(img, channel, value,
                       [&mask](int x, int y) { return RowData(mask, y)[x] != 0; });
}

unsigned int SwapChannels(SxImageBuf& img, int channel1, int channel2)
{
    if (!HasData(img) || img.packing != ePixel)
        return InvalidArgument(1);
    if (!InRange(channel1, img.channels))
        return InvalidArgument(2);
    if (!InRange(channel2, img.channels))
        return InvalidArgument(3);

    // Equal channels read and write the same samples and leave the image as it was.
    const bool handled =
        DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(img.dataType), [&](auto tag) {
            using T = typename decltype(tag)::type;
            const ChannelRows a = PixelChannel(img, ChannelIndexLogicalToPhysical(channel1, img));
            const ChannelRows b = PixelChannel(img, ChannelIndexLogicalToPhysical(channel2, img));
            parallel::ForRows(img.height, [&](int y) {
                unsigned char* pa = a.at(0, y);
                unsigned char* pb = b.at(0, y);
                for (int x = 0; x < img.width; ++x) {
                    const T v = Load<T>(pa + x * a.step);
                    Store<T>(pa + x * a.step, Load<T>(pb + x * b.step));
                    Store<T>(pb + x * b.step, v);
                }
            });
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int SwapRedAndBlue(SxImageBuf& img)
{
    if ((img.channels != 3 && img.channels != 4) || img.packing != ePixel)
        return InvalidArgument(1);
    // Any failure of the swap becomes eStatusFailed; the swap is between logical channels 0 and 2.
    return SwapChannels(img, 0, 2) == eStatusOk ? eStatusOk : eStatusFailed;
}

unsigned int Invert(SxImageBuf& img)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    // Only types in UnsignedTypes are inverted; others are reported unsupported.
    const bool handled = DispatchType(img.dataType, UnsignedTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Planar images and wider samples have every channel inverted, so the fourth channel of a
        // uint16 RGBA image changes too.
        if (img.packing == ePixel && img.channels == 4 && sizeof(T) == 1) {
            // Colour of a display image only: its alpha stays.
            for (int k = 0; k < 3; ++k) {
                const ChannelRows c = PixelChannel(img, ChannelIndexLogicalToPhysical(k, img));
                MapChannel<T, T>(c, c, img.width, img.height, Complement<T>);
            }
        } else {
            MapSamplesInPlace<T>(img, Complement<T>);
        }
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int InvertChannel(SxImageBuf& img, int channel)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!InRange(channel, img.channels))
        return InvalidArgument(2);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    const bool handled = DispatchType(img.dataType, UnsignedTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Any channel may be inverted this way, alpha included.
        const ChannelRows c = ChannelAt(img, ChannelIndexLogicalToPhysical(channel, img));
        MapChannel<T, T>(c, c, img.width, img.height, Complement<T>);
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace zv
