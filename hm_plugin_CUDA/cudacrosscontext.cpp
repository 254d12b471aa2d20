/*
 * Maps image data types to bytes per sample and slices planar buffers into per-channel plane
 * pointers for the GPU cross context. Only 1-, 2- and 8-byte samples get planes, and plane()
 * enforces this again.
 */
#include "hm_plugin_CUDA/cudacrosscontext.h"

#include <cstddef>

namespace hm::plugins {

int BytesPerSample(zv::ExImageDataType type)
{
    switch (type) {
    case zv::eInt8:
    case zv::eUInt8:
        return 1;
    case zv::eInt16:
    case zv::eUInt16:
        return 2;
    case zv::eInt32:
    case zv::eUInt32:
    case zv::eFloat:
        return 4;
    case zv::eDouble:
    case zv::eInt64:
    case zv::eUInt64:
        return 8;
    case zv::eComplex:
        return 16;
    case zv::eUnknownDataType:
        break;
    }
    return 0;
}

namespace {

bool PlanesMade(int bytesPerSample)
{
    return bytesPerSample == 1 || bytesPerSample == 2 || bytesPerSample == 8;
}

} // namespace

unsigned char* CudaPlaneSet::plane(int i) const
{
    // Null for an index outside the channels, an unsupported sample size or a set made without
    // pixels.
    if (i < 0 || i >= channels || !PlanesMade(bytesPerSample) || std::size_t(i) >= planes.size())
        return nullptr;
    return planes[std::size_t(i)];
}

CudaPlaneSet MakePlaneSet(const zv::SxImageBuf& buffer)
{
    CudaPlaneSet set;
    set.width = buffer.width;
    set.height = buffer.height;
    set.stride = buffer.stride;
    set.bytesPerSample = BytesPerSample(buffer.dataType);
    set.colorBitDepth = buffer.colorBitDepth;
    set.channels = buffer.channels;
    if (buffer.data && PlanesMade(set.bytesPerSample)) {
        // Plane c begins c * height * stride bytes in; with height 50 and stride 128, plane 2
        // starts at byte 12,800. The size fields are copied even when no planes are made.
        const std::size_t planeBytes = std::size_t(buffer.height) * std::size_t(buffer.stride);
        for (int c = 0; c < buffer.channels; ++c)
            set.planes.push_back(buffer.data + std::size_t(c) * planeBytes);
    }
    return set;
}

} // namespace hm::plugins
