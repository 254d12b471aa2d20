#include "zvgui/viewer/pipeview/overlaylook_p.h"

#include "zvgui/services/globalcolor.h"
#include "zvgui/services/stylemanager.h"

#include <QPalette>
#include <QWidget>

namespace zv {

void ApplyOverlayLook(QWidget* overlay)
{
    QColor backing = CxGlobalColor::doubleDarkGray;
    backing.setAlpha(200);
    QPalette palette = overlay->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(backing));
    overlay->setPalette(palette);
    // Auto-fill paints the background role, Window unless told: the backing is Base.
    overlay->setBackgroundRole(QPalette::Base);
    overlay->setAutoFillBackground(true);
    overlay->setVisible(true);
}

QPixmap OverlayPixmap(const QString& name, const QSize& size)
{
    return QPixmap(CxStyleManager::styleIconPath(QStringLiteral(":/images/icons"), name))
        .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace zv
