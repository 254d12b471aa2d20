#include "hm_api/engine/metadata/imagemetadatatags.h"

#include "hm_api/engine/metadata/imagemetadata.h"

#include "zvcore/buffers/status.h"
#include "zvcore/core/image/formatbyname.h"
#include "zvcore/core/image/image.h"

#include <FreeImage.h>
#include <FreeImagePlus.h>

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <cstring>
#include <limits>

namespace hm {

namespace {

struct SxPlacement {
    FREE_IMAGE_MDMODEL model;
    const char* key;
};

// Where each format keeps the document; false for formats that keep none.
bool PlacementFor(FREE_IMAGE_FORMAT fif, SxPlacement& placement)
{
    switch (fif) {
    case FIF_TIFF:
        placement = {FIMD_EXIF_MAIN, "ImageDescription"};
        return true;
    case FIF_JPEG:
        placement = {FIMD_COMMENTS, "Comment"};
        return true;
    case FIF_PNG:
        placement = {FIMD_COMMENTS, "HM_DATA"};
        return true;
    default:
        return false;
    }
}

// The order in which a loaded image is searched.
constexpr SxPlacement kReadOrder[] = {
    {FIMD_COMMENTS, "HM_DATA"},
    {FIMD_COMMENTS, "Comment"},
    {FIMD_EXIF_MAIN, "ImageDescription"},
};

// The tag's bytes up to its stored length, or up to a zero byte within it. Tags of foreign
// files need not end with a zero (any type may sit under these keys), so the value is never
// read as a zero-terminated string.
QByteArray TagBytes(const fipTag& tag)
{
    const char* value = static_cast<const char*>(tag.getValue());
    if (value == nullptr)
        return {};
    const std::size_t length = tag.getLength();
    const void* zero = std::memchr(value, 0, length);
    const std::size_t size = zero ? std::size_t(static_cast<const char*>(zero) - value) : length;
    if (size > std::size_t(std::numeric_limits<int>::max()))
        return {};
    return QByteArray(value, int(size));
}

// The document in plain ASCII. Tags are read as UTF-8 by some tools and as Latin-1 by
// others; references keep Latin-1 letters lossless and well-formed for both.
QByteArray AsciiDocument(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            bytes.append(char(c.unicode()));
        else if (c.unicode() <= 0xFF)
            bytes.append("&#x" + QByteArray::number(c.unicode(), 16).toUpper() + ';');
        else
            bytes.append('?');
    }
    return bytes;
}

} // namespace

bool SetImageMetadata(zv::CxImage& image, const QString& fileName, const ImageMetadata& metadata)
{
    QDomDocument doc;
    if (!ImageMetadata::save(doc, metadata))
        return false;
    const QString text = doc.toString(-1);
    if (text.isEmpty())
        return false;

    SxPlacement placement = {FIMD_NODATA, nullptr};
    if (!PlacementFor(zv::FormatFromFileName(fileName.toUtf8().constData()), placement))
        return false;

    // Count and length are the bytes of the text without a terminating zero (setKeyValue
    // would count one); type, count and length must be set before the value.
    const QByteArray bytes = AsciiDocument(text);
    const DWORD size = DWORD(bytes.size());
    fipTag tag;
    if (!tag.setKey(placement.key) || !tag.setType(FIDT_ASCII) || !tag.setCount(size) ||
        !tag.setLength(size) || !tag.setValue(bytes.constData()))
        return false;
    return zv::Succeeded(
        image.setMetadata(placement.model, QString::fromLatin1(placement.key), tag));
}

bool LoadImageMetadata(const zv::CxImage& image, ImageMetadata& metadata)
{
    for (const SxPlacement& placement : kReadOrder) {
        fipTag tag;
        if (zv::Failed(
                image.getMetadata(placement.model, QString::fromLatin1(placement.key), tag)) ||
            tag.getValue() == nullptr)
            continue;
        QDomDocument doc;
        if (!doc.setContent(QString::fromLatin1(TagBytes(tag))))
            continue;
        if (ImageMetadata::load(doc, metadata, nullptr))
            return true;
    }
    return false;
}

} // namespace hm
