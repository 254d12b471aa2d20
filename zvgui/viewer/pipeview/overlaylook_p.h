#pragma once
// The look the view's overlays share: a translucent dark backing in every scheme, with light
// texts and the Dark scheme's icons scaled to their label.
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

namespace zv {

void ApplyOverlayLook(QWidget* overlay);
QPixmap OverlayPixmap(const QString& name, const QSize& size);

} // namespace zv
