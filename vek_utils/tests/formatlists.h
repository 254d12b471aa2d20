#pragma once

// The image format manager reads its loader and saver lists once and reads them anew when a
// registry item is switched: tests that register classes after another test used the manager
// switch one item off and on again.

#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/runtime/typeregistry.h"

namespace vektest {

inline void RefreshFormatLists()
{
    zv::CxImageFormatManager::instance();
    zv::CxRtti* rtti = zv::CxRtti::instance();
    for (const QString& iface :
         {QStringLiteral("IxImageDataLoader"), QStringLiteral("IxImageDataSaver")}) {
        const QList<zv::TxRttiItem> items = rtti->itemsByInterface().value(iface);
        if (items.isEmpty())
            continue;
        const bool enabled = rtti->itemEnabled(items.last());
        rtti->setItemEnabled(items.last(), !enabled);
        rtti->setItemEnabled(items.last(), enabled);
    }
}

} // namespace vektest
