/*
 * Copies the layout fields into a new item of the same class, leaving this one unchanged.
 */
#include "vek_utils/mat/matimagemetadata.h"

namespace matlab {

zv::IxMetadataItem* CxMatlabImageMetadata::clone() const
{
    auto* copy = new CxMatlabImageMetadata;
    copy->reverseRows = reverseRows;
    copy->imageChannels = imageChannels;
    copy->savedChannels = savedChannels;
    return copy;
}

} // namespace matlab
