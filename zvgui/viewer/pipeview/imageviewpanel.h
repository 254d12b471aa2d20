#pragma once
// Holds one pipe image view and lets its owner swap it; a view taken out belongs to the caller
// again.
#include "zvgui/zvgui_global.h"

#include <QWidget>

class QHBoxLayout;

namespace zv {

class CxPipeImageView;

class ZVGUI_EXPORT CxImageViewPanel : public QWidget
{
    Q_OBJECT
public:
    // view must not be null; it becomes a child of the panel.
    CxImageViewPanel(CxPipeImageView* view, QWidget* parent);
    explicit CxImageViewPanel(QWidget* parent = nullptr);

    CxPipeImageView* imageView() const;
    // The held view is unparented, not deleted; a null view empties the panel.
    void setImageView(CxPipeImageView* view);

private:
    CxPipeImageView* m_view = nullptr;
    QHBoxLayout* m_layout = nullptr;
};

} // namespace zv
