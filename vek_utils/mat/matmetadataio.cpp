/*
 * Writes and reads the three fields of the MAT image metadata item as text child elements of the
 * item's XML element. The saver appends them in a fixed order, while the loader searches each tag
 * anywhere below the element, so their order does not matter. The loader fills every field it
 * finds and returns false when any tag is missing.
 */
#include "vek_utils/mat/matmetadataio.h"
#include "vek_utils/mat/matimagemetadata.h"

#include "zvcore/core/log/log.h"

namespace matlab {

namespace {

const QString kReverseRows = QStringLiteral("reverse_rows");
const QString kOrigChannels = QStringLiteral("orig_channels");
const QString kSavedChannels = QStringLiteral("saved_channels");

void AppendTextElement(QDomDocument& doc, QDomElement& parent, const QString& tag,
                       const QString& text)
{
    QDomElement child = doc.createElement(tag);
    child.appendChild(doc.createTextNode(text));
    parent.appendChild(child);
}

// The first element of that name anywhere below element; null when there is none, with the
// error line.
QDomElement FindTag(const QDomElement& element, const QString& tag)
{
    // elementsByTagName searches all descendants, so a nested element of that name also counts;
    // item(0) of an empty list gives a null node.
    const QDomElement found = element.elementsByTagName(tag).item(0).toElement();
    if (found.isNull())
        zv::LogError(QStringLiteral("Missing '%1' tag.").arg(tag));
    return found;
}

// Saver and loader report the same single item class.
QStringList ItemClasses() { return {QStringLiteral("matlab::CxMatlabImageMetadata")}; }

} // namespace

bool CxMatlabMetadataSaver::save(QDomDocument& doc, QDomElement& element,
                                 const zv::IxMetadataItem* item)
{
    // Any other item class gives false without appending anything.
    const auto* md = qobject_cast<const CxMatlabImageMetadata*>(item);
    if (md == nullptr)
        return false;
    AppendTextElement(doc, element, kReverseRows,
                      md->reverseRows ? QStringLiteral("true") : QStringLiteral("false"));
    AppendTextElement(doc, element, kOrigChannels, QString::number(md->imageChannels));
    AppendTextElement(doc, element, kSavedChannels, QString::number(md->savedChannels));
    return true;
}

QStringList CxMatlabMetadataSaver::supportedMetadataClasses() { return ItemClasses(); }

bool CxMatlabMetadataLoader::load(const QDomElement& element, zv::IxMetadataItem* item)
{
    auto* md = qobject_cast<CxMatlabImageMetadata*>(item);
    if (md == nullptr)
        return false;
    bool result = true;

    const QDomElement reverse = FindTag(element, kReverseRows);
    if (reverse.isNull())
        result = false;
    else if (reverse.hasChildNodes())
        md->reverseRows = reverse.firstChild().nodeValue().trimmed().toLower() == "true";

    // An element without text leaves its field as it was.
    const auto readCount = [&](const QString& tag, int& field) {
        const QDomElement e = FindTag(element, tag);
        if (e.isNull())
            result = false;
        else if (e.hasChildNodes())
            field = e.firstChild().nodeValue().toInt(nullptr, 10);
    };
    readCount(kOrigChannels, md->imageChannels);
    readCount(kSavedChannels, md->savedChannels);
    return result;
}

QStringList CxMatlabMetadataLoader::supportedMetadataClasses() { return ItemClasses(); }

} // namespace matlab
