// The XML blocks of the four parameter records. The caller makes the frame element; a block
// only appends below it and reads below it.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/parameterkeys.h"
#include "hm_api/engine/params/postprocessing.h"
#include "hm_api/engine/params/preprocessing.h"
#include "hm_api/engine/params/recordxml_p.h"
#include "hm_api/engine/params/xmlnames_p.h"

#include <QCoreApplication>
#include <QDomNodeList>
#include <QLocale>

namespace hm {

namespace recordxml {

namespace {

// Fixed once when the library is loaded, so a translator installed later does not reach them.
const QString kInvalidAttribute =
    QCoreApplication::translate("hm::recordxml", "Invalid attribute %1 of element %2. ");
const QString kMissingElement =
    QCoreApplication::translate("hm::recordxml", "Missing element %1. ");

} // namespace

const QString& invalidAttributeText() { return kInvalidAttribute; }
const QString& missingElementText() { return kMissingElement; }

// elementsByTagName searches every depth, so a tag used inside another block would be found there
// first; an empty list yields a null node from item(0), and so a null element.
QDomElement BlockReader::optionalElement(const QString& tag) const
{
    // Descendants in document order, the parent itself not included.
    return parent.elementsByTagName(tag).item(0).toElement();
}

// After an earlier failure it returns a null element without adding text, so the message stays the
// first failure's; a missing element sets the message, and each read on the null element it
// returns then stops at its ok() check.
QDomElement BlockReader::element(const QString& tag)
{
    if (!ok())
        return {};
    QDomElement e = optionalElement(tag);
    if (e.isNull())
        message += kMissingElement.arg(tag);
    return e;
}

void BlockReader::invalid(const QDomElement& e, const QString& attr)
{
    message += kInvalidAttribute.arg(attr, e.tagName());
}

// Example: under Optional with default 0, a crop element lacking a margin sets that margin to 0
// and reading goes on; under Refused, as for the rectangle's hh, the read fails and the field
// keeps its value.
template <typename T, typename Parse>
void BlockReader::readParsed(const QDomElement& e, const QString& attr, T& field, Absent absent,
                             T byDefault, Parse parse)
{
    if (!ok())
        return;
    // FailsToParse skips this test, so a missing attribute goes on to the parse as an empty text,
    // which neither parser accepts.
    if (absent != Absent::FailsToParse && !e.hasAttribute(attr)) {
        if (absent == Absent::Refused)
            invalid(e, attr);
        else
            field = byDefault;
        return;
    }
    bool parsed = false;
    const T v = parse(e.attribute(attr), &parsed);
    // The field is written on failure too: a text such as "12a" leaves 0, not the field's earlier
    // value, and the message names the attribute and its element.
    field = parsed ? v : T(0);
    if (!parsed)
        invalid(e, attr);
}

// Base 10 only, so "0x10" fails; a value beyond the 32-bit range fails too, since toInt reports
// overflow through parsed.
void BlockReader::read(const QDomElement& e, const QString& attr, qint32& field, Absent absent,
                       qint32 byDefault)
{
    readParsed(e, attr, field, absent, byDefault,
               [](const QString& text, bool* parsed) { return text.toInt(parsed, 10); });
}

void BlockReader::read(const QDomElement& e, const QString& attr, bool& field, Absent absent,
                       bool byDefault)
{
    // Seeding with the current value lets Refused leave the field unchanged; any non-zero text
    // reads true, so "2" gives true, and a failed parse leaves false.
    qint32 v = field;
    read(e, attr, v, absent, byDefault);
    field = v != 0;
}

void BlockReader::read(const QDomElement& e, const QString& attr, double& field, Absent absent,
                       double byDefault)
{
    // QString::toDouble reads the C locale whatever the default locale is.
    readParsed(e, attr, field, absent, byDefault,
               [](const QString& text, bool* parsed) { return text.toDouble(parsed); });
}

// A missing element is no failure, but a present one without a parsable value attribute fails the
// read.
void BlockReader::readOptionalValue(const QString& tag, bool& field, bool byDefault)
{
    if (!ok())
        return;
    const QDomElement e = optionalElement(tag);
    if (e.isNull())
        field = byDefault;
    else
        read(e, xmlname::kValue, field);
}

// The attribute name is the map key, and the value is stored as a double, so "2" becomes 2.0; an
// earlier failure leaves the map untouched.
void BlockReader::readEntry(const QDomElement& e, const QString& attr, QMap<QString, QVariant>& map)
{
    if (!ok())
        return;
    double v = 0.0;
    read(e, attr, v);
    map.insert(attr, v);
}

bool BlockReader::result() const
{
    if (error)
        *error = message;
    return ok();
}

// QDomElement is a handle on the node, so attributes set on the returned copy land in the
// document.
QDomElement appendElement(QDomDocument& doc, QDomElement& parent, const QString& tag)
{
    QDomElement e = doc.createElement(tag);
    parent.appendChild(e);
    return e;
}

void setNumber(QDomElement& e, const QString& attr, qint32 v)
{
    e.setAttribute(attr, QString::number(v));
}

void setNumber(QDomElement& e, const QString& attr, bool v)
{
    // Written as 1 or 0, the form the bool reader takes back.
    e.setAttribute(attr, QString::number(v ? 1 : 0));
}

// Example: 2.0 is written as "2" and 0.1 as "0.1", each reading back to the same double.
void setNumber(QDomElement& e, const QString& attr, double v)
{
    // QString::number always uses the C locale.
    e.setAttribute(attr, QString::number(v, 'g', QLocale::FloatingPointShortest));
}

void appendValue(QDomDocument& doc, QDomElement& parent, const QString& tag, qint32 v)
{
    QDomElement e = appendElement(doc, parent, tag);
    setNumber(e, xmlname::kValue, v);
}

void appendValue(QDomDocument& doc, QDomElement& parent, const QString& tag, bool v)
{
    QDomElement e = appendElement(doc, parent, tag);
    setNumber(e, xmlname::kValue, v);
}

} // namespace recordxml

namespace {

using recordxml::Absent;
using recordxml::appendElement;
using recordxml::appendValue;
using recordxml::BlockReader;
using recordxml::setNumber;

// The formula's and the window's attributes are the maps' keys.
using namespace param;
using namespace xmlname;

} // namespace

// The Bayer grid and the four margins are written only under the condition load tests before
// reading them, so in the other cases a load leaves those fields as they were in the target
// record.
bool Preprocessing::save(QDomDocument& doc, QDomElement& parent, const Preprocessing& value)
{
    QDomElement image = appendElement(doc, parent, kImageType);
    setNumber(image, kValue, qint32(value.imageType));
    setNumber(image, kColorBitDepth, value.colorBitDepth);
    setNumber(image, kInputDataType, value.inputDataType);
    setNumber(image, kScaledColorBitDepth, value.scaledColorBitDepth);
    if (value.imageType == eImageBayerRaw)
        setNumber(image, kBayerGrid, qint32(value.bayerGrid));

    QDomElement crop = appendElement(doc, parent, kCrop);
    setNumber(crop, kValue, value.crop);
    if (value.crop) {
        setNumber(crop, kCropLeft, value.cropLeft);
        setNumber(crop, kCropTop, value.cropTop);
        setNumber(crop, kCropRight, value.cropRight);
        setNumber(crop, kCropBottom, value.cropBottom);
    }

    appendValue(doc, parent, kRemoveZeroBin, value.removeZeroBin);
    return true;
}

bool Preprocessing::load(QDomElement& parent, Preprocessing& value, QString* error)
{
    BlockReader r(parent, error);
    const QDomElement image = r.element(kImageType);
    // imageType is read first because the Bayer grid is read only when the loaded type is raw.
    r.read(image, kValue, value.imageType);
    // A missing bit depth fails; a missing scaled depth reads 0, and a missing input data type
    // fails as an unparsable text.
    r.read(image, kColorBitDepth, value.colorBitDepth, Absent::Refused);
    r.read(image, kInputDataType, value.inputDataType);
    r.read(image, kScaledColorBitDepth, value.scaledColorBitDepth, Absent::Optional, 0);
    if (r.ok() && value.imageType == eImageBayerRaw)
        r.read(image, kBayerGrid, value.bayerGrid);

    const QDomElement crop = r.element(kCrop);
    r.read(crop, kValue, value.crop);
    if (r.ok() && value.crop) {
        // With crop on, a missing margin reads as 0 rather than failing.
        r.read(crop, kCropLeft, value.cropLeft, Absent::Optional, 0);
        r.read(crop, kCropTop, value.cropTop, Absent::Optional, 0);
        r.read(crop, kCropRight, value.cropRight, Absent::Optional, 0);
        r.read(crop, kCropBottom, value.cropBottom, Absent::Optional, 0);
    }

    const QDomElement zeroBin = r.element(kRemoveZeroBin);
    r.read(zeroBin, kValue, value.removeZeroBin);
    return r.result();
}

bool CalculationParams::save(QDomDocument& doc, QDomElement& parent, const CalculationParams& value)
{
    appendValue(doc, parent, kEntType, qint32(value.entType));

    QDomElement formula = appendElement(doc, parent, kFormula);
    setNumber(formula, kValue, qint32(value.formula));
    // Entries the map lacks are written as 0, not as their defaults, so that a document
    // shows the record as it is.
    setNumber(formula, kLogBase, value.formulaParams.value(kLogBase, 0.0).toDouble());
    // Alpha goes out only for a Renyi record whose map holds it, and load reads it only for Renyi.
    if (value.formula == eRenyi && value.formulaParams.contains(kAlpha))
        setNumber(formula, kAlpha, value.formulaParams.value(kAlpha).toDouble());

    appendValue(doc, parent, kCalcPIE, value.calcPIE);
    appendValue(doc, parent, kCalcPIED, value.calcPIED);
    appendValue(doc, parent, kCalcG1G2Separated, value.calcG1G2Separated);
    return true;
}

bool CalculationParams::load(QDomElement& parent, CalculationParams& value, QString* error)
{
    BlockReader r(parent, error);
    r.read(r.element(kEntType), kValue, value.entType);

    // Entries other than these two stay: the map is never cleared here.
    const QDomElement formula = r.element(kFormula);
    r.read(formula, kValue, value.formula);
    // A missing logbase attribute fails, with the entry set to 0 in the map.
    r.readEntry(formula, kLogBase, value.formulaParams);
    if (r.ok() && value.formula == eRenyi)
        r.readEntry(formula, kAlpha, value.formulaParams);

    // Documents without the three switches read them as true.
    r.readOptionalValue(kCalcPIE, value.calcPIE, true);
    r.readOptionalValue(kCalcPIED, value.calcPIED, true);
    r.readOptionalValue(kCalcG1G2Separated, value.calcG1G2Separated, true);
    return r.result();
}

bool CalculatorSettings::save(QDomDocument& doc, QDomElement& parent,
                              const CalculatorSettings& value)
{
    appendValue(doc, parent, kCalcType, qint32(value.calcType));
    appendValue(doc, parent, kProbType, qint32(value.probType));

    // Entries the map lacks are written as 0, as for the formula.
    const auto integer = [&](const QString& key) {
        return qint32(value.ctrParams.value(key, 0).toInt());
    };
    // Whole image and cross write no control element, and load reads none for them.
    if (value.calcType == eRectangle) {
        QDomElement params = appendElement(doc, parent, kCtrParams);
        setNumber(params, kHalfHeight, integer(kHalfHeight));
        setNumber(params, kHalfWidth, integer(kHalfWidth));
    } else if (value.calcType == eEllipse) {
        QDomElement params = appendElement(doc, parent, kCtrParams);
        setNumber(params, kHalfAxisA, integer(kHalfAxisA));
        setNumber(params, kHalfAxisB, integer(kHalfAxisB));
        setNumber(params, kPhi, value.ctrParams.value(kPhi, 0.0).toDouble());
    }
    return true;
}

bool CalculatorSettings::load(QDomElement& parent, CalculatorSettings& value, QString* error)
{
    BlockReader r(parent, error);
    r.read(r.element(kCalcType), kValue, value.calcType);
    r.read(r.element(kProbType), kValue, value.probType);
    // Stopping here returns the first message before any control parameter is touched.
    if (!r.ok())
        return r.result();

    // The map changes only once its whole branch has parsed.
    if (value.calcType == eRectangle) {
        const QDomElement params = r.element(kCtrParams);
        qint32 hh = 0;
        qint32 hw = 0;
        r.read(params, kHalfHeight, hh, Absent::Refused);
        r.read(params, kHalfWidth, hw, Absent::Refused);
        if (r.ok()) {
            // Clearing drops the other shape's keys, so a record that held an ellipse's a, b and
            // phi keeps only hh and hw after loading a rectangle; for whole image and cross the
            // map is kept as it was.
            value.ctrParams.clear();
            value.ctrParams.insert(kHalfHeight, int(hh));
            value.ctrParams.insert(kHalfWidth, int(hw));
        }
    } else if (value.calcType == eEllipse) {
        const QDomElement params = r.element(kCtrParams);
        qint32 a = 0;
        qint32 b = 0;
        double phi = 0.0;
        r.read(params, kHalfAxisA, a, Absent::Refused);
        r.read(params, kHalfAxisB, b, Absent::Refused);
        r.read(params, kPhi, phi);
        if (r.ok()) {
            value.ctrParams.clear();
            value.ctrParams.insert(kHalfAxisA, int(a));
            value.ctrParams.insert(kHalfAxisB, int(b));
            value.ctrParams.insert(kPhi, phi);
        }
    }
    return r.result();
}

bool Postprocessing::save(QDomDocument& doc, QDomElement& parent, const Postprocessing& value)
{
    appendValue(doc, parent, kOutputNormalization, value.outputNormalization);
    return true;
}

bool Postprocessing::load(QDomElement& parent, Postprocessing& value, QString* error)
{
    BlockReader r(parent, error);
    // Any integer is accepted; whether it names a normalisation is not checked here.
    r.read(r.element(kOutputNormalization), kValue, value.outputNormalization);
    return r.result();
}

} // namespace hm
