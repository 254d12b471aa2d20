#include "zvcore/buffers/greytocolour.h"
#include "zvcore/buffers/colourpixels_p.h"

namespace zv {

using namespace frame;

namespace {

// The checks both conversions share, for a dst of `channels` channels.
unsigned int CheckMonoToColour(const SxImageBuf& src, const SxImageBuf& dst, int channels)
{
    if (!HasData(src) || src.channels != 1)
        return InvalidArgument(1);
    if (!HasData(dst) || dst.channels != channels)
        return InvalidArgument(2);
    if (dst.dataType != src.dataType || dst.width != src.width)
        return InvalidArgument(2);
    if (dst.height != src.height || dst.packing != ePixel)
        return InvalidArgument(2);
    if (static_cast<unsigned int>(src.dataType) - 1u > 10u)
        return eStatusUnsupported;
    return eStatusOk;
}

// The grey sample into the three colour channels `colour` of dst, and `fourth` into the
// fourth channel when dst has one. The source's packing does not matter for one channel.
unsigned int SpreadGrey(const SxImageBuf& src, SxImageBuf& dst,
                        const std::array<ChannelRows, 3>& colour, std::uint16_t fourth)
{
    const ChannelRows grey{src.data, src.stride, DataTypeSampleSize(src.dataType)};
    const bool withFourth = dst.channels == 4;
    const bool handled = DispatchSampleSize<1, 2>(DataTypeSampleSize(src.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        GatherPixels<T, T>(
            Repeated<3>(grey), colour, src.width, src.height, [](std::size_t, T v) { return v; },
            withFourth, withFourth ? PixelChannel(dst, 3) : ChannelRows(), static_cast<T>(fourth));
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace

unsigned int ConvertMonoToRGB(const SxImageBuf& src, SxImageBuf& dst)
{
    const unsigned int status = CheckMonoToColour(src, dst, 3);
    if (status != eStatusOk)
        return status;
    return SpreadGrey(src, dst, MemoryChannels<3>(dst), 0);
}

unsigned int ConvertMonoToRGBA(const SxImageBuf& src, SxImageBuf& dst, std::uint16_t value)
{
    const unsigned int status = CheckMonoToColour(src, dst, 4);
    if (status != eStatusOk)
        return status;
    return SpreadGrey(src, dst, LogicalChannels<3>(dst), value);
}

} // namespace zv
