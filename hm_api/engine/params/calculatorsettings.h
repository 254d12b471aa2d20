#pragma once

// Which calculator window a configuration uses: calculation type, probability type and the
// window's control parameters ("hw"/"hh" for the rectangle; "a", "b", "phi" for the
// ellipse; none for whole image and cross; keys and defaults in parameterkeys.h). Moving
// leaves the source's map empty.

#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/hm_api_global.h"

#include <QMap>
#include <QString>
#include <QVariant>

class QDomDocument;
class QDomElement;

namespace hm {

class HM_API_EXPORT CalculatorSettings
{
public:
    CalculatorSettings();
    CalculatorSettings(const CalculatorSettings&);
    CalculatorSettings(CalculatorSettings&&) noexcept;
    CalculatorSettings& operator=(const CalculatorSettings&);
    CalculatorSettings& operator=(CalculatorSettings&&) noexcept;
    ~CalculatorSettings();

    static bool save(QDomDocument& doc, QDomElement& parent, const CalculatorSettings& value);
    static bool load(QDomElement& parent, CalculatorSettings& value, QString* error);

    CalculationType calcType = eWholeImage;
    ProbabilityType probType = eHistogram;
    QMap<QString, QVariant> ctrParams;
};

} // namespace hm
