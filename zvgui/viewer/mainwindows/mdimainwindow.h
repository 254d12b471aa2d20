#pragma once
// A viewer main window that shows any number of images, each in its own sub-window with its own
// pipe. Views can be cloned onto the pipe they watch, tiled and zoomed; the histogram follows
// the active sub-window. A pipe dies with the last view that consumes from it.
#include "zvgui/viewer/mainwindows/mainwindow.h"

class QMdiArea;
class QMdiSubWindow;

namespace zv {

class IxDataSource;

class ZVGUI_EXPORT CxMdiMainWindow : public IxMainWindow
{
    Q_OBJECT
public:
    // Without an area the window makes its own.
    explicit CxMdiMainWindow(QMdiArea* area = nullptr, QWidget* parent = nullptr);
    // Destroys every view still open, and with them their pipes.
    ~CxMdiMainWindow() override;

    CxPipe* currentPipe() const override;
    CxPipeImageView* currentImageView() const override;
    IxDataSource* currentSource() const;
    // In creation order.
    QList<CxPipeImageView*> imageViewsList() const;
    void setActiveImageView(CxPipeImageView* view);
    void closeView(CxPipeImageView* view);

    bool openFile(const QString& file) override;
    bool openFolderAsVideo(const QString& folder) override;
    QString filterFormatsForLoad(CxDataFormat::ExFormatTypes types,
                                 bool withAllEntry) const override;
    QString filterFormatsForSave(CxDataFormat::ExFormatTypes types) const override;
    QStringList formatsForLoad(CxDataFormat::ExFormatTypes types) const override;
    QStringList formatsForSave(CxDataFormat::ExFormatTypes types) const override;

signals:
    void imageViewActivated(zv::CxPipeImageView* pView);

public slots:
    void updateToolbar() override;
    virtual void zoomBestFit();
    virtual void zoomIn();
    virtual void zoomOut();

protected slots:
    virtual void subWindowClosed(QObject* object);
    virtual void onRequestCloneView();
    void stopAllPipes();

protected:
    virtual void destroyView(CxPipeImageView* view);
    virtual void destroyPipe(CxPipe* pipe);

    void addView(CxPipeImageView* view);
    QMdiSubWindow* getSubWindow(CxPipeImageView* view) const;
    CxPipeImageView* getView(QMdiSubWindow* subWindow) const;
    QMdiArea* mdiArea() const;

    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSubWindowActivated(QMdiSubWindow* pSubWin);

private:
    // A new pipe with source at its root and a new view on it, shown in a sub-window.
    bool showSource(IxDataSource* source, bool video);

    QAction* m_tileAction = nullptr;
    QAction* m_bestFitAction = nullptr;
    QAction* m_zoomInAction = nullptr;
    QAction* m_zoomOutAction = nullptr;
};

} // namespace zv
