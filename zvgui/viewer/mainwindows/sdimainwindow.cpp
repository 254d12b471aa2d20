#include "zvgui/viewer/mainwindows/sdimainwindow.h"

#include "zvgui/viewer/histogram/histogrampanel.h"
#include "zvgui/viewer/pipeview/imageviewpanel.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"

#include "zvcore/core/data/datainfo.h"
#include "zvcore/core/data/dirimagesequenceloader.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/sources/staticimagesource.h"
#include "zvcore/pipeline/sources/videosource.h"

#include <QStackedWidget>

namespace zv {

CxSdiMainWindow::CxSdiMainWindow(QWidget* parent)
    : IxMainWindow(parent), m_pipe(new CxPipe), m_panel(new CxImageViewPanel(this)),
      m_stillSource(new CxStaticImageSource), m_videoSource(new CxVideoSource),
      m_stack(new QStackedWidget(this))
{
    setCentralWidget(m_stack);
    auto* view = new CxPipeImageView(false);
    m_panel->setImageView(view);
    m_stack->addWidget(m_panel);
    m_histogramPanel->setImageView(view);
    m_videoSource->setLoader(new CxDirImageSequenceLoader);

    connect(m_stack, &QStackedWidget::currentChanged, this,
            &CxSdiMainWindow::onStackWidget_CurrentChanged);
    connect(m_stack, &QStackedWidget::widgetRemoved, this,
            &CxSdiMainWindow::onStackWidget_WidgetRemoved);
    connect(m_pipe, &CxPipe::started, this, &CxSdiMainWindow::onPipeStarted);
    connect(m_pipe, &CxPipe::stopped, this, &CxSdiMainWindow::onPipeStopped);
}

CxSdiMainWindow::~CxSdiMainWindow()
{
    // Nothing may call back into a half-destroyed window. The view outlives this body (the
    // panel deletes it), so it leaves the pipe first; the pipe then holds only the current
    // root, which it leaves to us when deleted.
    disconnect(m_pipe, nullptr, this, nullptr);
    disconnect(m_stack, nullptr, this, nullptr);
    if (m_pipe->isStarted())
        m_pipe->stop();
    if (CxPipeImageView* view = m_panel->imageView())
        view->disconnectFromPipe();
    delete m_pipe;
    delete m_stillSource;
    delete m_videoSource;
}

CxPipe* CxSdiMainWindow::currentPipe() const { return m_pipe; }

CxPipeImageView* CxSdiMainWindow::currentImageView() const
{
    auto* panel = qobject_cast<CxImageViewPanel*>(m_stack->currentWidget());
    return panel != nullptr ? panel->imageView() : nullptr;
}

QWidget* CxSdiMainWindow::currentWidget() const { return m_stack->currentWidget(); }

void CxSdiMainWindow::makeRoot(IxPipeItem* source)
{
    CxPipeImageView* view = m_panel->imageView();
    IxPipeItem* root = m_pipe->rootItem();
    if (root == nullptr) {
        m_pipe->insertAfter(source, nullptr);
    } else {
        IxPipeItem* oldRoot = nullptr;
        m_pipe->replaceRoot(source, oldRoot);
        if (oldRoot == m_videoSource && m_videoSource->loader() != nullptr)
            m_videoSource->loader()->unload();
        view->disconnectFromPipe();
    }
    view->connectToPipeItem(source);
}

bool CxSdiMainWindow::openFile(const QString& file)
{
    if (m_pipe->isStarted())
        m_pipe->stop();
    if (m_pipe->rootItem() != m_stillSource)
        makeRoot(m_stillSource);
    // The source keeps the description it read while the name stays: the same name again is
    // read anew, since the file may have gone or changed since.
    m_stillSource->setFilename(QString());
    m_stillSource->setFilename(file);
    // A file that cannot even be described did not open; the pipe starts all the same, as for
    // a folder that does not load. Asked before the source runs.
    IxDataInfo* info = nullptr;
    const bool readable = m_stillSource->currentOutputDataInfo(info, nullptr);
    delete info;
    const bool started = m_pipe->start();
    return started && readable;
}

bool CxSdiMainWindow::openFolderAsVideo(const QString& folder)
{
    if (m_pipe->isStarted())
        m_pipe->stop();
    if (m_pipe->rootItem() != m_videoSource)
        makeRoot(m_videoSource);
    bool loaded = false;
    if (auto* loader = qobject_cast<CxDirImageSequenceLoader*>(m_videoSource->loader())) {
        loader->setPath(folder);
        loaded = loader->load();
    }
    // A folder that did not load leaves the source without frames: the view's player then
    // offers none, not those of a folder played before.
    const bool started = m_pipe->start();
    return started && loaded;
}

QString CxSdiMainWindow::filterFormatsForLoad(CxDataFormat::ExFormatTypes types,
                                              bool withAllEntry) const
{
    return CxImageFormatManager::instance()->stringWithAllFormatForLoad(types, withAllEntry,
                                                                        QString());
}

QString CxSdiMainWindow::filterFormatsForSave(CxDataFormat::ExFormatTypes types) const
{
    return CxImageFormatManager::instance()->stringWithAllFormatForSave(types, QString());
}

QStringList CxSdiMainWindow::formatsForLoad(CxDataFormat::ExFormatTypes types) const
{
    return CxImageFormatManager::instance()->formatsForLoad(types, QString());
}

QStringList CxSdiMainWindow::formatsForSave(CxDataFormat::ExFormatTypes types) const
{
    return CxImageFormatManager::instance()->formatsForSave(types, QString());
}

void CxSdiMainWindow::onStackWidget_CurrentChanged(int) {}

void CxSdiMainWindow::onStackWidget_WidgetRemoved(int) {}

void CxSdiMainWindow::onPipeStarted() {}

void CxSdiMainWindow::onPipeStopped() { updateToolbar(); }

} // namespace zv
