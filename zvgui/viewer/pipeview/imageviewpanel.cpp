/*
 * Keeps one view in a margin-free horizontal layout; a swap unparents the old view, so the panel
 * no longer deletes it.
 */
#include "zvgui/viewer/pipeview/imageviewpanel.h"

#include "zvgui/viewer/pipeview/pipeimageview.h"

#include <QHBoxLayout>

namespace zv {

// Delegates first, so the layout exists before the view is set.
CxImageViewPanel::CxImageViewPanel(CxPipeImageView* view, QWidget* parent)
    : CxImageViewPanel(parent)
{
    Q_ASSERT(view);
    setImageView(view);
}

CxImageViewPanel::CxImageViewPanel(QWidget* parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

CxPipeImageView* CxImageViewPanel::imageView() const { return m_view; }

void CxImageViewPanel::setImageView(CxPipeImageView* view)
{
    if (m_view) {
        m_layout->removeWidget(m_view);
        m_view->setParent(nullptr);
    }
    m_view = view;
    if (m_view)
        m_layout->addWidget(m_view);
}

} // namespace zv
