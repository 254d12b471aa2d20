#pragma once

// The library's entry points: an application that calls InitGui at start gets the image
// sequence format registered; FinishGui at the end lets the library store its settings.
// Both are meant for the GUI thread and return 0 whatever happens.

#include "zvgui/zvgui_global.h"

#include <QString>

namespace zv {

// Once per process (again after FinishGui): loads this library as a plug-in from its own
// folder and lets it read its settings.
ZVGUI_EXPORT unsigned int InitGui();
// Lets the plug-in write its settings; nothing without a preceding InitGui.
ZVGUI_EXPORT unsigned int FinishGui();
ZVGUI_EXPORT void GuiVersion(int& major, int& minor, int& build);
ZVGUI_EXPORT QString GuiVersionString();

} // namespace zv
