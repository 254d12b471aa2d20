#pragma once
// The overlay layers and objects of one pipe image view: creates named layers, hands out the
// ids of layers and objects (never reused while the container lives), places each added
// object in the scene of the view's current tab and removes and deletes objects again. It
// owns its layers and the objects added to it; at its end it deletes the layers only, and
// objects still held stay items of their scenes. Objects are added only while the view has a
// scene. GUI thread only.
#include "zvgui/zvgui_global.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

namespace zv {

class CxGraphicsObject;
class CxGraphicsObjectLayer;
class CxPipeImageView;

class ZVGUI_EXPORT CxGraphicsObjectContainer : public QObject
{
    Q_OBJECT
public:
    // The view becomes the container's parent.
    explicit CxGraphicsObjectContainer(CxPipeImageView* view);
    ~CxGraphicsObjectContainer() override;

    // An empty name becomes "Layer <id>".
    CxGraphicsObjectLayer* addNewLayer(const QString& name = QString());
    // The object's id, or -1 for an unknown layer, an object of another container or a view
    // without scene. An object already held keeps its id.
    int addObject(CxGraphicsObject* object, int layerId, bool applyLayerPen = true);
    bool removeObject(int id);
    bool removeObjectsFromLayer(int layerId);
    bool removeLayer(int layerId);
    void removeAllObjects();
    void removeAllLayers();
    CxGraphicsObject* getObject(int id) const;
    CxGraphicsObjectLayer* layer(int layerId) const;
    int layerForObject(int id) const;
    QList<int> layers() const;
    // False for an unknown or empty layer.
    bool isLayerVisible(int layerId) const;
    void setLayerVisible(int layerId, bool visible);

private:
    bool removeObject(int layerId, int id);
    CxPipeImageView* view() const;

    QMap<int, CxGraphicsObjectLayer*> m_layers;
    QMap<int, QSet<int>> m_objectIds;
    int m_nextLayerId = 1;
    int m_nextObjectId = 1;
};

} // namespace zv
