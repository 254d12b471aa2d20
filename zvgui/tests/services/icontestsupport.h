#pragma once

// The colour an icon shows in its middle, for each mode and state.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace icontest {

inline QColor CentreOf(const QIcon& icon, QIcon::Mode mode, QIcon::State state = QIcon::Off)
{
    const QImage image = icon.pixmap(QSize(8, 8), mode, state).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace icontest
