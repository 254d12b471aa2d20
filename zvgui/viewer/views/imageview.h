#pragma once
// The base widget that shows one frame: a tab widget with one zoomable view per displayed
// plane, a tool bar and a status bar with the pixel read-out and the image description. The
// view owns the frame it is given and converts it into a 32-bit picture for the screen (or
// shows a 4-channel uint8 frame as it is), keeps the zoom of each tab across format changes
// and announces each new frame with imageUpdated(). The base shows every valid image in one
// tab; subclasses add tabs through the virtual hooks and react to tab changes. A tab's scene
// goes with the tab unless overlay objects were placed in it: then it lives as long as the
// view, so that those objects outlive regenerated tabs.
// Failures are written to the framework log and leave the last picture on screen. Widget
// work runs in the GUI thread; the lock lets image, cloneImage, scene and the read-out be
// asked from elsewhere.
#include "zvcore/buffers/imagebuf.h"
#include "zvgui/viewer/views/watchedimage.h"
#include "zvgui/zvgui_global.h"

#include <QIcon>
#include <QList>
#include <QMutex>
#include <QWidget>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QLabel;
class QStatusBar;
class QTabWidget;
class QToolBar;

namespace zv {

class CxGraphicsView;
class CxImageData;

// A histogram panel watches a view through its IxWatchedImage face.
class ZVGUI_EXPORT CxImageView : public QWidget, public IxWatchedImage
{
    Q_OBJECT
public:
    explicit CxImageView(QWidget* parent = nullptr);
    ~CxImageView() override;

    // Takes the data over (also when it cannot be shown); null empties the view.
    void setImage(CxImageData* data);
    // Takes the buffer's pixels over in a new frame; the caller must not free them.
    void setImage(SxImageBuf& image);
    const CxImageData* image() const;
    // A copy owned by the caller, null when the view is empty.
    CxImageData* cloneImage() const override;
    QObject* watchedObject() override { return this; }
    const SxImageBuf& displayedImage() const;
    bool isEmpty() const;
    // The scene of the current tab, null without tabs.
    QGraphicsScene* scene() const;

    // The description of the frame's original image; the default description for null.
    static SxImageInfo origImageInfo(const CxImageData* data);
    // Fixed-point text with 3, 6 or 9 decimals by the value's magnitude.
    static QString formatDouble(double value);

signals:
    void imageUpdated();

public slots:
    void updateView();
    void updateImageDescription();
    void zoomFitToScreen();
    void zoomIn();
    void zoomOut();
    void zoomToOrig();

protected slots:
    virtual void onMousePosChanged(const QPoint& pos);
    // Subclasses ignore indexes outside the tabs, then set the previous and current tab.
    virtual void onTabClicked(int index) = 0;

protected:
    struct SxZoom {
        double zoom = 0.0;
        int horizontal = 0;
        int vertical = 0;
    };

    void showEvent(QShowEvent* event) override;

    // Logical channel c of the pixel at pos as text; empty outside the image.
    static QString sampleText(const SxImageBuf& buf, const QPoint& pos, int c);
    // The text of one pixel of buf; empty outside the image.
    virtual QString pixelValue(const SxImageBuf& buf, const QPoint& pos) const;
    virtual int tabsCountForData(const CxImageData* data);
    virtual int tabsCountForImage(const SxImageInfo& info);
    virtual QString tabTitle(int index, const SxImageInfo& info);
    virtual QIcon tabIcon(int index, const SxImageInfo& info);
    virtual double tabScaleFactor(int index, const SxImageInfo& info);
    virtual void generateTabs(const SxImageInfo& info);

    void clearImage(bool releaseDisplayed);
    void resetTabs();
    void saveZooms();
    void restoreZooms();
    CxGraphicsView* currentView() const;
    QString imageDescription() const;
    QString imageShortDescription() const;
    // The read-out of the shown frame's original image at pos.
    QString pixelValue(const QPoint& pos) const;

    mutable QRecursiveMutex m_lock;
    QTabWidget* m_tabs = nullptr;
    QToolBar* m_toolbar = nullptr;
    QList<CxGraphicsView*> m_views;
    QList<SxZoom> m_savedZooms;
    QList<QGraphicsPixmapItem*> m_pixmapItems;
    int m_currentTab = 0;
    int m_previousTab = 0;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLabel* m_readOutLabel = nullptr;
    CxImageData* m_imageData = nullptr;
    SxImageBuf m_displayedImage;
    SxImageInfo m_tabsDescription;

private:
    // The scenes of the tabs and those kept for their overlay objects; freed with the view.
    QList<QGraphicsScene*> m_scenes;
};

} // namespace zv
