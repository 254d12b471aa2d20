/*
 * Keeps the zoom as a uniform scale in the view transform and the scroll position in the scroll
 * bars. Each change made through the view's own methods clears m_notifyOnScroll, moves the
 * transform or bars, and then repaintAndNotify emits viewChanged once and turns scroll
 * notification back on; bar moves from elsewhere, such as dragging a bar, emit viewChanged through
 * onScrollBarValueChanged. m_fitToScreen remembers whether the last zoom was a fit, so that a
 * resize refits the scene.
 */
#include "zvgui/viewer/views/graphicsview.h"
#include "zvgui/viewer/views/graphicsview_p.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zv {

const std::array<double, 31> kZoomSteps = {
    0.01, 0.015, 0.025, 0.05, 0.07, 0.1,  0.15, 0.2,  0.25, 0.33, 0.5,  0.75, 1.0,  1.3,  1.6,  2.0,
    3.0,  4.0,   5.0,   6.5,  8.0,  10.0, 13.0, 16.0, 20.0, 30.0, 40.0, 50.0, 65.0, 80.0, 100.0};

namespace {

// Scales are compared to five decimals, so that a scale computed as 0.330000001 is step 0.33.
double ZoomKey(double v) { return std::floor(v * 100000.0 + 0.5); }

} // namespace

double FitScale(const QSizeF& viewport, const QRectF& scene)
{
    // Zero means no fit; zoomFitToScreen checks for it before using the scale.
    if (viewport.isEmpty() || scene.isEmpty())
        return 0.0;
    // The side that fills first sets the scale: an 800x600 viewport and a 1600x800 scene have
    // ratios 1.33 and 2, so the width rules and the scale is 0.5.
    if (viewport.width() / viewport.height() > scene.width() / scene.height())
        return viewport.height() / scene.height();
    return viewport.width() / scene.width();
}

double NextZoomPercent(double scale, bool in, double fitScale)
{
    const double key = ZoomKey(scale);
    double result = scale;
    if (in) {
        // Walking down from the top, result ends at the smallest step above scale; scale 0.8 goes
        // in to 1.0, and walking up when zooming out gives 0.75.
        for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend() && ZoomKey(*it) > key; ++it)
            result = *it;
    } else {
        for (auto it = kZoomSteps.begin(); it != kZoomSteps.end() && ZoomKey(*it) < key; ++it)
            result = *it;
    }
    // A fit of 0.6 turns a step out to 0.5 into 60 percent.
    return std::max(result * 100.0, fitScale * 100.0);
}

CxGraphicsView::CxGraphicsView(QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent)
{
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &CxGraphicsView::onScrollBarValueChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CxGraphicsView::onScrollBarValueChanged);
}

CxGraphicsView::~CxGraphicsView() = default;

double CxGraphicsView::zoom() const { return transform().m11() * 100.0; }

void CxGraphicsView::setZoom(double percent)
{
    // Without a scene rectangle there is no fit zoom to stay above.
    if (sceneRect().isEmpty())
        return;
    // Cleared so the bar moves caused by the new transform do not emit viewChanged;
    // repaintAndNotify emits it once and sets the flag again.
    m_notifyOnScroll = false;
    // A chosen zoom ends fit mode, so later resizes keep it.
    m_fitToScreen = false;
    const double s = percent / 100.0;
    setTransform(QTransform::fromScale(s, s));
    repaintAndNotify();
}

void CxGraphicsView::zoomAtPoint(double percent, const QPoint& pos)
{
    if (sceneRect().isEmpty())
        return;
    const QPointF scenePoint = mapToScene(pos);
    setZoom(percent);
    // Where the remembered scene point lands after the zoom; the bars move by its offset from pos
    // so it returns under the cursor, e.g. x moved from 100 to 130 shifts the horizontal bar by
    // 30.
    const QPointF moved = viewportTransform().map(scenePoint);
    // setZoom has already set the flag again, so it is cleared once more for the bar moves.
    m_notifyOnScroll = false;
    if (horizontalScrollBar()->isVisible()) {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + static_cast<int>(moved.x() - pos.x()));
    }
    if (verticalScrollBar()->isVisible()) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + static_cast<int>(moved.y() - pos.y()));
    }
    repaintAndNotify();
}

double CxGraphicsView::nextZoomStep(bool in) const
{
    // m11 is the horizontal scale; setZoom and zoomFitToScreen set both axes to the same value.
    return NextZoomPercent(transform().m11(), in, fitToScreenScale());
}

double CxGraphicsView::fitToScreenScale() const
{
    // The viewport size without scroll bars, so the fit does not depend on whether bars are shown.
    return FitScale(QSizeF(maximumViewportSize()), sceneRect());
}

void CxGraphicsView::scrollBy(int dx, int dy)
{
    m_notifyOnScroll = false;
    if (dx != 0 && horizontalScrollBar()->isVisible())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    if (dy != 0 && verticalScrollBar()->isVisible())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
    repaintAndNotify();
}

void CxGraphicsView::setScrollPosition(int h, int v)
{
    m_notifyOnScroll = false;
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
    repaintAndNotify();
}

int CxGraphicsView::horizontalScrollPosition() const { return horizontalScrollBar()->value(); }

int CxGraphicsView::verticalScrollPosition() const { return verticalScrollBar()->value(); }

double CxGraphicsView::scaleFactor() const { return m_scaleFactor; }

void CxGraphicsView::setScaleFactor(double factor) { m_scaleFactor = factor; }

void CxGraphicsView::synchronizeWith(CxGraphicsView* other)
{
    if (!other)
        return;
    // Example: the other view at 200 percent with factor 2 and this view with factor 1 gives 100
    // percent; scroll values are copied unchanged.
    const double percent = other->transform().m11() * 100.0 * m_scaleFactor / other->scaleFactor();
    const int h = other->horizontalScrollPosition();
    const int v = other->verticalScrollPosition();
    setZoom(percent);
    setScrollPosition(h, v);
}

void CxGraphicsView::updateView()
{
    // Only refits in fit mode; a chosen zoom is kept across resizes.
    if (m_fitToScreen)
        zoomFitToScreen();
}

void CxGraphicsView::updateScene()
{
    if (scene())
        scene()->update();
    viewport()->repaint();
}

void CxGraphicsView::zoomFitToScreen()
{
    if (sceneRect().isEmpty())
        return;
    // Set before the scale check, so fit mode stays on and the next resize tries again when the
    // viewport had no area.
    m_fitToScreen = true;
    const double s = fitToScreenScale();
    // A viewport without area has no fit; a zero transform would have no inverse.
    if (!(s > 0.0))
        return;
    m_notifyOnScroll = false;
    setTransform(QTransform::fromScale(s, s));
    repaintAndNotify();
}

void CxGraphicsView::zoomIn() { setZoom(nextZoomStep(true)); }

void CxGraphicsView::zoomOut() { setZoom(nextZoomStep(false)); }

void CxGraphicsView::zoomToOrig() { setZoom(100.0); }

void CxGraphicsView::mousePressEvent(QMouseEvent* event)
{
    QGraphicsView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // The cursor is kept so that the release restores it.
        m_savedCursor = viewport()->cursor();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    // Recorded for every button; only a left-button drag uses it.
    m_lastMousePos = event->pos();
    event->accept();
}

void CxGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        viewport()->setCursor(m_savedCursor);
        event->accept();
    }
}

void CxGraphicsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QGraphicsView::mouseDoubleClickEvent(event);
    zoomFitToScreen();
}

void CxGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView::mouseMoveEvent(event);
    if (event->buttons() & Qt::LeftButton) {
        // Dragging right gives a negative delta, so the picture follows the mouse.
        const QPoint delta = m_lastMousePos - event->pos();
        m_lastMousePos = event->pos();
        event->accept();
        scrollBy(delta.x(), delta.y());
        return;
    }
    const QPointF p = mapToScene(event->pos());
    const QRectF r = sceneRect();
    // Edges count as inside: the pixel at the right or bottom edge is reported too.
    if (p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom())
        emit mousePosChanged(QPoint(static_cast<int>(p.x()), static_cast<int>(p.y())));
    else
        emit mousePosChanged(QPoint(-1, -1));
}

void CxGraphicsView::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // The axis with the larger turn decides; a zero turn counts as zooming in.
    const int delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    event->accept();
    zoomAtPoint(nextZoomStep(delta >= 0), event->position().toPoint());
}

void CxGraphicsView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    updateView();
}

void CxGraphicsView::onScrollBarValueChanged(int)
{
    // Skipped while the view's own methods move the bars, so each such change is announced only
    // once.
    if (m_notifyOnScroll)
        emit viewChanged();
}

void CxGraphicsView::repaintAndNotify()
{
    if (scene())
        scene()->update();
    viewport()->repaint();
    emit viewChanged();
    // Set again only after the emit, so bar moves made on this view by slots connected to
    // viewChanged are not announced a second time.
    m_notifyOnScroll = true;
}

} // namespace zv
