// The metadata document of result images: input names and pixel size as plain elements, then
// the four parameter blocks, each framed by an element of its own under the root.

#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/engine/params/recordxml_p.h"
#include "hm_api/engine/params/xmlnames_p.h"

#include <QDomDocument>
#include <QDomElement>

namespace hm {

namespace {

using recordxml::appendElement;
using recordxml::BlockReader;
using recordxml::setNumber;

using namespace xmlname;

template <class R>
bool SaveBlock(QDomDocument& doc, QDomElement& root, const QString& tag, const R& value)
{
    QDomElement frame = appendElement(doc, root, tag);
    return R::save(doc, frame, value);
}

// A missing frame fails through the reader; a failing block leaves its message in message.
template <class R> bool LoadBlock(BlockReader& r, const QString& tag, R& value, QString& message)
{
    QDomElement frame = r.element(tag);
    return !frame.isNull() && R::load(frame, value, &message);
}

} // namespace

bool ImageMetadata::save(QDomDocument& doc, const ImageMetadata& md)
{
    doc.clear();
    QDomElement root = doc.createElement(kMetadataRoot);
    doc.appendChild(root);

    appendElement(doc, root, kInputImage1).setAttribute(kValue, md.inputImage1);
    appendElement(doc, root, kInputImage2).setAttribute(kValue, md.inputImage2);
    QDomElement pixelSize = appendElement(doc, root, kPixelSize);
    setNumber(pixelSize, kValue, md.pixelSizeInMicrons);

    return SaveBlock(doc, root, kPreprocessing, md.preprocessing) &&
           SaveBlock(doc, root, kCalcParams, md.calcParams) &&
           SaveBlock(doc, root, kCalcSettings, md.calcSettings) &&
           SaveBlock(doc, root, kPostprocessing, md.postprocessing);
}

bool ImageMetadata::load(QDomDocument& doc, ImageMetadata& md, QString* error)
{
    const QDomElement root = doc.documentElement();
    if (root.tagName() != kMetadataRoot) {
        if (error)
            *error = QStringLiteral("Missing root element HMImageMetadata.");
        return false;
    }

    BlockReader r(root, error);
    // A null element gives an empty text.
    md.inputImage1 = r.optionalElement(kInputImage1).attribute(kValue);
    md.inputImage2 = r.optionalElement(kInputImage2).attribute(kValue);
    const QDomElement pixelSize = r.optionalElement(kPixelSize);
    if (pixelSize.isNull())
        md.pixelSizeInMicrons = 0.0;
    else
        r.read(pixelSize, kValue, md.pixelSizeInMicrons);

    QString blockMessage;
    const bool blocks = r.ok() && LoadBlock(r, kPreprocessing, md.preprocessing, blockMessage) &&
                        LoadBlock(r, kCalcParams, md.calcParams, blockMessage) &&
                        LoadBlock(r, kCalcSettings, md.calcSettings, blockMessage) &&
                        LoadBlock(r, kPostprocessing, md.postprocessing, blockMessage);
    if (r.ok() && !blocks) {
        // The failing block's own message.
        if (error)
            *error = blockMessage;
        return false;
    }
    return r.result();
}

bool ImageMetadata::load(const QString& text, ImageMetadata& md, QString* error)
{
    QDomDocument doc;
    QString parserMessage;
    if (!doc.setContent(text, &parserMessage)) {
        if (error)
            *error = parserMessage;
        return false;
    }
    return load(doc, md, error);
}

} // namespace hm
