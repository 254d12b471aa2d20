/*
 * The source holds an image in memory or names a file, and publish() queues a fresh copy into the
 * output queue whenever the pipe starts in push feed or a frame is requested.
 * currentOutputDataInfo() reads the file once and caches its description and metadata, which
 * setFilename() drops when the name changes. Setters take the state lock, and publish() copies
 * what it needs under that lock before it takes the output lock.
 */
#include "zvcore/pipeline/sources/staticimagesource.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <memory>

namespace zv {

CxStaticImageSource::CxStaticImageSource(const QString& filename)
    : IxDataSource({}), m_filename(filename)
{}

CxStaticImageSource::CxStaticImageSource(CxImageData* image) : IxDataSource({}), m_image(image) {}

CxStaticImageSource::CxStaticImageSource() : IxDataSource({}) { myThread()->setObjectName(name()); }

CxStaticImageSource::~CxStaticImageSource()
{
    finishThread();
    delete m_cachedInfo;
    delete m_cachedMetadata;
    delete m_image;
}

bool CxStaticImageSource::setFilename(const QString& filename)
{
    QMutexLocker locker(&m_stateMutex);
    // With a held image the name is only recorded, whether or not the source runs. Publications
    // clone the image and never read the file, so the caches stay.
    if (m_image) {
        m_filename = filename;
        return true;
    }
    // A running source may read its file at any publication, so the name is not changed then.
    if (state_noLock() == eStarted)
        return false;
    // Setting the same name again keeps the cached description and metadata.
    if (filename != m_filename) {
        m_filename = filename;
        delete m_cachedInfo;
        m_cachedInfo = nullptr;
        delete m_cachedMetadata;
        m_cachedMetadata = nullptr;
    }
    return true;
}

QString CxStaticImageSource::filename() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_filename;
}

bool CxStaticImageSource::setImageData(CxImageData* image)
{
    QMutexLocker locker(&m_stateMutex);
    // An image already held must first be taken or cleared, and a source that has a file name or a
    // cached description also refuses.
    if (!m_filename.isEmpty() || m_cachedInfo || m_cachedMetadata || m_image)
        return false;
    m_image = image;
    return true;
}

CxImageData* CxStaticImageSource::takeData()
{
    QMutexLocker locker(&m_stateMutex);
    CxImageData* image = m_image;
    m_image = nullptr;
    return image;
}

void CxStaticImageSource::clear()
{
    QMutexLocker locker(&m_stateMutex);
    delete m_image;
    m_image = nullptr;
}

QString CxStaticImageSource::title() const
{
    QMutexLocker locker(&m_stateMutex);
    // A held image without a name is shown as a snapped image. With a name, the title is the file
    // name without its folder.
    if (m_filename.isEmpty())
        return m_image ? tr("Snapped image*") : tr("No image");
    return QFileInfo(m_filename).fileName();
}

IxDataSource::ExSourceType CxStaticImageSource::sourceType() const { return eStaticImage; }

bool CxStaticImageSource::currentOutputDataInfo(IxDataInfo*& info, CxMetadata* metadata)
{
    info = nullptr;
    // A held image takes priority over the file and describes itself.
    if (m_image) {
        info = m_image->dataInfo();
        if (metadata)
            *metadata = m_image->metadata();
        return true;
    }
    // The file is read whole only the first time. If it does not describe an image, nothing is
    // cached, and the unique_ptrs delete what was read.
    if (!m_cachedInfo) {
        const std::unique_ptr<CxImageData> read(CxImageFormatManager::loadDataFromFile(m_filename));
        if (!read)
            return false;
        std::unique_ptr<IxDataInfo> description(read->dataInfo());
        if (!dynamic_cast<CxImageDataInfo*>(description.get()))
            return false;
        m_cachedInfo = description.release();
        // Empty metadata leaves the cache null, so the caller's metadata is left untouched.
        if (!read->metadata().isEmpty())
            m_cachedMetadata = new CxMetadata(read->metadata());
    }
    info = m_cachedInfo->clone();
    if (metadata && m_cachedMetadata)
        *metadata = *m_cachedMetadata;
    return true;
}

void CxStaticImageSource::publish()
{
    // The state lock is let go before the output lock is taken: items lock state before
    // output.
    CxImageData* image = nullptr;
    QString filename;
    bool held = false;
    {
        QMutexLocker locker(&m_stateMutex);
        // The held image is cloned under the state lock, so takeData() or clear() cannot delete it
        // mid-copy. A file is read later, from a copy of its name.
        held = m_image != nullptr;
        if (held)
            image = qobject_cast<CxImageData*>(m_image->clone());
        else
            filename = m_filename;
    }
    QMutexLocker locker(&m_outputMutex);
    if (!held)
        image = CxImageFormatManager::loadDataFromFile(filename);
    // On false the object stays this method's to delete, and that includes a failed read.
    if (!addToOutputData_noLock(image))
        delete image;
}

void CxStaticImageSource::triggerDataLow()
{
    // Requests before start or after stop publish nothing.
    if (state() == eStarted)
        publish();
}

void CxStaticImageSource::onRequestData() { triggerDataLow(); }

void CxStaticImageSource::onPipeStarted()
{
    // The pipe-use lock keeps the pipe alive while its feed is read. The lock is released before
    // publishing, which takes the state and output locks.
    QMutexLocker use(&m_pipeUseMutex);
    auto* sender = qobject_cast<CxPipe*>(this->sender());
    if (!sender || sender != pipe()) {
        LogError(QStringLiteral("Invalid pipe."));
        return;
    }
    const bool push = sender->dataFeed() == CxPipe::ePush;
    use.unlock();
    // In pull feed nothing is published until a request arrives.
    if (push)
        publish();
}

} // namespace zv
