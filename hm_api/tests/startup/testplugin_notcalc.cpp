// A Qt plug-in of the family whose root object is no calculation plug-in: it is created,
// found wanting and left alive.

#include "testplugin.h"

#include <QObject>
#include <QtPlugin>

namespace hmstartuptest {

class NotACalculationPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HM_PLUGIN_FAMILY "TestNotACalculationPlugin")

public:
    NotACalculationPlugin() { NoteGlobal("hmnotcalc", "created"); }
};

} // namespace hmstartuptest

#include "testplugin_notcalc.moc"
