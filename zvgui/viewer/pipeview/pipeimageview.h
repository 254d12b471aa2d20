#pragma once
// An image view fed by a pipe: it owns a display convertor and a consumer whose eater it is,
// takes frames on the consumer's thread and shows them on the GUI thread. At most one frame
// waits between the two; a newer frame replaces it. One tab per colour plane selects the
// convertor's output mode; clones hang behind the same pipe item and may follow each other's
// zoom and scroll. The view also owns the container of its overlay objects, the recording and
// focusing overlays while they are shown, and a sequence player when its pipe plays a video.
#include "zvcore/pipeline/convertors/viewdataconvertor.h"
#include "zvcore/pipeline/pipe/dataeater.h"
#include "zvgui/viewer/views/imageview.h"

#include <QMutex>
#include <QSet>
#include <QTimer>

class QAction;
class QMenu;
class QToolButton;
class QWidgetAction;

namespace zv {

class CxAutoFocus;
class CxDataConsumer;
class CxFocusingWidget;
class CxGraphicsObjectContainer;
class CxImageSequencePlayer;
class CxPipe;
class CxRecordingWidget;
class CxVideoSaveConsumer;
class IxDataSource;
class IxPipeItem;

class ZVGUI_EXPORT CxPipeImageView : public CxImageView, public IxDataEater
{
    Q_OBJECT
public:
    explicit CxPipeImageView(bool allowCloning = true, QWidget* parent = nullptr);
    // Stops a running pipe and takes the view's items out of it before deleting them.
    ~CxPipeImageView() override;

    bool connectToPipeItem(IxPipeItem* item);
    bool disconnectFromPipe();
    // Shows a still image through a new pipe the caller deletes (see connectedPipe).
    bool setImageCreatePipe(CxImageData* data);
    bool isConnectedToPipe() const;
    CxPipe* connectedPipe() const;
    CxDataConsumer* dataConsumer() const;
    // The display convertor.
    IxPipeItem* viewDataReceiver() const;
    IxDataSource* imageSource() const;
    void setMaxFps(double fps);
    double currentFps() const;
    // A new view behind the same pipe item, owned by the caller; null unless the pipe is stopped.
    CxPipeImageView* clone();

    CxGraphicsObjectContainer* objectContainer() const;
    // The overlays: a second show while one exists changes nothing.
    void showRecording(CxVideoSaveConsumer* saver);
    void hideRecording();
    void showFocusing(CxAutoFocus* autofocus);
    void hideFocusing();

    // Consumer thread: takes image frames (false for anything else) and replaces a frame that
    // still waits for the GUI.
    bool eatData(IxData* data) override;
    bool canEatNow(int frameNo) override;

signals:
    void newImageAvailable();
    void firstFrameReceived();
    void frameReceived(int idx);
    void requestCloneView();

protected slots:
    void onTabClicked(int index) override;

public slots:
    void refreshRecording();
    void refreshFocusing();
    void updateTitle();

private slots:
    void onNewImageAvailable();
    void pipeStarted();
    void pipeStopped();
    void onViewChanged();
    void onSynchronize();
    void onAssumeRAW();
    void updateAssumeRAW();
    void updateToolbar();

protected:
    QString pixelValue(const SxImageBuf& buf, const QPoint& pos) const override;
    int tabsCountForImage(const SxImageInfo& info) override;
    QString tabTitle(int index, const SxImageInfo& info) override;
    QIcon tabIcon(int index, const SxImageInfo& info) override;
    double tabScaleFactor(int index, const SxImageInfo& info) override;
    void generateTabs(const SxImageInfo& info) override;

    CxPipeImageView* superMaster() const;
    bool isSuperMaster() const;
    void setupSynchronization(bool on);
    void synchronizeToView(CxPipeImageView* source);

    static CxViewDataConvertor::ExOutputMode convertorModeForTabIndex(const SxImageInfo& info,
                                                                      int tab);

private:
    int shownFrameNo() const;
    bool isPlayerNeeded() const;

    mutable QRecursiveMutex m_frameLock;
    CxViewDataConvertor* m_convertor = nullptr;
    CxDataConsumer* m_consumer = nullptr;
    CxImageData* m_pendingFrame = nullptr;
    bool m_firstFrameDue = true;
    CxGraphicsObjectContainer* m_objectContainer = nullptr;
    CxRecordingWidget* m_recording = nullptr;
    CxFocusingWidget* m_focusing = nullptr;
    CxImageSequencePlayer* m_player = nullptr;
    int m_zoomTab = 0;
    QSet<CxPipeImageView*> m_synchronizedViews;
    CxPipeImageView* m_master = nullptr;
    QAction* m_cloneAction = nullptr;
    QAction* m_synchronizationAction = nullptr;
    QWidgetAction* m_assumeRawAction = nullptr;
    QToolButton* m_assumeRawButton = nullptr;
    QMenu* m_assumeRawMenu = nullptr;
    bool m_synchronizationOn = false;
    bool m_synchronizing = false;
    QTimer m_titleTimer;
};

} // namespace zv
