#pragma once

#include <QString>

namespace zv {

// The image folder of a scheme ("dark" ... "darkgray"); empty for any other value.
QString SchemeFolder(int style);

// "down_arrow.svg" gives "down_arrow_dis.svg": the base name up to the first '.', then
// "_dis." and the last suffix; directories are dropped.
QString DisabledFileName(const QString& name);

} // namespace zv
