/*
 * Saves and loads the common image metadata item as XML through one table of fields. Each field
 * pairs an element name with a lambda that turns the member into text and one that sets it from
 * text. The saver walks the table and appends one child element per field. The loader walks the
 * same table and looks each name up below the given element, so the table's order and names are
 * the format both sides share. Numbers always go through the C locale, and text that does not
 * convert becomes 0 or a fallback value.
 */
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <functional>
#include <type_traits>
#include <vector>

namespace zv {

namespace {

using Item = CxCommonImageMetadata;

// One member: its element name and its text form in both directions.
struct SxField {
    QString name;
    std::function<QString(const Item&)> write;
    std::function<void(Item&, const QString&)> read;
};

// The position of each name is taken as the ExBayerGrid value it stands for, in both directions.
const char* const kGridNames[] = {"BGGR", "RGGB", "GBRG", "GRBG", "None", "Multispectral"};

// Index of text among names, or fallback; exact comparison after trimming.
template <std::size_t N>
int IndexOfName(const char* const (&names)[N], const QString& text, int fallback)
{
    const QString t = text.trimmed();
    for (std::size_t i = 0; i < N; ++i)
        if (t == QLatin1String(names[i]))
            return int(i);
    return fallback;
}

template <std::size_t N> QString NameOfIndex(const char* const (&names)[N], int value, int fallback)
{
    // A value outside the table is written under the fallback's name.
    return QLatin1String(names[(value >= 0 && std::size_t(value) < N) ? value : fallback]);
}

// Numbers are written and read in the C locale whatever the user's; what does not convert
// is read as 0.
template <class T> T NumberFromText(const QString& text)
{
    bool ok = false;
    const QString t = text.trimmed();
    T value{};
    if constexpr (std::is_same_v<T, double>)
        value = t.toDouble(&ok);
    else if constexpr (std::is_same_v<T, int>)
        value = t.toInt(&ok, 10);
    else
        value = t.toULongLong(&ok, 10);
    // "12,5" does not convert in the C locale and is read as 0, as is an empty element.
    return ok ? value : T(0);
}

// Text members are stored and read verbatim, with no trimming.
SxField Text(const char* name, QString Item::*member)
{
    return {QLatin1String(name), [member](const Item& i) { return i.*member; },
            [member](Item& i, const QString& t) { i.*member = t; }};
}

SxField Fixed(const char* name, double Item::*member, int decimals)
{
    // With 9 decimals an exposure of 1/3 is written as "0.333333333"; with 5 decimals a latitude
    // of 48.208333 is written as "48.20833" and reads back rounded.
    return {QLatin1String(name),
            [member, decimals](const Item& i) { return QString::number(i.*member, 'f', decimals); },
            [member](Item& i, const QString& t) { i.*member = NumberFromText<double>(t); }};
}

SxField Integer(const char* name, int Item::*member)
{
    return {QLatin1String(name), [member](const Item& i) { return QString::number(i.*member); },
            [member](Item& i, const QString& t) { i.*member = NumberFromText<int>(t); }};
}

const std::vector<SxField>& Fields()
{
    // Built once on first use; the order here is the order of the child elements in saved XML.
    static const std::vector<SxField> fields = {
        Text("camera_manufacturer", &Item::cameraManufacturer),
        Text("camera_model", &Item::cameraModel),
        Text("software", &Item::software),
        Text("author", &Item::author),
        Text("copyright", &Item::copyright),
        {QStringLiteral("timestamp_nsec"),
         [](const Item& i) { return QString::number(i.timestamp); },
         [](Item& i, const QString& t) { i.timestamp = NumberFromText<std::uint64_t>(t); }},
        {QStringLiteral("dateTime"),
         [](const Item& i) { return i.dateTime.toString(Qt::ISODateWithMs); },
         [](Item& i, const QString& t) {
             // Text that is not ISO gives an invalid QDateTime rather than keeping the previous
             // value.
             i.dateTime = QDateTime::fromString(t, Qt::ISODateWithMs);
         }},
        Fixed("exposure_sec", &Item::exposure, 9),
        Fixed("aperture", &Item::aperture, 5),
        Fixed("fnumber", &Item::fnumber, 5),
        Fixed("gain", &Item::gain, 5),
        {QStringLiteral("auto_wb"),
         [](const Item& i) { return i.autoWB ? QStringLiteral("true") : QStringLiteral("false"); },
         [](Item& i, const QString& t) {
             // Any case of "true" is true; every other text, including an empty one, is false.
             i.autoWB = t.trimmed().toLower() == QLatin1String("true");
         }},
        Integer("iso", &Item::iso),
        Fixed("gps_latitude", &Item::gpsLatitude, 5),
        Fixed("gps_longitude", &Item::gpsLongitude, 5),
        Fixed("gps_altitude", &Item::gpsAltitude, 5),
        {QStringLiteral("bayer_grid"),
         [](const Item& i) { return NameOfIndex(kGridNames, i.bayerGrid, eBayerNone); },
         [](Item& i, const QString& t) {
             // An unknown name is read as eBayerNone.
             i.bayerGrid = ExBayerGrid(IndexOfName(kGridNames, t, eBayerNone));
         }},
        {QStringLiteral("pixel_packing"),
         [](const Item& i) {
             return i.pixelPacking == ePlanar ? QStringLiteral("planar") : QStringLiteral("pixel");
         },
         [](Item& i, const QString& t) {
             // Only the exact trimmed word "planar" gives ePlanar; anything else is read as
             // ePixel.
             i.pixelPacking = t.trimmed() == QLatin1String("planar") ? ePlanar : ePixel;
         }},
        {QStringLiteral("data_type"),
         [](const Item& i) { return QString::fromLatin1(DataTypeName(i.dataType)); },
         [](Item& i, const QString& t) {
             const QString name = t.trimmed();
             i.dataType = eUnknownDataType;
             // Each value from eUnknownDataType to eUInt64 is compared by its DataTypeName; a name
             // that matches none leaves eUnknownDataType.
             for (int k = eUnknownDataType; k <= eUInt64; ++k)
                 if (name == QLatin1String(DataTypeName(k)))
                     i.dataType = ExImageDataType(k);
         }},
        Integer("color_bit_depth", &Item::colorBitDepth),
        Integer("mosaic_width", &Item::mosaicWidth),
        Integer("mosaic_height", &Item::mosaicHeight),
    };
    return fields;
}

QStringList SupportedClasses()
{
    // Loader and saver declare only this class, which is what HandlerForClass matches them by.
    return {QLatin1String(CxCommonImageMetadata::staticMetaObject.className())};
}

} // namespace

CxCommonImageMetadata::CxCommonImageMetadata() : dateTime(QDateTime::currentDateTime()) {}

// The base is built fresh rather than copied, so only the members listed here reach a copy; a
// member added to the class must be added here too or clone() drops it.
CxCommonImageMetadata::CxCommonImageMetadata(const CxCommonImageMetadata& other)
    : IxMetadataItem(), cameraManufacturer(other.cameraManufacturer),
      cameraModel(other.cameraModel), software(other.software), author(other.author),
      copyright(other.copyright), timestamp(other.timestamp), dateTime(other.dateTime),
      exposure(other.exposure), aperture(other.aperture), fnumber(other.fnumber), gain(other.gain),
      autoWB(other.autoWB), iso(other.iso), gpsLatitude(other.gpsLatitude),
      gpsLongitude(other.gpsLongitude), gpsAltitude(other.gpsAltitude), bayerGrid(other.bayerGrid),
      pixelPacking(other.pixelPacking), dataType(other.dataType),
      colorBitDepth(other.colorBitDepth), mosaicWidth(other.mosaicWidth),
      mosaicHeight(other.mosaicHeight)
{}

// The caller owns the new copy.
IxMetadataItem* CxCommonImageMetadata::clone() const { return new CxCommonImageMetadata(*this); }

bool CxCommonImageMetadataSaver::save(QDomDocument& doc, QDomElement& element,
                                      const IxMetadataItem* item)
{
    // qobject_cast gives null for a null or foreign item, which is reported as false.
    const auto* m = qobject_cast<const CxCommonImageMetadata*>(item);
    if (m == nullptr)
        return false;
    for (const SxField& field : Fields()) {
        QDomElement child = doc.createElement(field.name);
        child.appendChild(doc.createTextNode(field.write(*m)));
        element.appendChild(child);
    }
    return true;
}

bool CxCommonImageMetadataLoader::load(const QDomElement& element, IxMetadataItem* item)
{
    auto* m = qobject_cast<CxCommonImageMetadata*>(item);
    if (m == nullptr)
        return false;
    for (const SxField& field : Fields()) {
        // elementsByTagName searches all descendants, not only direct children. A missing name
        // leaves the member at its current value, such as the constructor's current time for
        // dateTime.
        const QDomNodeList found = element.elementsByTagName(field.name);
        if (found.isEmpty()) {
            LogWarning(QStringLiteral("Missing '%1' tag.").arg(field.name));
            continue;
        }
        const QDomNode first = found.at(0);
        // An element with no children leaves the member unchanged; only the first child node is
        // read.
        if (first.hasChildNodes())
            field.read(*m, first.firstChild().toText().data());
    }
    // Missing tags only produce warnings and still report true.
    return true;
}

QStringList CxCommonImageMetadataLoader::supportedMetadataClasses() { return SupportedClasses(); }

QStringList CxCommonImageMetadataSaver::supportedMetadataClasses() { return SupportedClasses(); }

// Each of the three classes is registered under the interface name that CxMetadata later asks the
// registry for.
void RegisterCommonImageMetadataClasses(CxPlugin* plugin)
{
    CxRtti* registry = CxRtti::instance();
    registry->registerClass(plugin, CxCommonImageMetadataLoader::staticMetaObject,
                            QStringLiteral("IxMetadataLoader"));
    registry->registerClass(plugin, CxCommonImageMetadataSaver::staticMetaObject,
                            QStringLiteral("IxMetadataSaver"));
    registry->registerClass(plugin, CxCommonImageMetadata::staticMetaObject,
                            QStringLiteral("IxMetadata"));
}

} // namespace zv
