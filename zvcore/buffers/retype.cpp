/*
 * Converts an image's samples to another unsigned type by running MapSamples over the pair of
 * source and destination types. DispatchPair resolves the source type from its list and then the
 * destination type inside that call, so only a pair found in both lists runs. Each sample goes
 * through the given convert function, which receives a Tag of the destination type to name its
 * result type.
 */
#include "zvcore/buffers/retype.h"
#include "zvcore/buffers/floatcast.h"
#include "zvcore/buffers/opframe_p.h"

namespace zv {

using namespace frame;

namespace {

// Runs the worker of the (source type, destination type) pair; false when either type is
// not in its list.
template <class SrcTypes, class DstTypes, class Convert>
bool DispatchPair(const SxImageBuf& src, SxImageBuf& dst, const Convert& convert)
{
    bool handled = false;
    DispatchType(src.dataType, SrcTypes{}, [&](auto s) {
        // handled is set only by the inner dispatch, so a source type outside its list leaves it
        // false.
        handled = DispatchType(dst.dataType, DstTypes{}, [&](auto d) {
            using S = typename decltype(s)::type;
            using D = typename decltype(d)::type;
            MapSamples<S, D>(src, dst, [&](S v) { return convert(v, Tag<D>{}); });
        });
    });
    return handled;
}

} // namespace

unsigned int RetypeUToU(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!HasData(dst) || !SameSize(src, dst) || dst.channels != src.channels ||
        dst.packing != src.packing)
        return InvalidArgument(2);
    if (!IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    // A plain cast keeps the low bits: a uint16 value of 300 becomes 44 in uint8.
    const bool handled = DispatchPair<UnsignedTypes, UnsignedTypes>(
        src, dst, [](auto v, auto d) { return static_cast<typename decltype(d)::type>(v); });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int RetypeFloatToU(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!HasData(src) || (src.dataType != eFloat && src.dataType != eDouble))
        return InvalidArgument(1);
    const bool unsignedDst = dst.dataType == eUInt8 || dst.dataType == eUInt16 ||
                             dst.dataType == eUInt32 || dst.dataType == eUInt64;
    // Unlike RetypeUToU, the Bayer grid must match as well.
    if (!HasData(dst) || !SameSize(src, dst) || dst.channels != src.channels || !unsignedDst ||
        dst.bayerGrid != src.bayerGrid || dst.packing != src.packing)
        return InvalidArgument(2);
    if (!IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    // The checks above limit the source to float or double and the destination to the four
    // unsigned types, and both lists hold these, so the dispatch always finds a pair.
    DispatchPair<FloatTypes, UnsignedTypes>(
        src, dst, [](auto v, auto d) { return ClampToUnsigned<typename decltype(d)::type>(v); });
    return eStatusOk;
}

} // namespace zv
