#pragma once

// Names that come from files or settings and are joined to a folder path must stay inside
// that folder: one path component, no separator of either platform, not "." or "..".

#include <QString>

namespace hm {

inline bool IsPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

} // namespace hm
