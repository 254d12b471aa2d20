#include "zvcore/core/image/image.h"
#include "zvcore/buffers/colordepth.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/opframe_p.h"
#include "zvcore/core/image/decoderfile_p.h"
#include "zvcore/core/image/decodermessages_p.h"
#include "zvcore/core/image/formatbyname.h"
#include "zvcore/core/image/imageclaim_p.h"
#include "zvcore/core/image/tifftags_p.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/services/parallel.h"
#include "zvcore/core/system/platform_p.h"

#include <QDebug>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>

namespace zv {

namespace {

void LogFailed(const char* function, unsigned int status)
{
    qCritical() << QStringLiteral("Function %1 failed. Code 0x%2")
                       .arg(QLatin1String(function))
                       .arg(status, 8, 16, QLatin1Char('0'));
}

void LogFailed(const char* function)
{
    qCritical() << QStringLiteral("Function %1 failed.").arg(QLatin1String(function));
}

void LogUnsupported() { qCritical() << "Unsupported image format."; }

bool Is8Bit(ExImageDataType type) { return type == eInt8 || type == eUInt8; }

// The bitmap type that holds a buffer's samples; FIT_UNKNOWN when none does. A bitmap is
// always interleaved, so it cannot hold the planes of a planar colour buffer.
FREE_IMAGE_TYPE BitmapType(const SxImageInfo& info)
{
    const int c = info.channels;
    if (info.packing == ePlanar && c > 1)
        return FIT_UNKNOWN;
    switch (info.dataType) {
    case eInt8:
    case eUInt8:
        return FIT_BITMAP;
    case eInt16:
    case eUInt16:
        if (c == 1)
            return info.dataType == eInt16 ? FIT_INT16 : FIT_UINT16;
        return c == 3 ? FIT_RGB16 : c == 4 ? FIT_RGBA16 : FIT_UNKNOWN;
    case eInt32:
        return c == 1 ? FIT_INT32 : FIT_UNKNOWN;
    case eUInt32:
        return c == 1 ? FIT_UINT32 : FIT_UNKNOWN;
    case eFloat:
        return c == 1 ? FIT_FLOAT : c == 3 ? FIT_RGBF : c == 4 ? FIT_RGBAF : FIT_UNKNOWN;
    case eDouble:
        return c == 1 ? FIT_DOUBLE : FIT_UNKNOWN;
    case eComplex:
        return c == 1 ? FIT_COMPLEX : FIT_UNKNOWN;
    default:
        return FIT_UNKNOWN;
    }
}

// Data type and channel count of each bitmap type, indexed by FREE_IMAGE_TYPE; the plain
// bitmap type takes its channel count from its bits per pixel (0 here).
struct SxBitmapSamples {
    ExImageDataType type;
    int channels;
};
constexpr SxBitmapSamples kBitmapSamples[] = {
    {eUnknownDataType, 0}, // FIT_UNKNOWN
    {eUInt8, 0},           // FIT_BITMAP
    {eUInt16, 1},          // FIT_UINT16
    {eInt16, 1},           // FIT_INT16
    {eUInt32, 1},          // FIT_UINT32
    {eInt32, 1},           // FIT_INT32
    {eFloat, 1},           // FIT_FLOAT
    {eDouble, 1},          // FIT_DOUBLE
    {eComplex, 1},         // FIT_COMPLEX
    {eUInt16, 3},          // FIT_RGB16
    {eUInt16, 4},          // FIT_RGBA16
    {eFloat, 3},           // FIT_RGBF
    {eFloat, 4},           // FIT_RGBAF
};

SxBitmapSamples BitmapSamples(FIBITMAP* dib)
{
    const int t = FreeImage_GetImageType(dib);
    if (t < 0 || t >= int(std::size(kBitmapSamples)))
        return kBitmapSamples[0];
    SxBitmapSamples s = kBitmapSamples[t];
    if (t == FIT_BITMAP) {
        const int bpp = int(FreeImage_GetBPP(dib));
        s.channels = bpp <= 16 ? 1 : bpp / 8;
    }
    return s;
}

// A bitmap of the described size with channels x bitsPerSample bits per pixel (the typed
// bitmaps take theirs from the type). Sizes that would wrap in the library's unsigned
// arguments are refused like an allocation the library refuses.
FIBITMAP* AllocateBitmap(FREE_IMAGE_TYPE type, const SxImageInfo& info, int bitsPerSample)
{
    const std::int64_t bpp = std::int64_t(info.channels) * bitsPerSample;
    const int bits = bpp >= 1 && bpp <= std::numeric_limits<int>::max() ? int(bpp) : 0;
    if (info.width < 1 || info.height < 1 || (type == FIT_BITMAP && bits == 0))
        return nullptr;
    const bool rgb = Is8Bit(info.dataType) && info.channels >= 3;
    return FreeImage_AllocateT(type, info.width, info.height, bits, rgb ? 0xFF0000 : 0,
                               rgb ? 0x00FF00 : 0, rgb ? 0x0000FF : 0);
}

// Only these decoders ever see an input file. The content picks one; failing that, the
// name may, and that decoder then refuses the file itself. Other formats are never parsed.
FREE_IMAGE_FORMAT DecoderFor(CxDecoderFile& file)
{
    constexpr FREE_IMAGE_FORMAT decoders[] = {FIF_TIFF, FIF_PNG, FIF_JPEG, FIF_BMP};
    for (FREE_IMAGE_FORMAT fif : decoders)
        if (file.validate(fif))
            return fif;
    const FREE_IMAGE_FORMAT byName = FormatFromFileName(file.path().constData());
    for (FREE_IMAGE_FORMAT fif : decoders)
        if (fif == byName)
            return fif;
    return FIF_UNKNOWN;
}

// Whether the buffer description of the bitmap covers its samples exactly: not so for
// plain bitmaps of 1, 4 or 16 bits per pixel, described as one byte per pixel.
bool WholeByteSamples(FIBITMAP* dib)
{
    if (FreeImage_GetImageType(dib) != FIT_BITMAP)
        return true;
    return FreeImage_GetBPP(dib) == unsigned(BitmapSamples(dib).channels) * 8u;
}

// Plain bitmaps of 1 or 4 bits per pixel: their rows are shorter than one byte per pixel.
bool SubBytePixels(FIBITMAP* dib)
{
    return FreeImage_GetImageType(dib) == FIT_BITMAP && FreeImage_GetBPP(dib) < 8;
}

// Bitmaps that FreeImage's writers mishandle are refused as by a format that cannot store
// them: the PNG writer reads past the rows of a plain 16-bit bitmap, the WebP writer frees a
// pointer it does not own for anything but plain 24- and 32-bit ones.
bool WriterFailsOnBitmap(FREE_IMAGE_FORMAT fif, FIBITMAP* dib)
{
    if (dib == nullptr)
        return false;
    const bool plain = FreeImage_GetImageType(dib) == FIT_BITMAP;
    const unsigned int bpp = FreeImage_GetBPP(dib);
    return (fif == FIF_PNG && plain && bpp == 16) || (fif == FIF_WEBP && (!plain || bpp < 24));
}

// The C runtime's file calls in FreeImage's terms.
unsigned DLL_CALLCONV WriteToFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return unsigned(std::fwrite(buffer, size, count, static_cast<FILE*>(handle)));
}
unsigned DLL_CALLCONV ReadFromFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return unsigned(std::fread(buffer, size, count, static_cast<FILE*>(handle)));
}
int DLL_CALLCONV SeekInFile(fi_handle handle, long offset, int origin)
{
    return std::fseek(static_cast<FILE*>(handle), offset, origin);
}
long DLL_CALLCONV TellInFile(fi_handle handle) { return std::ftell(static_cast<FILE*>(handle)); }

// Whether FreeImage's writer fif takes the bitmap: the library's own check of its type and
// depth, less the bitmaps the writers mishandle. Nothing is written when it does not.
bool WriterTakes(FREE_IMAGE_FORMAT fif, FIBITMAP* dib)
{
    if (dib == nullptr || !FreeImage_FIFSupportsWriting(fif) || WriterFailsOnBitmap(fif, dib))
        return false;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    return type == FIT_BITMAP ? FreeImage_FIFSupportsExportBPP(fif, int(FreeImage_GetBPP(dib)))
                              : FreeImage_FIFSupportsExportType(fif, type);
}

} // namespace

CxImage::CxImage() = default;

CxImage::CxImage(const SxImageBuf& buf)
{
    const unsigned int status = setImageBuf(buf);
    if (Failed(status))
        LogFailed("CxImage::setImageBuf()", status);
}

CxImage::CxImage(const SxImageInfo& info)
{
    const FREE_IMAGE_TYPE type = BitmapType(info);
    if (type == FIT_UNKNOWN) {
        LogUnsupported();
        return;
    }
    // A sub-byte depth of 8-bit samples still takes one byte per sample, as in setImageBuf:
    // a bitmap of packed pixels would have rows shorter than its view says.
    const bool subByte = Is8Bit(info.dataType) && info.colorBitDepth >= 1 && info.colorBitDepth < 8;
    FIBITMAP* dib = AllocateBitmap(type, info, subByte ? 8 : info.colorBitDepth);
    if (dib == nullptr) {
        LogFailed("FreeImage_AllocateT()");
        return;
    }
    m_packing = info.packing;
    m_channelLayout = info.channelLayout;
    m_bayerGrid = info.bayerGrid;
    m_colorBitDepth = info.colorBitDepth;
    replace(dib);
}

CxImage::CxImage(const QString& path)
{
    const unsigned int status = load(path);
    if (Failed(status))
        LogFailed("CxImage::load()", status);
}

CxImage::CxImage(const CxImage& other)
    : fipImage(other), m_packing(other.m_packing), m_channelLayout(other.m_channelLayout),
      m_bayerGrid(other.m_bayerGrid), m_colorBitDepth(other.m_colorBitDepth)
{
    // A bitmap of packed sub-byte pixels has no byte view, and one of 16 bits per pixel would
    // lose half of them through its view: the library's own copy above already holds them.
    if (other._dib == nullptr || WholeByteSamples(other._dib)) {
        SxImageBuf view;
        other.getImageBuf(view);
        setImageBuf(view);
    }
    m_timestamp = other.m_timestamp;
    if (_dib != nullptr && other._dib != nullptr)
        FreeImage_CloneMetadata(_dib, other._dib);
}

CxImage& CxImage::operator=(const CxImage& other)
{
    fipImage::operator=(other);
    m_timestamp = other.m_timestamp;
    m_packing = other.m_packing;
    m_channelLayout = other.m_channelLayout;
    m_bayerGrid = other.m_bayerGrid;
    m_colorBitDepth = other.m_colorBitDepth;
    return *this;
}

CxImage::~CxImage() = default;

CxImage* CxImage::clone() const { return new CxImage(*this); }

int CxImage::width() const { return int(getWidth()); }

int CxImage::height() const { return int(getHeight()); }

bool CxImage::isNull() const { return !isValid(); }

void CxImage::setNull() { clear(); }

QDateTime CxImage::timestamp() const { return m_timestamp; }

void CxImage::setTimestamp(const QDateTime& timestamp) { m_timestamp = timestamp; }

int CxImage::channelsCount() const
{
    if (_dib == nullptr) {
        LogError(QStringLiteral("FIBITMAP is nullptr."));
        return -1;
    }
    return BitmapSamples(_dib).channels;
}

ExImageDataType CxImage::dataType() const
{
    if (_dib == nullptr) {
        LogError(QStringLiteral("FIBITMAP is nullptr."));
        return eUnknownDataType;
    }
    return BitmapSamples(_dib).type;
}

// The bitmap's description with the colour depth derived from its bits per pixel.
unsigned int CxImage::describe(SxImageInfo& info) const
{
    if (_dib == nullptr) {
        LogError(QStringLiteral("FIBITMAP is nullptr."));
        return eStatusNotFound;
    }
    const BITMAPINFOHEADER* header = FreeImage_GetInfoHeader(_dib);
    if (header == nullptr) {
        LogError(QStringLiteral("BITMAPINFOHEADER is nullptr."));
        return eStatusNotFound;
    }
    const SxBitmapSamples samples = BitmapSamples(_dib);
    const unsigned int pitch = FreeImage_GetPitch(_dib);
    // The stride field is 32 bits: a row that does not fit is not described.
    if (samples.channels < 1 || pitch > unsigned(std::numeric_limits<int>::max()))
        return eStatusNotFound;
    info.width = int(header->biWidth);
    info.height = int(header->biHeight);
    info.stride = int(pitch);
    info.channels = samples.channels;
    info.colorBitDepth = int(FreeImage_GetBPP(_dib)) / samples.channels;
    info.dataType = samples.type;
    info.packing = m_packing;
    info.channelLayout = m_channelLayout;
    info.bayerGrid = m_bayerGrid;
    return eStatusOk;
}

unsigned int CxImage::getImageInfoPriv(SxImageInfo& info) const { return describe(info); }

unsigned int CxImage::getImageInfo(SxImageInfo& info) const
{
    const unsigned int status = describe(info);
    if (status == eStatusOk)
        info.colorBitDepth = m_colorBitDepth;
    return status;
}

unsigned int CxImage::getImageBufPriv(SxImageBuf& buf) const
{
    const unsigned int status = getImageInfoPriv(buf);
    if (status != eStatusOk) {
        LogFailed("CxImage::getImageBufPriv()", status);
        return eStatusFailed;
    }
    buf.data = accessPixels();
    return eStatusOk;
}

unsigned int CxImage::getImageBuf(SxImageBuf& buf) const
{
    // A view of one byte per pixel would reach past the rows of packed sub-byte pixels.
    const unsigned int status =
        _dib != nullptr && SubBytePixels(_dib) ? eStatusUnsupported : getImageInfo(buf);
    if (status != eStatusOk) {
        LogFailed("ImageIOFreeImage::getImageInfo()", status);
        return eStatusFailed;
    }
    buf.data = accessPixels();
    return eStatusOk;
}

unsigned int CxImage::getImageBufCopy(SxImageBuf& buf) const
{
    // A one-bit bitmap has no byte view: its bits are unpacked from its own rows.
    const bool oneBit =
        _dib != nullptr && FreeImage_GetImageType(_dib) == FIT_BITMAP && getBitsPerPixel() == 1;
    SxImageBuf view;
    unsigned int status = oneBit ? getImageInfo(view) : getImageBuf(view);
    if (status != eStatusOk) {
        LogFailed("CxImage::getImageBuf()", status);
        return eStatusFailed;
    }

    if (oneBit) {
        view.data = accessPixels();
        buf.width = view.width;
        buf.height = view.height;
        buf.channels = 1;
        buf.colorBitDepth = 1;
        buf.stride = 0;
        buf.dataType = view.dataType;
        buf.packing = view.packing;
        // One byte per sample is written below: bit-packed rows would be too short.
        buf.compression = eNoCompression;
        status = AllocBuffer(buf, buf, false);
        if (status != eStatusOk) {
            LogFailed("zv::AllocBuffer()", status);
            return eStatusFailed;
        }
        parallel::ForRows(buf.height, [&](int y) {
            const unsigned char* src = view.data + std::int64_t(y) * view.stride;
            unsigned char* dst = frame::RowData(buf, y);
            for (int x = 0; x < buf.width; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1u;
        });
        return status;
    }

    status = AllocAndCopyBuffer(view, buf);
    if (Failed(status)) {
        LogFailed("zv::AllocAndCopyBuffer()", status);
        return eStatusFailed;
    }
    return status;
}

unsigned int CxImage::setImageBuf(const SxImageBuf& buf)
{
    // The pixel copy knows interleaved and planar rows only.
    if (buf.packing != ePixel && buf.packing != ePlanar)
        return InvalidArgument(1);
    const FREE_IMAGE_TYPE type = BitmapType(buf);
    if (type == FIT_UNKNOWN) {
        LogUnsupported();
        return eStatusUnsupported;
    }
    // An 8-bit buffer holds one byte per sample whatever its colour depth, and so must the
    // bitmap; a depth of 1 likewise means one byte per sample.
    const int depth = Is8Bit(buf.dataType) || buf.colorBitDepth == 1 ? 8 : buf.colorBitDepth;
    FIBITMAP* dib = AllocateBitmap(type, buf, depth);
    if (dib == nullptr) {
        LogFailed("FreeImage_AllocateT()");
        return eStatusFailed;
    }
    if (!replace(dib)) {
        LogFailed("fipImage::replace()");
        return eStatusFailed;
    }
    m_packing = buf.packing;
    m_channelLayout = buf.channelLayout;
    m_bayerGrid = buf.bayerGrid;
    m_colorBitDepth = buf.colorBitDepth;

    SxImageBuf view;
    unsigned int status = getImageBuf(view);
    if (status != eStatusOk) {
        LogFailed("CxImage::getImageBuf()", status);
        return eStatusFailed;
    }
    status = CopyBuffer(buf, view);
    if (Failed(status)) {
        LogFailed("zv::CopyBuffer()", status);
        return eStatusFailed;
    }
    return status;
}

unsigned int CxImage::load(const QString& path)
{
    // Opened once: the probe, the header check and the decoder read the same file, and a file
    // cut short or written between the opening and the last pixel, as a camera or a copy
    // writing into the folder may, is refused.
    CxDecoderFile file(QFile::encodeName(path));
    const FREE_IMAGE_FORMAT fif = DecoderFor(file);
    if (fif == FIF_UNKNOWN)
        return eStatusUnsupported;
    // A decoder that reports an error or a cut-off file may still hand back a bitmap: its
    // missing pixels would be read as zeros.
    const CxDecodeWatch watch;
    QString refusal = QStringLiteral("FreeImage_Load: failed to open file %1").arg(path);
    const int flags = fif == FIF_JPEG ? JPEG_ACCURATE : 0;
    FIBITMAP* dib = nullptr;
    if (file.isOpen()) {
        SxImageClaim claim;
        refusal = ReadImageClaim(fif, file, claim)
                      ? RefusedImageClaim(claim, file.size(), SystemAvailableMemory())
                      : QStringLiteral("The image header cannot be read.");
        if (refusal.isEmpty() && !watch.failed())
            dib = file.decode(fif, flags);
    }
    QString fault = file.fault();
    // libjpeg passes on only its first warning and answers a read past the end with an end
    // marker of its own: after a harmless note, a JPEG cut short would load with grey rows.
    if (dib != nullptr && fault.isEmpty() && !watch.failed() && fif == FIF_JPEG &&
        file.askedPastEnd())
        fault = QStringLiteral("Premature end of JPEG file");
    // A rename, a link or new permissions move only the file's change time, and so does a
    // rewrite whose writer set the times back (cp -p, rsync --inplace): the pixels are taken
    // when every byte that the decode read reads the same from the file again.
    if (dib != nullptr && fault.isEmpty() && !watch.failed() && file.statusChanged())
        fault = file.decodedBytesFault();
    if (dib != nullptr && (watch.failed() || !fault.isEmpty())) {
        FreeImage_Unload(dib);
        dib = nullptr;
    }
    if (dib == nullptr || !replace(dib)) {
        const QString reason = !fault.isEmpty() ? fault
                               : watch.failed() ? watch.message()
                                                : refusal;
        if (!reason.isEmpty())
            LogError(QStringLiteral("%1: %2").arg(path, reason));
        LogFailed("fipImage::load()");
        return eStatusFailed;
    }
    _fif = fif;

    m_packing = ePixel;
    m_bayerGrid = eBayerNone;
    const ExImageDataType type = dataType();
    const int channels = channelsCount();
    if (channels < 1)
        return eStatusNotFound;
    const bool colourLayout = channels == 1 || channels == 3 || channels == 4;
    m_channelLayout = colourLayout && (type == eUInt8 || type == eUInt16) ? 1 : 0;

    SxImageBuf view;
    if (getImageBufPriv(view) != eStatusOk)
        return eStatusFailed;
    if (type == eInt16 || type == eUInt16) {
        int bits = 0;
        const unsigned int status = DetectColorBitDepth(view, bits);
        if (status != eStatusOk)
            return eStatusFailed;
        m_colorBitDepth = bits;
        return status;
    }
    m_colorBitDepth = view.colorBitDepth;
    return eStatusOk;
}

unsigned int CxImage::save(const QString& path, const SxSaveParams& params)
{
    RouteDecoderMessages();
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = FormatFromFileName(name.constData());
    const int flags = fif == FIF_JPEG ? params.flags : 0;
    // Saved through a file of our own: FreeImage's save by name does not look at whether its
    // last writes, which reach the disk only when the file is closed, got there. On a full
    // disk a file cut short would be reported as saved.
    bool saved = WriterTakes(fif, _dib);
    if (saved) {
        FILE* file = std::fopen(name.constData(), "w+be");
        FreeImageIO io{&ReadFromFile, &WriteToFile, &SeekInFile, &TellInFile};
        saved = file != nullptr && saveToHandle(fif, &io, static_cast<fi_handle>(file), flags) &&
                std::fflush(file) == 0 && std::ferror(file) == 0;
        if (file != nullptr && std::fclose(file) != 0)
            saved = false;
    }
    if (!saved || (fif == FIF_TIFF && !WriteTiffTextTags(name, _dib))) {
        LogFailed("fipImage::save()");
        return eStatusFailed;
    }
    return eStatusOk;
}

unsigned int CxImage::loadBufferFromFile(const QString& path, SxImageBuf& buf)
{
    CxImage image;
    unsigned int status = image.load(path);
    if (Failed(status)) {
        LogFailed("CxImage::load()", status);
        return eStatusFailed;
    }
    status = image.getImageBufCopy(buf);
    if (Failed(status)) {
        LogFailed("CxImage::getImageBufCopy()", status);
        return eStatusFailed;
    }
    return status;
}

unsigned int CxImage::saveBufferToFile(const QString& path, const SxImageBuf& buf,
                                       const SxSaveParams& params)
{
    // A buffer whose pixels did not reach the bitmap is not saved: the file would hold a
    // blank image and the call would report success.
    CxImage image;
    unsigned int status = image.setImageBuf(buf);
    if (Failed(status)) {
        LogFailed("CxImage::setImageBuf()", status);
        return eStatusFailed;
    }
    status = image.save(path, params);
    if (Failed(status)) {
        LogFailed("CxImage::save()", status);
        return eStatusFailed;
    }
    return status;
}

unsigned int CxImage::getMetadata(FREE_IMAGE_MDMODEL model, const QString& key, fipTag& tag) const
{
    return fipImage::getMetadata(model, key.toUtf8().constData(), tag) ? eStatusOk : eStatusFailed;
}

unsigned int CxImage::setMetadata(FREE_IMAGE_MDMODEL model, const QString& key, fipTag& tag)
{
    return fipImage::setMetadata(model, key.toUtf8().constData(), tag) ? eStatusOk : eStatusFailed;
}

unsigned int CxImage::getMetadataCount(FREE_IMAGE_MDMODEL model) const
{
    return fipImage::getMetadataCount(model);
}

unsigned int CxImage::copyMetadataFromImage(const CxImage& other)
{
    if (_dib == nullptr || other._dib == nullptr)
        return eStatusFailed;
    return FreeImage_CloneMetadata(_dib, other._dib) ? eStatusOk : eStatusFailed;
}

unsigned int CxImage::stretch(int width, int height, int method)
{
    if (width < 1 || height < 1)
        return eStatusFailed;
    const FREE_IMAGE_FILTER filter = method == 0   ? FILTER_BILINEAR
                                     : method == 1 ? FILTER_BICUBIC
                                     : method == 2 ? FILTER_LANCZOS3
                                                   : FILTER_BOX;
    return rescale(unsigned(width), unsigned(height), filter) ? eStatusOk : eStatusFailed;
}

void CxImage::cleanUpQImage(void* info) { delete static_cast<CxImage*>(info); }

} // namespace zv
