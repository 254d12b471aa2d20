/*
 * Implements the data objects. The metadata list lives in the base, and the image frame keeps a
 * pixel descriptor whose memory it frees on destruction and on setNull. Deep setters and copy
 * constructors go through DeepCopyOf, whose failure leaves a descriptor without pixels.
 * ReplaceDeep orders freeing and copying so that a frame can be given a copy of its own pixels.
 * The view frame adds a second descriptor, the original image, under the same ownership rules; it
 * frees that one in its own destructor before the base frees the display image.
 */
#include "zvcore/core/data/dataobject.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <functional>

namespace zv {

namespace {

// A copy of src in new memory. A copy that fails frees what it allocated: the result then
// holds no memory, only src's layout flag, grid and mosaic size, never unfilled pixels.
SxImageBuf DeepCopyOf(const SxImageBuf& src)
{
    SxImageBuf copy;
    if (AllocAndCopyBuffer(src, copy) != eStatusOk) {
        FreeBuffer(copy);
        copy = SxImageBuf();
        copy.channelLayout = src.channelLayout;
        copy.bayerGrid = src.bayerGrid;
        copy.mosaicWidth = src.mosaicWidth;
        copy.mosaicHeight = src.mosaicHeight;
    }
    return copy;
}

bool PointsInto(const SxImageBuf& held, const unsigned char* p)
{
    // std::less and std::less_equal give a total order even for pointers into unrelated buffers,
    // where the built-in comparisons are unspecified.
    const std::less_equal<const unsigned char*> le;
    const std::less<const unsigned char*> lt;
    return held.data != nullptr && le(held.data, p) && lt(p, held.data + held.dataSize);
}

// Frees what held holds and holds a copy of src instead. The old memory is freed before the
// copy is made, unless src lies in it (the frame's own image or a view of it).
void ReplaceDeep(SxImageBuf& held, const SxImageBuf& src)
{
    // Example: src is a view whose data starts 100 bytes into held. Freeing held first would leave
    // the copy reading freed memory, so in that case held is freed only after the copy is made.
    if (!PointsInto(held, src.data)) {
        FreeBuffer(held);
        held = SxImageBuf();
    }
    SxImageBuf copy = DeepCopyOf(src);
    // After an early free this acts on the default descriptor; otherwise it releases the memory
    // that src was copied from.
    FreeBuffer(held);
    held = copy;
}

} // namespace

IxDataInfo::~IxDataInfo() = default;

IxDataInfo* CxImageDataInfo::clone() const { return new CxImageDataInfo(*this); }

IxData::IxData(QObject* parent) : QObject(parent) {}

const CxMetadata& IxData::metadata() const { return m_metadata; }

CxMetadata& IxData::metadata() { return m_metadata; }

void IxData::setMetadata(CxMetadata&& metadata) { m_metadata = std::move(metadata); }

void IxData::setMetadata(const CxMetadata& metadata) { m_metadata = metadata; }

CxImageData::CxImageData(QObject* parent) : IxData(parent) {}

// QObject cannot be copied, so the base is built anew with other's parent, and the metadata list
// is copied by assignment in the body.
CxImageData::CxImageData(const CxImageData& other)
    : IxData(other.parent()), m_frameNo(other.m_frameNo), m_timestamp(other.m_timestamp),
      m_dateTime(other.m_dateTime), m_image(DeepCopyOf(other.m_image))
{
    metadata() = other.metadata();
}

CxImageData::~CxImageData() { FreeBuffer(m_image); }

IxData* CxImageData::clone() const { return new CxImageData(*this); }

IxDataInfo* CxImageData::dataInfo() const { return new CxImageDataInfo(m_image); }

int CxImageData::frameNo() const { return m_frameNo; }

void CxImageData::setFrameNo(int frameNo) { m_frameNo = frameNo; }

std::uint64_t CxImageData::timestamp() const { return m_timestamp; }

void CxImageData::setTimestamp(std::uint64_t timestamp) { m_timestamp = timestamp; }

QDateTime CxImageData::dateTime() const { return m_dateTime; }

void CxImageData::setDateTime(const QDateTime& dateTime) { m_dateTime = dateTime; }

bool CxImageData::isNull() const { return m_image.data == nullptr; }

void CxImageData::setNull()
{
    FreeBuffer(m_image);
    metadata().clear();
}

const SxImageBuf& CxImageData::image() const { return m_image; }

SxImageBuf& CxImageData::image() { return m_image; }

void CxImageData::setImageDeep(const SxImageBuf& img, int frameNo, std::uint64_t timestamp,
                               QDateTime dateTime)
{
    ReplaceDeep(m_image, img);
    m_frameNo = frameNo;
    m_timestamp = timestamp;
    m_dateTime = dateTime;
}

void CxImageData::setImageShallow(const SxImageBuf& img, int frameNo, std::uint64_t timestamp,
                                  QDateTime dateTime)
{
    // Whatever m_image held is not freed here; the caller must already have taken it out or freed
    // it.
    m_image = img;
    m_frameNo = frameNo;
    m_timestamp = timestamp;
    m_dateTime = dateTime;
}

CxViewImageData::CxViewImageData(QObject* parent) : CxImageData(parent) {}

CxViewImageData::CxViewImageData(const CxViewImageData& other)
    : CxImageData(other), m_origImage(DeepCopyOf(other.origImage()))
{}

CxViewImageData::~CxViewImageData() { FreeBuffer(m_origImage); }

IxData* CxViewImageData::clone() const { return new CxViewImageData(*this); }

const SxImageBuf& CxViewImageData::origImage() const { return m_origImage; }

SxImageBuf& CxViewImageData::origImage() { return m_origImage; }

void CxViewImageData::setOrigImageDeep(const SxImageBuf& img) { ReplaceDeep(m_origImage, img); }

void CxViewImageData::setOrigImageShallow(const SxImageBuf& img) { m_origImage = img; }

} // namespace zv
