#pragma once

// How gain planes become output images: the normalisation of the 8-bit conversion (a
// zv::NormalizationType value: 0 one range per channel, 1 one range for all).

#include "hm_api/hm_api_global.h"

#include <QtGlobal>

class QDomDocument;
class QDomElement;
class QString;

namespace hm {

class HM_API_EXPORT Postprocessing
{
public:
    Postprocessing();
    Postprocessing(const Postprocessing&) = default;
    Postprocessing& operator=(const Postprocessing&);

    static bool save(QDomDocument& doc, QDomElement& parent, const Postprocessing& value);
    static bool load(QDomElement& parent, Postprocessing& value, QString* error);

    qint32 outputNormalization = 0;
};

} // namespace hm
