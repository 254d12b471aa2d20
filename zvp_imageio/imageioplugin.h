#pragma once

// The framework plug-in that brings the loader and saver of ordinary image files.

#include "zvcore/core/runtime/plugin.h"

namespace zv {

class CxImageIOPlugin : public CxPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorvane.zvapi.imageio.CxImageIOPlugin")
    Q_INTERFACES(zv::CxPlugin)

public:
    CxImageIOPlugin() = default;

    bool init() override;
    QString name() const override;
    QString author() const override;
    QString description() const override;
};

} // namespace zv
