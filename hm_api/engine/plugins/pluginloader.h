#pragma once

// Loading the calculation plug-ins that lie beside the program. The list of loaded plug-ins
// is one per process, written only during engine start-up and never cleared; the plug-in
// objects and their libraries stay until the process ends.

#include "hm_api/hm_api_global.h"

#include <QList>

namespace util {
class Protocol;
}

namespace hm {

class CxHMPlugin;

// Loads every "hm_plugin_*.so" file of the application folder, in name order without regard
// to case, and keeps those whose init(log) succeeds. Called by Init only.
HM_API_EXPORT void LoadPlugins(util::Protocol* log);
// A copy of the list, in loading order; the caller owns none of the plug-ins.
HM_API_EXPORT QList<CxHMPlugin*> LoadedPlugins();

} // namespace hm
