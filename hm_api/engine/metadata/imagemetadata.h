#pragma once

// Everything a result image records about its calculation: the input file names (the second
// empty for PIG), the pixel size and the four parameter blocks.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/postprocessing.h"
#include "hm_api/engine/params/preprocessing.h"
#include "hm_api/hm_api_global.h"

#include <QString>

class QDomDocument;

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

    // The document "HMImageMetadata" (imagemetadataxml.cpp). save empties doc first and adds
    // no XML declaration. A failed load leaves the blocks after the failing one as they were;
    // error, when not null, gets the message (empty on success).
    static bool save(QDomDocument& doc, const ImageMetadata& md);
    static bool load(QDomDocument& doc, ImageMetadata& md, QString* error);
    // Parses text first; a text that is not well-formed gives the parser's message.
    static bool load(const QString& text, ImageMetadata& md, QString* error);

    QString inputImage1;
    QString inputImage2;
    double pixelSizeInMicrons = 0.0;
    Preprocessing preprocessing;
    CalculationParams calcParams;
    CalculatorSettings calcSettings;
    Postprocessing postprocessing;
};

} // namespace hm
