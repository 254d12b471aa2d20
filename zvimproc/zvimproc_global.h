/*
 * Marks symbols exported while building the library and imported elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(ZVIMPROC_LIBRARY)
#define ZVIMPROC_EXPORT Q_DECL_EXPORT
#else
#define ZVIMPROC_EXPORT Q_DECL_IMPORT
#endif
