#pragma once

// Starting and stopping the framework, once per process, on the thread that runs the
// program: the clock, the log file, the value types, the framework plug-ins (zvcore itself
// first, then every "zvp*.so" beside the program) and the saved settings. Both always
// return 0; failing steps are logged and skipped.

#include "zvcore/zvcore_global.h"

#include <QtGlobal>

namespace zv {

ZVCORE_EXPORT unsigned int InitCore(bool logToFile);
ZVCORE_EXPORT unsigned int FinishCore();
ZVCORE_EXPORT bool CoreInitialized();
// Milliseconds since InitCore; 0 outside InitCore ... FinishCore.
ZVCORE_EXPORT qint64 GlobalElapsedMsec();

} // namespace zv
