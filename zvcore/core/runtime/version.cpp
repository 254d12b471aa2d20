/*
 * Reports the compiled-in version constants as three integers or as dotted text.
 */
#include "zvcore/core/runtime/version.h"

namespace zv {

void Version(int& major, int& minor, int& patch)
{
    major = kVersionMajor;
    minor = kVersionMinor;
    patch = kVersionPatch;
}

QString VersionString()
{
    return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch);
}

} // namespace zv
