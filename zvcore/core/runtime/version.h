#pragma once

// The framework library's version; also the default version of every framework plug-in.

#include "zvcore/zvcore_global.h"

#include <QString>

namespace zv {

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 5;
constexpr int kVersionPatch = 18;

ZVCORE_EXPORT void Version(int& major, int& minor, int& patch);
// "2.5.18".
ZVCORE_EXPORT QString VersionString();

} // namespace zv
