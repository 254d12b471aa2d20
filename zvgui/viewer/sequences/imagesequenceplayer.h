#pragma once
// The control strip that plays a recorded sequence shown in a pipe image view. It reads no
// frames itself: it asks the pipe's video source for a frame by number and moves on when the
// view reports that frame, paced by the time stamps of the sequence's index.
#include "zvgui/zvgui_global.h"

#include <QMap>
#include <QWidget>

#include <cstdint>

namespace Ui {
class CxImageSequencePlayer;
}

namespace zv {

class CxPipeImageView;
class CxVideoSource;

// Milliseconds between showing frame idx and asking for frame next: 0 when next does not come
// after idx or its stamp is not later (a missing stamp counts as 0), at most INT_MAX.
ZVGUI_EXPORT int SequenceFrameDelay(const QMap<int, std::uint64_t>& index, int idx, int next);

class ZVGUI_EXPORT CxImageSequencePlayer : public QWidget
{
    Q_OBJECT
public:
    explicit CxImageSequencePlayer(CxPipeImageView* view, QWidget* parent = nullptr);
    ~CxImageSequencePlayer() override;

    bool isPlaying() const;
    // The source may play another sequence since the last start of its pipe: its index is
    // taken anew, and the frame at the player's position, within the new range, is asked for;
    // playback goes on from there.
    void reloadIndex();

signals:
    void requestFrame(int frameNo);

public slots:
    void updateButtons();
    void startPlaying();
    void stopPlaying();

private slots:
    void frameReceived(int idx);
    void on_btPlayStop_clicked();
    void on_btMoveStart_clicked();
    void on_btMoveEnd_clicked();
    void on_btStepForward_clicked();
    void on_btStepBack_clicked();
    void on_btSettings_clicked();
    void on_sliderTime_valueChanged(int value);

private:
    CxVideoSource* videoSource() const;
    bool hasFrames() const;
    // The source's index, the slider's range and the position within it.
    void takeIndex();
    void request(int frameNo);

    Ui::CxImageSequencePlayer* ui;
    CxPipeImageView* m_view;
    bool m_playing = false;
    int m_currentFrame = 0;
    // The frame awaited; -1 while none is.
    int m_requestedFrame = 0;
    // Counts the requests made and timed; a timer is void once another one follows it.
    unsigned m_requestSerial = 0;
    QMap<int, std::uint64_t> m_index;
};

} // namespace zv
