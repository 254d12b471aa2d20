/*
 * Converts each incoming image frame into a new four-channel uint8 frame, or passes the frame
 * through when it already has that form. queryOutputDataInfo describes the output. processData
 * uses that same description to allocate the buffer, converts into it, and hands the buffer to a
 * new frame that takes the input's number, timestamp and metadata.
 */
#include "zvcore/pipeline/convertors/rgb32convertor.h"

#include "zvcore/buffers/displayconversion.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/convertors/displayimage_p.h"

#include <QThread>

#include <memory>

namespace zv {

CxRGB32Convertor::CxRGB32Convertor() : IxDataProcessor(eSupportsFpsRegulation)
{
    myThread()->setObjectName(name());
}

CxRGB32Convertor::~CxRGB32Convertor() { finishThread(); }

bool CxRGB32Convertor::queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                                           const CxMetadata*, CxMetadata*)
{
    output = nullptr;
    if (!input)
        return false;
    const auto* image = dynamic_cast<const CxImageDataInfo*>(input);
    if (!image) {
        LogError(QStringLiteral("Unsupported data info."));
        return false;
    }
    SxImageInfo info;
    SetDisplayHeader(info);
    info.width = image->imageInfo.width;
    info.height = image->imageInfo.height;
    // Rows are padded to a multiple of 32 bytes, computed in 64 bits so width*4 cannot overflow
    // int: width 100 gives 400 bytes, rounded up to 416.
    info.stride = int((std::int64_t(info.width) * 4 + 31) / 32 * 32);
    info.compression = eNoCompression;
    output = new CxImageDataInfo(info);
    return true;
}

bool CxRGB32Convertor::processData(IxData* input, IxData*& output)
{
    output = nullptr;
    auto* frame = qobject_cast<CxImageData*>(input);
    if (!frame) {
        LogError(QStringLiteral("Invalid input data."));
        return false;
    }
    const SxImageBuf& src = frame->image();
    // A planar image of four uint8 planes still needs converting.
    if (IsDisplayReady(src)) {
        // The input object itself goes on, and nothing is freed.
        output = input;
        return true;
    }

    SxImageBuf buf;
    const auto query = [this](const IxDataInfo* in, IxDataInfo*& out) {
        return queryOutputDataInfo(in, out, nullptr, nullptr);
    };
    if (!AllocOutputBuffer(query, *frame, buf))
        return false;
    if (Failed(ConvertToRGBA8(src, buf, 255))) {
        // The buffer is freed and the input is left untouched for the caller.
        FreeBuffer(buf);
        LogError(
            QStringLiteral("Failed to convert to RGB32. Probably unsupported input image format."));
        return false;
    }

    auto* converted = new CxImageData(nullptr);
    // The new frame takes buf, which is not freed here; the zero frame number and timestamp are
    // replaced by CopyFrameFields.
    converted->setImageShallow(buf, 0, 0, QDateTime::currentDateTime());
    CopyFrameFields(*frame, *converted, eUInt8);
    output = converted;
    // Deleted only on success, after everything it carried has been taken over.
    delete input;
    return true;
}

} // namespace zv
