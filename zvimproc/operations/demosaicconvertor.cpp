/*
 * Turns one-channel uint8 or uint16 mosaic frames into three-channel interleaved frames through
 * DemosaicSimple, inside a pipe processor. Every getter and setter takes the state mutex, and each
 * setter refuses to change anything while the item is started. queryOutputDataInfo checks an image
 * description and derives the output description from it. processData runs that same query on the
 * frame's own description to size the output buffer, demosaics into it, and wraps it in a new
 * frame that carries the input's time stamp, frame number and metadata. The input frame is deleted
 * only on success.
 */
#include "zvimproc/operations/demosaicconvertor.h"

#include "zvcore/buffers/demosaic.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"

#include <QMutexLocker>
#include <QThread>

#include <memory>

namespace zv {

CxDemosaicConvertor::CxDemosaicConvertor() : IxDataProcessor(ExFlags())
{
    myThread()->setObjectName(name());
}

CxDemosaicConvertor::~CxDemosaicConvertor() { finishThread(); }

CxDemosaicConvertor::ExDemosaicAlgorithm CxDemosaicConvertor::algorithm() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_algorithm;
}

ExBayerGrid CxDemosaicConvertor::bayerGrid() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_bayerGrid;
}

CxDemosaicConvertor::ExBayerGridSource CxDemosaicConvertor::bayerGridSource() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_gridSource;
}

bool CxDemosaicConvertor::canChange_noLock() const
{
    // Any state other than eStarted allows a change.
    if (state_noLock() != eStarted)
        return true;
    LogError(QStringLiteral("The pipe item is started."));
    return false;
}

bool CxDemosaicConvertor::setAlgorithm(ExDemosaicAlgorithm algorithm)
{
    QMutexLocker locker(&m_stateMutex);
    if (!canChange_noLock())
        return false;
    m_algorithm = algorithm;
    return true;
}

bool CxDemosaicConvertor::setBayerGridSource(ExBayerGridSource source)
{
    QMutexLocker locker(&m_stateMutex);
    if (!canChange_noLock())
        return false;
    m_gridSource = source;
    return true;
}

bool CxDemosaicConvertor::setBayerGrid(ExBayerGrid grid)
{
    QMutexLocker locker(&m_stateMutex);
    if (!canChange_noLock())
        return false;
    if (!isSupportedGrid(grid)) {
        LogError(QStringLiteral("Unsupported Bayer grid."));
        return false;
    }
    m_bayerGrid = grid;
    return true;
}

// The unsigned cast makes a negative grid fail this same test; for example, -1 becomes 4294967295.
bool CxDemosaicConvertor::isSupportedGrid(ExBayerGrid grid) { return unsigned(grid) < 4; }

ExBayerGrid CxDemosaicConvertor::gridToUse(const SxImageInfo& info) const
{
    // A frame's own grid is taken as it stands, so in that mode checkInput refuses frames whose
    // grid lies outside 0 to 3.
    return m_gridSource == eGridFromImage ? info.bayerGrid : m_bayerGrid;
}

bool CxDemosaicConvertor::checkInput(const SxImageInfo& info) const
{
    // Each output pixel comes from one 2 x 2 cell, so odd sizes are refused; for example, 641 x
    // 480 fails.
    return isSupportedGrid(gridToUse(info)) && info.channels == 1 &&
           (info.dataType == eUInt8 || info.dataType == eUInt16) && info.width % 2 == 0 &&
           info.height % 2 == 0;
}

bool CxDemosaicConvertor::queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                                              const CxMetadata* inputMetadata,
                                              CxMetadata* outputMetadata)
{
    if (!input)
        return false;
    // A description that is not an image description is refused.
    const auto* image = dynamic_cast<const CxImageDataInfo*>(input);
    if (!image) {
        LogError(QStringLiteral("Unsupported data info."));
        return false;
    }
    const SxImageInfo& in = image->imageInfo;
    if (!checkInput(in)) {
        LogError(QStringLiteral("Invalid input image."));
        return false;
    }
    SxImageInfo info;
    // Only eHalfSize gives the output a size; any other stored algorithm leaves width and height
    // at the SxImageInfo defaults.
    if (m_algorithm == eHalfSize) {
        info.width = in.width / 2;
        info.height = in.height / 2;
    }
    info.channels = 3;
    info.colorBitDepth = in.colorBitDepth;
    info.dataType = in.dataType;
    info.packing = ePixel;
    info.channelLayout = 1;
    info.bayerGrid = eBayerNone;
    info.compression = eNoCompression;
    // The row bytes rounded up to 32.
    info.stride =
        int((std::int64_t(DataTypeSampleSize(in.dataType)) * info.width * 3 + 31) / 32 * 32);
    // The caller owns the new description. With the stride rule above, a uint8 output 317 wide has
    // 951 row bytes and a stride of 960. The 64-bit product keeps the multiplication from
    // overflowing before the cast.
    output = new CxImageDataInfo(info);
    // Metadata is copied only when both pointers are given.
    if (inputMetadata && outputMetadata)
        *outputMetadata = *inputMetadata;
    return true;
}

bool CxDemosaicConvertor::processData(IxData* input, IxData*& output)
{
    auto* frame = qobject_cast<CxImageData*>(input);
    if (!frame) {
        LogError(QStringLiteral("Invalid input data."));
        return false;
    }
    const SxImageBuf& src = frame->image();
    if (!checkInput(src)) {
        LogError(QStringLiteral("Invalid input image."));
        return false;
    }

    // The description from dataInfo() is owned here and deleted on every return.
    const std::unique_ptr<IxDataInfo> inputInfo(frame->dataInfo());
    const CxMetadata inputMetadata(frame->metadata());
    CxMetadata outputMetadata;
    IxDataInfo* queried = nullptr;
    // Runs checkInput again and yields the description the pipe advertises, together with a copy
    // of the frame's metadata.
    const bool described = queryOutputDataInfo(dynamic_cast<CxImageDataInfo*>(inputInfo.get()),
                                               queried, &inputMetadata, &outputMetadata);
    // The result is wrapped before it is tested, so no path leaks it.
    const std::unique_ptr<IxDataInfo> outputInfo(queried);
    if (!described) {
        LogError(QStringLiteral("Failed to query the output format of the data."));
        return false;
    }
    SxImageBuf buf;
    if (AllocBuffer(static_cast<CxImageDataInfo*>(queried)->imageInfo, buf, false) != eStatusOk) {
        LogError(QStringLiteral("Failed to alloc the output image."));
        return false;
    }
    // The grid is chosen again here by the same rule that checkInput applied.
    if (DemosaicSimple(src, QRect(0, 0, src.width, src.height), buf, gridToUse(src)) != eStatusOk) {
        // No frame holds the buffer yet, so it is freed here.
        FreeBuffer(buf);
        LogError(QStringLiteral("Failed to debayerize the image."));
        return false;
    }

    auto* converted = new CxImageData(nullptr);
    // From here on buf is not freed; the new frame is given it.
    converted->setImageShallow(buf, 0, 0, QDateTime::currentDateTime());
    converted->setTimestamp(frame->timestamp());
    converted->setFrameNo(frame->frameNo());
    converted->setMetadata(outputMetadata);
    output = converted;
    // A refused frame is returned to the caller without being deleted.
    delete input;
    return true;
}

} // namespace zv
