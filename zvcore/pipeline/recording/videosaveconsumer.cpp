#include "zvcore/pipeline/recording/videosaveconsumer.h"

#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/recording/freespace_p.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace zv {

namespace {

// Room a recording leaves free: more on the system volume, which the system itself needs.
constexpr std::int64_t kRootReserve = 104857600;
constexpr std::int64_t kOtherReserve = 10485760;

} // namespace

CxVideoSaveConsumer::CxVideoSaveConsumer() : IxDataConsumer(eTakeLatestFrame)
{
    myThread()->setObjectName(name());
}

CxVideoSaveConsumer::~CxVideoSaveConsumer()
{
    finishThread();
    delete m_saver;
}

bool CxVideoSaveConsumer::setVideoSaver(IxImageDataSaver* saver)
{
    QMutexLocker locker(&m_stateMutex);
    if (state_noLock() == eStarted)
        return false;
    if (saver != m_saver) {
        delete m_saver;
        m_saver = saver;
    }
    return true;
}

IxImageDataSaver* CxVideoSaveConsumer::saver() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_saver;
}

bool CxVideoSaveConsumer::setupStart()
{
    QMutexLocker locker(&m_stateMutex);
    if (!m_saver) {
        LogError(QStringLiteral("No saver."));
        return false;
    }
    const QList<CxDataFormat> formats = m_saver->supportedDataFormats();
    for (const CxDataFormat& format : formats)
        if (format.type.testFlag(CxDataFormat::eImageSequence)) {
            m_frameIndex = 0;
            m_open = m_saver->open();
            return m_open;
        }
    LogError(QStringLiteral("The saver '%1' is not capable to save a sequence.")
                 .arg(QLatin1String(m_saver->metaObject()->className())));
    return false;
}

bool CxVideoSaveConsumer::setupStop()
{
    QMutexLocker locker(&m_stateMutex);
    m_open = false;
    return m_saver && m_saver->close();
}

bool CxVideoSaveConsumer::consumeData(IxData* data)
{
    QMutexLocker locker(&m_stateMutex);
    // A frame that waited for this lock while the consumer stopped finds the sequence closed.
    if (!m_saver || !m_open || !data)
        return false;
    SxFreeSpace space;
    const bool known = QueryFreeSpace(QFileInfo(m_saver->outputFile()).absolutePath(), space);
    const std::int64_t reserve = space.isRoot ? kRootReserve : kOtherReserve;
    if (!known || space.bytesAvailable <= reserve) {
        // Stopping here would wait for this very item; the pipe stops once this call is over.
        // While this lock is held the pipe cannot leave the item, so the pointer stays valid.
        if (CxPipe* pipe = this->pipe())
            QTimer::singleShot(0, pipe, &CxPipe::stop);
        return false;
    }
    const bool saved = m_saver->save(data, m_frameIndex++);
    if (saved)
        delete data;
    return saved;
}

} // namespace zv
