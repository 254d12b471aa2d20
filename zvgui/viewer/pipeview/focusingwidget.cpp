/*
 * Builds the focusing overlay: a fixed 48 by 48 animation label above a text one point smaller,
 * with the widget fixed at the size its layout asks for. Four pixmaps, focusing0 to focusing3, are
 * scaled to the label's size and cycled by refresh.
 */
#include "zvgui/viewer/pipeview/focusingwidget.h"

#include "zvgui/viewer/pipeview/overlaylook_p.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zv {

CxFocusingWidget::CxFocusingWidget(CxPipeImageView* view, CxAutoFocus* autofocus, QWidget* parent)
    : QWidget(parent), m_textLabel(new QLabel(this)), m_animationLabel(new QLabel(this)),
      m_view(view), m_autofocus(autofocus)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_animationLabel);
    layout->addWidget(m_textLabel);
    m_animationLabel->setMinimumSize(48, 48);
    m_animationLabel->setMaximumSize(48, 48);
    // The text goes in before the size is fixed, so that it is not clipped.
    m_textLabel->setText(tr("Focusing..."));
    QFont font = m_textLabel->font();
    font.setPointSize(font.pointSize() - 1);
    m_textLabel->setFont(font);
    adjustSize();
    setFixedSize(size());

    for (int i = 0; i < 4; ++i)
        m_frames[i] =
            OverlayPixmap(QStringLiteral("focusing%1.svg").arg(i), m_animationLabel->size());
    // Applied after both labels exist, since the look is also set on each child widget.
    ApplyOverlayLook(this);
}

void CxFocusingWidget::refresh()
{
    // Shows frames 0, 1, 2, 3, 0 and so on.
    m_animationLabel->setPixmap(m_frames[m_frameCounter % 4]);
    m_frameCounter = (m_frameCounter + 1) % 4;
}

} // namespace zv
