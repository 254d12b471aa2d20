/*
 * zvcore's own plug-in object: init registers the common image metadata classes, passing itself,
 * and always succeeds; it overrides only name, author and website.
 */
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/runtime/coreplugin_p.h"

namespace zv {

bool CxCorePlugin::init()
{
    RegisterCommonImageMetadataClasses(this);
    return true;
}

QString CxCorePlugin::name() const { return QStringLiteral("Core Plugin"); }

QString CxCorePlugin::author() const { return QStringLiteral("Zorvane"); }

QString CxCorePlugin::website() const { return tr("https://www.zorvane.com"); }

} // namespace zv
