/*
 * Describes the display format: four unsigned 8-bit channels per packed pixel with no Bayer
 * mosaic. It also checks a header against that format, and carries a frame's timestamp, number and
 * metadata over to a converted image.
 */
#include "zvcore/pipeline/displayimage_p.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/metadata/imagemetadata.h"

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

bool IsDisplayReady(const SxImageInfo& info)
{
    // Only channels, data type and packing are compared, so a header with any bit depth or mosaic
    // size still counts as ready.
    return info.channels == 4 && info.dataType == eUInt8 && info.packing == ePixel;
}

void CopyFrameFields(const IxData& input, CxImageData& output, ExImageDataType dataType)
{
    output.setTimestamp(input.timestamp());
    output.setFrameNo(input.frameNo());
    // The data type is changed on a local object built from the input's metadata, which is then
    // moved into output. Without common image metadata it goes on as built.
    CxMetadata metadata(input.metadata());
    if (auto* common = metadata.findMetadata<CxCommonImageMetadata>())
        common->dataType = dataType;
    output.setMetadata(std::move(metadata));
}

} // namespace zv
