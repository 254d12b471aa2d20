/*
 * Stores objects in a map keyed by their id; lookups, removal and the pen and visibility loops all
 * go through that map, and the layer's own pen is the default given to objects added with
 * applyLayerPen.
 */
#include "zvgui/viewer/views/graphicsobjectlayer.h"
#include "zvgui/viewer/views/graphicsobject.h"

namespace zv {

// Red, width 1 and cosmetic, so the outline stays one screen pixel thick at any zoom.
CxGraphicsObjectLayer::CxGraphicsObjectLayer() : m_pen(Qt::red)
{
    m_pen.setWidth(1);
    m_pen.setCosmetic(true);
}

CxGraphicsObjectLayer::~CxGraphicsObjectLayer() = default;

int CxGraphicsObjectLayer::id() const { return m_id; }

void CxGraphicsObjectLayer::setId(int id) { m_id = id; }

QString CxGraphicsObjectLayer::name() const { return m_name; }

void CxGraphicsObjectLayer::setName(const QString& name) { m_name = name; }

const QPen& CxGraphicsObjectLayer::pen() const { return m_pen; }

void CxGraphicsObjectLayer::setPen(const QPen& pen, bool applyToObjects)
{
    // The layer pen changes even without applyToObjects, so objects added later with applyLayerPen
    // get the new pen.
    m_pen = pen;
    if (applyToObjects)
        for (CxGraphicsObject* object : qAsConst(m_objects))
            object->setPen(pen);
}

bool CxGraphicsObjectLayer::isVisible() const
{
    // Visibility is derived from the objects, not stored: a layer with one hidden and one shown
    // object reports visible.
    for (const CxGraphicsObject* object : m_objects)
        if (object->isVisible())
            return true;
    return false;
}

void CxGraphicsObjectLayer::setVisible(bool visible)
{
    for (CxGraphicsObject* object : qAsConst(m_objects))
        object->setVisible(visible);
}

void CxGraphicsObjectLayer::show() { setVisible(true); }

void CxGraphicsObjectLayer::hide() { setVisible(false); }

bool CxGraphicsObjectLayer::isEmpty() const { return m_objects.isEmpty(); }

int CxGraphicsObjectLayer::objectsCount() const { return m_objects.size(); }

CxGraphicsObject* CxGraphicsObjectLayer::getObject(int id) const
{
    return m_objects.value(id, nullptr);
}

bool CxGraphicsObjectLayer::addObject(CxGraphicsObject* object, bool applyLayerPen)
{
    if (!object || m_objects.contains(object->id()))
        return false;
    m_objects.insert(object->id(), object);
    if (applyLayerPen)
        object->setPen(m_pen);
    return true;
}

// Only forgets the pointer; the object stays alive and in its scene.
bool CxGraphicsObjectLayer::removeObject(int id) { return m_objects.remove(id) > 0; }

} // namespace zv
