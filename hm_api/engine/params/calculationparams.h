#pragma once

// What a calculation computes: entropy type, formula with its parameters ("logbase" and,
// for Renyi, "alpha", both doubles; keys and defaults in parameterkeys.h) and the switches
// of the two sums and of the green planes of raw mosaics. A plain value record; moving
// leaves the source's map empty.

#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/hm_api_global.h"

#include <QMap>
#include <QString>
#include <QVariant>

class QDomDocument;
class QDomElement;

namespace hm {

class HM_API_EXPORT CalculationParams
{
public:
    CalculationParams();
    CalculationParams(const CalculationParams&);
    CalculationParams(CalculationParams&&) noexcept;
    CalculationParams& operator=(const CalculationParams&);
    CalculationParams& operator=(CalculationParams&&) noexcept;
    ~CalculationParams();

    // The XML block under a parent element the caller made (recordxml.cpp).
    static bool save(QDomDocument& doc, QDomElement& parent, const CalculationParams& value);
    static bool load(QDomElement& parent, CalculationParams& value, QString* error);

    EntropyType entType = ePIG_RGB;
    EntropyFormula formula = eShannon;
    QMap<QString, QVariant> formulaParams;
    bool calcPIE = true;
    bool calcPIED = true;
    bool calcG1G2Separated = true;
};

} // namespace hm
