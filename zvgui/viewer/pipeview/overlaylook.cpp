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
    // The backing is dark in every scheme, so the texts are light in every scheme: the Dark
    // scheme's own. The schemes' style sheets stop a palette from passing on to children, so
    // each label takes them itself.
    QList<QWidget*> parts = overlay->findChildren<QWidget*>();
    parts.prepend(overlay);
    const CxStyleManager& manager = CxStyleManager::instance();
    for (QWidget* part : parts) {
        QPalette foreground = part->palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
            foreground.setBrush(QPalette::All, role,
                                QBrush(manager.color(CxStyleManager::Dark, role)));
        part->setPalette(foreground);
    }
    // Auto-fill paints the background role, Window unless told: the backing is Base.
    overlay->setBackgroundRole(QPalette::Base);
    overlay->setAutoFillBackground(true);
    overlay->setVisible(true);
}

QPixmap OverlayPixmap(const QString& name, const QSize& size)
{
    // The Dark scheme's icons, light like the texts; a light scheme's would vanish on the backing.
    return QPixmap(CxStyleManager::iconPath(QStringLiteral(":/images/icons/dark"), name))
        .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace zv
