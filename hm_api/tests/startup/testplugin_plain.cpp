// An ordinary shared library without plug-in metadata whose name matches the plug-in pattern;
// it must never be loaded.

#include "testplugin.h"

namespace hmstartuptest {

const bool g_libraryLoaded = [] {
    NoteGlobal("hmplain", "libraryLoaded", true);
    return true;
}();

} // namespace hmstartuptest
