#pragma once

// Reading back what the engine start-up and the test plug-ins of the application folder did.

#include "hm_api/engine/calculators/factory.h"
#include "hm_api/engine/plugins/hmplugin.h"
#include "hm_api/engine/plugins/pluginloader.h"

#include "zvcore/core/services/globals.h"
#include "zvcore/tests/core/coretest.h" // readable Qt strings in failure messages

#include <QMap>
#include <QStringList>
#include <QVariant>

namespace hmstartuptest {

inline QVariant Global(const char* name)
{
    return zv::CxGlobals::instance()->get(QLatin1String(name));
}

inline QStringList LoadedNames()
{
    QStringList names;
    for (hm::CxHMPlugin* plugin : hm::LoadedPlugins())
        names << plugin->name();
    return names;
}

// Class names registered for a device, by calculation type.
inline QMap<int, QString> Registered(hm::ComputingDevice device)
{
    QMap<int, QString> classes;
    const auto byType = hm::Factory::_calculators2.value(device).value(hm::eHistogram);
    for (auto it = byType.cbegin(); it != byType.cend(); ++it)
        classes.insert(it.key(), QLatin1String(it->className()));
    return classes;
}

} // namespace hmstartuptest
