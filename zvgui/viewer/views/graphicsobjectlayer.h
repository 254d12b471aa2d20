#pragma once
// A named group of overlay objects that are shown, hidden and re-coloured together. The layer
// does not own its objects; a container fills it and hands out its id. An empty layer is not
// visible. GUI thread only.
#include "zvgui/zvgui_global.h"

#include <QMap>
#include <QObject>
#include <QPen>
#include <QString>

namespace zv {

class CxGraphicsObject;
class CxGraphicsObjectContainer;

class ZVGUI_EXPORT CxGraphicsObjectLayer : public QObject
{
    Q_OBJECT
public:
    CxGraphicsObjectLayer();
    ~CxGraphicsObjectLayer() override;

    int id() const;
    QString name() const;
    void setName(const QString& name);
    const QPen& pen() const;
    // With applyToObjects the pen is copied into every object of the layer.
    void setPen(const QPen& pen, bool applyToObjects);
    // True when at least one object is visible.
    bool isVisible() const;
    void setVisible(bool visible);
    bool isEmpty() const;
    int objectsCount() const;
    CxGraphicsObject* getObject(int id) const;

public slots:
    void show();
    void hide();

protected:
    void setId(int id);
    // Stores the object under its id; false for null or an id already held.
    bool addObject(CxGraphicsObject* object, bool applyLayerPen);
    bool removeObject(int id);

private:
    friend class CxGraphicsObjectContainer;

    int m_id = -1;
    QString m_name;
    QMap<int, CxGraphicsObject*> m_objects;
    QPen m_pen;
};

} // namespace zv
