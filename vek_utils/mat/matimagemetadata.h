#pragma once

// The metadata item that records how an image was laid out in a MAT file, so that the loader
// knows how many plane variables to read and whether to turn the rows back.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/core/metadata/metadataitem.h"

namespace matlab {

class VEK_UTILS_EXPORT CxMatlabImageMetadata : public zv::IxMetadataItem
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Matlab Image Metadata")

public:
    Q_INVOKABLE CxMatlabImageMetadata() = default;

    zv::IxMetadataItem* clone() const override;

    bool reverseRows = false; // the planes were written bottom row first
    int imageChannels = 0;    // channels of the image that was saved
    int savedChannels = 0;    // plane variables written
};

} // namespace matlab
