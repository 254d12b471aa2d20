/*
 * Implements the overlay shapes: the base keeps id, pen and brush and schedules repaints on
 * change, the rectangle paints and bounds itself from its stored rectangle, and the ellipse reuses
 * that storage and those bounds but paints the inscribed ellipse.
 */
#include "zvgui/viewer/views/graphicsobject.h"

#include <QPainter>

namespace zv {

CxGraphicsObject::CxGraphicsObject(QGraphicsItem* parent) : QGraphicsObject(parent) {}

CxGraphicsObject::~CxGraphicsObject() = default;

int CxGraphicsObject::id() const { return m_id; }

void CxGraphicsObject::setId(int id) { m_id = id; }

const QPen& CxGraphicsObject::pen() const { return m_pen; }

void CxGraphicsObject::setPen(const QPen& pen)
{
    // The bounding rectangle depends on the pen width: the old area is repainted first.
    prepareGeometryChange();
    m_pen = pen;
    // Repainting the new bounding rectangle covers a wider pen's outline, which the old area would
    // not contain.
    update(boundingRect());
}

const QBrush& CxGraphicsObject::brush() const { return m_brush; }

void CxGraphicsObject::setBrush(const QBrush& brush)
{
    m_brush = brush;
    // The brush only fills inside the outline, so the bounds stay the same and no geometry change
    // is announced.
    update();
}

CxRectangleObject::CxRectangleObject(QGraphicsItem* parent) : CxGraphicsObject(parent) {}

CxRectangleObject::CxRectangleObject(const QRectF& rect, QGraphicsItem* parent)
    : CxGraphicsObject(parent), m_rect(rect)
{}

CxRectangleObject::CxRectangleObject(double x, double y, double width, double height,
                                     QGraphicsItem* parent)
    : CxGraphicsObject(parent), m_rect(x, y, width, height)
{}

QRectF CxRectangleObject::rect() const { return m_rect; }

void CxRectangleObject::setRect(const QRectF& rect)
{
    // Must come before the rectangle changes, so the scene drops the old bounds from its index and
    // repaints them.
    prepareGeometryChange();
    m_rect = rect;
    update();
}

void CxRectangleObject::setRect(double x, double y, double width, double height)
{
    setRect(QRectF(x, y, width, height));
}

QRectF CxRectangleObject::boundingRect() const
{
    const double w = pen().widthF();
    // Example: rect (10, 10, 20, 20) with a 2-wide pen gives (9, 9, 22, 22), since the outline is
    // centred on the edge.
    return QRectF(m_rect.x() - w / 2, m_rect.y() - w / 2, m_rect.width() + w, m_rect.height() + w);
}

void CxRectangleObject::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(pen());
    painter->setBrush(brush());
    painter->drawRect(m_rect);
}

CxEllipseObject::CxEllipseObject(QGraphicsItem* parent) : CxRectangleObject(parent) {}

CxEllipseObject::CxEllipseObject(const QRectF& rect, QGraphicsItem* parent)
    : CxRectangleObject(rect, parent)
{}

CxEllipseObject::CxEllipseObject(double x, double y, double width, double height,
                                 QGraphicsItem* parent)
    : CxRectangleObject(x, y, width, height, parent)
{}

CxEllipseObject::CxEllipseObject(const QPointF& centre, double radiusX, double radiusY,
                                 QGraphicsItem* parent)
    : CxRectangleObject(centre.x() - radiusX, centre.y() - radiusY, 2 * radiusX, 2 * radiusY,
                        parent)
{}

void CxEllipseObject::setEllise(const QPointF& centre, double radiusX, double radiusY)
{
    setRect(centre.x() - radiusX, centre.y() - radiusY, 2 * radiusX, 2 * radiusY);
}

void CxEllipseObject::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(pen());
    painter->setBrush(brush());
    // The inherited boundingRect fits the ellipse because it lies inside the rectangle.
    painter->drawEllipse(rect());
}

} // namespace zv
