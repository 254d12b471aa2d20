// A calculation plug-in of its own identifier in the family whose init registers a GPU
// rectangle calculator, writes one protocol line and then fails, as the GPU plug-in does
// without a usable device.

#include "testplugin.h"

#include "hm_api/engine/calculators/factory.h"

#include "vek_utils/protocol.h"

namespace hmstartuptest {

class InitFailCalculator : public DeviceCalculator
{
    Q_OBJECT
public:
    Q_INVOKABLE InitFailCalculator() : DeviceCalculator(hm::eRectangle) {}
};

class InitFailPlugin : public PluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HM_PLUGIN_FAMILY "TestInitFail")
    Q_INTERFACES(hm::CxHMPlugin)

public:
    InitFailPlugin() : PluginBase("hminitfail") {}
    ~InitFailPlugin() override { NoteGlobal(key, "destroyed", true); }

    QString name() const override { return QStringLiteral("Init Fail Test Plugin"); }
    bool init(util::Protocol* log) override
    {
        NoteGlobal(key, "init");
        hm::Factory::registerCalculator(InitFailCalculator::staticMetaObject, hm::eCUDA);
        if (log != nullptr)
            log->addMessage(QStringLiteral("init-fail test plug-in: no device"));
        return false;
    }
};

} // namespace hmstartuptest

#include "testplugin_initfail.moc"
