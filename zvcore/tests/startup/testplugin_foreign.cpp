// A Qt plug-in of another maker: its object must never be created.

#include "zvcore/core/runtime/plugin.h"
#include "zvcore/core/services/globals.h"

namespace zvtest {

class CxForeignPlugin : public zv::CxPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.Foreign")
    Q_INTERFACES(zv::CxPlugin)

public:
    CxForeignPlugin()
    {
        zv::CxGlobals::instance()->set(QStringLiteral("foreign/created"), true, false);
    }
};

} // namespace zvtest

#include "testplugin_foreign.moc"
