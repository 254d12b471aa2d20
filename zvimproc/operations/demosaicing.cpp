/*
 * Demosaics at full size in four steps. ConvertRawToPlanarRaw splits the rectangle into four
 * half-size planes, Stretch enlarges each plane by linear interpolation to the rectangle's size,
 * ClampToColorDepth limits the samples, and DemosaicSimple combines the result into dst. Both
 * intermediate images live in a WorkBuffer. A caller may make it once with DemosaicAllocBuffer,
 * pass it to repeated Demosaic calls and release it with DemosaicFreeBuffer. With a null buffer,
 * Demosaic makes one and releases it on return.
 */
#include "zvimproc/operations/demosaicing.h"
#include "zvimproc/histograms/improcframe_p.h"
#include "zvimproc/histograms/statistics/averaging.h"
#include "zvimproc/operations/resampling.h"

#include "zvcore/buffers/demosaic.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/core/log/log.h"

#include <memory>

namespace zv {

using namespace improc;

namespace {

// The work buffer: the four half-size planes and the four planes enlarged to the rectangle.
struct WorkBuffer {
    SxImageBuf* planes = nullptr;
    SxImageBuf* enlarged = nullptr;
};

void Release(WorkBuffer* work)
{
    // Each image is freed and then deleted; a null pointer is skipped, so a partly built buffer is
    // released too.
    for (SxImageBuf* img : {work->planes, work->enlarged}) {
        if (img)
            FreeBuffer(*img);
        delete img;
    }
    delete work;
}

// A non-empty rectangle inside the image with even width and height.
bool IsCellRect(const QRect& rect, const SxImageInfo& img)
{
    // For example, a 100 x 50 rectangle at (0, 0) in a 640 x 480 image passes, and a 101 wide one
    // fails.
    return RectContained(rect, img) && rect.width() % 2 == 0 && rect.height() % 2 == 0;
}

// Four planes of the source's sample type, depth and grid, of the given size.
SxImageInfo PlanesOf(const SxImageInfo& src, int width, int height)
{
    SxImageInfo info;
    info.width = width;
    info.height = height;
    info.channels = 4;
    info.packing = ePlanar;
    info.dataType = src.dataType;
    info.colorBitDepth = src.colorBitDepth;
    info.bayerGrid = src.bayerGrid;
    return info;
}

// Plane p of a planar image seen as a one-channel image, without copying. Other types than
// those Stretch computes stay at plane 0; Stretch refuses them.
SxImageBuf PlaneView(const SxImageBuf& img, int p)
{
    // The view shares img's memory and keeps its size and stride.
    SxImageBuf view = img;
    view.channels = 1;
    view.packing = ePixel;
    if (img.dataType == eUInt8 || img.dataType == eUInt16)
        view.data = PlaneData(img, p);
    return view;
}

unsigned int Run(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst, WorkBuffer& work)
{
    SxImageBuf& planes = *work.planes;
    SxImageBuf& enlarged = *work.enlarged;
    // The grid is always the source's own.
    if (ConvertRawToPlanarRaw(src, rect, src.bayerGrid, planes) != eStatusOk)
        return eStatusFailed;
    // PlanesOf gives both images four planes.
    for (int p = 0; p < planes.channels; ++p) {
        SxImageBuf to = PlaneView(enlarged, p);
        // Each half-size plane is enlarged into the matching plane of the rectangle-size image.
        if (Failed(Stretch(PlaneView(planes, p), to, eLinearInterpolation)))
            return eStatusFailed;
    }
    if (Failed(ClampToColorDepth(enlarged)))
        return eStatusFailed;
    // Only this last step writes dst, so a failure in any earlier step leaves dst unwritten.
    return Delegated(
        DemosaicSimple(enlarged, QRect(0, 0, enlarged.width, enlarged.height), dst, src.bayerGrid));
}

} // namespace

unsigned int Demosaic(const SxImageBuf& src, SxImageBuf& dst, void* buffer)
{
    return Demosaic(src, QRect(0, 0, src.width, src.height), dst, buffer);
}

unsigned int Demosaic(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst, void* buffer)
{
    // Each argument is checked in order and its position is reported; for example, an unfit dst
    // gives InvalidArgument(3), which is 0xA0004315.
    if (!HasData(src) || src.channels != 1 || src.bayerGrid == eBayerNone || src.packing != ePixel)
        return InvalidArgument(1);
    if (!IsCellRect(rect, src))
        return InvalidArgument(2);
    if (!HasData(dst) || (dst.channels != 3 && dst.channels != 4) || dst.packing != ePixel ||
        dst.dataType != src.dataType || dst.width != rect.width() || dst.height != rect.height())
        return InvalidArgument(3);

    // A caller's buffer is not checked against the rectangle; a buffer that does not fit makes the
    // steps in Run fail.
    if (buffer)
        return Run(src, rect, dst, *static_cast<WorkBuffer*>(buffer));
    // DemosaicAllocBuffer runs the source and rectangle checks again. A null result gives
    // eStatusFailed, and a buffer that was made is released on return.
    const std::unique_ptr<WorkBuffer, void (*)(WorkBuffer*)> own(
        static_cast<WorkBuffer*>(DemosaicAllocBuffer(src, rect)), &Release);
    return own ? Run(src, rect, dst, *own) : eStatusFailed;
}

void* DemosaicAllocBuffer(const SxImageInfo& info)
{
    return DemosaicAllocBuffer(info, QRect(0, 0, info.width, info.height));
}

void* DemosaicAllocBuffer(const SxImageInfo& info, const QRect& rect)
{
    // Neither the packing nor the data type is checked here.
    if (info.channels != 1 || info.bayerGrid == eBayerNone) {
        LogError(QStringLiteral("Input image must be mono image."));
        return nullptr;
    }
    if (!IsCellRect(rect, info)) {
        LogError(QStringLiteral("Invalid ROI."));
        return nullptr;
    }
    auto* work = new WorkBuffer;
    work->planes = new SxImageBuf;
    work->enlarged = new SxImageBuf;
    // For a 640 x 480 rectangle this allocates four 320 x 240 planes and four 640 x 480 planes.
    if (AllocBuffer(PlanesOf(info, rect.width() / 2, rect.height() / 2), *work->planes, false) !=
            eStatusOk ||
        AllocBuffer(PlanesOf(info, rect.width(), rect.height()), *work->enlarged, false) !=
            eStatusOk) {
        // Frees whichever of the two images was allocated.
        Release(work);
        return nullptr;
    }
    return work;
}

void DemosaicFreeBuffer(void* buffer)
{
    if (buffer)
        Release(static_cast<WorkBuffer*>(buffer));
}

} // namespace zv
