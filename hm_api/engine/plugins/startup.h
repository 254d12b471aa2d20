#pragma once

// Starting and stopping the engine, once per process, on the thread that runs the program:
// the framework, the utilities library, the four processor calculators and the calculation
// plug-ins beside the program. Failures of the framework and utilities start are not
// reported here.

#include "hm_api/hm_api_global.h"

#include <QString>

namespace util {
class Protocol;
}

namespace hm {

// log may be null; when given, it gets the version line and is handed to the plug-ins.
HM_API_EXPORT void Init(util::Protocol* log);
// Plug-ins stay loaded: they are neither finished nor deleted.
HM_API_EXPORT void Finish();
// text is left as it is.
HM_API_EXPORT void Version(int& major, int& minor, int& build, QString& text);
HM_API_EXPORT QString VersionString();

} // namespace hm
