#pragma once

#include <QString>
#include <QStyle>

namespace zv {

// The scheme image a proxy style draws for sp, under ":/images/gui/<folder>/"; empty for the
// pixmaps it leaves to "Fusion".
QString StandardPixmapImage(const QString& folder, QStyle::StandardPixmap sp);

} // namespace zv
