#pragma once
// A viewer main window that shows one image at a time: one pipe image view in a panel, fed by
// one pipe whose root is swapped between a still-image source and a folder-playing video
// source.
#include "zvgui/viewer/mainwindows/mainwindow.h"

class QStackedWidget;

namespace zv {

class CxImageViewPanel;
class IxPipeItem;
class CxStaticImageSource;
class CxVideoSource;

class ZVGUI_EXPORT CxSdiMainWindow : public IxMainWindow
{
    Q_OBJECT
public:
    explicit CxSdiMainWindow(QWidget* parent = nullptr);
    // Takes the view out of the pipe, then deletes the pipe, both sources and the loader.
    ~CxSdiMainWindow() override;

    CxPipe* currentPipe() const override;
    CxPipeImageView* currentImageView() const override;
    bool openFile(const QString& file) override;
    bool openFolderAsVideo(const QString& folder) override;
    QString filterFormatsForLoad(CxDataFormat::ExFormatTypes types,
                                 bool withAllEntry) const override;
    QString filterFormatsForSave(CxDataFormat::ExFormatTypes types) const override;
    QStringList formatsForLoad(CxDataFormat::ExFormatTypes types) const override;
    QStringList formatsForSave(CxDataFormat::ExFormatTypes types) const override;

    virtual QWidget* currentWidget() const;

protected slots:
    virtual void onStackWidget_CurrentChanged(int index);
    virtual void onStackWidget_WidgetRemoved(int index);
    virtual void onPipeStarted();
    virtual void onPipeStopped();

private:
    // Puts source at the root (replacing another one) and hooks the view to it.
    void makeRoot(IxPipeItem* source);

    CxPipe* m_pipe = nullptr;
    CxImageViewPanel* m_panel = nullptr;
    CxStaticImageSource* m_stillSource = nullptr;
    CxVideoSource* m_videoSource = nullptr;
    QStackedWidget* m_stack = nullptr;
};

} // namespace zv
