/*
 * Shows the frames a pipe delivers. The constructor makes a display convertor, a consumer given
 * this view, and an overlay container, then fills the toolbar with clone, synchronization and
 * Bayer-assumption entries. eatData runs on the consumer's thread: it parks the newest frame in
 * m_pendingFrame under m_frameLock and signals only when no frame was waiting. The queued slot
 * onNewImageAvailable then takes that frame on the view's thread and shows it. The destructor
 * deletes the consumer, the convertor and any frame still waiting.
 */
#include "zvgui/viewer/pipeimageview.h"
#include "zvgui/viewer/graphicsobjectcontainer.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/pipeline/dataconsumer.h"
#include "zvcore/pipeline/viewdataconvertor.h"
#include "zvgui/services/stylemanager.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace zv {

CxPipeImageView::CxPipeImageView(bool allowCloning, QWidget* parent) : CxImageView(parent)
{
    // The convertor has no parent, so the destructor deletes it itself.
    m_convertor = new CxViewDataConvertor;
    m_convertor->setName(QStringLiteral("RGB32 convertor on image view"));
    m_consumer = new CxDataConsumer(this);
    m_consumer->setName(QStringLiteral("Image consumer on image view"));
    m_objectContainer = new CxGraphicsObjectContainer(this);

    // Queued, so the slot runs on the view's thread even when eatData emits from the consumer's
    // thread.
    connect(this, &CxPipeImageView::newImageAvailable, this, &CxPipeImageView::onNewImageAvailable,
            Qt::QueuedConnection);

    m_toolbar->setVisible(true);
    m_toolbar->setIconSize(QSize(16, 16));

    m_cloneAction = new QAction(
        StyledIcon(QStringLiteral(":/images/icons"), QStringLiteral("clone.svg")), QString(), this);
    m_cloneAction->setToolTip(tr("Clone this image view"));
    // The clone action exists either way, but it is wired and put on the toolbar only when cloning
    // is allowed.
    if (allowCloning) {
        connect(m_cloneAction, &QAction::triggered, this, &CxPipeImageView::requestCloneView);
        m_toolbar->addAction(m_cloneAction);
    }
    m_cloneAction->setVisible(allowCloning);

    m_synchronizationAction =
        new QAction(StyledIcon(QStringLiteral(":/images/icons"), QStringLiteral("sync_on.svg"),
                               QStringLiteral("sync_off.svg")),
                    QString(), this);
    m_synchronizationAction->setToolTip(tr("Enable synchronization with the other views"));
    m_synchronizationAction->setCheckable(true);
    m_synchronizationAction->setChecked(m_synchronizationOn);
    if (allowCloning)
        m_toolbar->addAction(m_synchronizationAction);
    m_synchronizationAction->setVisible(allowCloning);

    m_assumeRawMenu = new QMenu(this);
    const struct {
        const char* text;
        ExBayerGrid grid;
    } choices[] = {
        {"MONO", eBayerNone}, {"RGGB", eRGGB}, {"GBRG", eGBRG}, {"BGGR", eBGGR}, {"GRBG", eGRBG}};
    // Each entry keeps its grid as an int in its data; the entries are checkable but not grouped.
    for (const auto& choice : choices) {
        QAction* action = m_assumeRawMenu->addAction(QLatin1String(choice.text));
        action->setCheckable(true);
        action->setChecked(false);
        action->setData(int(choice.grid));
    }
    m_assumeRawButton = new QToolButton(this);
    m_assumeRawButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_assumeRawButton->setMenu(m_assumeRawMenu);
    m_assumeRawAction = new QWidgetAction(this);
    m_assumeRawAction->setIcon(
        StyledIcon(QStringLiteral(":/images/icons"), QStringLiteral("bayer.svg")));
    m_assumeRawAction->setToolTip(
        tr("Assume the current image as RAW with the selected Bayer mask"));
    m_assumeRawAction->setDefaultWidget(m_assumeRawButton);
    m_assumeRawButton->setDefaultAction(m_assumeRawAction);
    m_toolbar->addAction(m_assumeRawAction);
}

CxPipeImageView::~CxPipeImageView()
{
    // The consumer calls back into this view from its thread: it goes first.
    delete m_consumer;
    delete m_convertor;
    // The waiting frame is freed under the same lock eatData takes.
    QMutexLocker lock(&m_frameLock);
    delete m_pendingFrame;
    m_pendingFrame = nullptr;
}

CxDataConsumer* CxPipeImageView::dataConsumer() const { return m_consumer; }

IxPipeItem* CxPipeImageView::viewDataReceiver() const { return m_convertor; }

CxGraphicsObjectContainer* CxPipeImageView::objectContainer() const { return m_objectContainer; }

// Frames 5, 6 and 7 arriving before the view's thread runs leave only 7 waiting, behind the one
// notification sent for 5; the replaced frames are deleted here.
bool CxPipeImageView::eatData(IxData* data)
{
    auto* frame = qobject_cast<CxImageData*>(data);
    if (!frame)
        return false;
    bool wasPending = false;
    {
        QMutexLocker lock(&m_frameLock);
        wasPending = m_pendingFrame != nullptr;
        delete m_pendingFrame;
        m_pendingFrame = frame;
    }
    // A notification is already queued while a frame waits.
    if (!wasPending)
        emit newImageAvailable();
    return true;
}

// Never holds the consumer back; eatData drops surplus frames instead.
bool CxPipeImageView::canEatNow(int) { return true; }

void CxPipeImageView::onTabClicked(int index)
{
    // An out-of-range index leaves the recorded tabs as they are.
    QMutexLocker lock(&m_lock);
    if (index < 0 || index >= m_tabs->count())
        return;
    m_previousTab = m_currentTab;
    m_currentTab = index;
}

void CxPipeImageView::onNewImageAvailable()
{
    CxImageData* frame = nullptr;
    {
        QMutexLocker lock(&m_frameLock);
        frame = m_pendingFrame;
        m_pendingFrame = nullptr;
    }
    // The frame left m_pendingFrame before this, so the next eatData sends a new notification; a
    // null frame reports frame 0.
    const int frameNo = frame ? frame->frameNo() : 0;
    setImage(frame);
    {
        QMutexLocker lock(&m_frameLock);
        // Reported only while m_firstFrameDue is set, which is then cleared.
        if (m_firstFrameDue) {
            emit firstFrameReceived();
            m_firstFrameDue = false;
        }
    }
    emit frameReceived(frameNo);
}

} // namespace zv
