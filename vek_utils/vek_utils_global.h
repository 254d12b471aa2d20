/*
 * Exports the library's symbols while VEK_UTILS_LIBRARY is defined, and imports them everywhere
 * else.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VEK_UTILS_LIBRARY)
#define VEK_UTILS_EXPORT Q_DECL_EXPORT
#else
#define VEK_UTILS_EXPORT Q_DECL_IMPORT
#endif
