#pragma once

// zvcore's own plug-in object: loaded first at start-up, it registers the common image
// metadata classes. Created only by Qt's plug-in loader as the library's root object.

#include "zvcore/core/runtime/plugin.h"

namespace zv {

// The identifier in zvcore's plug-in metadata (moc needs it as one literal).
#define ZVCORE_CORE_PLUGIN_IID "com.zorvane.zvapi.zvcore.CxCorePlugin"

class CxCorePlugin : public CxPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorvane.zvapi.zvcore.CxCorePlugin")
    Q_INTERFACES(zv::CxPlugin)

public:
    CxCorePlugin() = default;

    bool init() override;
    QString name() const override;
    QString author() const override;
    QString website() const override;
};

} // namespace zv
