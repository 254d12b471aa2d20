#pragma once

// How the inputs of a configuration are prepared before the calculation: image type, sample
// type and bit depths, Bayer grid, crop margins and zero-bin removal. Calculators never see
// it; zero-bin removal reaches them as the mask.

#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/hm_api_global.h"

#include "zvcore/buffers/imagebuf.h"

class QDomDocument;
class QDomElement;
class QString;

namespace hm {

class HM_API_EXPORT Preprocessing
{
public:
    Preprocessing();
    Preprocessing(const Preprocessing&) = default;
    Preprocessing& operator=(const Preprocessing&);
    Preprocessing& operator=(Preprocessing&&) noexcept;

    static bool save(QDomDocument& doc, QDomElement& parent, const Preprocessing& value);
    static bool load(QDomElement& parent, Preprocessing& value, QString* error);

    ImageType imageType = eImageRGBOrGray;
    qint32 inputDataType = 0; // a zv::ExImageDataType value
    qint32 colorBitDepth = 8;
    qint32 scaledColorBitDepth = 0;
    zv::ExBayerGrid bayerGrid = zv::eBayerNone;
    bool crop = false;
    qint32 cropLeft = 0;
    qint32 cropTop = 0;
    qint32 cropRight = 0;
    qint32 cropBottom = 0;
    bool removeZeroBin = false;
};

} // namespace hm
