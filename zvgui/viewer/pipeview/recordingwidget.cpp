/*
 * Fills the recording overlay. The constructor shrinks the two text labels' font by one point,
 * fixes the widget at its designed size and renders both light images at the light label's
 * laid-out size. Each refresh then swaps the light image and, on every other call, reads the rate
 * and elapsed time from the saver.
 */
#include "zvgui/viewer/pipeview/recordingwidget.h"

#include "ui_recordingwidget.h"

#include "zvgui/viewer/pipeview/overlaylook_p.h"

#include "zvcore/core/metadata/units.h"
#include "zvcore/pipeline/recording/videosaveconsumer.h"

#include <cmath>

namespace zv {

CxRecordingWidget::CxRecordingWidget(CxPipeImageView* view, CxVideoSaveConsumer* saver,
                                     QWidget* parent)
    : QWidget(parent), ui(new Ui::CxRecordingWidget), m_view(view), m_saver(saver)
{
    ui->setupUi(this);
    QFont font = ui->lbFps->font();
    font.setPointSize(font.pointSize() - 1);
    ui->lbFps->setFont(font);
    ui->lbTime->setFont(font);
    ui->lbLight->setText(QString());
    setFixedSize(size());
    // Lay the labels out now, so the light's size is the one it will show at.
    ui->verticalLayout->activate();
    const QSize lightSize = ui->lbLight->size();
    m_light[0] = OverlayPixmap(QStringLiteral("recording_light_off.svg"), lightSize);
    m_light[1] = OverlayPixmap(QStringLiteral("recording_light_on.svg"), lightSize);
    ApplyOverlayLook(this);
}

CxRecordingWidget::~CxRecordingWidget() { delete ui; }

QString CxRecordingWidget::timeText(double seconds)
{
    // Zero or negative seconds show as zero and fractions are dropped, so 3725.9 gives 1 hour, 2
    // minutes and 5 seconds, shown as 01:02:05.
    const qint64 whole = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    const qint64 hours = whole / 3600;
    const qint64 minutes = (whole % 3600) / 60;
    const qint64 rest = whole % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, hours >= 100 ? 3 : 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

void CxRecordingWidget::refresh()
{
    const int phase = m_blinkPhase % 2;
    // With no saver, only the light blinks and the texts keep what they last showed.
    if (phase == 0 && m_saver) {
        ui->lbFps->setText(QStringLiteral("%1fps").arg(m_saver->calcFps(), 0, 'f', 1));
        const CxDuration elapsed = m_saver->elapsed();
        ui->lbTime->setText(
            timeText(CxUnits::convertTime(elapsed.value, elapsed.unit, CxUnits::eSecond)));
    }
    ui->lbLight->setPixmap(m_light[phase]);
    // Wrapping at 2 keeps the counter from ever growing.
    m_blinkPhase = (m_blinkPhase + 1) % 2;
}

} // namespace zv
