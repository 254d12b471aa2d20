#pragma once
// The look the view's overlays share: a translucent dark backing and icons of the current
// scheme scaled to their label.
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

namespace zv {

void ApplyOverlayLook(QWidget* overlay);
QPixmap OverlayPixmap(const QString& name, const QSize& size);

} // namespace zv
