#pragma once
// A name chosen in a save dialog, with the chosen filter's extension appended unless the name
// already ends in it (in any letter case), so "scan.TIF" stays as it is.
#include "zvcore/core/data/dataformatmanager.h"

#include <QFileInfo>
#include <QString>

namespace zv {

inline QString WithFilterExtension(const QString& file, const QString& filter)
{
    const QString extension = IxDataFormatManager::fileExtFromFormatSignature(filter);
    if (QFileInfo(file).suffix().compare(extension, Qt::CaseInsensitive) == 0)
        return file;
    return file + QLatin1Char('.') + extension;
}

} // namespace zv
