/*
 * Exports the GUI library's symbols when building it and imports them everywhere else.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(ZVGUI_LIBRARY)
#define ZVGUI_EXPORT Q_DECL_EXPORT
#else
#define ZVGUI_EXPORT Q_DECL_IMPORT
#endif
