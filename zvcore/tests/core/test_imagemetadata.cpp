/*
 * Tests how the common image metadata item is written to and read from XML by its saver and
 * loader, alone and through a metadata list. Helpers build an item element wrapped the way a list
 * document shapes it, fill every member with edge values, and switch the default locale to one
 * with a decimal comma, so the tests can show that number text does not follow the locale. The
 * tests cover exact output text and order, round trips, per-element parsing rules, fallback for
 * enum values outside the tables, warnings for missing elements, type checks on the item passed
 * in, defaults, clone and registry entries.
 */
#include "coretest.h"
#include "logcapture.h"

#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/metadata/metadata.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>
#include <limits>

namespace zvtest {

// A subclass with nothing added, used to show that the saver and loader accept items derived from
// the common image class.
class CxDerivedImageMetadata : public zv::CxCommonImageMetadata
{
    Q_OBJECT
};

// A metadata item outside the common image hierarchy, which the saver and loader must refuse.
class CxOtherItem : public zv::IxMetadataItem
{
    Q_OBJECT

public:
    zv::IxMetadataItem* clone() const override { return new CxOtherItem; }
};

} // namespace zvtest

namespace {

using zv::CxCommonImageMetadata;
using zvtest::ErrorLine;
using zvtest::WarningLine;

// The element of one item with the given content, inside a metadata list document.
QDomElement ItemElement(QDomDocument& doc, const QString& content)
{
    // The wrapper matches the list and item elements that a metadata list writes, so the helper's
    // element has the same shape the loader meets in a real list.
    const QString xml = "<zv_metadata_list><zv_metadata class=\"zv::CxCommonImageMetadata\">" +
                        content + "</zv_metadata></zv_metadata_list>";
    // EXPECT rather than ASSERT, since ASSERT cannot return from a function with a value; on a
    // parse failure the test is marked failed and a null element is returned.
    EXPECT_TRUE(doc.setContent(xml));
    // The first child of the list element is the item element itself, which is what the loader
    // takes.
    return doc.documentElement().firstChildElement();
}

// Loads content into item, ignoring the warnings of the members it does not hold.
void LoadInto(CxCommonImageMetadata& item, const QString& content)
{
    QDomDocument doc;
    // Captures the missing-tag messages for every element the content leaves out, so they reach
    // neither the output nor a check.
    quiltest::LogCapture log;
    zv::CxCommonImageMetadataLoader loader;
    EXPECT_TRUE(loader.load(ItemElement(doc, content), &item));
}

// Switches the default locale to one with a decimal comma while it lives.
struct GermanLocale {
    // Keeps the current default so it can be restored; German uses a decimal comma, which lets the
    // tests show that numbers keep a dot.
    GermanLocale() : previous(QLocale()) { QLocale::setDefault(QLocale(QLocale::German)); }
    // Runs even when an ASSERT leaves the test early, so no later test inherits the German locale.
    ~GermanLocale() { QLocale::setDefault(previous); }
    QLocale previous;
};

CxCommonImageMetadata FilledItem()
{
    CxCommonImageMetadata m;
    m.cameraManufacturer = "Zorvane & Co";
    m.cameraModel = "Q-1";
    m.software = "Quillaine";
    m.author = "";
    m.copyright = QString::fromUtf8("© 2026");
    m.timestamp = std::numeric_limits<std::uint64_t>::max();
    m.dateTime = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7, 3), Qt::UTC);
    m.exposure = 1.0 / 8000.0;
    m.aperture = 2.8;
    m.fnumber = 5.6;
    m.gain = 0;
    m.autoWB = true;
    m.iso = 400;
    m.gpsLatitude = 48.1372;
    m.gpsLongitude = -12.5;
    m.gpsAltitude = 519.25;
    m.bayerGrid = zv::eGBRG;
    m.pixelPacking = zv::ePlanar;
    m.dataType = zv::eUInt16;
    m.colorBitDepth = 12;
    m.mosaicWidth = -2;
    m.mosaicHeight = 2;
    return m;
}

// Listed in the order the saver writes them, which is the order the missing-tag warnings are
// expected in; 22 names in all.
const char* const kElementNames[] = {"camera_manufacturer",
                                     "camera_model",
                                     "software",
                                     "author",
                                     "copyright",
                                     "timestamp_nsec",
                                     "dateTime",
                                     "exposure_sec",
                                     "aperture",
                                     "fnumber",
                                     "gain",
                                     "auto_wb",
                                     "iso",
                                     "gps_latitude",
                                     "gps_longitude",
                                     "gps_altitude",
                                     "bayer_grid",
                                     "pixel_packing",
                                     "data_type",
                                     "color_bit_depth",
                                     "mosaic_width",
                                     "mosaic_height"};

} // namespace

// The expected text fixes the formats: reals with five decimals except exposure with nine, so
// 1/8000 becomes 0.000125000 and 2.8 becomes 2.80000; the largest timestamp as all its digits; a
// UTC time as ISO text with milliseconds and a Z.
TEST(CommonImageMetadata, WritesEveryMemberInOrderWithFixedNumberForms)
{
    // Called by each test that goes through the registry, since a test may run alone or in any
    // order.
    zvtest::RegisterCommonMetadataOnce();
    // Under this locale 2.8 would read 2,8 if the saver used locale formatting.
    GermanLocale german;
    zv::CxMetadata list;
    list.addMetadata(FilledItem());
    quiltest::LogCapture log;
    const QString expected =
        QString::fromUtf8("<zv_metadata_list>\n"
                          "  <zv_metadata class=\"zv::CxCommonImageMetadata\">\n"
                          "    <camera_manufacturer>Zorvane &amp; Co</camera_manufacturer>\n"
                          "    <camera_model>Q-1</camera_model>\n"
                          "    <software>Quillaine</software>\n"
                          "    <author></author>\n"
                          "    <copyright>© 2026</copyright>\n"
                          "    <timestamp_nsec>18446744073709551615</timestamp_nsec>\n"
                          "    <dateTime>2026-12-14T09:05:07.003Z</dateTime>\n"
                          "    <exposure_sec>0.000125000</exposure_sec>\n"
                          "    <aperture>2.80000</aperture>\n"
                          "    <fnumber>5.60000</fnumber>\n"
                          "    <gain>0.00000</gain>\n"
                          "    <auto_wb>true</auto_wb>\n"
                          "    <iso>400</iso>\n"
                          "    <gps_latitude>48.13720</gps_latitude>\n"
                          "    <gps_longitude>-12.50000</gps_longitude>\n"
                          "    <gps_altitude>519.25000</gps_altitude>\n"
                          "    <bayer_grid>GBRG</bayer_grid>\n"
                          "    <pixel_packing>planar</pixel_packing>\n"
                          "    <data_type>uint16</data_type>\n"
                          "    <color_bit_depth>12</color_bit_depth>\n"
                          "    <mosaic_width>-2</mosaic_width>\n"
                          "    <mosaic_height>2</mosaic_height>\n"
                          "  </zv_metadata>\n"
                          "</zv_metadata_list>\n");
    // The argument is the indent per nesting level, two spaces as seen in the expected text.
    EXPECT_EQ(list.saveToXml(2), expected);
    // Saving a complete item logs nothing.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(CommonImageMetadata, ReadsBackWhatItWrote)
{
    zvtest::RegisterCommonMetadataOnce();
    GermanLocale german;
    zv::CxMetadata list;
    CxCommonImageMetadata source = FilledItem();
    // One third is written with nine decimals, 0.333333333, so what comes back is that rounded
    // value and not 1.0/3.0.
    source.exposure = 1.0 / 3.0;
    // Five decimals turn -0.000004 into -0.00000, which reads back as negative zero and compares
    // equal to 0.0.
    source.gpsLatitude = -0.000004; // rounds to -0.00000
    // An offset of 3600 seconds checks that a fixed offset comes back as the same offset, not
    // converted to UTC or local time.
    source.dateTime = QDateTime(QDate(2025, 1, 2), QTime(23, 59, 58, 999), Qt::OffsetFromUTC, 3600);
    list.addMetadata(source);

    // The times before and after loading bound any date-time the reading side sets from the clock.
    const QDateTime before = QDateTime::currentDateTime();
    zv::CxMetadata read;
    ASSERT_TRUE(read.loadFromXml(list.saveToXml(2)));
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(read.metadata().size(), 1);
    const auto* m = qobject_cast<const CxCommonImageMetadata*>(read.metadata()[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cameraManufacturer, source.cameraManufacturer);
    EXPECT_EQ(m->cameraModel, source.cameraModel);
    EXPECT_EQ(m->software, source.software);
    EXPECT_EQ(m->copyright, source.copyright);
    EXPECT_EQ(m->timestamp, source.timestamp);
    EXPECT_EQ(m->dateTime, source.dateTime);
    EXPECT_EQ(m->dateTime.offsetFromUtc(), 3600);
    EXPECT_EQ(m->exposure, 0.333333333);
    EXPECT_EQ(m->aperture, 2.8);
    EXPECT_EQ(m->fnumber, 5.6);
    EXPECT_EQ(m->gain, 0.0);
    EXPECT_TRUE(m->autoWB);
    EXPECT_EQ(m->iso, 400);
    EXPECT_EQ(m->gpsLatitude, 0.0);
    EXPECT_EQ(m->gpsLongitude, -12.5);
    EXPECT_EQ(m->gpsAltitude, 519.25);
    EXPECT_EQ(m->bayerGrid, zv::eGBRG);
    EXPECT_EQ(m->pixelPacking, zv::ePlanar);
    EXPECT_EQ(m->dataType, zv::eUInt16);
    EXPECT_EQ(m->colorBitDepth, 12);
    EXPECT_EQ(m->mosaicWidth, -2);
    EXPECT_EQ(m->mosaicHeight, 2);

    // Empty texts come back as the reading item's own values; a null date-time, too.
    CxCommonImageMetadata blank = FilledItem();
    // A null author string and a null date-time are saved as empty elements.
    blank.author = QString();
    blank.dateTime = QDateTime();
    zv::CxMetadata blankList;
    blankList.addMetadata(blank);
    // Reading into the same list again; the item checked next is the one this load produced.
    EXPECT_TRUE(read.loadFromXml(blankList.saveToXml(2)));
    const auto* b = qobject_cast<const CxCommonImageMetadata*>(read.metadata().value(0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->author, QString());
    // An empty date-time leaves the item's default, the current time at construction, which falls
    // after the first load began.
    EXPECT_GE(b->dateTime, before);
    EXPECT_LE(b->dateTime, QDateTime::currentDateTime());
    EXPECT_GE(after, before);
}

// A local time is written with no zone suffix and still reads back as a local time.
TEST(CommonImageMetadata, LocalDateTimesHaveNoZoneAndRoundTrip)
{
    CxCommonImageMetadata m;
    m.dateTime = QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0, 250), Qt::LocalTime);
    QDomDocument doc;
    QDomElement element = doc.createElement("zv_metadata");
    zv::CxCommonImageMetadataSaver saver;
    ASSERT_TRUE(saver.save(doc, element, &m));
    // Milliseconds are always written, here as .250.
    EXPECT_EQ(element.firstChildElement("dateTime").text(), "2026-06-01T12:00:00.250");
    CxCommonImageMetadata read;
    quiltest::LogCapture log;
    zv::CxCommonImageMetadataLoader loader;
    EXPECT_TRUE(loader.load(element, &read));
    EXPECT_EQ(read.dateTime, m.dateTime);
    // Every element is present in what the saver wrote, so loading logs nothing.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(CommonImageMetadata, ReadsTextsAsTheirTableSays)
{
    struct Case {
        QString content;
        std::function<bool(const CxCommonImageMetadata&)> holds;
    };
    using M = const CxCommonImageMetadata&;
    // Rules shown by the table: enum text is trimmed but case-sensitive; auto_wb is true only for
    // "true" in any case, so "1" is false; integers are trimmed, and bad or out-of-range text
    // gives 0 instead of keeping the old value, as "4x" turns iso 5 into 0; a negative timestamp
    // gives 0; reals accept exponents but not a comma; strings are not trimmed.
    const Case cases[] = {
        {"<data_type>UINT16</data_type>", [](M m) { return m.dataType == zv::eUnknownDataType; }},
        {"<data_type> uint16 </data_type>", [](M m) { return m.dataType == zv::eUInt16; }},
        {"<data_type>uint64</data_type>", [](M m) { return m.dataType == zv::eUInt64; }},
        {"<data_type>complex</data_type>", [](M m) { return m.dataType == zv::eComplex; }},
        {"<auto_wb> TRUE </auto_wb>", [](M m) { return m.autoWB; }},
        {"<auto_wb>1</auto_wb>", [](M m) { return !m.autoWB; }},
        {"<bayer_grid> RGGB </bayer_grid>", [](M m) { return m.bayerGrid == zv::eRGGB; }},
        {"<bayer_grid>rggb</bayer_grid>", [](M m) { return m.bayerGrid == zv::eBayerNone; }},
        {"<bayer_grid>Multispectral</bayer_grid>",
         [](M m) { return m.bayerGrid == zv::eMultispectral; }},
        {"<bayer_grid>None</bayer_grid>", [](M m) { return m.bayerGrid == zv::eBayerNone; }},
        {"<pixel_packing> planar </pixel_packing>",
         [](M m) { return m.pixelPacking == zv::ePlanar; }},
        {"<pixel_packing>Planar</pixel_packing>", [](M m) { return m.pixelPacking == zv::ePixel; }},
        {"<iso> 42 </iso>", [](M m) { return m.iso == 42; }},
        {"<iso>-7</iso>", [](M m) { return m.iso == -7; }},
        {"<iso>4x</iso>", [](M m) { return m.iso == 0; }},
        {"<iso>99999999999</iso>", [](M m) { return m.iso == 0; }},
        {"<mosaic_width>1.5</mosaic_width>", [](M m) { return m.mosaicWidth == 0; }},
        {"<timestamp_nsec> 12 </timestamp_nsec>", [](M m) { return m.timestamp == 12u; }},
        {"<timestamp_nsec>-1</timestamp_nsec>", [](M m) { return m.timestamp == 0u; }},
        {"<exposure_sec> 0.25 </exposure_sec>", [](M m) { return m.exposure == 0.25; }},
        {"<exposure_sec>1,5</exposure_sec>", [](M m) { return m.exposure == 0.0; }},
        {"<gain>1e-3</gain>", [](M m) { return m.gain == 0.001; }},
        {"<dateTime>14.12.2026</dateTime>", [](M m) { return !m.dateTime.isValid(); }},
        {"<camera_model> spaced </camera_model>", [](M m) { return m.cameraModel == " spaced "; }},
        // No child node: the member keeps its value; a child that is not text reads as "".
        {"<camera_model/>", [](M m) { return m.cameraModel == "before"; }},
        {"<camera_model><b>x</b></camera_model>", [](M m) { return m.cameraModel.isEmpty(); }},
        // Found anywhere below the item's element, the first in document order.
        {"<extra><camera_model>deep</camera_model></extra><camera_model>late</camera_model>",
         [](M m) { return m.cameraModel == "deep"; }},
    };
    // With this locale "1,5" would be a valid number if parsing followed the locale; the table
    // expects 0.
    GermanLocale german;
    for (const Case& c : cases) {
        // Non-default starting values make it possible to tell "left alone" apart from "set to
        // zero".
        CxCommonImageMetadata m;
        m.cameraModel = "before";
        m.iso = 5;
        m.exposure = 3;
        m.timestamp = 9;
        LoadInto(m, c.content);
        // Prints the failing content so the row can be found.
        EXPECT_TRUE(c.holds(m)) << c.content.toStdString();
    }
}

// Casting numbers past the enumerations checks that the saver writes the default text for each,
// and false for the untouched auto_wb.
TEST(CommonImageMetadata, ValuesOutsideTheEnumerationsAreWrittenAsTheDefaults)
{
    CxCommonImageMetadata m;
    m.bayerGrid = zv::ExBayerGrid(6);
    m.pixelPacking = zv::ExPixelPacking(7);
    m.dataType = zv::ExImageDataType(12);
    QDomDocument doc;
    QDomElement element = doc.createElement("zv_metadata");
    ASSERT_TRUE(zv::CxCommonImageMetadataSaver().save(doc, element, &m));
    EXPECT_EQ(element.firstChildElement("bayer_grid").text(), "None");
    EXPECT_EQ(element.firstChildElement("pixel_packing").text(), "pixel");
    EXPECT_EQ(element.firstChildElement("data_type").text(), "unknown");
    EXPECT_EQ(element.firstChildElement("auto_wb").text(), "false");

    CxCommonImageMetadata read;
    // Starts from a value other than the default, so the check below shows that "None" was
    // actually read.
    read.bayerGrid = zv::eRGGB;
    quiltest::LogCapture log;
    EXPECT_TRUE(zv::CxCommonImageMetadataLoader().load(element, &read));
    EXPECT_EQ(read.bayerGrid, zv::eBayerNone);
    EXPECT_EQ(read.pixelPacking, zv::ePixel);
    EXPECT_EQ(read.dataType, zv::eUnknownDataType);
}

// Only iso is present; each of the other 21 elements gives exactly one message, in the saver's
// order, and the item keeps its old value for it.
TEST(CommonImageMetadata, MissingElementsWarnOnceEach)
{
    CxCommonImageMetadata m;
    m.cameraModel = "kept";
    QDomDocument doc;
    const QDomElement element = ItemElement(doc, "<iso>800</iso>");
    quiltest::LogCapture log;
    EXPECT_TRUE(zv::CxCommonImageMetadataLoader().load(element, &m));
    EXPECT_EQ(m.iso, 800);
    EXPECT_EQ(m.cameraModel, "kept");
    QStringList expected;
    for (const char* name : kElementNames)
        if (QLatin1String(name) != QLatin1String("iso"))
            expected.append(WarningLine(QStringLiteral("Missing '%1' tag.").arg(name)));
    // 22 names minus iso.
    EXPECT_EQ(expected.size(), 21);
    EXPECT_EQ(log.lines(), expected);
    // The lines are formatted as warnings but are logged with the debug message type.
    for (QtMsgType type : log.types())
        EXPECT_EQ(type, QtDebugMsg);
}

TEST(CommonImageMetadata, LoaderAndSaverTakeOnlyCommonImageItems)
{
    QDomDocument doc;
    QDomElement element = doc.createElement("zv_metadata");
    zv::CxCommonImageMetadataSaver saver;
    zv::CxCommonImageMetadataLoader loader;
    zvtest::CxOtherItem other;
    // A null item and an item of another class are both refused before anything is written.
    EXPECT_FALSE(saver.save(doc, element, nullptr));
    EXPECT_FALSE(saver.save(doc, element, &other));
    EXPECT_FALSE(element.hasChildNodes());
    EXPECT_FALSE(loader.load(element, nullptr));
    EXPECT_FALSE(loader.load(element, &other));

    zvtest::CxDerivedImageMetadata derived;
    derived.iso = 100;
    // The derived item is accepted even though only the base class name appears in the supported
    // list.
    ASSERT_TRUE(saver.save(doc, element, &derived));
    // One child per member, the same 22 as the element names.
    EXPECT_EQ(element.childNodes().size(), 22);
    zvtest::CxDerivedImageMetadata read;
    EXPECT_TRUE(loader.load(element, &read));
    EXPECT_EQ(read.iso, 100);

    const QStringList supported{"zv::CxCommonImageMetadata"};
    EXPECT_EQ(saver.supportedMetadataClasses(), supported);
    EXPECT_EQ(loader.supportedMetadataClasses(), supported);
}

TEST(CommonImageMetadata, DefaultsAndCloneKeepTheSourceTime)
{
    // The default date-time is taken from the clock at construction, so it lies between these two
    // readings.
    const QDateTime before = QDateTime::currentDateTime();
    CxCommonImageMetadata m;
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_GE(m.dateTime, before);
    EXPECT_LE(m.dateTime, after);
    // The default time is local time, not UTC.
    EXPECT_EQ(m.dateTime.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(m.bayerGrid, zv::eBayerNone);
    EXPECT_EQ(m.pixelPacking, zv::ePixel);
    EXPECT_EQ(m.dataType, zv::eUnknownDataType);
    EXPECT_EQ(m.timestamp, 0u);
    EXPECT_EQ(m.exposure, 0.0);
    EXPECT_FALSE(m.autoWB);
    EXPECT_EQ(m.parent(), nullptr);

    QObject parent;
    CxCommonImageMetadata source = FilledItem();
    // A fixed time in the past shows that the clone copies the source time rather than reading the
    // clock again.
    source.dateTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    // The source gets a parent so the test can check that the copy does not share it.
    source.setParent(&parent);
    std::unique_ptr<zv::IxMetadataItem> copy(source.clone());
    source.setParent(nullptr);
    auto* c = qobject_cast<CxCommonImageMetadata*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(c->dateTime, source.dateTime);
    EXPECT_EQ(c->cameraManufacturer, source.cameraManufacturer);
    EXPECT_EQ(c->timestamp, source.timestamp);
    EXPECT_EQ(c->mosaicWidth, source.mosaicWidth);
    EXPECT_EQ(c->gpsAltitude, source.gpsAltitude);
}

// Each of the three classes is listed under its interface with a display name, and the item can be
// built from its class name alone.
TEST(CommonImageMetadata, ClassesAreRegisteredUnderTheirInterfaces)
{
    zvtest::RegisterCommonMetadataOnce();
    const zv::CxRtti* r = zv::CxRtti::instance();
    EXPECT_EQ(r->interfaceForClass("zv::CxCommonImageMetadata"), "IxMetadata");
    EXPECT_EQ(r->interfaceForClass("zv::CxCommonImageMetadataLoader"), "IxMetadataLoader");
    EXPECT_EQ(r->interfaceForClass("zv::CxCommonImageMetadataSaver"), "IxMetadataSaver");
    EXPECT_EQ(r->customNameForClass("zv::CxCommonImageMetadata"), "Common Image Metadata");
    EXPECT_EQ(r->customNameForClass("zv::CxCommonImageMetadataLoader"),
              "Common Image Metadata Loader");
    EXPECT_EQ(r->customNameForClass("zv::CxCommonImageMetadataSaver"),
              "Common Image Metadata Saver");
    std::unique_ptr<zv::IxMetadataItem> made(
        r->createInstance<zv::IxMetadataItem>("zv::CxCommonImageMetadata"));
    // The instance built from the name casts back to the common image class.
    EXPECT_NE(qobject_cast<CxCommonImageMetadata*>(made.get()), nullptr);
}

#include "test_imagemetadata.moc"
