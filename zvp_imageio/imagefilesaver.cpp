/*
 * Saves one image frame. save_low copies the frame's pixels, reverses the copy's rows so the file
 * stands upright, writes it to the set path with default parameters and frees the copy.
 */
#include "imagefilesaver.h"
#include "imagefileformats.h"

#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/image/image.h"

namespace zv {

QList<CxDataFormat> CxImageFileSaver::supportedDataFormats() const { return ImageFileFormats(); }

void CxImageFileSaver::setOutputFile(const QString& path) { m_path = path; }

QString CxImageFileSaver::outputFile() const { return m_path; }

bool CxImageFileSaver::save_low(const IxData* d, int /*frameNo*/)
{
    const auto* frame = qobject_cast<const CxImageData*>(d);
    if (frame == nullptr || frame->image().data == nullptr)
        return false;
    // The image file class writes bottom-up bitmaps: turn a copy so the file stands upright.
    SxImageBuf bitmap;
    // Working on a copy leaves the caller's frame in its top-down order.
    if (Failed(AllocAndCopyBuffer(frame->image(), bitmap)))
        return false;
    // ok carries each step's result forward, so the copy is freed whether or not a step fails.
    bool ok = !Failed(ReverseRowOrder(bitmap));
    ok = ok && !Failed(CxImage::saveBufferToFile(m_path, bitmap, CxImage::SxSaveParams()));
    FreeBuffer(bitmap);
    return ok;
}

} // namespace zv
