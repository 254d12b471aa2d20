#pragma once

// Everything a result image records about its calculation: the input file names (the second
// empty for PIG), the pixel size and the four parameter blocks.

#include "hm_api/engine/calculationparams.h"
#include "hm_api/engine/calculatorsettings.h"
#include "hm_api/engine/postprocessing.h"
#include "hm_api/engine/preprocessing.h"
#include "hm_api/hm_api_global.h"

#include <QString>

namespace hm {

class HM_API_EXPORT ImageMetadata
{
public:
    ImageMetadata();
    ImageMetadata(const ImageMetadata&);
    ImageMetadata(ImageMetadata&&) noexcept;
    ImageMetadata& operator=(const ImageMetadata&);
    ImageMetadata& operator=(ImageMetadata&&) noexcept;
    ~ImageMetadata();

    QString inputImage1;
    QString inputImage2;
    double pixelSizeInMicrons = 0.0;
    Preprocessing preprocessing;
    CalculationParams calcParams;
    CalculatorSettings calcSettings;
    Postprocessing postprocessing;
};

} // namespace hm
