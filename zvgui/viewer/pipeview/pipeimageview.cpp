/*
 * Connects an image view to a pipe and shows what it delivers. connectToPipeItem branches the
 * view's convertor off a pipe item and puts its consumer after it; frames then arrive through
 * eatData on the consumer's thread, and onNewImageAvailable shows them on the GUI thread, with at
 * most one frame waiting. Tabs split an image into whole, colour-channel, Bayer-plane or
 * demosaiced views, and picking a tab switches the convertor's output mode. Clones hang off the
 * same pipe item and form a tree through m_master and m_synchronizedViews, along which view
 * changes spread while synchronization is on. The destructor leaves the pipe and mends that tree.
 */
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/pipeview/focusingwidget.h"
#include "zvgui/viewer/pipeview/pipeimageview_p.h"
#include "zvgui/viewer/pipeview/recordingwidget.h"
#include "zvgui/viewer/sequences/imagesequenceplayer.h"
#include "zvgui/viewer/views/graphicsobjectcontainer.h"
#include "zvgui/viewer/views/graphicsview.h"
#include "zvgui/viewer/views/imagedescription.h"

#include "zvcore/buffers/mosaiccells_p.h"
#include "zvcore/core/data/datainfo.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/sources/staticimagesource.h"
#include "zvcore/pipeline/sources/videosource.h"
#include "zvgui/services/stylemanager.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

namespace zv {

CxPipeImageView::CxPipeImageView(bool allowCloning, QWidget* parent) : CxImageView(parent)
{
    // The convertor has no parent: the destructor deletes it itself, after the consumer and once
    // it has left the pipe.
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
    // The clone action always exists, but it is wired and put on the toolbar only when cloning is
    // allowed; otherwise it stays hidden.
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
    // Synchronization only matters between clones, so its action is wired and shown only for views
    // that may be cloned.
    if (allowCloning) {
        connect(m_synchronizationAction, &QAction::triggered, this,
                &CxPipeImageView::onSynchronize);
        m_toolbar->addAction(m_synchronizationAction);
    }
    m_synchronizationAction->setVisible(allowCloning);

    m_assumeRawMenu = new QMenu(this);
    const struct {
        const char* text;
        ExBayerGrid grid;
    } choices[] = {
        {"MONO", eBayerNone}, {"RGGB", eRGGB}, {"GBRG", eGBRG}, {"BGGR", eBGGR}, {"GRBG", eGRBG}};
    // The entries are checkable but not grouped: onAssumeRAW reads the grid back from the sending
    // entry's data and unchecks the others itself.
    for (const auto& choice : choices) {
        QAction* action = m_assumeRawMenu->addAction(QLatin1String(choice.text));
        action->setCheckable(true);
        action->setChecked(false);
        action->setData(int(choice.grid));
        connect(action, &QAction::triggered, this, &CxPipeImageView::onAssumeRAW);
    }
    m_assumeRawButton = new QToolButton(this);
    // In this mode the button's arrow opens the grid menu, while its main part triggers
    // m_assumeRawAction, the action whose widget it is.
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

    // Once a second, updateTitle refreshes the title, which carries the frame rate while a video
    // runs.
    connect(&m_titleTimer, &QTimer::timeout, this, &CxPipeImageView::updateTitle);
    m_titleTimer.start(1000);
}

CxPipeImageView::~CxPipeImageView()
{
    // A running pipe would go on calling into this view: stop it and take the items out
    // before they go.
    if (CxPipe* pipe = connectedPipe()) {
        // Cut first, so that stopping the pipe below does not call pipeStopped on a view being
        // destroyed.
        disconnect(pipe, nullptr, this, nullptr);
        // A start or stop that failed half-way leaves the pipe stopping with items still
        // running; another stop may succeed.
        if (pipe->state() != CxPipe::eStopped)
            pipe->stop();
        // Removes the consumer, then the convertor; the convertor keeps its pipe only if one of
        // the removals failed.
        disconnectFromPipe();
    }
    // A pipe that would not stop keeps the items: they leave it as a branch, once no producer
    // is inside them, and then each other.
    if (CxPipe* pipe = m_convertor->pipe()) {
        pipe->detachAsBranch(m_convertor);
        QSet<IxPipeItem*> unlinked;
        CxPipe::detachBranchItems(m_convertor, unlinked);
    }
    // The consumer goes before the convertor, since the consumer calls back into this view.
    delete m_consumer;
    delete m_convertor;
    // The base tears down its tabs after this part of the view is gone; their resizes must
    // not call back into it.
    for (CxGraphicsView* view : qAsConst(m_views))
        disconnect(view, nullptr, this, nullptr);

    // A clone leaves its master's set.
    if (m_master)
        m_master->m_synchronizedViews.remove(this);
    // A top view with two or more followers hands the tree to the first follower its set yields.
    // Example: top A has followers B, C and D, and B is yielded first; B loses its master and
    // takes C and D as its followers.
    if (!m_master && m_synchronizedViews.size() >= 2) {
        CxPipeImageView* top = *m_synchronizedViews.begin();
        top->m_master = nullptr;
        for (CxPipeImageView* view : qAsConst(m_synchronizedViews)) {
            if (view == top)
                continue;
            view->m_master = top;
            top->m_synchronizedViews.insert(view);
        }
    } else {
        // Otherwise each follower moves up to this view's master. When there is no master, as for
        // a top view with one follower, that follower becomes a top view itself.
        for (CxPipeImageView* view : qAsConst(m_synchronizedViews)) {
            view->m_master = m_master;
            if (m_master)
                m_master->m_synchronizedViews.insert(view);
        }
    }
    m_synchronizedViews.clear();

    // The waiting frame is freed under the same lock eatData takes.
    QMutexLocker lock(&m_frameLock);
    delete m_pendingFrame;
    m_pendingFrame = nullptr;
}

// Refuses a null item, an item outside any pipe, and a view already connected, logging why in each
// case; on success the view follows the pipe's start and stop.
bool CxPipeImageView::connectToPipeItem(IxPipeItem* item)
{
    QMutexLocker lock(&m_frameLock);
    if (!item) {
        LogError(QStringLiteral("The item is null."));
        return false;
    }
    if (m_consumer->pipe()) {
        LogError(QStringLiteral("The view is already connected to a pipe."));
        return false;
    }
    CxPipe* pipe = item->pipe();
    if (!pipe) {
        LogError(QStringLiteral("The item must be in a pipe."));
        return false;
    }
    // The convertor goes on a branch after item, not inline, so several views can feed from one
    // item; clone relies on this.
    if (!pipe->branchAfter(m_convertor, item)) {
        LogError(QStringLiteral("Failed to insert the image convertor."));
        return false;
    }
    // The consumer follows the convertor, so frames reach eatData only after passing through it.
    if (!pipe->insertAfter(m_consumer, m_convertor)) {
        LogError(QStringLiteral("Failed to insert the image consumer."));
        return false;
    }
    connect(pipe, &CxPipe::started, this, &CxPipeImageView::pipeStarted);
    connect(pipe, &CxPipe::stopped, this, &CxPipeImageView::pipeStopped);
    return true;
}

// Returns false when the view is not connected, or when the consumer will not leave, in which case
// nothing changes. Returns true only when both the consumer and the convertor were removed.
bool CxPipeImageView::disconnectFromPipe()
{
    CxPipe* pipe = m_consumer->pipe();
    if (!pipe)
        return false;
    QSet<IxPipeItem*> removed;
    if (!pipe->remove(m_consumer, removed))
        return false;
    disconnect(pipe, nullptr, this, nullptr);
    // The set is reused for the convertor's removal, so it is emptied first.
    removed.clear();
    CxPipe* convertorPipe = m_convertor->pipe();
    return convertorPipe && convertorPipe->remove(m_convertor, removed);
}

// Works only for an unconnected view and a non-null frame: it builds a pipe whose root is a static
// source over data, hooks the view to it and starts it.
bool CxPipeImageView::setImageCreatePipe(CxImageData* data)
{
    if (isConnectedToPipe() || !data)
        return false;
    auto* pipe = new CxPipe;
    auto* source = new CxStaticImageSource(data);
    pipe->insertAfter(source, nullptr);
    if (!connectToPipeItem(source))
        return false;
    return pipe->start();
}

bool CxPipeImageView::isConnectedToPipe() const { return m_consumer->pipe() != nullptr; }

CxPipe* CxPipeImageView::connectedPipe() const { return m_consumer->pipe(); }

CxDataConsumer* CxPipeImageView::dataConsumer() const { return m_consumer; }

IxPipeItem* CxPipeImageView::viewDataReceiver() const { return m_convertor; }

IxDataSource* CxPipeImageView::imageSource() const
{
    CxPipe* pipe = connectedPipe();
    if (!pipe)
        return nullptr;
    // Null when there is no pipe or the pipe has no source; with several sources, it returns
    // whichever one the set yields first.
    const QSet<IxDataSource*> sources = pipe->sources();
    return sources.isEmpty() ? nullptr : *sources.begin();
}

void CxPipeImageView::setMaxFps(double fps) { m_consumer->setMaxFps(fps); }

double CxPipeImageView::currentFps() const
{
    // A stopped consumer reports 0 without asking calcFps.
    return m_consumer->isStopped() ? 0.0 : m_consumer->calcFps();
}

// Refuses while the pipe runs, or when the convertor has nothing before it. The new view hangs off
// the same item as this one, copies its Bayer assumption and synchronization state, and becomes
// this view's follower. The caller owns the new view; on failure the unique_ptr deletes it.
CxPipeImageView* CxPipeImageView::clone()
{
    CxPipe* pipe = connectedPipe();
    if (!pipe || pipe->isStarted())
        return nullptr;
    const QList<IxPipeItem*> before = m_convertor->precedessors();
    if (before.isEmpty())
        return nullptr;
    auto view = std::make_unique<CxPipeImageView>(true);
    if (!view->connectToPipeItem(before.first()))
        return nullptr;
    view->m_convertor->setAssumeBayerGridEnabled(m_convertor->assumeBayerGridEnabled(),
                                                 m_convertor->assumeBayerGrid());
    view->m_master = this;
    view->setupSynchronization(m_synchronizationOn);
    m_synchronizedViews.insert(view.get());
    return view.release();
}

CxGraphicsObjectContainer* CxPipeImageView::objectContainer() const { return m_objectContainer; }

void CxPipeImageView::showRecording(CxVideoSaveConsumer* saver)
{
    // Created once; a later call keeps the first widget and its saver.
    if (!m_recording)
        m_recording = new CxRecordingWidget(this, saver, this);
}

void CxPipeImageView::hideRecording()
{
    // Deleted under the lock refreshRecording takes, so the two never overlap.
    QMutexLocker lock(&m_frameLock);
    delete m_recording;
    m_recording = nullptr;
}

void CxPipeImageView::refreshRecording()
{
    QMutexLocker lock(&m_frameLock);
    if (m_recording)
        m_recording->refresh();
}

void CxPipeImageView::showFocusing(CxAutoFocus* autofocus)
{
    // As with showRecording, the widget is created once and later autofocus arguments are ignored.
    if (!m_focusing)
        m_focusing = new CxFocusingWidget(this, autofocus, this);
}

void CxPipeImageView::hideFocusing()
{
    QMutexLocker lock(&m_frameLock);
    delete m_focusing;
    m_focusing = nullptr;
}

void CxPipeImageView::refreshFocusing()
{
    QMutexLocker lock(&m_frameLock);
    if (m_focusing)
        m_focusing->refresh();
}

bool CxPipeImageView::isPlayerNeeded() const
{
    // Only a video source needs the sequence player; no pipe or no source means no player.
    return qobject_cast<CxVideoSource*>(imageSource()) != nullptr;
}

// Owns every image frame it keeps: a frame still waiting is deleted and replaced, so the GUI shows
// only the newest. Example: frames 5, 6 and 7 arriving before the GUI thread runs leave only 7,
// behind the single notification sent for 5.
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

int CxPipeImageView::shownFrameNo() const
{
    // Returns 0 when no image is shown.
    QMutexLocker lock(&m_lock);
    return m_imageData ? m_imageData->frameNo() : 0;
}

void CxPipeImageView::onTabClicked(int index)
{
    QMutexLocker lock(&m_lock);
    // Ignored until the view is connected and shows an image, since the mode depends on that
    // image's description.
    if (index < 0 || index >= m_tabs->count() || !m_consumer->pipe() || !m_imageData)
        return;
    const int frameNo = m_imageData->frameNo();
    // The mode comes from the image's description before conversion, and is set only when it
    // changes.
    const auto mode = convertorModeForTabIndex(origImageInfo(m_imageData), index);
    if (m_convertor->outputMode() != mode)
        m_convertor->setOutputMode(mode);
    m_previousTab = m_currentTab;
    m_currentTab = index;

    // The new tab takes over the old tab's zoom. A tab never shown has an empty scene, so it first
    // gets the old scene size in its own scale. Example: old 4000 by 3000 at scale 1 and a new
    // scale of 2 give a ratio of 0.5, so 2000 by 1500.
    if (index != m_zoomTab && m_zoomTab >= 0 && m_zoomTab < m_views.size() &&
        index < m_views.size()) {
        CxGraphicsView* oldView = m_views.at(m_zoomTab);
        CxGraphicsView* newView = m_views.at(index);
        if (newView->sceneRect().isEmpty()) {
            const QRectF old = oldView->sceneRect();
            const double ratio = oldView->scaleFactor() / newView->scaleFactor();
            newView->setSceneRect(0, 0, old.width() * ratio, old.height() * ratio);
        }
        newView->synchronizeWith(oldView);
    }
    m_zoomTab = index;

    IxDataSource* source = imageSource();
    // For a static image, or a sequence under the player, the shown frame is asked for again so
    // that it comes back in the new mode.
    if ((source && source->sourceType() == IxDataSource::eStaticImage) || m_player)
        m_consumer->emitRequestDataNo(frameNo);
}

void CxPipeImageView::onNewImageAvailable()
{
    CxImageData* frame = nullptr;
    {
        QMutexLocker lock(&m_frameLock);
        frame = m_pendingFrame;
        m_pendingFrame = nullptr;
    }
    // A null frame reports frame 0.
    const int frameNo = frame ? frame->frameNo() : 0;
    // The frame left m_pendingFrame before this, so the next eatData sends a new notification.
    setImage(frame);
    {
        QMutexLocker lock(&m_frameLock);
        // Reported once per start, since pipeStarted sets the flag again.
        if (m_firstFrameDue) {
            emit firstFrameReceived();
            m_firstFrameDue = false;
        }
    }
    emit frameReceived(frameNo);
}

void CxPipeImageView::pipeStarted()
{
    QMutexLocker lock(&m_frameLock);
    m_firstFrameDue = true;
    updateToolbar();
    // A recorded video gets its controls once; clones follow their master's.
    if (!m_player && !m_master && isPlayerNeeded()) {
        m_player = new CxImageSequencePlayer(this, this);
        layout()->addWidget(m_player);
        // The player's slot is private: connect by name.
        connect(this, SIGNAL(frameReceived(int)), m_player, SLOT(frameReceived(int)));
        m_player->startPlaying();
    } else if (m_player && isPlayerNeeded()) {
        // The source may have been given another sequence while the pipe was stopped.
        m_player->reloadIndex();
    }
}

void CxPipeImageView::pipeStopped() { updateToolbar(); }

void CxPipeImageView::updateTitle()
{
    CxPipe* pipe = connectedPipe();
    IxDataSource* source = imageSource();
    if (!pipe || !source)
        return;
    // The rate shows only for a running video source; a missing pipe or source leaves the title as
    // it is.
    const bool withFps = source->sourceType() == IxDataSource::eVideo && pipe->isStarted();
    setWindowTitle(PipeViewTitle(source->title(), withFps, withFps ? currentFps() : 0.0));
}

// Tabs

namespace {

// Cell position (row * 2 + column) of red, first green, second green and blue, the order of
// the colour tabs and output modes; -1 for anything else, where zvcore's lookup does not
// check its arguments.
int ColourPosition(ExBayerGrid grid, int colour)
{
    static constexpr ExMosaicPlane planes[4] = {ePlaneR, ePlaneG1, ePlaneG2, ePlaneB};
    // Out-of-range colours are refused here, before they index planes or reach the lookup.
    if (!IsBayerGrid(grid) || colour < 0 || colour > 3)
        return -1;
    return BayerPlaneCell(grid, planes[colour]);
}

// The colour (0 red, 1 first green, 2 second green, 3 blue) at a cell position.
int ColourAt(ExBayerGrid grid, int position)
{
    // The inverse of ColourPosition; returns -1 when no colour sits at the position.
    for (int colour = 0; colour < 4; ++colour)
        if (ColourPosition(grid, colour) == position)
            return colour;
    return -1;
}

bool IsValid(const SxImageInfo& info)
{
    SxImageBuf described;
    // Copies the description into a buffer's description part, so the buffer's own validity test
    // can judge it.
    static_cast<SxImageInfo&>(described) = info;
    return described.isValid();
}

bool IsBayer(const SxImageInfo& info)
{
    // Assumes the four Bayer grids lie together in their enum, from eBGGR to eGRBG.
    return info.channels == 1 && info.bayerGrid >= eBGGR && info.bayerGrid <= eGRBG;
}

} // namespace

// Counts: 0 for an invalid image; 6 for Bayer (whole, four planes, RGB); the mosaic's cells plus
// one for multispectral, so 17 for a 4 by 4 mosaic; 4 for three or four channels (whole, red,
// green, blue); otherwise 1.
int CxPipeImageView::tabsCountForImage(const SxImageInfo& info)
{
    if (!IsValid(info))
        return 0;
    if (info.channels == 1) {
        if (info.bayerGrid == eBayerNone)
            return 1;
        if (IsBayer(info))
            return 6;
        if (info.bayerGrid == eMultispectral)
            return info.mosaicWidth * info.mosaicHeight + 1;
        return 1;
    }
    if (info.channels == 3 || info.channels == 4)
        return 4;
    return 1;
}

QString CxPipeImageView::tabTitle(int index, const SxImageInfo& info)
{
    const int count = tabsCountForImage(info);
    if (index < 0 || index >= count)
        return QString();
    if (index == 0)
        return ImageFormatName(info);
    // Bayer tabs 1 to 4 follow cell positions 0 to 3, so each grid names them in its own colour
    // order; tab 5 is the demosaiced picture.
    if (IsBayer(info)) {
        if (index == 5)
            return QStringLiteral("RGB");
        const QString names[] = {tr("Red"), tr("Green 1"), tr("Green 2"), tr("Blue")};
        const int colour = ColourAt(info.bayerGrid, index - 1);
        return colour < 0 ? QString() : names[colour];
    }
    if (info.channels == 1)
        return index == 5 ? QStringLiteral("RGB") : QString();
    // Only three- or four-channel images get here with a tab past 0, and their count of 4 keeps
    // index - 1 within 0 to 2.
    const QString names[] = {tr("Red"), tr("Green"), tr("Blue")};
    return names[index - 1];
}

QIcon CxPipeImageView::tabIcon(int index, const SxImageInfo& info)
{
    const int count = tabsCountForImage(info);
    const auto icon = [](const char* name) {
        return QIcon(QStringLiteral(":/images/icons/%1.svg").arg(QLatin1String(name)));
    };
    // Out-of-range tabs get the unknown icon; otherwise the choice follows tabTitle.
    if (index < 0 || index >= count)
        return icon("unknown");
    if (index == 0)
        return CxImageView::tabIcon(index, info);
    if (IsBayer(info)) {
        if (index == 5)
            return icon("rgb");
        const char* names[] = {"red", "green", "green", "blue"};
        const int colour = ColourAt(info.bayerGrid, index - 1);
        return icon(colour < 0 ? "unknown" : names[colour]);
    }
    if (info.channels == 1)
        return icon(index == 5 ? "rgb" : "unknown");
    const char* names[] = {"red", "green", "blue"};
    return icon(names[index - 1]);
}

double CxPipeImageView::tabScaleFactor(int index, const SxImageInfo& info)
{
    // Every Bayer tab except the whole image gets 2.
    return IsBayer(info) && index >= 1 && index < tabsCountForImage(info) ? 2.0 : 1.0;
}

void CxPipeImageView::generateTabs(const SxImageInfo& info)
{
    CxImageView::generateTabs(info);
    // UniqueConnection keeps views that survive a regeneration from being connected twice.
    for (CxGraphicsView* view : qAsConst(m_views))
        connect(view, &CxGraphicsView::viewChanged, this, &CxPipeImageView::onViewChanged,
                Qt::UniqueConnection);
    // Outside a pipe the tab changes are not followed, so a tab chosen before may be gone:
    // the picture then goes to the tab the widget shows.
    if ((m_currentTab < 0 || m_currentTab >= m_views.size()) && !m_views.isEmpty()) {
        m_previousTab = m_currentTab;
        m_currentTab = m_tabs->currentIndex();
    }
}

CxViewDataConvertor::ExOutputMode CxPipeImageView::convertorModeForTabIndex(const SxImageInfo& info,
                                                                            int tab)
{
    // Tab 0 and invalid images always show the whole image.
    if (!IsValid(info) || tab == 0)
        return CxViewDataConvertor::eWholeImage;
    if (info.channels == 3 || info.channels == 4) {
        switch (tab) {
        case 1:
            return CxViewDataConvertor::eRed;
        case 2:
            return CxViewDataConvertor::eGreen;
        case 3:
            return CxViewDataConvertor::eBlue;
        default:
            return CxViewDataConvertor::eWholeImage;
        }
    }
    if (IsBayer(info)) {
        if (tab >= 1 && tab <= 4)
            return CxViewDataConvertor::ExOutputMode(ColourAt(info.bayerGrid, tab - 1) + 1);
        if (tab == 5)
            return CxViewDataConvertor::eDemosaiced;
    }
    return CxViewDataConvertor::eWholeImage;
}

QString CxPipeImageView::pixelValue(const SxImageBuf& buf, const QPoint& pos) const
{
    const int mode = m_convertor->outputMode();
    if (buf.channels == 1 && buf.bayerGrid != eBayerNone &&
        mode != CxViewDataConvertor::eWholeImage) {
        // Plane and demosaiced pictures are half the mosaic, so the point maps to the 2 by 2 cell
        // at twice its coordinates: (10, 7) goes to (20, 14).
        const QPoint cell(2 * pos.x(), 2 * pos.y());
        if (mode == CxViewDataConvertor::eDemosaiced) {
            QStringList samples;
            // Demosaiced shows all four samples of the cell, or nothing when any of them is
            // unreadable.
            for (const QPoint offset : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
                const QString sample = sampleText(buf, cell + offset, 0);
                if (sample.isEmpty())
                    return QString();
                samples << sample;
            }
            return QStringLiteral("(%1)").arg(samples.join(QLatin1Char(',')));
        }
        // A single-colour plane is half the mosaic: its pixel is that colour's sample in the
        // cell at twice the point.
        const int position = ColourPosition(buf.bayerGrid, mode - 1);
        if (position < 0)
            return QString();
        // Position p lies at column p % 2 and row p / 2, so position 3 has offset (1, 1).
        return sampleText(buf, cell + QPoint(position % 2, position / 2), 0);
    }
    if ((buf.channels == 3 || buf.channels == 4) && mode != CxViewDataConvertor::eWholeImage) {
        // Colour tabs show one channel of the image at the point itself.
        const int channel = mode == CxViewDataConvertor::eRed     ? 0
                            : mode == CxViewDataConvertor::eGreen ? 1
                            : mode == CxViewDataConvertor::eBlue  ? 2
                                                                  : -1;
        return channel < 0 ? QString() : sampleText(buf, pos, channel);
    }
    return CxImageView::pixelValue(buf, pos);
}

// Assume RAW and tool bar

void CxPipeImageView::onAssumeRAW()
{
    // The sender is the menu entry just toggled; its data holds its grid.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const auto grid = ExBayerGrid(action->data().toInt());
    const bool checked = action->isChecked();
    CxPipe* pipe = connectedPipe();
    if (!pipe)
        return;
    // The convertor is changed only while the pipe is stopped, and a pipe that was running is
    // started again afterwards.
    const bool wasStarted = !pipe->isStopped();
    if (wasStarted)
        pipe->stop();
    // Checking an entry unchecks the others, so at most one grid is assumed; unchecking the
    // checked entry turns the assumption off.
    if (checked) {
        for (QAction* other : m_assumeRawMenu->actions())
            if (other != action && other->isChecked())
                other->setChecked(false);
        // The two-argument setter keeps the grid of an assumption already on; a new choice
        // must replace it.
        m_convertor->setAssumeBayerGrid(grid);
        m_convertor->setAssumeBayerGridEnabled(true, grid);
    } else {
        m_convertor->setAssumeBayerGridEnabled(false);
    }
    if (wasStarted) {
        pipe->start();
        // Under the player, the shown frame is asked for again so that it reappears with the new
        // assumption.
        if (m_player)
            m_consumer->emitRequestDataNo(shownFrameNo());
    }
}

void CxPipeImageView::updateAssumeRAW() {}

void CxPipeImageView::updateToolbar()
{
    IxDataInfo* described = nullptr;
    // The convertor's input description decides; the unique_ptr frees it on every path.
    const bool known = m_consumer->pipe() && m_convertor->currentInputDataInfo(described, nullptr);
    const std::unique_ptr<IxDataInfo> owned(described);
    const auto* imageInfo = dynamic_cast<const CxImageDataInfo*>(owned.get());
    if (!known || !imageInfo || !IsValid(imageInfo->imageInfo)) {
        m_toolbar->setEnabled(false);
        return;
    }
    const SxImageInfo& info = imageInfo->imageInfo;
    m_toolbar->setEnabled(true);
    // Assuming RAW needs one channel and even sides, so that 2 by 2 cells tile the image: 4000 by
    // 3000 qualifies, 4001 by 3000 does not.
    m_assumeRawAction->setEnabled(info.channels == 1 && info.width % 2 == 0 &&
                                  info.height % 2 == 0);
    // Synchronization is offered only to a view that has a master or followers.
    m_synchronizationAction->setEnabled(m_master || !m_synchronizedViews.isEmpty());
}

// Synchronisation

CxPipeImageView* CxPipeImageView::superMaster() const
{
    // Climbs m_master links to the top; returns null for a view that is itself the top.
    CxPipeImageView* top = m_master;
    while (top && top->m_master)
        top = top->m_master;
    return top;
}

bool CxPipeImageView::isSuperMaster() const { return !m_master; }

void CxPipeImageView::setupSynchronization(bool on)
{
    // Spreads down the tree, so calling it on the top sets every view.
    m_synchronizationOn = on;
    m_synchronizationAction->setChecked(on);
    for (CxPipeImageView* view : qAsConst(m_synchronizedViews))
        view->setupSynchronization(on);
}

void CxPipeImageView::synchronizeToView(CxPipeImageView* source)
{
    // Stops at a view with synchronization off, at one already aligning, or when either side has
    // no tabs; such a view also passes nothing on to its followers.
    if (!m_synchronizationOn || m_synchronizing || !source || source->m_views.isEmpty() ||
        m_views.isEmpty())
        return;
    if (source != this) {
        // The flag keeps view changes raised by the alignment from starting another round through
        // onViewChanged.
        m_synchronizing = true;
        CxGraphicsView* mine = currentView();
        CxGraphicsView* theirs = source->currentView();
        if (mine && theirs)
            mine->synchronizeWith(theirs);
        m_synchronizing = false;
    }
    // The source itself is not aligned, but it still passes the call on to its followers.
    for (CxPipeImageView* view : qAsConst(m_synchronizedViews))
        view->synchronizeToView(source);
}

void CxPipeImageView::onSynchronize()
{
    const bool checked = m_synchronizationAction->isChecked();
    // Only a real change of state goes through the tree.
    if (checked == m_synchronizationOn)
        return;
    // Set from the top so that the whole tree shares the state; switching on aligns the other
    // views to this one.
    CxPipeImageView* top = m_master ? superMaster() : this;
    top->setupSynchronization(checked);
    if (checked && !m_synchronizing)
        top->synchronizeToView(this);
}

void CxPipeImageView::onViewChanged()
{
    if (!m_synchronizationOn || m_synchronizing)
        return;
    // A change in any view spreads from the top, reaching the tree's other views.
    CxPipeImageView* top = m_master ? superMaster() : this;
    top->synchronizeToView(this);
}

} // namespace zv
