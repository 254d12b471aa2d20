#pragma once
// The overlay a view shows while an autofocus runs: a turning icon of four frames above
// "Focusing...". It changes only when refresh is called.
#include "zvgui/zvgui_global.h"

#include <QPixmap>
#include <QWidget>

class QLabel;

namespace zv {

class CxAutoFocus;
class CxPipeImageView;

class ZVGUI_EXPORT CxFocusingWidget : public QWidget
{
    Q_OBJECT
public:
    CxFocusingWidget(CxPipeImageView* view, CxAutoFocus* autofocus, QWidget* parent);

public slots:
    // Shows the next of the four frames.
    void refresh();

private:
    QLabel* m_textLabel;
    QLabel* m_animationLabel;
    QPixmap m_frames[4];
    int m_frameCounter = 0;
    CxPipeImageView* m_view;
    CxAutoFocus* m_autofocus;
};

} // namespace zv
