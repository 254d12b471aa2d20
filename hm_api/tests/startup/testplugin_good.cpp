// A calculation plug-in that registers a GPU cross calculator, writes one protocol line and
// notes what start-up handed it.

#include "testplugin.h"

#include "hm_api/engine/calculators/factory.h"

#include "vek_utils/protocol.h"

namespace hmstartuptest {

class GoodCalculator : public DeviceCalculator
{
    Q_OBJECT
public:
    Q_INVOKABLE GoodCalculator() : DeviceCalculator(hm::eCross) {}
};

class GoodPlugin : public PluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HM_PLUGIN_IID)
    Q_INTERFACES(hm::CxHMPlugin)

public:
    GoodPlugin() : PluginBase("hmgood") {}

    QString name() const override { return QStringLiteral("Good Test Plugin"); }
    bool init(util::Protocol* log) override
    {
        NoteGlobal(key, "init");
        NoteGlobal(key, "nullLog", log == nullptr);
        // The processor calculators are registered before any plug-in is loaded.
        NoteGlobal(key, "cpuClasses",
                   hm::Factory::_calculators2.value(hm::eCPU).value(hm::eHistogram).size());
        hm::Factory::registerCalculator(GoodCalculator::staticMetaObject, hm::eCUDA);
        if (log != nullptr)
            log->addMessage(QStringLiteral("good test plug-in ready"));
        return true;
    }
};

} // namespace hmstartuptest

#include "testplugin_good.moc"
