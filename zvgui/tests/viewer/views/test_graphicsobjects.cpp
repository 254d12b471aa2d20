/*
 * Checks the starting state and geometry of the rectangle and ellipse objects and of an object
 * layer. Each test builds the objects on their own, with no scene or view.
 */
#include "zvgui/viewer/views/graphicsobject.h"
#include "zvgui/viewer/views/graphicsobjectlayer.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>

namespace {

using zv::CxEllipseObject;
using zv::CxGraphicsObjectLayer;
using zv::CxRectangleObject;

TEST(GraphicsObject, StartsOutsideAnyContainerWithTheDefaultPenAndNoFill)
{
    CxRectangleObject rect;
    EXPECT_EQ(rect.id(), -1);
    EXPECT_TRUE(rect.isVisible());
    // The default pen is compared whole, and then its colour and style, so a changed default fails
    // with a precise message.
    EXPECT_EQ(rect.pen(), QPen());
    EXPECT_EQ(rect.pen().color(), QColor(Qt::black));
    EXPECT_EQ(rect.pen().style(), Qt::SolidLine);
    EXPECT_EQ(rect.brush().style(), Qt::NoBrush);
    EXPECT_TRUE(rect.rect().isNull());
}

TEST(GraphicsObject, BoundingRectWidensByHalfThePenWidthOnEachSide)
{
    // Half the pen width is added on every side. For width 4, that gives 10 − 2 = 8 and 20 − 2 =
    // 18 for the corner, and 30 + 4 = 34 and 40 + 4 = 44 for the size. A zero width leaves the
    // rectangle unchanged.
    struct Case {
        double penWidth;
        QRectF bounds;
    } const cases[] = {
        {0.0, {10, 20, 30, 40}},
        {1.0, {9.5, 19.5, 31, 41}},
        {4.0, {8, 18, 34, 44}},
        {1.5, {9.25, 19.25, 31.5, 41.5}},
    };
    for (const Case& c : cases) {
        CxRectangleObject rect(10, 20, 30, 40);
        CxEllipseObject ellipse(QRectF(10, 20, 30, 40));
        QPen pen(Qt::green);
        pen.setWidthF(c.penWidth);
        rect.setPen(pen);
        ellipse.setPen(pen);
        EXPECT_EQ(rect.boundingRect(), c.bounds) << c.penWidth;
        EXPECT_EQ(ellipse.boundingRect(), c.bounds) << c.penWidth;
    }
}

TEST(GraphicsObject, EllipseFromCentreAndRadiiSpansTwiceEachRadius)
{
    // The rectangle is centre minus radius by twice the radius. For (5, 7) with radii 2 and 3,
    // that gives left 3, top 4, width 4 and height 6. A zero radius gives a zero width but keeps
    // the centre.
    struct Case {
        QPointF centre;
        double rx;
        double ry;
        QRectF rect;
    } const cases[] = {
        {{5, 7}, 2, 3, {3, 4, 4, 6}},
        {{0, 0}, 1.5, 0.5, {-1.5, -0.5, 3, 1}},
        {{100, 50}, 0, 10, {100, 40, 0, 20}},
    };
    for (const Case& c : cases) {
        CxEllipseObject made(c.centre, c.rx, c.ry);
        EXPECT_EQ(made.rect(), c.rect);
        CxEllipseObject set;
        set.setEllise(c.centre, c.rx, c.ry);
        EXPECT_EQ(set.rect(), c.rect);
    }
    CxRectangleObject rect;
    rect.setRect(1, 2, 3, 4);
    EXPECT_EQ(rect.rect(), QRectF(1, 2, 3, 4));
    rect.setBrush(QBrush(Qt::yellow));
    EXPECT_EQ(rect.brush().color(), QColor(Qt::yellow));
}

TEST(GraphicsObjectLayer, StartsUnnamedWithACosmeticRedPenAndInvisibleWhileEmpty)
{
    CxGraphicsObjectLayer layer;
    EXPECT_EQ(layer.id(), -1);
    EXPECT_TRUE(layer.name().isEmpty());
    EXPECT_EQ(layer.pen().color(), QColor(Qt::red));
    EXPECT_EQ(layer.pen().width(), 1);
    EXPECT_TRUE(layer.pen().isCosmetic());
    EXPECT_TRUE(layer.isEmpty());
    EXPECT_EQ(layer.objectsCount(), 0);
    // An empty layer reports itself invisible, even after show().
    EXPECT_FALSE(layer.isVisible());
    layer.show();
    EXPECT_FALSE(layer.isVisible());
    // Looking up an id on an empty layer gives a null pointer, not a default object.
    EXPECT_EQ(layer.getObject(1), nullptr);
    layer.setName(QStringLiteral("Cells"));
    EXPECT_EQ(layer.name(), QStringLiteral("Cells"));
}

} // namespace
