#pragma once
// The zoomable picture widget of one image plane. It zooms in a fixed ladder of steps (never
// below the zoom that fits the scene into the window), around the cursor with the wheel, pans
// with the left button, reports the scene pixel under the cursor and announces each change of
// zoom or scroll position once, so that image views can save, restore and share them. Zooms
// are percentages (scale x 100). A view whose scene rectangle is empty ignores zooms. GUI
// thread only.
#include "zvgui/zvgui_global.h"

#include <QCursor>
#include <QGraphicsView>
#include <QPoint>

namespace zv {

class ZVGUI_EXPORT CxGraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    // The scene is not owned.
    explicit CxGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);
    ~CxGraphicsView() override;

    // The transform's horizontal scale x 100.
    double zoom() const;
    void setZoom(double percent);
    // Zooms and scrolls so that the scene point under pos (viewport coordinates) stays there.
    void zoomAtPoint(double percent, const QPoint& pos);
    // The zoom one ladder step in or out, never below the fit-to-screen zoom.
    double nextZoomStep(bool in) const;
    double fitToScreenScale() const;
    void scrollBy(int dx, int dy);
    void setScrollPosition(int h, int v);
    int horizontalScrollPosition() const;
    int verticalScrollPosition() const;
    // Pixels of the reference plane that one pixel of this view's plane stands for.
    double scaleFactor() const;
    void setScaleFactor(double factor);
    // Takes over the other view's zoom (scaled by the two scale factors) and scroll position.
    void synchronizeWith(CxGraphicsView* other);

signals:
    // The scene pixel under the cursor, or (-1, -1) outside the scene rectangle.
    void mousePosChanged(const QPoint& pos);
    void viewChanged();

public slots:
    void updateView();
    void updateScene();
    void zoomFitToScreen();
    void zoomIn();
    void zoomOut();
    void zoomToOrig();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onScrollBarValueChanged(int value);

private:
    // Updates the scene, repaints at once and announces the change.
    void repaintAndNotify();

    bool m_fitToScreen = true;
    QPoint m_lastMousePos;
    QCursor m_savedCursor;
    double m_scaleFactor = 1.0;
    bool m_notifyOnScroll = true;
};

} // namespace zv
