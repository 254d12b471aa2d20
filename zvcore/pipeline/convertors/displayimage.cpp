/*
 * Helpers the display convertors use around one conversion: set a display header, test an image,
 * allocate the output buffer and carry a frame's identity onto the new frame. They hold no state.
 */
#include "zvcore/pipeline/convertors/displayimage_p.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/data/datainfo.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/metadata/imagemetadata.h"

#include <memory>

namespace zv {

void SetDisplayHeader(SxImageInfo& info)
{
    info.channels = 4;
    info.colorBitDepth = 8;
    info.dataType = eUInt8;
    info.packing = ePixel;
    info.channelLayout = 1;
    info.bayerGrid = eBayerNone;
    info.mosaicWidth = 0;
    info.mosaicHeight = 0;
}

bool AllocOutputBuffer(const OutputQuery& query, const CxImageData& frame, SxImageBuf& buf)
{
    // dataInfo() hands out a new description, which this pointer deletes.
    const std::unique_ptr<IxDataInfo> inputInfo(frame.dataInfo());
    IxDataInfo* queried = nullptr;
    const bool ok = query(inputInfo.get(), queried);
    // Owned even when the query fails, so whatever the query stored is deleted on every path.
    const std::unique_ptr<IxDataInfo> outputInfo(queried);
    if (!ok) {
        LogError(QStringLiteral("Failed to query the output format of the data."));
        return false;
    }
    // The query is taken to describe an image; the static cast does not check it.
    if (Failed(AllocBuffer(static_cast<CxImageDataInfo*>(queried)->imageInfo, buf, false))) {
        LogError(QStringLiteral("Failed to alloc the output image."));
        return false;
    }
    return true;
}

bool IsDisplayReady(const SxImageInfo& info)
{
    // Colour depth and Bayer grid are not looked at.
    return info.channels == 4 && info.dataType == eUInt8 && info.packing == ePixel;
}

void CopyFrameFields(const IxData& input, CxImageData& output, ExImageDataType dataType)
{
    output.setTimestamp(input.timestamp());
    output.setFrameNo(input.frameNo());
    // Only the copy is changed, never input's own metadata.
    CxMetadata metadata(input.metadata());
    if (auto* common = metadata.findMetadata<CxCommonImageMetadata>())
        common->dataType = dataType;
    output.setMetadata(std::move(metadata));
}

} // namespace zv
