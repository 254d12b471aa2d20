// A Qt plug-in with one of our identifiers whose object is no framework plug-in.

#include <QObject>
#include <QtPlugin>

namespace zvtest {

class CxNotAPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorvane.test.NotAPlugin")
};

} // namespace zvtest

#include "testplugin_notplugin.moc"
