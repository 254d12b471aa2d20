#pragma once

// A file format that a loader or saver class handles: a signature "Description (*.ext)" and
// its kind. Lookups test whether the type shares a bit with the kinds asked for.

#include "zvcore/zvcore_global.h"

#include <QFlags>
#include <QString>

namespace zv {

class ZVCORE_EXPORT CxDataFormat
{
public:
    enum ExFormatType {
        eSingleImage = 1,   // one image per file
        eImageSequence = 2, // a sequence of images
    };
    Q_DECLARE_FLAGS(ExFormatTypes, ExFormatType)

    CxDataFormat() = default;
    CxDataFormat(const QString& signature, ExFormatTypes type) : signature(signature), type(type) {}

    QString signature;
    ExFormatTypes type;
};

} // namespace zv

Q_DECLARE_OPERATORS_FOR_FLAGS(zv::CxDataFormat::ExFormatTypes)
