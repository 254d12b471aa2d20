/*
 * Shows each opened image, sequence or image folder in its own sub-window of an MDI area. openFile
 * and openFolderAsVideo build a source, and showSource wraps it in a pipe and a view. addView then
 * puts the view in a sub-window that deletes itself on close. The window filters the events of
 * every sub-window, so a close destroys the view and also its pipe once nothing else uses it.
 * Activating a sub-window refreshes the tool bar and points the histogram panel at that view, and
 * the zoom and tile actions act on the current view or on the area.
 */
#include "zvgui/viewer/mainwindows/mdimainwindow.h"

#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/histogram/histogrampanel.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"

#include "zvcore/core/data/datainfo.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/dirimagesequenceloader.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/sources/staticimagesource.h"
#include "zvcore/pipeline/sources/videosource.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>

namespace zv {

namespace {

QAction* ToolAction(const QString& icon, const QString& toolTip, QObject* parent)
{
    auto* action =
        new QAction(StyledIcon(QStringLiteral(":/images/icons"), icon), QString(), parent);
    action->setToolTip(toolTip);
    return action;
}

} // namespace

CxMdiMainWindow::CxMdiMainWindow(QMdiArea* area, QWidget* parent) : IxMainWindow(parent)
{
    // With no area given, a new one is made. mdiArea() depends on the central widget staying an
    // area.
    setCentralWidget(area != nullptr ? area : new QMdiArea);

    m_tileAction =
        ToolAction(QStringLiteral("tiles.svg"), tr("Arrange all windows in a tile pattern"), this);
    // The tile action is connected straight to the area present at construction.
    connect(m_tileAction, &QAction::triggered, mdiArea(), &QMdiArea::tileSubWindows);
    m_zoomInAction = ToolAction(QStringLiteral("zoom_in.svg"), tr("Zoom (+)"), this);
    m_zoomInAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Plus));
    connect(m_zoomInAction, &QAction::triggered, this, &CxMdiMainWindow::zoomIn);
    m_zoomOutAction = ToolAction(QStringLiteral("zoom_out.svg"), tr("Zoom (-)"), this);
    m_zoomOutAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Minus));
    connect(m_zoomOutAction, &QAction::triggered, this, &CxMdiMainWindow::zoomOut);
    m_bestFitAction = ToolAction(QStringLiteral("zoom_fit.svg"), tr("Best Fit"), this);
    connect(m_bestFitAction, &QAction::triggered, this, &CxMdiMainWindow::zoomBestFit);

    // Each goes to the front, so the tool bar reads best fit, zoom in, zoom out, tile, about.
    rightActions.prepend({QStringLiteral("Action_TileSubwindows"), m_tileAction});
    rightActions.prepend({QStringLiteral("Zoom_Out"), m_zoomOutAction});
    rightActions.prepend({QStringLiteral("Zoom_In"), m_zoomInAction});
    rightActions.prepend({QStringLiteral("Zoom_BestFit"), m_bestFitAction});

    // Activation drives the tool bar state and the view the histogram panel follows.
    connect(mdiArea(), &QMdiArea::subWindowActivated, this, &CxMdiMainWindow::onSubWindowActivated);
}

CxMdiMainWindow::~CxMdiMainWindow()
{
    // Past this body the area's sub-windows, closed ones that wait for their deletion
    // included, would call back into a half-destroyed window.
    disconnect(mdiArea(), nullptr, this, nullptr);
    for (QMdiSubWindow* subWindow : mdiArea()->findChildren<QMdiSubWindow*>()) {
        subWindow->removeEventFilter(this);
        disconnect(subWindow, nullptr, this, nullptr);
    }
    // Only views the area still lists are destroyed here, each with its pipe when unused. Closed
    // sub-windows already lost their view in the close filter.
    for (QMdiSubWindow* subWindow : mdiArea()->subWindowList())
        if (CxPipeImageView* view = getView(subWindow))
            destroyView(view);
}

// This is null if the central widget has been replaced by something that is not an area.
QMdiArea* CxMdiMainWindow::mdiArea() const { return qobject_cast<QMdiArea*>(centralWidget()); }

CxPipeImageView* CxMdiMainWindow::currentImageView() const
{
    QMdiSubWindow* subWindow = mdiArea()->currentSubWindow();
    // This is null when no sub-window is current or when its widget is not an image view.
    return subWindow != nullptr ? qobject_cast<CxPipeImageView*>(subWindow->widget()) : nullptr;
}

CxPipe* CxMdiMainWindow::currentPipe() const
{
    CxPipeImageView* view = currentImageView();
    return view != nullptr ? view->connectedPipe() : nullptr;
}

IxDataSource* CxMdiMainWindow::currentSource() const
{
    CxPipe* pipe = currentPipe();
    // The source is the pipe's root item, and the result is null when that item is not a data
    // source.
    return pipe != nullptr ? qobject_cast<IxDataSource*>(pipe->rootItem()) : nullptr;
}

QList<CxPipeImageView*> CxMdiMainWindow::imageViewsList() const
{
    QList<CxPipeImageView*> views;
    // Views come in the order their sub-windows were created, not in stacking order.
    for (QMdiSubWindow* subWindow : mdiArea()->subWindowList(QMdiArea::CreationOrder))
        if (auto* view = qobject_cast<CxPipeImageView*>(subWindow->widget()))
            views.append(view);
    return views;
}

void CxMdiMainWindow::setActiveImageView(CxPipeImageView* view)
{
    if (QMdiSubWindow* subWindow = getSubWindow(view))
        mdiArea()->setActiveSubWindow(subWindow);
}

void CxMdiMainWindow::closeView(CxPipeImageView* view)
{
    if (view == nullptr)
        return;
    // The panel lets go of the view first, so it holds no view that the close is about to delete.
    if (m_histogramPanel != nullptr && m_histogramPanel->imageView() == view)
        m_histogramPanel->setImageView(nullptr);
    if (QMdiSubWindow* subWindow = getSubWindow(view))
        subWindow->close();
}

QMdiSubWindow* CxMdiMainWindow::getSubWindow(CxPipeImageView* view) const
{
    for (QMdiSubWindow* subWindow : mdiArea()->subWindowList())
        if (subWindow->widget() == view)
            return subWindow;
    return nullptr;
}

CxPipeImageView* CxMdiMainWindow::getView(QMdiSubWindow* subWindow) const
{
    // A sub-window that the area no longer lists gives no view.
    if (subWindow == nullptr || !mdiArea()->subWindowList().contains(subWindow))
        return nullptr;
    return qobject_cast<CxPipeImageView*>(subWindow->widget());
}

bool CxMdiMainWindow::openFile(const QString& file)
{
    // The unique_ptr frees the loader on every early return and on the single-frame path.
    std::unique_ptr<IxDataLoader> loader(CxImageFormatManager::instance()->loaderForFile(file));
    auto* imageLoader = qobject_cast<IxImageDataLoader*>(loader.get());
    if (imageLoader == nullptr) {
        LogError(QStringLiteral("No loader found for '%1'.").arg(file));
        return false;
    }
    if (!imageLoader->load()) {
        LogError(QStringLiteral("Failed to load the file '%1'.").arg(file));
        return false;
    }
    const int frames = imageLoader->sequenceSize();
    // A loaded file with no frames counts as not opened, and nothing is logged.
    if (frames <= 0)
        return false;
    if (frames == 1)
        return showSource(new CxStaticImageSource(file), false);
    auto* source = new CxVideoSource;
    source->setLoader(imageLoader);
    // The loader is released only after setLoader, so the unique_ptr no longer deletes the loader
    // the source now holds.
    loader.release();
    return showSource(source, true);
}

bool CxMdiMainWindow::openFolderAsVideo(const QString& folder)
{
    auto loader = std::make_unique<CxDirImageSequenceLoader>();
    loader->setPath(folder);
    if (!loader->load()) {
        LogError(QStringLiteral("Failed to load the files from path '%1'.").arg(folder));
        return false;
    }
    auto* source = new CxVideoSource;
    source->setLoader(loader.release());
    return showSource(source, true);
}

bool CxMdiMainWindow::showSource(IxDataSource* source, bool video)
{
    // A still starts whether or not its file reads; one that cannot even be described (a
    // sequence whose only frame is gone) counts as not opened. Asked before the source runs.
    bool readable = true;
    if (!video) {
        IxDataInfo* info = nullptr;
        // The call fills info, which is deleted at once. Only whether the call succeeded is kept.
        readable = source->currentOutputDataInfo(info, nullptr);
        delete info;
    }
    auto* pipe = new CxPipe;
    // Video pipes use the pull data feed; stills keep the pipe's default.
    if (video)
        pipe->setDataFeed(CxPipe::ePull);
    pipe->insertAfter(source, nullptr);
    auto* view = new CxPipeImageView(true);
    view->connectToPipeItem(source);
    // The view's player asks for the frames.
    if (video)
        view->dataConsumer()->setEmitRequestDataInPullMode(false);
    // The view sits in its sub-window before the pipe starts.
    addView(view);
    // A failed open leaves the view open, as in the single-view window.
    const bool started = pipe->start();
    // The result is false when the pipe fails to start or the still could not be described. The
    // pipe and the view stay open either way.
    return started && readable;
}

void CxMdiMainWindow::addView(CxPipeImageView* view)
{
    auto* subWindow = new QMdiSubWindow;
    // Connected first, so deleting the sub-window by any path refreshes the tool bar while this
    // window is still connected.
    connect(subWindow, &QObject::destroyed, this, &CxMdiMainWindow::subWindowClosed);
    subWindow->setWidget(view);
    // Closing deletes the sub-window, so together with the filter a close removes the view, the
    // sub-window and any pipe left unused.
    subWindow->setAttribute(Qt::WA_DeleteOnClose);
    mdiArea()->addSubWindow(subWindow);
    // The filter is installed after addSubWindow, and eventFilter acts only on sub-windows the
    // area lists.
    subWindow->installEventFilter(this);
    view->show();
    // A clone request from the view adds its clone in a new sub-window.
    connect(view, &CxPipeImageView::requestCloneView, this, &CxMdiMainWindow::onRequestCloneView);
}

bool CxMdiMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* subWindow = qobject_cast<QMdiSubWindow*>(watched);
    // Events from other watched objects, and from sub-windows the area no longer lists, go
    // straight to the base filter.
    if (subWindow != nullptr && mdiArea()->subWindowList().contains(subWindow)) {
        if (event->type() == QEvent::Close) {
            if (CxPipeImageView* view = getView(subWindow))
                destroyView(view);
            // Returning false lets the close go on, so WA_DeleteOnClose then deletes the emptied
            // sub-window.
            return false;
        }
        // A resized sub-window makes the area repaint its viewport.
        if (event->type() == QEvent::Resize)
            mdiArea()->viewport()->update();
    }
    return IxMainWindow::eventFilter(watched, event);
}

void CxMdiMainWindow::destroyView(CxPipeImageView* view)
{
    CxPipe* pipe = view->connectedPipe();
    bool restart = false;
    if (pipe != nullptr) {
        // The running state is kept so a pipe shared with other views can resume after this view
        // is gone.
        restart = pipe->isStarted();
        pipe->stop();
        view->disconnectFromPipe();
        // With no consumer or listener left, the pipe and its items are destroyed and no restart
        // happens. Example: of two views on one pipe, closing the first leaves the other as
        // consumer, so the pipe restarts after the view is deleted. Closing the second then
        // destroys the pipe.
        if (pipe->consumers().isEmpty() && pipe->nonPipeItemListeners().isEmpty()) {
            destroyPipe(pipe);
            restart = false;
        }
    }
    delete view;
    if (restart)
        pipe->start();
}

void CxMdiMainWindow::destroyPipe(CxPipe* pipe)
{
    if (pipe == nullptr)
        return;
    // The items are destroyed before the pipe that holds them.
    pipe->destroyAllItems();
    delete pipe;
}

void CxMdiMainWindow::subWindowClosed(QObject*) { updateToolbar(); }

void CxMdiMainWindow::onRequestCloneView()
{
    // The requesting view comes from sender(). A call that does not come from a view, or a view
    // without a pipe, does nothing.
    auto* view = qobject_cast<CxPipeImageView*>(sender());
    CxPipe* pipe = view != nullptr ? view->connectedPipe() : nullptr;
    if (pipe == nullptr)
        return;
    const bool started = pipe->isStarted();
    // The pipe is stopped while the clone is made and added, and restarted only if it was running
    // before.
    pipe->stop();
    if (CxPipeImageView* clone = view->clone())
        addView(clone);
    if (started)
        pipe->start();
}

void CxMdiMainWindow::onSubWindowActivated(QMdiSubWindow* pSubWin)
{
    // This runs even for a null activation, which Qt sends when no sub-window is active any more.
    updateToolbar();
    auto* view = pSubWin != nullptr ? qobject_cast<CxPipeImageView*>(pSubWin->widget()) : nullptr;
    if (view == nullptr)
        return;
    // The panel follows only image views; a null activation leaves it on its current view.
    if (m_histogramPanel != nullptr)
        m_histogramPanel->setImageView(view);
    emit imageViewActivated(view);
}

void CxMdiMainWindow::updateToolbar()
{
    IxMainWindow::updateToolbar();
    // Tiling needs any view, while zooming needs a current one.
    m_tileAction->setEnabled(!imageViewsList().isEmpty());
    const bool hasView = currentImageView() != nullptr;
    m_zoomInAction->setEnabled(hasView);
    m_zoomOutAction->setEnabled(hasView);
    m_bestFitAction->setEnabled(hasView);
}

void CxMdiMainWindow::zoomBestFit()
{
    if (CxPipeImageView* view = currentImageView())
        view->zoomFitToScreen();
}

void CxMdiMainWindow::zoomIn()
{
    if (CxPipeImageView* view = currentImageView())
        view->zoomIn();
}

void CxMdiMainWindow::zoomOut()
{
    if (CxPipeImageView* view = currentImageView())
        view->zoomOut();
}

void CxMdiMainWindow::stopAllPipes()
{
    // Pipes that are already stopped are left alone.
    for (CxPipeImageView* view : imageViewsList()) {
        CxPipe* pipe = view->connectedPipe();
        if (pipe != nullptr && pipe->isStarted())
            pipe->stop();
    }
}

void CxMdiMainWindow::closeEvent(QCloseEvent* event)
{
    // All pipes stop before the base class saves the settings and accepts the close.
    stopAllPipes();
    IxMainWindow::closeEvent(event);
}

QString CxMdiMainWindow::filterFormatsForLoad(CxDataFormat::ExFormatTypes types,
                                              bool withAllEntry) const
{
    // All four format queries go to the format manager instance, with an empty string as the last
    // argument.
    return CxImageFormatManager::instance()->stringWithAllFormatForLoad(types, withAllEntry,
                                                                        QString());
}

QString CxMdiMainWindow::filterFormatsForSave(CxDataFormat::ExFormatTypes types) const
{
    return CxImageFormatManager::instance()->stringWithAllFormatForSave(types, QString());
}

QStringList CxMdiMainWindow::formatsForLoad(CxDataFormat::ExFormatTypes types) const
{
    return CxImageFormatManager::instance()->formatsForLoad(types, QString());
}

QStringList CxMdiMainWindow::formatsForSave(CxDataFormat::ExFormatTypes types) const
{
    return CxImageFormatManager::instance()->formatsForSave(types, QString());
}

} // namespace zv
