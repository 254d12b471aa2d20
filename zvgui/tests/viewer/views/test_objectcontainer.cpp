/*
 * Tests CxGraphicsObjectContainer as owned by a CxPipeImageView: layer ids and names, object ids,
 * placing objects in the view's current scene, visibility and pens, and removal. Most tests start
 * from ContainerFixture, whose view already shows a 64x48 mono frame and so has a scene. Objects
 * and layers are watched through QPointer, so a deletion by the container, a layer or a scene
 * shows up as a null pointer. Some tests switch the view to another format or to no image, to
 * check that objects stay in the scene they were added to and are removed from it.
 */
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/views/graphicsobject.h"
#include "zvgui/viewer/views/graphicsobjectcontainer.h"
#include "zvgui/viewer/views/graphicsobjectlayer.h"
#include "zvgui/viewer/views/graphicsview.h"

#include "logcapture.h"
#include "zvgui/tests/viewer/viewtestsupport.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QPointer>

#include <memory>

namespace {

using viewtest::MonoFrame;
using zv::CxGraphicsObjectContainer;
using zv::CxRectangleObject;

// Setting an image in the constructor gives the view a tab, and so a scene, before any object is
// added.
struct ContainerFixture {
    ContainerFixture() { view.setImage(MonoFrame(64, 48)); }
    CxGraphicsObjectContainer& container() { return *view.objectContainer(); }
    zv::CxPipeImageView view;
};

// Layer ids count up from 1 and removed ids are not given out again. A missing or empty name
// becomes "Layer <id>". layers() lists the surviving ids in ascending order, and layer() returns
// null for a removed id.
TEST(ObjectContainer, LayersAreNumberedAndNamedAndIdsAreNotReused)
{
    ContainerFixture f;
    auto* first = f.container().addNewLayer();
    auto* second = f.container().addNewLayer(QString());
    EXPECT_EQ(first->id(), 1);
    EXPECT_EQ(first->name(), QStringLiteral("Layer 1"));
    EXPECT_EQ(second->id(), 2);
    EXPECT_EQ(second->name(), QStringLiteral("Layer 2"));
    EXPECT_TRUE(f.container().removeLayer(1));
    EXPECT_FALSE(f.container().removeLayer(1));
    auto* third = f.container().addNewLayer();
    EXPECT_EQ(third->id(), 3);
    EXPECT_EQ(third->name(), QStringLiteral("Layer 3"));
    auto* named = f.container().addNewLayer(QStringLiteral("Cells"));
    EXPECT_EQ(named->id(), 4);
    EXPECT_EQ(named->name(), QStringLiteral("Cells"));
    EXPECT_EQ(f.container().layers(), (QList<int>{2, 3, 4}));
    EXPECT_EQ(f.container().layer(3), third);
    EXPECT_EQ(f.container().layer(1), nullptr);
}

TEST(ObjectContainer, AddingPlacesTheObjectInTheCurrentSceneOnce)
{
    ContainerFixture f;
    auto* layer = f.container().addNewLayer();
    auto* object = new CxRectangleObject(1, 2, 3, 4);
    // With the third argument true the object takes the layer's pen, which the check below
    // compares.
    const int id = f.container().addObject(object, layer->id(), true);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(object->id(), 1);
    EXPECT_EQ(object->scene(), f.view.scene());
    EXPECT_EQ(object->pen(), layer->pen());
    EXPECT_EQ(layer->objectsCount(), 1);
    EXPECT_EQ(f.container().getObject(id), object);
    EXPECT_EQ(f.container().layerForObject(id), layer->id());

    // Twice in this container: the same id, no second entry.
    EXPECT_EQ(f.container().addObject(object, layer->id(), true), id);
    EXPECT_EQ(layer->objectsCount(), 1);
    // Another container refuses it.
    ContainerFixture other;
    auto* otherLayer = other.container().addNewLayer();
    // A second container rejects an object already placed elsewhere with -1. The object stays in
    // the first view's scene.
    EXPECT_EQ(other.container().addObject(object, otherLayer->id(), true), -1);
    EXPECT_TRUE(otherLayer->isEmpty());
    EXPECT_EQ(object->scene(), f.view.scene());

    // Without the layer pen the object keeps its own; ids keep counting.
    auto* second = new CxRectangleObject(5, 5, 2, 2);
    second->setPen(QPen(Qt::blue));
    EXPECT_EQ(f.container().addObject(second, layer->id(), false), 2);
    EXPECT_EQ(second->pen().color(), QColor(Qt::blue));
    EXPECT_TRUE(f.container().removeObject(1));
    auto* third = new CxRectangleObject;
    // Object ids also keep counting after removal, so removing object 1 does not make 1 free again
    // and the next object gets 3.
    EXPECT_EQ(f.container().addObject(third, layer->id(), true), 3);
}

TEST(ObjectContainer, UnknownIdsChangeNothing)
{
    ContainerFixture f;
    auto* object = new CxRectangleObject;
    // A failed add leaves the object's id at -1 and the object with the caller, who deletes it
    // here.
    EXPECT_EQ(f.container().addObject(object, 1, true), -1); // no layer yet
    EXPECT_EQ(object->id(), -1);
    delete object;
    f.container().addNewLayer();
    EXPECT_EQ(f.container().getObject(1), nullptr);
    EXPECT_EQ(f.container().layerForObject(1), -1);
    EXPECT_FALSE(f.container().removeObject(1));
    EXPECT_FALSE(f.container().removeObjectsFromLayer(5));
    EXPECT_FALSE(f.container().removeLayer(5));
    EXPECT_FALSE(f.container().isLayerVisible(5));
    // Making an unknown layer visible has no effect and creates no layer.
    f.container().setLayerVisible(5, true);
    EXPECT_EQ(f.container().layers(), QList<int>{1});
}

TEST(ObjectContainer, NothingIsAddedWhileTheViewHasNoScene)
{
    // Without an image the view has no tab, so the container has no scene to place objects in.
    zv::CxPipeImageView view; // no image, no tab
    ASSERT_EQ(view.scene(), nullptr);
    auto* layer = view.objectContainer()->addNewLayer();
    auto object = std::make_unique<CxRectangleObject>(1, 1, 2, 2);
    EXPECT_EQ(view.objectContainer()->addObject(object.get(), layer->id(), true), -1);
    EXPECT_EQ(object->id(), -1);
    EXPECT_EQ(object->scene(), nullptr);
    EXPECT_TRUE(layer->isEmpty());
    // The object stays the caller's and may go to the view once it shows a picture.
    view.setImage(MonoFrame(8, 8));
    // Once the view shows a picture the same object is accepted with id 1. Ownership then passes
    // out of the unique_ptr through release().
    EXPECT_EQ(view.objectContainer()->addObject(object.get(), layer->id(), true), 1);
    EXPECT_EQ(object->scene(), view.scene());
    object.release();
}

TEST(ObjectContainer, RemovalTakesEachObjectFromItsOwnScene)
{
    ContainerFixture f;
    quiltest::LogCapture log;
    auto* layer = f.container().addNewLayer();
    QPointer<CxRectangleObject> early = new CxRectangleObject(1, 1, 4, 4);
    QPointer<CxRectangleObject> kept = new CxRectangleObject(2, 2, 4, 4);
    const int earlyId = f.container().addObject(early, layer->id(), true);
    const int keptId = f.container().addObject(kept, layer->id(), true);
    QGraphicsScene* firstScene = f.view.scene();

    // Another format makes new tabs; the first scene lives on with the objects.
    f.view.setImage(viewtest::RgbFrame(64, 48));
    ASSERT_NE(f.view.scene(), firstScene);
    EXPECT_TRUE(f.container().removeObject(earlyId));
    EXPECT_TRUE(early.isNull());
    // Removal deletes the object and takes it out of the scene it was added to, leaving only the
    // kept object there.
    EXPECT_EQ(firstScene->items().size(), 1);

    // Without any tab the object still leaves its scene.
    f.view.setImage(static_cast<zv::CxImageData*>(nullptr));
    // With no image the view has no scene, but removal still reaches the scene that holds the
    // object, and nothing is logged.
    ASSERT_EQ(f.view.scene(), nullptr);
    EXPECT_TRUE(f.container().removeObject(keptId));
    EXPECT_TRUE(kept.isNull());
    EXPECT_TRUE(firstScene->items().isEmpty());
    EXPECT_TRUE(layer->isEmpty());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// The scene an object was placed in stays with the object when the tabs are made anew; the
// scenes of every other tab go with their tabs.
TEST(ObjectContainer, OnlyAHoldingSceneOutlivesItsTab)
{
    ContainerFixture f;
    auto* layer = f.container().addNewLayer();
    QPointer<CxRectangleObject> object = new CxRectangleObject(1, 1, 4, 4);
    const int id = f.container().addObject(object, layer->id(), true);
    // The scene that holds the object is the only one recorded before the loop, so it is not in
    // the list checked below.
    const QPointer<QGraphicsScene> holding = f.view.scene();
    ASSERT_FALSE(holding.isNull());

    QList<QPointer<QGraphicsScene>> made;
    const auto tabScenes = [&f] {
        QList<QGraphicsScene*> scenes;
        for (const zv::CxGraphicsView* tab : f.view.findChildren<zv::CxGraphicsView*>())
            scenes << tab->scene();
        return scenes;
    };
    // Colour, mosaic and mono frames in turn: four, six and one tab.
    for (int round = 0; round < 5; ++round) {
        for (zv::CxImageData* frame :
             {viewtest::RgbFrame(64, 48),
              viewtest::MakeFrame<std::uint8_t>(
                  64, 48, 1, zv::eUInt8, 8, [](int, int, int) { return 9; }, zv::eRGGB),
              MonoFrame(32, 24)}) {
            f.view.setImage(frame);
            for (QGraphicsScene* scene : tabScenes())
                made << scene;
        }
    }
    const QList<QGraphicsScene*> current = tabScenes();
    ASSERT_EQ(current.size(), 1);
    // A recorded scene must still be alive exactly when it belongs to one of the current tabs; all
    // the others went with their tabs.
    for (const QPointer<QGraphicsScene>& scene : made)
        EXPECT_EQ(!scene.isNull(), current.contains(scene.data()));
    ASSERT_FALSE(holding.isNull());
    ASSERT_FALSE(object.isNull());
    EXPECT_EQ(object->scene(), holding.data());
    EXPECT_TRUE(f.container().removeObject(id));
    EXPECT_TRUE(object.isNull());
}

// A layer counts as visible only if at least one of its objects is visible, so an empty layer
// stays invisible even after it is made visible.
TEST(ObjectContainer, LayerVisibilityFollowsItsObjects)
{
    ContainerFixture f;
    auto* empty = f.container().addNewLayer();
    EXPECT_FALSE(f.container().isLayerVisible(empty->id()));
    f.container().setLayerVisible(empty->id(), true);
    EXPECT_FALSE(f.container().isLayerVisible(empty->id()));

    auto* layer = f.container().addNewLayer();
    auto* a = new CxRectangleObject(0, 0, 2, 2);
    auto* b = new zv::CxEllipseObject(QPointF(5, 5), 2, 2);
    f.container().addObject(a, layer->id(), true);
    f.container().addObject(b, layer->id(), true);
    EXPECT_TRUE(f.container().isLayerVisible(layer->id()));
    // Hiding the layer through the container hides each of its objects.
    f.container().setLayerVisible(layer->id(), false);
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_FALSE(f.container().isLayerVisible(layer->id()));
    // Showing one object makes the whole layer count as visible again.
    b->setVisible(true); // one visible object is enough
    EXPECT_TRUE(f.container().isLayerVisible(layer->id()));
    layer->hide();
    EXPECT_FALSE(layer->isVisible());
    layer->show();
    EXPECT_TRUE(a->isVisible() && b->isVisible());

    // The layer pen goes into the objects only on request.
    layer->setPen(QPen(Qt::green), false);
    EXPECT_EQ(a->pen().color(), QColor(Qt::red));
    layer->setPen(QPen(Qt::green), true);
    EXPECT_EQ(a->pen().color(), QColor(Qt::green));
    EXPECT_EQ(b->pen().color(), QColor(Qt::green));
}

TEST(ObjectContainer, BulkRemovalDeletesObjectsAndLayers)
{
    ContainerFixture f;
    auto* one = f.container().addNewLayer();
    auto* two = f.container().addNewLayer();
    QPointer<CxRectangleObject> a = new CxRectangleObject(0, 0, 1, 1);
    QPointer<CxRectangleObject> b = new CxRectangleObject(0, 0, 1, 1);
    f.container().addObject(a, one->id(), true);
    f.container().addObject(b, two->id(), true);
    // removeAllObjects deletes every object but keeps both layers and their ids.
    f.container().removeAllObjects();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(f.container().layers(), (QList<int>{1, 2}));
    EXPECT_TRUE(one->isEmpty());

    QPointer<CxRectangleObject> c = new CxRectangleObject(0, 0, 1, 1);
    f.container().addObject(c, two->id(), true);
    QPointer<zv::CxGraphicsObjectLayer> gone = two;
    // removeAllLayers deletes each layer together with its objects, leaving nothing for
    // removeObjectsFromLayer to act on.
    f.container().removeAllLayers();
    EXPECT_TRUE(c.isNull());
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(f.container().layers().isEmpty());
    EXPECT_TRUE(f.container().removeObjectsFromLayer(1) == false);
}

TEST(ObjectContainer, ItsEndDeletesLayersAndLeavesObjectsInTheScene)
{
    auto view = std::make_unique<zv::CxPipeImageView>();
    view->setImage(MonoFrame(8, 8));
    auto* container = view->objectContainer();
    QPointer<zv::CxGraphicsObjectLayer> layer = container->addNewLayer();
    QPointer<CxRectangleObject> object = new CxRectangleObject(1, 1, 2, 2);
    container->addObject(object, layer->id(), true);
    QGraphicsScene* scene = view->scene();
    // Deleting the container deletes its layers, but its objects stay in the scene until the view
    // is destroyed.
    delete container;
    EXPECT_TRUE(layer.isNull());
    ASSERT_FALSE(object.isNull());
    EXPECT_EQ(object->scene(), scene);
    view.reset(); // the scene, and the object in it, go with the view
    EXPECT_TRUE(object.isNull());
}

} // namespace
