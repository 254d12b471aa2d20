#pragma once
// The overlay a view shows while its pipe records: a blinking light, the recording frame rate
// and the elapsed time. It changes only when refresh is called.
#include "zvgui/zvgui_global.h"

#include <QPixmap>
#include <QWidget>

namespace Ui {
class CxRecordingWidget;
}

namespace zv {

class CxPipeImageView;
class CxVideoSaveConsumer;

class ZVGUI_EXPORT CxRecordingWidget : public QWidget
{
    Q_OBJECT
public:
    CxRecordingWidget(CxPipeImageView* view, CxVideoSaveConsumer* saver, QWidget* parent);
    ~CxRecordingWidget() override;

    // Seconds as hh:mm:ss, hours widening to three digits from 100 hours on.
    static QString timeText(double seconds);

public slots:
    // The light alternates off and on; the texts are renewed with every off.
    void refresh();

private:
    Ui::CxRecordingWidget* ui;
    QPixmap m_light[2];
    int m_blinkPhase = 0;
    CxPipeImageView* m_view;
    CxVideoSaveConsumer* m_saver;
};

} // namespace zv
