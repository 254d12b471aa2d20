// Construction, copying and moving of the parameter records. Their XML blocks live in
// recordxml.cpp.

#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/parameterkeys.h"
#include "hm_api/engine/params/postprocessing.h"
#include "hm_api/engine/params/preprocessing.h"

namespace hm {

// A new record holds only the log base entry, 2.0; alpha is absent, so a Renyi record has no alpha
// unless it was set or loaded, and save then writes no alpha attribute.
CalculationParams::CalculationParams()
{
    formulaParams.insert(param::kLogBase, param::kLogBaseDefault);
}
CalculationParams::CalculationParams(const CalculationParams&) = default;
CalculationParams::CalculationParams(CalculationParams&&) noexcept = default;
CalculationParams& CalculationParams::operator=(const CalculationParams&) = default;
CalculationParams& CalculationParams::operator=(CalculationParams&&) noexcept = default;
CalculationParams::~CalculationParams() = default;

// The control map starts empty, so saving a fresh rectangle or ellipse setting writes 0 for each
// half size and for phi.
CalculatorSettings::CalculatorSettings() = default;
CalculatorSettings::CalculatorSettings(const CalculatorSettings&) = default;
CalculatorSettings::CalculatorSettings(CalculatorSettings&&) noexcept = default;
CalculatorSettings& CalculatorSettings::operator=(const CalculatorSettings&) = default;
CalculatorSettings& CalculatorSettings::operator=(CalculatorSettings&&) noexcept = default;
CalculatorSettings::~CalculatorSettings() = default;

Preprocessing::Preprocessing() = default;
Preprocessing& Preprocessing::operator=(const Preprocessing&) = default;
// The copy constructor is declared, so no move constructor is implied: constructing from an rvalue
// copies, and only assignment moves.
Preprocessing& Preprocessing::operator=(Preprocessing&&) noexcept = default;

Postprocessing::Postprocessing() = default;
Postprocessing& Postprocessing::operator=(const Postprocessing&) = default;

// Copying and moving of the metadata go member by member, the four parameter records included.
ImageMetadata::ImageMetadata() = default;
ImageMetadata::ImageMetadata(const ImageMetadata&) = default;
ImageMetadata::ImageMetadata(ImageMetadata&&) noexcept = default;
ImageMetadata& ImageMetadata::operator=(const ImageMetadata&) = default;
ImageMetadata& ImageMetadata::operator=(ImageMetadata&&) noexcept = default;
ImageMetadata::~ImageMetadata() = default;

} // namespace hm
