/*
 * A single image format manager finds loaders and savers, by file name or by format, among the
 * classes registered under the image loader and saver interfaces. It caches their format lists
 * until a class of either interface is switched on or off. Its static helpers load one image or
 * frame from a file or buffer, and save one image or frame to a file or buffer. Each helper makes
 * its loader or saver for that call and deletes it on return. Images move into and out of data
 * objects through shallow descriptors, so pixels pass between caller and frame without copying.
 */
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/metadata/imagemetadata.h"

#include <QDateTime>

#include <memory>
#include <utility>

namespace zv {

namespace {

const QString kLoaderInterface = QStringLiteral("IxImageDataLoader");
const QString kSaverInterface = QStringLiteral("IxImageDataSaver");

// The enabled classes of the interface that are a T, with the formats they report; classes
// without formats are left out.
template <class T>
QList<IxDataFormatManager::CxFormatItem> RegisteredFormats(const QString& interfaceName)
{
    CxRtti* registry = CxRtti::instance();
    QList<IxDataFormatManager::CxFormatItem> items;
    for (const QString& className : registry->classesForInterface(interfaceName, true)) {
        // Each class is instantiated only to ask for its formats; the instance is deleted at the
        // end of the iteration.
        const std::unique_ptr<T> instance(registry->createInstance<T>(className));
        if (instance == nullptr)
            continue;
        const QList<CxDataFormat> formats = instance->supportedDataFormats();
        if (!formats.isEmpty())
            items.append({className, formats});
    }
    return items;
}

// The raw layout of the image goes into the first common image item, made when missing.
void SetRawLayout(CxMetadata& metadata, const SxImageBuf& image)
{
    auto* common = metadata.findOrAddMetadata<CxCommonImageMetadata>();
    // These four fields are always taken from the image, overriding any values the caller's
    // metadata carried.
    common->bayerGrid = image.bayerGrid;
    common->pixelPacking = image.packing;
    common->mosaicWidth = image.mosaicWidth;
    common->mosaicHeight = image.mosaicHeight;
}

// A frame that borrows the caller's image for one save. The descriptor is taken back before
// the frame goes, so the caller's pixels are never freed here.
class CxLentFrame
{
public:
    CxLentFrame(const SxImageBuf& image, const CxMetadata* metadata)
    {
        // The frame number and timestamp are 0, and the date is the time of the save.
        m_frame.setImageShallow(image, 0, 0, QDateTime::currentDateTime());
        if (metadata != nullptr)
            m_frame.setMetadata(*metadata);
        SetRawLayout(m_frame.metadata(), image);
    }
    // With the default descriptor in place, the CxImageData destructor has nothing of the caller's
    // to free.
    ~CxLentFrame() { m_frame.setImageShallow(SxImageBuf(), 0, 0, QDateTime()); }
    CxLentFrame(const CxLentFrame&) = delete;
    CxLentFrame& operator=(const CxLentFrame&) = delete;

    const CxImageData* get() const { return &m_frame; }

private:
    CxImageData m_frame;
};

// Loads the input and takes the first frame's image and metadata out of it; false, without
// a message, when the loader fails or gives no image frame.
bool TakeFirstImage(IxDataLoader& loader, SxImageBuf& out, CxMetadata* metadata)
{
    if (!loader.load())
        return false;
    // A null result or a non-image object ends in false; either way the unique_ptr deletes
    // whatever was returned.
    const std::unique_ptr<IxData> data(loader.data(0));
    auto* frame = qobject_cast<CxImageData*>(data.get());
    if (frame == nullptr)
        return false;
    // out takes the descriptor over, and the caller must free the pixels.
    out = frame->image();
    if (metadata != nullptr)
        *metadata = std::move(frame->metadata());
    // The pixels now belong to the caller.
    frame->setImageShallow(SxImageBuf(), frame->frameNo(), frame->timestamp(), frame->dateTime());
    return true;
}

} // namespace

CxImageFormatManager::CxImageFormatManager() : IxDataFormatManager(nullptr) {}

CxImageFormatManager* CxImageFormatManager::instance()
{
    // A function-local static is initialised once, even when the first calls are concurrent; the
    // manager is never deleted.
    static CxImageFormatManager* const manager = [] {
        auto* created = new CxImageFormatManager;
        // Direct, so that the lists are reset at once whichever thread switches a class and
        // whichever thread made the manager.
        connect(CxRtti::instance(), &CxRtti::itemEnableStateChanged, created,
                &CxImageFormatManager::onRttiItemEnableStateChanged, Qt::DirectConnection);
        return created;
    }();
    return manager;
}

void CxImageFormatManager::onRttiItemEnableStateChanged(zv::TxRttiItem item, bool /*enabled*/)
{
    const QString interfaceName = CxRtti::instance()->interfaceForItem(item);
    // Switches in other interfaces leave both lists as they are.
    if (interfaceName == kLoaderInterface)
        resetFormatsForLoad();
    else if (interfaceName == kSaverInterface)
        resetFormatsForSave();
}

void CxImageFormatManager::loadAvailableLoaders()
{
    // The lock is recursive, so a thread that already holds it can call this again. The flag makes
    // the registry scan run once until the lists are reset.
    const std::lock_guard<std::recursive_mutex> lock(mutex());
    if (m_loadersLoaded)
        return;
    m_loaderFormats = RegisteredFormats<IxImageDataLoader>(kLoaderInterface);
    m_loadersLoaded = true;
}

void CxImageFormatManager::loadAvailableSavers()
{
    const std::lock_guard<std::recursive_mutex> lock(mutex());
    if (m_saversLoaded)
        return;
    m_saverFormats = RegisteredFormats<IxImageDataSaver>(kSaverInterface);
    m_saversLoaded = true;
}

QString CxImageFormatManager::filesShortDescription() { return tr("Images"); }

CxImageData* CxImageFormatManager::loadDataFromFile(const QString& path)
{
    const std::unique_ptr<IxDataLoader> loader(instance()->loaderForFile(path));
    if (loader == nullptr) {
        LogError(QStringLiteral("No loader found for %1.").arg(path));
        return nullptr;
    }
    if (!loader->load()) {
        LogError(QStringLiteral("Failed to load the %1.").arg(path));
        return nullptr;
    }
    std::unique_ptr<IxData> data(loader->data(0));
    auto* frame = qobject_cast<CxImageData*>(data.get());
    // Releasing only an image frame hands it to the caller; any other object is deleted and null
    // is returned.
    if (frame != nullptr)
        data.release();
    return frame;
}

bool CxImageFormatManager::loadImageFromFile(const QString& path, SxImageBuf& out,
                                             CxMetadata* metadata)
{
    const std::unique_ptr<IxDataLoader> loader(instance()->loaderForFile(path));
    if (loader == nullptr) {
        LogError(QStringLiteral("No loader found for %1.").arg(path));
        return false;
    }
    return TakeFirstImage(*loader, out, metadata);
}

bool CxImageFormatManager::loadImageFromBuffer(const QByteArray& buffer, const QString& format,
                                               SxImageBuf& out, CxMetadata* metadata)
{
    const std::unique_ptr<IxDataLoader> loader(instance()->loaderForFormat(format, true));
    if (loader == nullptr) {
        LogError(QStringLiteral("No loader found for format %1.").arg(format));
        return false;
    }
    // The buffer is given before load() so that the loader reads it instead of a file.
    loader->setBuffer(buffer, format);
    return TakeFirstImage(*loader, out, metadata);
}

bool CxImageFormatManager::saveImageToFile(const QString& path, const SxImageBuf& image,
                                           const CxMetadata* metadata, const TxOptions* options,
                                           bool separateMetadata, const QString& metadataSubdir)
{
    // A missing image fails without an error line.
    if (image.data == nullptr)
        return false;
    const std::unique_ptr<IxDataSaver> saver(instance()->saverForFile(path));
    if (saver == nullptr) {
        LogError(QStringLiteral("No saver found for %1.").arg(path));
        return false;
    }
    saver->setSaveMetadataToSeparatedFile(separateMetadata);
    saver->setMetadataSubdir(metadataSubdir);
    // The frame lives to the end of the function, past close(), and its destructor gives the
    // descriptor back on every return path.
    const CxLentFrame frame(image, metadata);
    if (options != nullptr)
        saver->setOptions(*options);
    // An output that did not open or did not close may be missing or incomplete.
    if (!saver->open())
        return false;
    const bool saved = saver->save(frame.get(), 0);
    // close() runs even after a failed save, so the output is closed either way; success needs
    // both steps to pass.
    const bool closed = saver->close();
    return saved && closed;
}

bool CxImageFormatManager::saveImageToBuffer(const SxImageBuf& image, const QString& format,
                                             QByteArray& out, const CxMetadata* metadata,
                                             const TxOptions* options)
{
    if (image.data == nullptr)
        return false;
    const std::unique_ptr<IxDataSaver> saver(instance()->saverForFormat(format, true));
    if (saver == nullptr) {
        LogError(QStringLiteral("No saver found for format %1.").arg(format));
        return false;
    }
    const CxLentFrame frame(image, metadata);
    if (options != nullptr)
        saver->setOptions(*options);
    // There is no open or close here: saveToBuffer does the whole write, and the side-file
    // settings play no part.
    return saver->saveToBuffer(frame.get(), out, format, 0);
}

bool CxImageFormatManager::saveDataToFile(const QString& path, const CxImageData* data,
                                          const TxOptions* options)
{
    // This overload writes no side file.
    return saveDataToFile(path, data, false, QString(), options);
}

bool CxImageFormatManager::saveDataToFile(const QString& path, const CxImageData* data,
                                          bool separateMetadata, const QString& metadataSubdir,
                                          const TxOptions* options)
{
    if (data == nullptr) {
        LogError(QStringLiteral("The data is null."));
        return false;
    }
    // The data's own image is lent and its metadata copied, so data itself is left unchanged.
    return saveImageToFile(path, data->image(), &data->metadata(), options, separateMetadata,
                           metadataSubdir);
}

} // namespace zv
