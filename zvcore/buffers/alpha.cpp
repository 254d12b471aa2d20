#include "zvcore/buffers/alpha.h"
#include "zvcore/buffers/colourpixels_p.h"

namespace zv {

using namespace frame;

namespace {

bool IsInterleavedColour(const SxImageBuf& img, int channels)
{
    return HasData(img) && img.channels == channels && img.packing == ePixel;
}

// Inside the source. Unlike RectContained, a null rectangle passes wherever it lies; any other
// empty one never does.
bool RectWithinSource(const QRect& rect, const SxImageBuf& src)
{
    return rect.isNull() || RectContained(rect, src);
}

bool HoldsRect(const SxImageBuf& dst, const QRect& rect)
{
    return dst.width >= rect.width() && dst.height >= rect.height();
}

// The channels seen from the rectangle's top-left pixel; an empty rectangle reads nothing and
// keeps the image's origin.
std::array<ChannelRows, 3> FromCorner(std::array<ChannelRows, 3> channels, const QRect& rect)
{
    if (!rect.isEmpty())
        for (ChannelRows& c : channels)
            c = c.from(rect.left(), rect.top());
    return channels;
}

// The three colour channels of the rectangle of src into dst's top-left corner, by logical
// channel.
unsigned int DropAlpha(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst)
{
    const std::array<ChannelRows, 3> from = FromCorner(LogicalChannels<3>(src), rect);
    const bool handled =
        DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(src.dataType), [&](auto tag) {
            using T = typename decltype(tag)::type;
            GatherPixels<T, T>(from, LogicalChannels<3>(dst), rect.width(), rect.height(),
                               [](std::size_t, T v) { return v; });
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

// A dst as the second argument of a whole-image form is the third of the rectangle form.
unsigned int AsWholeImage(unsigned int status)
{
    return status == InvalidArgument(3) ? InvalidArgument(2) : status;
}

} // namespace

unsigned int ConvertRGBAToRGB(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst)
{
    if (!IsInterleavedColour(src, 4))
        return InvalidArgument(1);
    if (!RectWithinSource(rect, src))
        return InvalidArgument(2);
    if (!IsInterleavedColour(dst, 3) || !HoldsRect(dst, rect) || dst.dataType != src.dataType)
        return InvalidArgument(3);
    return DropAlpha(src, rect, dst);
}

unsigned int ConvertRGBAToRGB(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!IsInterleavedColour(src, 4))
        return InvalidArgument(1);
    if (!IsInterleavedColour(dst, 3) || !SameSize(src, dst) || dst.dataType != src.dataType)
        return InvalidArgument(2);
    return ConvertRGBAToRGB(src, QRect(0, 0, src.width, src.height), dst);
}

unsigned int ConvertRGBA8ToRGB8(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst)
{
    if (!IsInterleavedColour(src, 4) || src.dataType != eUInt8)
        return InvalidArgument(1);
    if (!RectWithinSource(rect, src))
        return InvalidArgument(2);
    if (!IsInterleavedColour(dst, 3) || dst.dataType != eUInt8 || !HoldsRect(dst, rect))
        return InvalidArgument(3);
    return DropAlpha(src, rect, dst);
}

unsigned int ConvertRGBA8ToRGB8(const SxImageBuf& src, SxImageBuf& dst)
{
    return AsWholeImage(ConvertRGBA8ToRGB8(src, QRect(0, 0, src.width, src.height), dst));
}

unsigned int ConvertRGB8ToRGBA8(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                                std::uint8_t alpha)
{
    if (!IsInterleavedColour(src, 3) || src.dataType != eUInt8)
        return InvalidArgument(1);
    if (!RectWithinSource(rect, src))
        return InvalidArgument(2);
    if (!IsInterleavedColour(dst, 4) || dst.dataType != eUInt8 || !HoldsRect(dst, rect))
        return InvalidArgument(3);
    // Memory order on both sides: the channel layouts play no part.
    const std::array<ChannelRows, 3> from = FromCorner(MemoryChannels<3>(src), rect);
    GatherPixels<std::uint8_t, std::uint8_t>(
        from, MemoryChannels<3>(dst), rect.width(), rect.height(),
        [](std::size_t, std::uint8_t v) { return v; }, true, PixelChannel(dst, 3), alpha);
    return eStatusOk;
}

unsigned int ConvertRGB8ToRGBA8(const SxImageBuf& src, SxImageBuf& dst, std::uint8_t alpha)
{
    return AsWholeImage(ConvertRGB8ToRGBA8(src, QRect(0, 0, src.width, src.height), dst, alpha));
}

} // namespace zv
