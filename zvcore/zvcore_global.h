/*
 * Exports the core library's symbols when building it, imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(ZVCORE_LIBRARY)
#define ZVCORE_EXPORT Q_DECL_EXPORT
#else
#define ZVCORE_EXPORT Q_DECL_IMPORT
#endif
