// A Qt plug-in of another identifier whose object would pass as a calculation plug-in: none
// of its code may ever run, not even its static initialisers.

#include "testplugin.h"

#include "hm_api/engine/calculators/factory.h"

namespace hmstartuptest {

class OtherCalculator : public DeviceCalculator
{
    Q_OBJECT
public:
    Q_INVOKABLE OtherCalculator() : DeviceCalculator(hm::eEllipse) {}
};

class OtherPlugin : public PluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.quillaine.test.Other")
    Q_INTERFACES(hm::CxHMPlugin)

public:
    OtherPlugin() : PluginBase("hmother")
    {
        NoteGlobal(key, "created", true);
        hm::Factory::registerCalculator(OtherCalculator::staticMetaObject, hm::eCUDA);
    }

    QString name() const override { return QStringLiteral("Other Test Plugin"); }
    bool init(util::Protocol*) override
    {
        NoteGlobal(key, "init");
        return true;
    }
};

const bool g_libraryLoaded = [] {
    NoteGlobal("hmother", "libraryLoaded", true);
    return true;
}();

} // namespace hmstartuptest

#include "testplugin_other.moc"
