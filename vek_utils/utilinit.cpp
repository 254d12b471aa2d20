/*
 * Registers the MAT image loader, image saver, metadata loader, metadata saver and metadata item
 * with the framework's process-wide type registry, each under the interface name it implements.
 */
#include "vek_utils/utilinit.h"
#include "vek_utils/mat/matimageloader.h"
#include "vek_utils/mat/matimagemetadata.h"
#include "vek_utils/mat/matimagesaver.h"
#include "vek_utils/mat/matmetadataio.h"

#include "zvcore/core/runtime/typeregistry.h"

namespace util {

bool Init()
{
    // One registry instance serves all five calls.
    zv::CxRtti* registry = zv::CxRtti::instance();
    registry->registerClass(nullptr, matlab::CxMatlabImageLoader::staticMetaObject,
                            QStringLiteral("IxImageDataLoader"));
    registry->registerClass(nullptr, matlab::CxMatlabImageSaver::staticMetaObject,
                            QStringLiteral("IxImageDataSaver"));
    registry->registerClass(nullptr, matlab::CxMatlabMetadataLoader::staticMetaObject,
                            QStringLiteral("IxMetadataLoader"));
    registry->registerClass(nullptr, matlab::CxMatlabMetadataSaver::staticMetaObject,
                            QStringLiteral("IxMetadataSaver"));
    registry->registerClass(nullptr, matlab::CxMatlabImageMetadata::staticMetaObject,
                            QStringLiteral("IxMetadata"));
    // Reports success whatever the registry did: the registerClass results are not read.
    return true;
}

bool Finish() { return true; }

} // namespace util
