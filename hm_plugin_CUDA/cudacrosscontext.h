#pragma once

// What the GPU cross calculator hands to its host entries for one image (or image pair): the
// planes of the inputs, mask and output, the row and column histograms, the tables and the
// PIED keys and line hashes. Everything here lives on the host from initCalculation to
// releaseCalculation; the entries copy what they need to the device and back.

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>
#include <vector>

namespace hm::plugins {

// Bytes per sample of a data type: 1 for 8-bit, 2 for 16-bit, 4, 8 and 16 for the wider
// types; 0 for an unknown type.
int BytesPerSample(zv::ExImageDataType type);

// The planes of one planar image buffer.
struct CudaPlaneSet {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0; // bytes per row of one plane
    std::int32_t bytesPerSample = 0;
    std::int32_t colorBitDepth = 0;
    std::int32_t channels = 0;
    // One pointer per channel into the buffer; made only for 1, 2 or 8 bytes per sample.
    std::vector<unsigned char*> planes;

    // Plane i, or null when there is no such plane.
    unsigned char* plane(int i) const;
};

// The planes of a planar buffer (none for a buffer without pixels).
CudaPlaneSet MakePlaneSet(const zv::SxImageBuf& buffer);

// One row or column histogram: per plane `bins` counters and `extra` more behind them.
struct CudaHistDesc {
    std::int32_t bins = 0;
    std::int32_t extra = 0;
    std::int32_t planes = 0;
    std::uint32_t* const* counts = nullptr; // not owned: the calculator's histogram
};

struct CudaCrossContext {
    CudaPlaneSet in1;
    CudaPlaneSet in2; // PDG only
    CudaPlaneSet mask;
    CudaPlaneSet out;
    const double* logTable = nullptr;
    std::int64_t logTableSize = 0;
    const double* powTable = nullptr;
    std::int64_t powTableSize = 0;
    double lnLogBase = 0.0;
    double alpha = 1.0;
    // PIED keys: none, or one zeroed array of width x height per channel of image 1.
    std::vector<std::vector<std::int64_t>> keys;
    std::int32_t device = -1;
    std::vector<CudaHistDesc> colHists;
    std::vector<CudaHistDesc> rowHists;
    // Wide depths with PIED: the hash of every row and every column, per channel of image 1
    // (the keys of channel c are made from the hashes of its own counters). Else empty.
    std::vector<std::vector<std::int64_t>> rowHashes;
    std::vector<std::vector<std::int64_t>> colHashes;
};

} // namespace hm::plugins
