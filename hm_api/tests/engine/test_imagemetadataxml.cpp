/*
 * Tests ImageMetadata::save and load on XML. save empties the target document and writes an
 * HMImageMetadata root with its children in a fixed order. load accepts a QDomDocument or text and
 * fills the target field by field. On the first missing or invalid element it stops and returns
 * false, leaves the fields it had not reached, and reports a message through an optional error
 * pointer. A Stale() target whose fields differ from every document makes visible how far a load
 * got. A fixed set of four required blocks is combined with names and edited to build both the
 * valid and the failing inputs.
 */
#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/tests/engine/metadatasample.h"
#include "hm_api/tests/engine/recordexpect.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

namespace {

using hmtest::ExpectSame;

// A target whose every field differs from the sample and from the defaults, so that the
// tests see which fields a load reached.
hm::ImageMetadata Stale()
{
    // Each value differs from both the sample and the defaults; colorBitDepth 16, ePIG_Gray and
    // eCross are the ones the failure test checks against.
    hm::ImageMetadata md;
    md.inputImage1 = QStringLiteral("old1.png");
    md.inputImage2 = QStringLiteral("old2.png");
    md.pixelSizeInMicrons = 9.5;
    md.preprocessing.colorBitDepth = 16;
    md.calcParams.entType = hm::ePIG_Gray;
    md.calcParams.formulaParams = {{QStringLiteral("logbase"), 10.0}};
    md.calcSettings.calcType = hm::eCross;
    md.postprocessing.outputNormalization = 7;
    return md;
}

// The four required blocks with values that differ from Stale(): colorBitDepth 12 against 16, and
// calcType 0 against eCross. The formula carries logbase="2", which one failure case removes.
const char* const kBlocks = R"(
  <preprocessing><imageType value="0" colorBitDepth="12" inputDataType="1"/>
    <crop value="0"/><removeZeroBin value="1"/></preprocessing>
  <calcParams><entType value="3"/><formula value="0" logbase="2"/></calcParams>
  <calcSettings><calcType value="0"/><probType value="0"/></calcSettings>
  <postprocessing><outputNormalization value="1"/></postprocessing>)";

QString Document(const QString& inner)
{
    return QStringLiteral("<HMImageMetadata>") + inner + QStringLiteral("</HMImageMetadata>");
}

QString Without(QString text, const QString& element)
{
    // Removes the first "<element>" through the first "</element>"; for example, Without(kFull,
    // "calcSettings") drops the whole calcSettings block. EXPECT_GE reports an element that is not
    // present.
    const int from = text.indexOf(QLatin1Char('<') + element + QLatin1Char('>'));
    const QString close = QStringLiteral("</") + element + QLatin1Char('>');
    const int to = text.indexOf(close) + close.size();
    EXPECT_GE(from, 0) << element.toStdString();
    return text.remove(from, to - from);
}

// Starts from a document holding an XML declaration and another root, so the test shows that save
// replaces all earlier content.
TEST(ImageMetadataXml, SaveWritesTheRootAndItsChildrenInOrder)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<?xml version=\"1.0\"?><old><x/></old>")));
    ASSERT_TRUE(hm::ImageMetadata::save(doc, hmtest::SampleMetadata()));

    // Emptied first: no declaration and nothing of the old content is left.
    const QString text = doc.toString(-1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<HMImageMetadata>"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("old")));
    // A single child node means no declaration and no leftover node remains beside the root.
    EXPECT_EQ(doc.childNodes().count(), 1);

    const QDomElement root = doc.documentElement();
    QStringList children;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        children << e.tagName();
    EXPECT_EQ(children,
              (QStringList{"inputImage1", "inputImage2", "pixelSizeInMicrons", "preprocessing",
                           "calcParams", "calcSettings", "postprocessing"}));
    EXPECT_EQ(root.firstChildElement(QStringLiteral("inputImage1")).attribute("value"),
              QStringLiteral("cells_001.tif"));
    // The pixel size is written as text; the sample's value must appear as "1.25".
    EXPECT_EQ(root.firstChildElement(QStringLiteral("pixelSizeInMicrons")).attribute("value"),
              QStringLiteral("1.25"));
    // Each block lies inside its own frame.
    EXPECT_EQ(root.firstChildElement(QStringLiteral("calcSettings"))
                  .firstChildElement(QStringLiteral("ctrParams"))
                  .attribute(QStringLiteral("hw")),
              QStringLiteral("4"));
    const QDomElement post = root.firstChildElement(QStringLiteral("postprocessing"));
    // postprocessing holds exactly one child node, with no extra element or text.
    EXPECT_EQ(post.childNodes().count(), 1);
    EXPECT_EQ(post.firstChildElement(QStringLiteral("outputNormalization")).attribute("value"),
              QStringLiteral("1"));
}

TEST(ImageMetadataXml, SaveThenLoadReproducesEveryWrittenField)
{
    const hm::ImageMetadata source = hmtest::SampleMetadata();

    // On the same document, and through its text.
    QDomDocument doc;
    ASSERT_TRUE(hm::ImageMetadata::save(doc, source));
    hm::ImageMetadata fromDoc = Stale();
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(hm::ImageMetadata::load(doc, fromDoc, &error)) << error.toStdString();
    EXPECT_EQ(error, QString());
    ExpectSame(source, fromDoc);

    hm::ImageMetadata fromText = Stale();
    error = QStringLiteral("stale");
    // The same document is reparsed from indented text, so whitespace between elements must not
    // affect loading. On success, error is cleared to an empty string.
    ASSERT_TRUE(hm::ImageMetadata::load(doc.toString(2), fromText, &error));
    EXPECT_EQ(error, QString());
    ExpectSame(source, fromText);

    // Defaults too, with a null error pointer.
    ASSERT_TRUE(hm::ImageMetadata::save(doc, hm::ImageMetadata()));
    hm::ImageMetadata defaults = Stale();
    ASSERT_TRUE(hm::ImageMetadata::load(doc, defaults, nullptr));
    hm::ImageMetadata expected;
    // "alpha" is not written for Shannon, and the reader never clears the map.
    expected.calcParams.formulaParams = {{QStringLiteral("logbase"), 2.0}};
    ExpectSame(expected, defaults);
}

TEST(ImageMetadataXml, NamesAndPixelSizeAreOptional)
{
    hm::ImageMetadata md = Stale();
    // Missing inputImage2 and pixelSizeInMicrons reset those fields to an empty string and 0.0,
    // overwriting Stale's values. They do not fail the load.
    ASSERT_TRUE(hm::ImageMetadata::load(
        Document(QStringLiteral("<inputImage1 value=\"a.tif\"/>") + kBlocks), md, nullptr));
    EXPECT_EQ(md.inputImage1, QStringLiteral("a.tif"));
    EXPECT_EQ(md.inputImage2, QString());
    EXPECT_EQ(md.pixelSizeInMicrons, 0.0);
    EXPECT_EQ(md.preprocessing.colorBitDepth, 12);

    // An element without its attribute reads as an empty name; a nested one is still found.
    md = Stale();
    // inputImage2 nested inside an unrelated element is still found, so names are looked up below
    // the root at any depth.
    ASSERT_TRUE(hm::ImageMetadata::load(
        Document(QStringLiteral("<inputImage1/><x><inputImage2 value=\"b.tif\"/></x>") + kBlocks),
        md, nullptr));
    EXPECT_EQ(md.inputImage1, QString());
    EXPECT_EQ(md.inputImage2, QStringLiteral("b.tif"));
}

struct Failure {
    const char* name;
    QString text;
    QString message;
    // What the load reached: the names and pixel size, and how many of the four blocks it
    // entered (a failing block has read its fields before the failure).
    bool namesRead;
    int blocksEntered;
};

class ImageMetadataXmlFailure : public ::testing::TestWithParam<Failure>
{
};

// Each case must fail with exactly its message, including any trailing space. Every field the load
// did not reach must keep its Stale() value. The second load passes a null error pointer and must
// fail the same way.
TEST_P(ImageMetadataXmlFailure, GivesItsMessageAndKeepsWhatItDidNotReach)
{
    const Failure& c = GetParam();
    const hm::ImageMetadata before = Stale();
    hm::ImageMetadata md = before;
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(hm::ImageMetadata::load(c.text, md, &error));
    EXPECT_EQ(error, c.message);

    EXPECT_EQ(md.inputImage1 == before.inputImage1, !c.namesRead);
    // Absent, or failing to parse: 0 either way once the names were read.
    EXPECT_EQ(md.pixelSizeInMicrons, c.namesRead ? 0.0 : before.pixelSizeInMicrons);
    // colorBitDepth becomes 12 once the first block is entered, entType changes from the second
    // block, and calcType from the third.
    EXPECT_EQ(md.preprocessing.colorBitDepth == 12, c.blocksEntered > 0);
    EXPECT_EQ(md.calcParams.entType == hm::ePIG_Gray, c.blocksEntered < 2);
    EXPECT_EQ(md.calcSettings.calcType == hm::eCross, c.blocksEntered < 3);
    // Every case fails at or before postprocessing, so outputNormalization always keeps its Stale
    // value.
    EXPECT_EQ(md.postprocessing.outputNormalization, before.postprocessing.outputNormalization);

    hm::ImageMetadata quiet = before;
    EXPECT_FALSE(hm::ImageMetadata::load(c.text, quiet, nullptr));
}

const QString kNames = QStringLiteral("<inputImage1 value=\"n.tif\"/>");
const QString kFull = kNames + QString::fromUtf8(kBlocks);

// Each case records what the load reached before failing. "RootNestedDeeper" fails because the
// root must be the document element itself. "PixelSizeNotANumber" fails on a decimal comma.
// "CalcParamsWithoutLogBase" fails inside the second block, after reading its entType. In the last
// case, an outputNormalization inside calcSettings does not stand in for the missing
// postprocessing block.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageMetadataXmlFailure,
    ::testing::Values(
        Failure{"OtherRoot",
                QStringLiteral("<ImageMetadata>") + kFull + QStringLiteral("</ImageMetadata>"),
                QStringLiteral("Missing root element HMImageMetadata."), false, 0},
        Failure{"RootNestedDeeper",
                QStringLiteral("<x>") + Document(kFull) + QStringLiteral("</x>"),
                QStringLiteral("Missing root element HMImageMetadata."), false, 0},
        Failure{"PixelSizeNotANumber",
                Document(kNames + QStringLiteral("<pixelSizeInMicrons value=\"1,5\"/>") + kBlocks),
                QStringLiteral("Invalid attribute value of element pixelSizeInMicrons. "), true, 0},
        Failure{"PixelSizeWithoutValue",
                Document(kNames + QStringLiteral("<pixelSizeInMicrons/>") + kBlocks),
                QStringLiteral("Invalid attribute value of element pixelSizeInMicrons. "), true, 0},
        Failure{"NoPreprocessing", Document(Without(kFull, QStringLiteral("preprocessing"))),
                QStringLiteral("Missing element preprocessing. "), true, 0},
        Failure{"NoCalcSettings", Document(Without(kFull, QStringLiteral("calcSettings"))),
                QStringLiteral("Missing element calcSettings. "), true, 2},
        Failure{"NoPostprocessing", Document(Without(kFull, QStringLiteral("postprocessing"))),
                QStringLiteral("Missing element postprocessing. "), true, 3},
        Failure{"CalcParamsWithoutLogBase",
                Document(QString(kFull).remove(QStringLiteral(" logbase=\"2\""))),
                QStringLiteral("Invalid attribute logbase of element formula. "), true, 2},
        Failure{"BlockElementOnlyInsideAnotherBlock",
                Document(Without(kFull, QStringLiteral("postprocessing"))
                             .replace(QStringLiteral("</calcSettings>"),
                                      QStringLiteral("<outputNormalization value=\"1\"/>"
                                                     "</calcSettings>"))),
                QStringLiteral("Missing element postprocessing. "), true, 3}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST(ImageMetadataXml, TextThatIsNotXmlGivesTheParsersMessage)
{
    // Unclosed XML, plain text and an empty string all fail to parse. The message must be the one
    // QDomDocument::setContent gives for the same text, and the target must be untouched.
    for (const QString& text :
         {QStringLiteral("<HMImageMetadata><inputImage1>"), QStringLiteral("not xml"), QString()}) {
        QDomDocument parser;
        QString expected;
        ASSERT_FALSE(parser.setContent(text, &expected));
        ASSERT_FALSE(expected.isEmpty());

        hm::ImageMetadata md = Stale();
        QString error;
        EXPECT_FALSE(hm::ImageMetadata::load(text, md, &error)) << text.toStdString();
        EXPECT_EQ(error, expected) << text.toStdString();
        EXPECT_EQ(md.inputImage1, QStringLiteral("old1.png"));
        EXPECT_FALSE(hm::ImageMetadata::load(text, md, nullptr));
    }
}

TEST(ImageMetadataXml, AnEmptyDocumentHasNoRoot)
{
    // A default-constructed document has no document element, so it fails with the root message
    // and not a parser message.
    QDomDocument doc;
    hm::ImageMetadata md;
    QString error;
    EXPECT_FALSE(hm::ImageMetadata::load(doc, md, &error));
    EXPECT_EQ(error, QStringLiteral("Missing root element HMImageMetadata."));
}

} // namespace
