#include "hm_api/project/project.h"

// Skeleton: filled in next.

namespace hm {

QStringList Project::_extensions;

QString Project::suggestItemSubdir(const CalculationParams&, CalculatorSettings) { return {}; }
QStringList Project::supportedInputFormatFilter() { return {}; }
bool Project::isSupportedInputImage(const QString&) { return false; }
void Project::registerInputImageExtension(const QString&) {}
QStringList Project::supportedOutputFormatFilter() { return {}; }
QStringList Project::supportedOutputFormatExtensions() { return {}; }
bool Project::valid() const { return false; }

} // namespace hm
