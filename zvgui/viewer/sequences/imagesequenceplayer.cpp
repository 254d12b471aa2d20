#include "zvgui/viewer/sequences/imagesequenceplayer.h"

#include "ui_imagesequenceplayer.h"

#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"

#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/sources/videosource.h"

#include <QSignalBlocker>
#include <QTimer>

#include <climits>

namespace zv {

int SequenceFrameDelay(const QMap<int, std::uint64_t>& index, int idx, int next)
{
    if (next <= idx)
        return 0;
    const std::uint64_t from = index.value(idx, 0);
    const std::uint64_t to = index.value(next, 0);
    // Falling stamps would wrap to a delay of centuries.
    if (to <= from)
        return 0;
    const std::uint64_t ms = (to - from) / 1000000u;
    return ms > std::uint64_t(INT_MAX) ? INT_MAX : int(ms);
}

CxImageSequencePlayer::CxImageSequencePlayer(CxPipeImageView* view, QWidget* parent)
    : QWidget(parent), ui(new Ui::CxImageSequencePlayer), m_view(view)
{
    ui->setupUi(this);
    ui->btSettings->hide();
    ui->sliderTime->setTracking(false);

    const QString icons = QStringLiteral(":/images/icons");
    ui->btMoveStart->setIcon(StyledIcon(icons, QStringLiteral("move_start.svg")));
    ui->btStepBack->setIcon(StyledIcon(icons, QStringLiteral("step_back.svg")));
    ui->btPlayStop->setIcon(
        StyledIcon(icons, QStringLiteral("stop.svg"), QStringLiteral("play.svg")));
    ui->btStepForward->setIcon(StyledIcon(icons, QStringLiteral("step_forward.svg")));
    ui->btMoveEnd->setIcon(StyledIcon(icons, QStringLiteral("move_end.svg")));
    ui->btSettings->setIcon(StyledIcon(icons, QStringLiteral("settings.svg")));

    // The slot is the source's own; it runs on the pipe's thread.
    if (CxVideoSource* source = videoSource())
        connect(this, SIGNAL(requestFrame(int)), source, SLOT(onRequestFrameNo(int)));
    takeIndex();
}

CxImageSequencePlayer::~CxImageSequencePlayer() { delete ui; }

bool CxImageSequencePlayer::isPlaying() const { return m_playing; }

CxVideoSource* CxImageSequencePlayer::videoSource() const
{
    if (!m_view)
        return nullptr;
    CxPipe* pipe = m_view->dataConsumer()->pipe();
    if (!pipe)
        return nullptr;
    for (IxDataSource* source : pipe->sources())
        if (auto* video = qobject_cast<CxVideoSource*>(source))
            return video;
    return nullptr;
}

bool CxImageSequencePlayer::hasFrames() const
{
    const CxVideoSource* source = videoSource();
    return source && source->framesCount() > 0;
}

void CxImageSequencePlayer::request(int frameNo)
{
    m_requestedFrame = frameNo;
    ++m_requestSerial;
    emit requestFrame(frameNo);
}

void CxImageSequencePlayer::updateButtons()
{
    QToolButton* steps[] = {ui->btMoveStart, ui->btStepBack, ui->btStepForward, ui->btMoveEnd};
    // A folder that did not load leaves nothing to play or step through.
    if (!hasFrames()) {
        ui->btPlayStop->setEnabled(false);
        for (QToolButton* button : steps)
            button->setEnabled(false);
        return;
    }
    ui->btPlayStop->setEnabled(true);
    ui->btPlayStop->setChecked(m_playing);
    ui->btPlayStop->setToolTip(m_playing ? tr("Stop") : tr("Start"));
    if (m_playing) {
        for (QToolButton* button : steps)
            button->setEnabled(false);
        return;
    }
    ui->btMoveStart->setEnabled(m_currentFrame > 0);
    ui->btStepBack->setEnabled(true);
    ui->btStepForward->setEnabled(true);
    ui->btMoveEnd->setEnabled(m_currentFrame < m_index.size() - 1);
}

void CxImageSequencePlayer::startPlaying()
{
    m_playing = true;
    updateButtons();
    // A folder that did not load is asked for nothing; playback stays on for the next one.
    if (hasFrames())
        request(m_currentFrame);
}

void CxImageSequencePlayer::stopPlaying()
{
    m_playing = false;
    // The request timed for the frame after the one shown is void.
    ++m_requestSerial;
    updateButtons();
}

void CxImageSequencePlayer::reloadIndex()
{
    takeIndex();
    // A request made while the pipe was stopped was dropped, and one still pending may lie
    // past the new end: it is void, and its frame, should it come late, is no frame of the new
    // index, also of one without frames. The frame at the player's position takes their place,
    // so that the view shows the new sequence there, playing or not.
    ++m_requestSerial;
    m_requestedFrame = -1;
    if (hasFrames())
        request(m_currentFrame);
}

void CxImageSequencePlayer::takeIndex()
{
    CxVideoSource* source = videoSource();
    m_index = source ? source->index() : QMap<int, std::uint64_t>();
    {
        // A narrower range moves the handle, which is no seek.
        const QSignalBlocker blocker(ui->sliderTime);
        ui->sliderTime->setRange(0, m_index.size() - 1);
    }
    m_currentFrame = qBound(0, m_currentFrame, qMax(0, m_index.size() - 1));
    updateButtons();
}

void CxImageSequencePlayer::frameReceived(int idx)
{
    // A picture opened in the video's place is no frame of it, whatever its number.
    CxVideoSource* source = videoSource();
    if (idx != m_requestedFrame || !source)
        return;
    const bool held = ui->sliderTime->isSliderDown();
    if (!held) {
        const QSignalBlocker blocker(ui->sliderTime);
        ui->sliderTime->setValue(idx);
    }
    ui->lbTime->setText(source->frameText(idx));
    m_currentFrame = idx;
    updateButtons();

    const int last = source->framesCount() - 1;
    int next = idx + 1;
    bool endStops = false;
    if (idx >= last) {
        next = 0;
        endStops = !ui->chkLoop->isChecked();
    }
    if (!m_playing)
        return;
    if (endStops) {
        m_playing = false;
        updateButtons();
        return;
    }
    // A held handle pauses the chain; its release requests the chosen frame.
    if (held)
        return;
    const int delay = SequenceFrameDelay(m_index, idx, next);
    m_requestedFrame = next;
    // A frame asked for meanwhile (a seek, a restart of the pipe) takes this one's place, even
    // when a chain started there comes to the same frame.
    const unsigned serial = ++m_requestSerial;
    QTimer::singleShot(delay, this, [this, next, serial] {
        if (m_requestSerial == serial)
            emit requestFrame(next);
    });
}

void CxImageSequencePlayer::on_btPlayStop_clicked()
{
    if (ui->btPlayStop->isChecked())
        startPlaying();
    else
        stopPlaying();
}

void CxImageSequencePlayer::on_btMoveStart_clicked() { request(0); }

void CxImageSequencePlayer::on_btMoveEnd_clicked()
{
    const int n = m_index.size();
    if (n > 0)
        request(n - 1);
}

void CxImageSequencePlayer::on_btStepForward_clicked()
{
    const int n = m_index.size();
    request(m_currentFrame >= n - 1 ? 0 : m_currentFrame + 1);
}

void CxImageSequencePlayer::on_btStepBack_clicked()
{
    const int n = m_index.size();
    request(m_currentFrame < 1 ? n - 1 : m_currentFrame - 1);
}

void CxImageSequencePlayer::on_btSettings_clicked() {}

void CxImageSequencePlayer::on_sliderTime_valueChanged(int value) { request(value); }

} // namespace zv
