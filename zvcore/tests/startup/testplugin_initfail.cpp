// A framework plug-in whose initialisation fails.

#include "zvcore/core/runtime/plugin.h"
#include "zvcore/core/services/globals.h"

namespace zvtest {

// Each step it is put through sets its own global flag, so a test can see which of init, finish
// and destruction ran after init failed.
class CxInitFailPlugin : public zv::CxPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorvane.test.InitFail")
    Q_INTERFACES(zv::CxPlugin)

public:
    ~CxInitFailPlugin() override { note("initfail/destroyed"); }
    bool init() override
    {
        note("initfail/init");
        return false;
    }
    void finish() override { note("initfail/finish"); }

private:
    static void note(const char* key)
    {
        zv::CxGlobals::instance()->set(QLatin1String(key), true, false);
    }
};

} // namespace zvtest

#include "testplugin_initfail.moc"
