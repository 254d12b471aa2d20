#pragma once
// Display-only shapes drawn over a picture, in scene coordinates (image pixels): an abstract
// object with an outline pen and a fill brush, a rectangle and the ellipse inscribed in a
// rectangle. An object is visible when made; it gets an id when a container takes it (-1
// before). GUI thread only.
#include "zvgui/zvgui_global.h"

#include <QBrush>
#include <QGraphicsObject>
#include <QPen>
#include <QRectF>

namespace zv {

class CxGraphicsObjectContainer;

class ZVGUI_EXPORT CxGraphicsObject : public QGraphicsObject
{
    Q_OBJECT
public:
    explicit CxGraphicsObject(QGraphicsItem* parent = nullptr);
    ~CxGraphicsObject() override;

    int id() const;
    const QPen& pen() const;
    void setPen(const QPen& pen);
    const QBrush& brush() const;
    void setBrush(const QBrush& brush);

protected:
    void setId(int id);

private:
    friend class CxGraphicsObjectContainer;

    int m_id = -1;
    CxGraphicsObjectContainer* m_container = nullptr;
    QPen m_pen;
    QBrush m_brush;
};

class ZVGUI_EXPORT CxRectangleObject : public CxGraphicsObject
{
    Q_OBJECT
public:
    explicit CxRectangleObject(QGraphicsItem* parent = nullptr);
    explicit CxRectangleObject(const QRectF& rect, QGraphicsItem* parent = nullptr);
    CxRectangleObject(double x, double y, double width, double height,
                      QGraphicsItem* parent = nullptr);

    QRectF rect() const;
    void setRect(const QRectF& rect);
    void setRect(double x, double y, double width, double height);

    // rect widened by the pen width, half on each side.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF m_rect;
};

class ZVGUI_EXPORT CxEllipseObject : public CxRectangleObject
{
    Q_OBJECT
public:
    explicit CxEllipseObject(QGraphicsItem* parent = nullptr);
    explicit CxEllipseObject(const QRectF& rect, QGraphicsItem* parent = nullptr);
    CxEllipseObject(double x, double y, double width, double height,
                    QGraphicsItem* parent = nullptr);
    CxEllipseObject(const QPointF& centre, double radiusX, double radiusY,
                    QGraphicsItem* parent = nullptr);

    void setEllise(const QPointF& centre, double radiusX, double radiusY);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

} // namespace zv
