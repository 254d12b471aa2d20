/*
 * Keeps two maps keyed by layer id: the layer objects and the ids of the objects placed in each.
 * addObject registers an object in both maps and in the view's current scene; every removal method
 * ends in removeObject(layerId, id), which unhooks the object from its layer and scene and deletes
 * it. The view is looked up through the QObject parent on each call, so the scene used is the one
 * current at that moment.
 */
#include "zvgui/viewer/views/graphicsobjectcontainer.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/views/graphicsobject.h"
#include "zvgui/viewer/views/graphicsobjectlayer.h"

#include <QGraphicsScene>

namespace zv {

CxGraphicsObjectContainer::CxGraphicsObjectContainer(CxPipeImageView* view) : QObject(view) {}

CxGraphicsObjectContainer::~CxGraphicsObjectContainer() { qDeleteAll(m_layers); }

CxGraphicsObjectLayer* CxGraphicsObjectContainer::addNewLayer(const QString& name)
{
    auto* layer = new CxGraphicsObjectLayer;
    // Ids start at 1 and only grow, so -1 never names a layer.
    const int id = m_nextLayerId++;
    layer->setId(id);
    m_layers.insert(id, layer);
    layer->setName(name.isEmpty() ? QStringLiteral("%1 %2").arg(tr("Layer")).arg(id) : name);
    // An empty id set is made now so that removeObjectsFromLayer and layerForObject see the layer
    // before it holds any object.
    m_objectIds.insert(id, QSet<int>());
    return layer;
}

int CxGraphicsObjectContainer::addObject(CxGraphicsObject* object, int layerId, bool applyLayerPen)
{
    CxGraphicsObjectLayer* target = m_layers.value(layerId, nullptr);
    if (!target || !object)
        return -1;
    // Adding an object twice to the same container returns its first id without changing its layer
    // or pen.
    if (object->m_container == this)
        return object->id();
    if (object->m_container)
        return -1;
    // Without a tab there is no scene to show the object in; it stays the caller's.
    QGraphicsScene* scene = view() ? view()->scene() : nullptr;
    if (!scene)
        return -1;
    // The id is set before the layer stores the object, because the layer keys its map by the
    // object's current id.
    const int id = m_nextObjectId++;
    object->setId(id);
    m_objectIds[layerId].insert(id);
    target->addObject(object, applyLayerPen);
    object->m_container = this;
    scene->addItem(object);
    return id;
}

bool CxGraphicsObjectContainer::removeObject(int id)
{
    const int layerId = layerForObject(id);
    return layerId != -1 && removeObject(layerId, id);
}

bool CxGraphicsObjectContainer::removeObject(int layerId, int id)
{
    CxGraphicsObjectLayer* owner = m_layers.value(layerId, nullptr);
    CxGraphicsObject* object = owner ? owner->getObject(id) : nullptr;
    if (owner)
        owner->removeObject(id);
    m_objectIds[layerId].remove(id);
    // The object may sit in the scene of a tab that is no longer current.
    if (object && object->scene())
        object->scene()->removeItem(object);
    // When the layer does not hold the id, object is null and the delete does nothing.
    delete object;
    return true;
}

bool CxGraphicsObjectContainer::removeObjectsFromLayer(int layerId)
{
    if (!m_layers.contains(layerId))
        return false;
    // A copy of the ids, because removeObject edits the set being walked.
    const QSet<int> ids = m_objectIds.value(layerId);
    for (int id : ids)
        removeObject(layerId, id);
    return true;
}

bool CxGraphicsObjectContainer::removeLayer(int layerId)
{
    if (!m_layers.contains(layerId))
        return false;
    removeObjectsFromLayer(layerId);
    // Objects are removed and deleted before their layer, so none of them stays in a scene without
    // a layer.
    delete m_layers.take(layerId);
    m_objectIds.remove(layerId);
    return true;
}

void CxGraphicsObjectContainer::removeAllObjects()
{
    const QList<int> ids = m_layers.keys();
    for (int layerId : ids)
        removeObjectsFromLayer(layerId);
}

void CxGraphicsObjectContainer::removeAllLayers()
{
    // The keys are copied because removeLayer erases entries of m_layers during the loop.
    const QList<int> ids = m_layers.keys();
    for (int layerId : ids)
        removeLayer(layerId);
}

CxGraphicsObject* CxGraphicsObjectContainer::getObject(int id) const
{
    const int layerId = layerForObject(id);
    CxGraphicsObjectLayer* owner = m_layers.value(layerId, nullptr);
    return owner ? owner->getObject(id) : nullptr;
}

CxGraphicsObjectLayer* CxGraphicsObjectContainer::layer(int layerId) const
{
    return m_layers.value(layerId, nullptr);
}

int CxGraphicsObjectContainer::layerForObject(int id) const
{
    // A linear search over all layers; ids are never reused, so at most one set holds a given id.
    for (auto it = m_objectIds.cbegin(); it != m_objectIds.cend(); ++it)
        if (it.value().contains(id))
            return it.key();
    return -1;
}

QList<int> CxGraphicsObjectContainer::layers() const { return m_layers.keys(); }

bool CxGraphicsObjectContainer::isLayerVisible(int layerId) const
{
    const CxGraphicsObjectLayer* target = m_layers.value(layerId, nullptr);
    return target && target->isVisible();
}

void CxGraphicsObjectContainer::setLayerVisible(int layerId, bool visible)
{
    if (CxGraphicsObjectLayer* target = m_layers.value(layerId, nullptr))
        target->setVisible(visible);
}

CxPipeImageView* CxGraphicsObjectContainer::view() const
{
    // Null when the parent is not a CxPipeImageView, and then addObject refuses every object.
    return qobject_cast<CxPipeImageView*>(parent());
}

} // namespace zv
