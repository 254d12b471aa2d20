#pragma once

// What the display convertors share: the header of a display image, the test for an image that
// is one already, and the hand-over of a converted buffer to a new frame.

#include "zvcore/buffers/imagebuf.h"

#include <functional>

namespace zv {

class CxImageData;
class IxData;
class IxDataInfo;

// Four interleaved uint8 channels, colour depth 8, no mosaic; size, stride and compression
// are left as they were.
void SetDisplayHeader(SxImageInfo& info);

// Four uint8 channels, interleaved: what a view paints as it is.
bool IsDisplayReady(const SxImageInfo& info);

// Describes the output made from an input description; the caller owns the output.
using OutputQuery = std::function<bool(const IxDataInfo* input, IxDataInfo*& output)>;

// The output description of the frame, then a buffer for it, not zeroed (every pixel is
// written). False, with the failure in the log, when either cannot be had.
bool AllocOutputBuffer(const OutputQuery& query, const CxImageData& frame, SxImageBuf& buf);

// Gives output the frame number, timestamp and a copy of input's metadata, whose first common
// image metadata item is set to dataType.
void CopyFrameFields(const IxData& input, CxImageData& output, ExImageDataType dataType);

} // namespace zv
