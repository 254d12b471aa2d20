#pragma once

// The ordinary image file formats that the loader and the saver handle.

#include "zvcore/core/data/dataformat.h"

#include <QList>

namespace zv {

inline QList<CxDataFormat> ImageFileFormats()
{
    const auto single = CxDataFormat::eSingleImage;
    return {
        {QStringLiteral("TIFF files (*.tif)"), single},
        {QStringLiteral("TIFF files (*.tiff)"), single},
        {QStringLiteral("PNG files (*.png)"), single},
        {QStringLiteral("JPEG files (*.jpg)"), single},
        {QStringLiteral("JPEG files (*.jpeg)"), single},
        {QStringLiteral("BMP files (*.bmp)"), single},
    };
}

} // namespace zv
