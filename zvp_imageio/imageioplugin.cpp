/*
 * Registers the image file loader and saver classes with the type registry, and gives the
 * plug-in's name, author and description.
 */
#include "imageioplugin.h"
#include "imagefileloader.h"
#include "imagefilesaver.h"

#include "zvcore/core/runtime/typeregistry.h"

namespace zv {

bool CxImageIOPlugin::init()
{
    CxRtti* registry = CxRtti::instance();
    // Each class is registered with this plug-in and the name of the interface it derives from.
    registry->registerClass(this, CxImageFileLoader::staticMetaObject,
                            QStringLiteral("IxImageDataLoader"));
    registry->registerClass(this, CxImageFileSaver::staticMetaObject,
                            QStringLiteral("IxImageDataSaver"));
    return true;
}

QString CxImageIOPlugin::name() const { return QStringLiteral("Image File Plugin"); }

QString CxImageIOPlugin::author() const { return QStringLiteral("Zorvane"); }

QString CxImageIOPlugin::description() const
{
    return tr("Loads and saves TIFF, PNG, JPEG and BMP files.");
}

} // namespace zv
