/*
 * Builds the display frame of a view from each image frame, following the output mode and the
 * Bayer assumption, both read once per frame under the state mutex. A mono frame may first be
 * relabelled in place as a mosaic of the assumed grid. currentInputDataInfo relabels the upstream
 * description the same way, so the sizes announced downstream match the frames made. processData
 * then either passes the frame on, or converts into a buffer sized by describeOutput and wraps it,
 * together with the source image, in a view frame. Setters only store values, which take effect
 * from the next frame.
 */
#include "zvcore/pipeline/convertors/viewdataconvertor.h"

#include "zvcore/buffers/demosaic.h"
#include "zvcore/buffers/displayconversion.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaiccells_p.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/convertors/displayimage_p.h"

#include <QMutexLocker>
#include <QThread>

#include <memory>

namespace zv {

namespace {

// Whether a mono image is taken as a mosaic of the assumed grid: any Bayer grid, or none when
// the cells fit; never a multispectral image.
bool AssumptionApplies(const SxImageInfo& info)
{
    // Colour images are never relabelled.
    if (info.channels != 1)
        return false;
    if (IsBayerGrid(info.bayerGrid))
        return true;
    // Unmarked images qualify only with even width and height, so that 2x2 cells cover them;
    // multispectral ones fall through to false.
    return info.bayerGrid == eBayerNone && info.width % 2 == 0 && info.height % 2 == 0;
}

void ApplyAssumption(SxImageInfo& info, ExBayerGrid grid)
{
    info.bayerGrid = grid;
    // A grid that is neither none nor Bayer is stored without touching the mosaic size.
    if (grid == eBayerNone) {
        info.mosaicWidth = 0;
        info.mosaicHeight = 0;
    } else if (IsBayerGrid(grid)) {
        info.mosaicWidth = 2;
        info.mosaicHeight = 2;
    }
}

// The mosaic plane that each of modes 1 to 4 shows.
constexpr int kModePlane[4] = {ePlaneR, ePlaneG1, ePlaneG2, ePlaneB};

// Logged when the mode does not suit the image: the second-row green or the demosaic for a colour
// image, or any value outside the enumeration.
const QString kInvalidMode = QStringLiteral("Invalid output mode.");

} // namespace

CxViewDataConvertor::CxViewDataConvertor()
    : IxDataProcessor(eSupportsFpsRegulation | eTakeLatestFrame)
{
    myThread()->setObjectName(name());
}

CxViewDataConvertor::~CxViewDataConvertor() { finishThread(); }

CxViewDataConvertor::ExOutputMode CxViewDataConvertor::outputMode() const
{
    QMutexLocker locker(&m_stateMutex);
    return outputMode_noLock();
}

CxViewDataConvertor::ExOutputMode CxViewDataConvertor::outputMode_noLock() const
{
    // An assumption without a grid leaves no mosaic to split, so whole-image mode is reported and
    // used by processData.
    if (m_assumeBayer && m_assumedGrid == eBayerNone)
        return eWholeImage;
    return m_outputMode;
}

void CxViewDataConvertor::setOutputMode(ExOutputMode mode)
{
    QMutexLocker locker(&m_stateMutex);
    m_outputMode = mode;
}

ExBayerGrid CxViewDataConvertor::assumeBayerGrid() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_assumedGrid;
}

bool CxViewDataConvertor::assumeBayerGridEnabled() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_assumeBayer;
}

void CxViewDataConvertor::setAssumeBayerGrid(ExBayerGrid grid)
{
    QMutexLocker locker(&m_stateMutex);
    m_assumedGrid = grid;
}

void CxViewDataConvertor::setAssumeBayerGridEnabled(bool enabled)
{
    QMutexLocker locker(&m_stateMutex);
    m_assumeBayer = enabled;
}

void CxViewDataConvertor::setAssumeBayerGridEnabled(bool enabled, ExBayerGrid grid)
{
    QMutexLocker locker(&m_stateMutex);
    // Enabling while already enabled keeps the stored grid.
    if (enabled && !m_assumeBayer)
        m_assumedGrid = grid;
    m_assumeBayer = enabled;
}

bool CxViewDataConvertor::currentInputDataInfo(IxDataInfo*& info, CxMetadata* metadata)
{
    QMutexLocker locker(&m_stateMutex);
    // Without the assumption, the base answers unchanged.
    if (!m_assumeBayer)
        return IxDataProcessor::currentInputDataInfo(info, metadata);
    info = nullptr;
    const QList<IxPipeItem*> inputs = precedessors();
    // Only the first predecessor is asked.
    if (inputs.isEmpty() || !inputs.first()->currentOutputDataInfo(info, metadata))
        return false;
    if (auto* image = dynamic_cast<CxImageDataInfo*>(info))
        if (AssumptionApplies(image->imageInfo))
            ApplyAssumption(image->imageInfo, m_assumedGrid);
    return true;
}

bool CxViewDataConvertor::queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                                              const CxMetadata*, CxMetadata*)
{
    ExOutputMode mode = eWholeImage;
    {
        QMutexLocker locker(&m_stateMutex);
        mode = m_outputMode;
    }
    return describeOutput(input, output, mode);
}

bool CxViewDataConvertor::describeOutput(const IxDataInfo* input, IxDataInfo*& output,
                                         ExOutputMode mode) const
{
    output = nullptr;
    if (!input)
        return false;
    const auto* image = dynamic_cast<const CxImageDataInfo*>(input);
    if (!image) {
        LogError(QStringLiteral("Unsupported data info."));
        return false;
    }
    const SxImageInfo& in = image->imageInfo;
    // Multispectral mono images are refused whatever the mode.
    if (in.channels == 1 && in.bayerGrid == eMultispectral) {
        LogError(QStringLiteral("The multispectral images are not supported."));
        return false;
    }
    SxImageInfo info = in;
    SetDisplayHeader(info);
    // The input's stride is dropped rather than carried over.
    info.stride = 0;
    if (in.channels == 1 && in.bayerGrid != eBayerNone && mode != eWholeImage) {
        // Half size, rounded down: a 1281x961 mosaic gives 640x480 in any single-plane or demosaic
        // mode.
        info.width /= 2;
        info.height /= 2;
    }
    output = new CxImageDataInfo(info);
    return true;
}

bool CxViewDataConvertor::processData(IxData* input, IxData*& output)
{
    output = nullptr;
    auto* frame = qobject_cast<CxImageData*>(input);
    if (!frame) {
        LogError(QStringLiteral("Invalid input data."));
        return false;
    }
    // Already a view frame, so it is passed on as it is.
    if (qobject_cast<CxViewImageData*>(input)) {
        output = input;
        return true;
    }

    // Read once: the whole frame follows the settings of the moment, whatever a view sets
    // meanwhile (a buffer sized for one mode cannot take another).
    bool assume = false;
    ExBayerGrid grid = eBayerNone;
    ExOutputMode mode = eWholeImage;
    {
        QMutexLocker locker(&m_stateMutex);
        assume = m_assumeBayer;
        grid = m_assumedGrid;
        mode = outputMode_noLock();
    }
    SxImageBuf& src = frame->image();
    // The frame's own image is relabelled, so the original kept in the view carries the assumed
    // grid too.
    if (assume && grid != src.bayerGrid && AssumptionApplies(src))
        ApplyAssumption(src, grid);

    // Any mode other than whole image always converts, even a display-ready image.
    if (mode == eWholeImage && IsDisplayReady(src)) {
        output = input;
        return true;
    }

    SxImageBuf buf;
    // The mode is captured so the buffer is sized for the mode this frame uses.
    const auto query = [this, mode](const IxDataInfo* in, IxDataInfo*& out) {
        return describeOutput(in, out, mode);
    };
    if (!AllocOutputBuffer(query, *frame, buf))
        return false;

    // Every failure after allocation frees the buffer and leaves the input untouched; an empty
    // message logs nothing.
    const auto fail = [&buf](const QString& message) {
        FreeBuffer(buf);
        if (!message.isEmpty())
            LogError(message);
        return false;
    };
    // Decided after relabelling, so an assumed grid counts as a mosaic.
    const bool mosaic = src.channels == 1 && IsBayerGrid(src.bayerGrid);
    if (mode == eWholeImage) {
        if (Failed(ConvertToRGBA8(src, buf, 255)))
            return fail(QStringLiteral(
                "Failed to convert to RGB32. Probably unsupported input image format."));
    } else if (mosaic) {
        unsigned int status = eStatusOk;
        // Modes 1 to 4 pick a plane from kModePlane and find its cell in this frame's grid; mode 0
        // never reaches here.
        if (mode >= eRed && mode <= eBlue)
            status = ExtractBayerChannelToRGB32(
                src, BayerPlaneCell(ExBayerGrid(src.bayerGrid), kModePlane[mode - eRed]), buf, 255);
        else if (mode == eDemosaiced)
            status = DemosaicSimpleToRGB32(src, buf, 255);
        else
            return fail(kInvalidMode);
        if (Failed(status))
            return fail(QString());
    } else if (src.channels == 3 || src.channels == 4) {
        int channel = -1;
        // Colour images have one green, so the second-row green has no channel here.
        if (mode == eRed)
            channel = 0;
        else if (mode == eGreen)
            channel = 1;
        else if (mode == eBlue)
            channel = 2;
        else
            return fail(kInvalidMode);
        if (Failed(ExtractRGBChannelToRGB32(src, channel, buf, 255)))
            return fail(QString());
    } else {
        // Reached by mono images without a Bayer grid outside whole-image mode, and by any channel
        // count other than 1, 3 and 4.
        return fail(QStringLiteral("Unsupported input image format."));
    }

    auto* view = new CxViewImageData(nullptr);
    view->setImageShallow(buf, 0, 0, QDateTime::currentDateTime());
    // The view keeps the source image beside the display image.
    view->setOrigImageShallow(src);
    // The metadata keeps the source's data type, whereas the RGB32 convertor sets uint8.
    CopyFrameFields(*frame, *view, src.dataType);
    output = view;
    // The view owns the source pixels now.
    frame->setImageShallow(SxImageBuf(), frame->frameNo(), frame->timestamp(), frame->dateTime());
    // Deleted only after its image has been replaced by an empty one.
    delete input;
    return true;
}

} // namespace zv
