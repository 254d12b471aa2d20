#pragma once
// An image view fed by a pipe: it owns a display convertor and a consumer whose eater it is,
// takes frames on the consumer's thread and shows them on the GUI thread. At most one frame
// waits between the two; a newer frame replaces it. The view also owns the container of its
// overlay objects.
#include "zvcore/pipeline/dataeater.h"
#include "zvgui/viewer/imageview.h"

#include <QMutex>

class QAction;
class QMenu;
class QToolButton;
class QWidgetAction;

namespace zv {

class CxDataConsumer;
class CxGraphicsObjectContainer;
class CxViewDataConvertor;
class IxPipeItem;

class ZVGUI_EXPORT CxPipeImageView : public CxImageView, public IxDataEater
{
    Q_OBJECT
public:
    explicit CxPipeImageView(bool allowCloning = true, QWidget* parent = nullptr);
    ~CxPipeImageView() override;

    CxDataConsumer* dataConsumer() const;
    // The display convertor.
    IxPipeItem* viewDataReceiver() const;
    CxGraphicsObjectContainer* objectContainer() const;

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

private slots:
    void onNewImageAvailable();

private:
    mutable QRecursiveMutex m_frameLock;
    CxViewDataConvertor* m_convertor = nullptr;
    CxDataConsumer* m_consumer = nullptr;
    CxImageData* m_pendingFrame = nullptr;
    bool m_firstFrameDue = true;
    CxGraphicsObjectContainer* m_objectContainer = nullptr;
    QAction* m_cloneAction = nullptr;
    QAction* m_synchronizationAction = nullptr;
    QWidgetAction* m_assumeRawAction = nullptr;
    QToolButton* m_assumeRawButton = nullptr;
    QMenu* m_assumeRawMenu = nullptr;
    bool m_synchronizationOn = false;
};

} // namespace zv
