/*
 * Built with HM_API_LIBRARY, marked symbols are exported; otherwise they are imported.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HM_API_LIBRARY)
#define HM_API_EXPORT Q_DECL_EXPORT
#else
#define HM_API_EXPORT Q_DECL_IMPORT
#endif
