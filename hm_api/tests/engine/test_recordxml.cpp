/*
 * Tests the XML load and save functions of four parameter records: preprocessing, calculation
 * parameters, calculator settings and postprocessing. Load helpers wrap block text in a root "p"
 * and call R::load on that root. Round-trip helpers save a record under a "frame" element,
 * serialise it, parse the text again and load it into a caller-supplied target, so every check
 * passes through the textual form. Tests pin the written element order and attributes, which
 * target fields survive when something is not written or a load fails, the exact message for each
 * refusal, first-match lookup at any depth, and point-formatted doubles under a German locale.
 */
#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/postprocessing.h"
#include "hm_api/engine/params/preprocessing.h"
#include "hm_api/tests/engine/recordexpect.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QLocale>
#include <QStringList>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

// A document whose root "p" holds the given text; the root is the block's parent.
QDomDocument Parse(const QString& inner)
{
    QDomDocument doc;
    // Wrapping in one root lets inner hold several sibling blocks. A parse failure is only
    // recorded as a test failure; the empty document is still returned and its documentElement is
    // then null.
    EXPECT_TRUE(doc.setContent(QStringLiteral("<p>") + inner + QStringLiteral("</p>")));
    return doc;
}

// Reads a block from below the root "p" holding the given text.
template <class R> bool Load(const QString& inner, R& value, QString* error)
{
    QDomDocument doc = Parse(inner);
    QDomElement root = doc.documentElement();
    // The root "p" is passed as the parent, so each record looks for its elements below it, never
    // at the root itself.
    return R::load(root, value, error);
}

// Writes the block under a frame, serialises, parses the text again and reads the block into
// target. The text goes to xml when asked.
template <class R> R RoundTrip(const R& source, R target, QString* xml = nullptr)
{
    QDomDocument doc;
    QDomElement frame = doc.createElement(QStringLiteral("frame"));
    doc.appendChild(frame);
    EXPECT_TRUE(R::save(doc, frame, source));
    // Reparsing the serialised text, instead of loading from doc, makes number formatting and
    // attribute escaping part of what is tested.
    const QString text = doc.toString(1);
    if (xml)
        *xml = text;

    QDomDocument back;
    EXPECT_TRUE(back.setContent(text)) << text.toStdString();
    QDomElement root = back.documentElement();
    // Seeded non-empty so the check below proves that a successful load clears the message rather
    // than leaving it alone.
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(R::load(root, target, &error)) << error.toStdString() << text.toStdString();
    EXPECT_EQ(error, QString());
    // target arrives by value so callers can prefill it; fields the block does not write keep the
    // prefilled values, which several tests rely on.
    return target;
}

// Written block, reparsed, for looking at what was written.
template <class R> QDomElement Written(const R& value)
{
    QString text;
    // The same record is source and target; only the text is kept, but the load still runs, so its
    // expectations still apply.
    RoundTrip(value, value, &text);
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(text));
    // The returned element is "frame", whose children are the block's elements.
    return doc.documentElement();
}

QDomElement First(const QDomElement& parent, const QString& tag)
{
    // elementsByTagName searches all descendants in document order; item(0) of an empty list gives
    // a null node, so an absent tag yields a null element that callers test with isNull.
    return parent.elementsByTagName(tag).item(0).toElement();
}

using hmtest::ExpectSame;
using hmtest::ExpectSameMap;

hm::Preprocessing FullPreprocessing()
{
    // Every field differs from its default, so a field lost in a round trip shows up; the negative
    // bottom margin checks that signed margins survive.
    hm::Preprocessing p;
    p.imageType = hm::eImageBayerRaw;
    p.inputDataType = 2;
    p.colorBitDepth = 12;
    p.scaledColorBitDepth = 10;
    p.bayerGrid = zv::eGBRG;
    p.crop = true;
    p.cropLeft = 1;
    p.cropTop = 2;
    p.cropRight = 3;
    p.cropBottom = -4;
    p.removeZeroBin = true;
    return p;
}

// The frame's children in order, each as its tag and its attributes sorted by name (the
// serialised attribute order carries no meaning).
QStringList Children(const QDomElement& frame)
{
    QStringList out;
    for (QDomElement e = frame.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        QStringList attrs;
        const QDomNamedNodeMap map = e.attributes();
        for (int i = 0; i < map.count(); ++i) {
            const QDomAttr a = map.item(i).toAttr();
            attrs << a.name() + QLatin1Char('=') + a.value();
        }
        // Sorting makes the comparison independent of attribute order, e.g. "crop cropBottom=-4
        // cropLeft=1 cropRight=3 cropTop=2 value=1".
        attrs.sort();
        out << (QStringList{e.tagName()} + attrs).join(QLatin1Char(' '));
        // Blocks are expected to be flat: any child element inside a block element fails here.
        EXPECT_TRUE(e.firstChildElement().isNull()) << e.tagName().toStdString();
    }
    return out;
}

TEST(RecordXml, BlocksAreWrittenInTheirOrderWithTheirNames)
{
    // A raw image writes bayerGrid and an enabled crop writes the four margins; removeZeroBin
    // carries only its value.
    EXPECT_EQ(Children(Written(FullPreprocessing())),
              (QStringList{"imageType bayerGrid=2 colorBitDepth=12 inputDataType=2 "
                           "scaledColorBitDepth=10 value=1",
                           "crop cropBottom=-4 cropLeft=1 cropRight=3 cropTop=2 value=1",
                           "removeZeroBin value=1"}));
    // With defaults, image type 0 writes no bayerGrid and crop 0 writes no margins, but
    // scaledColorBitDepth is still written, as 0.
    EXPECT_EQ(
        Children(Written(hm::Preprocessing())),
        (QStringList{"imageType colorBitDepth=8 inputDataType=0 scaledColorBitDepth=0 value=0",
                     "crop value=0", "removeZeroBin value=0"}));

    hm::CalculationParams renyi;
    renyi.entType = hm::ePDG_RGB;
    renyi.formula = hm::eRenyi;
    renyi.formulaParams.insert(QStringLiteral("logbase"), 10.0);
    renyi.formulaParams.insert(QStringLiteral("alpha"), 0.5);
    renyi.calcPIE = false;
    renyi.calcG1G2Separated = false;
    // Renyi writes alpha beside logbase on the formula element; calcPIED was left at its default
    // and is written as 1.
    EXPECT_EQ(Children(Written(renyi)),
              (QStringList{"entType value=9", "formula alpha=0.5 logbase=10 value=1",
                           "calcPIE value=0", "calcPIED value=1", "calcG1G2Separated value=0"}));
    // The default record uses formula 0 with logbase 2 and no alpha, and all three switches are
    // on.
    EXPECT_EQ(Children(Written(hm::CalculationParams())),
              (QStringList{"entType value=3", "formula logbase=2 value=0", "calcPIE value=1",
                           "calcPIED value=1", "calcG1G2Separated value=1"}));

    hm::CalculatorSettings ellipse;
    ellipse.calcType = hm::eEllipse;
    ellipse.ctrParams = {{QStringLiteral("a"), 7}, {QStringLiteral("b"), 2}, {"phi", 0.25}};
    // The attributes an ellipse writes are a, b and phi; a rectangle writes hh and hw; a cross
    // writes no ctrParams element at all.
    EXPECT_EQ(Children(Written(ellipse)),
              (QStringList{"calcType value=2", "probType value=0", "ctrParams a=7 b=2 phi=0.25"}));
    hm::CalculatorSettings rectangle;
    rectangle.calcType = hm::eRectangle;
    rectangle.ctrParams = {{QStringLiteral("hw"), 5}, {QStringLiteral("hh"), 3}};
    EXPECT_EQ(Children(Written(rectangle)),
              (QStringList{"calcType value=3", "probType value=0", "ctrParams hh=3 hw=5"}));
    hm::CalculatorSettings cross;
    cross.calcType = hm::eCross;
    EXPECT_EQ(Children(Written(cross)), (QStringList{"calcType value=1", "probType value=0"}));

    hm::Postprocessing post;
    post.outputNormalization = 1;
    EXPECT_EQ(Children(Written(post)), QStringList{"outputNormalization value=1"});
}

TEST(PreprocessingXml, EveryWrittenFieldReadsBack)
{
    const hm::Preprocessing source = FullPreprocessing();
    // All fields of the full record reach a default-constructed target.
    ExpectSame(source, RoundTrip(source, hm::Preprocessing()));
}

TEST(PreprocessingXml, GridAndMarginsNotWrittenKeepTheTargetsValues)
{
    hm::Preprocessing source;
    source.colorBitDepth = 16;
    source.inputDataType = 3;
    source.bayerGrid = zv::eRGGB;
    source.cropLeft = 99;

    // With image type 0 and crop off, neither the grid nor the margins are written even though the
    // source sets them.
    const QDomElement block = Written(source);
    EXPECT_FALSE(
        First(block, QStringLiteral("imageType")).hasAttribute(QStringLiteral("bayerGrid")));
    EXPECT_FALSE(First(block, QStringLiteral("crop")).hasAttribute(QStringLiteral("cropLeft")));

    // The target's grid and margins come from FullPreprocessing; because they are not written they
    // must survive, while every written field overwrites the target.
    const hm::Preprocessing target = FullPreprocessing();
    hm::Preprocessing expected = target;
    expected.imageType = hm::eImageRGBOrGray;
    expected.inputDataType = 3;
    expected.colorBitDepth = 16;
    // scaledColorBitDepth is written as 0 and so replaces the target's 10.
    expected.scaledColorBitDepth = 0;
    expected.crop = false;
    expected.removeZeroBin = false;
    ExpectSame(expected, RoundTrip(source, target));
}

TEST(CalculationParamsXml, RenyiBlockReadsBackBitForBit)
{
    hm::CalculationParams source;
    source.entType = hm::ePDG_RGB;
    source.formula = hm::eRenyi;
    source.formulaParams.insert(QStringLiteral("logbase"), 10.0);
    source.formulaParams.insert(QStringLiteral("alpha"), 1.0 / 3.0);
    source.calcPIE = false;
    source.calcG1G2Separated = false;

    hm::CalculationParams target;
    // The target's calcPIED is false, so only a real read of the source's true value makes the
    // comparison pass; alpha 1/3 needs enough written digits to come back unchanged.
    target.calcPIED = false;
    ExpectSame(source, RoundTrip(source, target));
}

TEST(CalculationParamsXml, ShannonBlockKeepsTheTargetsAlpha)
{
    hm::CalculationParams source;
    source.formulaParams.insert(QStringLiteral("logbase"), 2.718281828459045);
    // formula stays at its default, 0, the Shannon case here.
    source.formulaParams.insert(QStringLiteral("alpha"), 0.5); // not written for Shannon
    EXPECT_FALSE(
        First(Written(source), QStringLiteral("formula")).hasAttribute(QStringLiteral("alpha")));

    hm::CalculationParams target;
    // The target's formula is Renyi, yet the expected formula is the source's Shannon, because
    // formula itself is written.
    target.formula = hm::eRenyi;
    target.formulaParams.insert(QStringLiteral("alpha"), 3.0);
    target.formulaParams.insert(QStringLiteral("other"), QStringLiteral("kept"));

    hm::CalculationParams expected = source;
    // Only logbase is written for Shannon, so the target's alpha 3.0 and its unrelated "other"
    // entry stay in the map beside the new logbase.
    expected.formulaParams = target.formulaParams;
    expected.formulaParams.insert(QStringLiteral("logbase"), 2.718281828459045);
    ExpectSame(expected, RoundTrip(source, target));
}

TEST(CalculationParamsXml, AMapWithoutLogBaseIsWrittenAsZero)
{
    hm::CalculationParams source;
    source.formulaParams.clear();
    const QDomElement formula = First(Written(source), QStringLiteral("formula"));
    // An empty map still produces a logbase attribute, with the text "0", which reads back as the
    // double 0.0.
    EXPECT_EQ(formula.attribute(QStringLiteral("logbase")), QStringLiteral("0"));
    EXPECT_EQ(RoundTrip(source, hm::CalculationParams()).formulaParams.value("logbase"),
              QVariant(0.0));
}

TEST(CalculationParamsXml, DoublesReadBackExactly)
{
    // Exact equality means the written text must reproduce each double, including the smallest
    // subnormal, the largest finite value and a value with more digits than a double holds.
    const double values[] = {0.1,
                             1.0 / 3.0,
                             2.0,
                             -2.5,
                             1e-300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             123456789.123456789};
    for (const double v : values) {
        hm::CalculationParams source;
        source.formula = hm::eRenyi;
        source.formulaParams.insert(QStringLiteral("logbase"), v);
        // alpha carries the negation of each value, which adds negative numbers, including the
        // smallest negative subnormal.
        source.formulaParams.insert(QStringLiteral("alpha"), -v);
        const hm::CalculationParams back = RoundTrip(source, hm::CalculationParams());
        EXPECT_EQ(back.formulaParams.value("logbase").toDouble(), v);
        EXPECT_EQ(back.formulaParams.value("alpha").toDouble(), -v);
    }
}

TEST(CalculatorSettingsXml, WindowParametersReadBackWithTheirTypes)
{
    hm::CalculatorSettings rectangle;
    rectangle.calcType = hm::eRectangle;
    rectangle.ctrParams = {{QStringLiteral("hw"), 5}, {QStringLiteral("hh"), 3}};
    const hm::CalculatorSettings r = RoundTrip(rectangle, hm::CalculatorSettings());
    EXPECT_EQ(r.calcType, hm::eRectangle);
    // probType was never set; its written default, 0, reads back as eHistogram.
    EXPECT_EQ(r.probType, hm::eHistogram);
    ExpectSameMap(rectangle.ctrParams, r.ctrParams);

    hm::CalculatorSettings ellipse;
    ellipse.calcType = hm::eEllipse;
    ellipse.ctrParams = {{QStringLiteral("a"), 7},
                         {QStringLiteral("b"), 2},
                         {QStringLiteral("phi"), 0.7853981633974483}};
    hm::CalculatorSettings target;
    // The target holds an extra "stale" key; equality with the ellipse map shows an ellipse load
    // replaces the whole map instead of merging into it.
    target.ctrParams.insert(QStringLiteral("stale"), 1);
    const hm::CalculatorSettings e = RoundTrip(ellipse, target);
    EXPECT_EQ(e.calcType, hm::eEllipse);
    ExpectSameMap(ellipse.ctrParams, e.ctrParams);
}

TEST(CalculatorSettingsXml, AnEmptyRectangleMapReadsBackAsZeros)
{
    hm::CalculatorSettings source;
    source.calcType = hm::eRectangle;
    const QDomElement params = First(Written(source), QStringLiteral("ctrParams"));
    // A rectangle with an empty map still writes both hh and hw, as "0".
    EXPECT_EQ(params.attribute(QStringLiteral("hh")), QStringLiteral("0"));
    EXPECT_EQ(params.attribute(QStringLiteral("hw")), QStringLiteral("0"));
    ExpectSameMap({{QStringLiteral("hh"), 0}, {QStringLiteral("hw"), 0}},
                  RoundTrip(source, hm::CalculatorSettings()).ctrParams);
}

TEST(CalculatorSettingsXml, WholeImageAndCrossLeaveTheMapAlone)
{
    const QMap<QString, QVariant> kept{{QStringLiteral("hw"), 9}};
    for (const hm::CalculationType type : {hm::eWholeImage, hm::eCross}) {
        hm::CalculatorSettings source;
        source.calcType = type;
        source.ctrParams.insert(QStringLiteral("hh"), 4);
        // For whole-image and cross windows no ctrParams element is written, even when the map has
        // entries.
        EXPECT_TRUE(First(Written(source), QStringLiteral("ctrParams")).isNull());
        hm::CalculatorSettings target;
        target.calcType = hm::eRectangle;
        target.ctrParams = kept;
        const hm::CalculatorSettings back = RoundTrip(source, target);
        EXPECT_EQ(back.calcType, type);
        // The target began as a rectangle with its own map; the read calcType changes but the map
        // is left exactly as it was.
        ExpectSameMap(kept, back.ctrParams);
    }

    // A control element beside another window kind is not read.
    for (const char* type : {"1", "7"}) {
        hm::CalculatorSettings target;
        target.ctrParams = kept;
        // A ctrParams element beside calcType 1 or 7 is ignored, and the load still succeeds
        // because probType is present.
        EXPECT_TRUE(Load(QString::fromUtf8(R"(<calcType value="%1"/><probType value="0"/>
            <ctrParams hh="1" hw="2"/>)")
                             .arg(QLatin1String(type)),
                         target, nullptr));
        ExpectSameMap(kept, target.ctrParams);
    }
}

TEST(PostprocessingXml, ReadsBack)
{
    hm::Postprocessing source;
    source.outputNormalization = 1;
    EXPECT_EQ(RoundTrip(source, hm::Postprocessing()).outputNormalization, 1);
}

// Every refusal gives exactly one message, whatever else is wrong after it.
enum class Block { Pre, Params, Settings, Post };

// name becomes the parameterised test's suffix, block picks the record type, xml is the text below
// the root and message is the exact error expected.
struct Refusal {
    const char* name;
    Block block;
    const char* xml;
    const char* message;
};

const char* const kPre = R"(<imageType value="0" colorBitDepth="8" inputDataType="0"/>
    <crop value="0"/><removeZeroBin value="0"/>)";

// Many cases carry further faults after the first one, such as a bad calcPIED or a missing
// removeZeroBin; one message each shows that loading stops at the first failure. IntegerTooLarge
// exceeds the 32-bit unsigned range, and comma decimals and hex prefixes are refused.
const Refusal kRefusals[] = {
    {"NoImageType", Block::Pre, R"(<crop value="0"/><removeZeroBin value="0"/>)",
     "Missing element imageType. "},
    {"ImageTypeNotANumber", Block::Pre,
     R"(<imageType value="x" colorBitDepth="8" inputDataType="0"/><crop value="0"/>)",
     "Invalid attribute value of element imageType. "},
    {"NoColorBitDepth", Block::Pre, R"(<imageType value="0" inputDataType="0"/>)",
     "Invalid attribute colorBitDepth of element imageType. "},
    {"NoInputDataType", Block::Pre, R"(<imageType value="0" colorBitDepth="8"/>)",
     "Invalid attribute inputDataType of element imageType. "},
    {"BadScaledDepth", Block::Pre,
     R"(<imageType value="0" colorBitDepth="8" inputDataType="0" scaledColorBitDepth="x"/>)",
     "Invalid attribute scaledColorBitDepth of element imageType. "},
    {"RawWithoutGrid", Block::Pre,
     R"(<imageType value="1" colorBitDepth="8" inputDataType="0"/><crop value="0"/>)",
     "Invalid attribute bayerGrid of element imageType. "},
    {"NoCrop", Block::Pre,
     R"(<imageType value="0" colorBitDepth="8" inputDataType="0"/><removeZeroBin value="0"/>)",
     "Missing element crop. "},
    {"FractionalMargin", Block::Pre,
     R"(<imageType value="0" colorBitDepth="8" inputDataType="0"/>
        <crop value="1" cropLeft="1.5"/><removeZeroBin value="0"/>)",
     "Invalid attribute cropLeft of element crop. "},
    {"NoRemoveZeroBin", Block::Pre,
     R"(<imageType value="0" colorBitDepth="8" inputDataType="0"/><crop value="0"/>)",
     "Missing element removeZeroBin. "},
    {"IntegerTooLarge", Block::Pre,
     R"(<imageType value="0" colorBitDepth="4294967304" inputDataType="0"/>)",
     "Invalid attribute colorBitDepth of element imageType. "},
    {"NoEntType", Block::Params, R"(<formula value="0" logbase="2"/>)",
     "Missing element entType. "},
    {"NoFormula", Block::Params, R"(<entType value="3"/>)", "Missing element formula. "},
    {"ShannonWithoutLogBase", Block::Params, R"(<entType value="3"/><formula value="0"/>)",
     "Invalid attribute logbase of element formula. "},
    {"LogBaseWithComma", Block::Params, R"(<entType value="3"/><formula value="0" logbase="2,5"/>)",
     "Invalid attribute logbase of element formula. "},
    {"RenyiWithoutAlpha", Block::Params,
     R"(<entType value="3"/><formula value="1" logbase="2"/><calcPIE value="x"/>)",
     "Invalid attribute alpha of element formula. "},
    {"SwitchNotANumber", Block::Params,
     R"(<entType value="3"/><formula value="0" logbase="2"/><calcPIE value="yes"/>
        <calcPIED value="no"/>)",
     "Invalid attribute value of element calcPIE. "},
    {"NoCalcType", Block::Settings, R"(<probType value="0"/>)", "Missing element calcType. "},
    {"NoProbType", Block::Settings, R"(<calcType value="0"/>)", "Missing element probType. "},
    {"RectangleWithoutParams", Block::Settings, R"(<calcType value="3"/><probType value="0"/>)",
     "Missing element ctrParams. "},
    {"RectangleWithoutHw", Block::Settings,
     R"(<calcType value="3"/><probType value="0"/><ctrParams hh="2"/>)",
     "Invalid attribute hw of element ctrParams. "},
    {"RectangleWithoutEither", Block::Settings,
     R"(<calcType value="3"/><probType value="0"/><ctrParams/>)",
     "Invalid attribute hh of element ctrParams. "},
    {"EllipseWithoutA", Block::Settings,
     R"(<calcType value="2"/><probType value="0"/><ctrParams b="1" phi="0"/>)",
     "Invalid attribute a of element ctrParams. "},
    {"EllipsePhiNotANumber", Block::Settings,
     R"(<calcType value="2"/><probType value="0"/><ctrParams a="2" b="1" phi="quarter"/>)",
     "Invalid attribute phi of element ctrParams. "},
    {"EllipseWithoutPhi", Block::Settings,
     R"(<calcType value="2"/><probType value="0"/><ctrParams a="2" b="1"/>)",
     "Invalid attribute phi of element ctrParams. "},
    {"NoNormalization", Block::Post, "", "Missing element outputNormalization. "},
    {"HexNormalization", Block::Post, R"(<outputNormalization value="0x1"/>)",
     "Invalid attribute value of element outputNormalization. "},
};

template <class R> void ExpectRefused(const Refusal& c)
{
    R value;
    // Seeded with text so the equality check proves the message replaces the earlier content
    // instead of being appended to it.
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(Load(c.xml, value, &error));
    EXPECT_EQ(error, QString::fromUtf8(c.message));
    R quiet;
    // A null error pointer is accepted and the load still reports failure.
    EXPECT_FALSE(Load(c.xml, quiet, nullptr));
}

class RecordXmlRefusal : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(RecordXmlRefusal, GivesExactlyItsMessage)
{
    const Refusal& c = GetParam();
    // Each case is loaded as the record type its block names.
    switch (c.block) {
    case Block::Pre:
        ExpectRefused<hm::Preprocessing>(c);
        break;
    case Block::Params:
        ExpectRefused<hm::CalculationParams>(c);
        break;
    case Block::Settings:
        ExpectRefused<hm::CalculatorSettings>(c);
        break;
    case Block::Post:
        ExpectRefused<hm::Postprocessing>(c);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordXmlRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             // gtest uses the name as the test name, so each table name must be
                             // unique and a valid identifier.
                             return std::string(info.param.name);
                         });

TEST(PreprocessingXml, AFailureKeepsWhatWasReadAndLeavesTheRest)
{
    hm::Preprocessing before = FullPreprocessing();
    before.imageType = hm::eImageRGBOrGray;
    before.scaledColorBitDepth = 6;
    before.removeZeroBin = false;

    // Raw image without a grid: the grid takes the failed parse's 0; crop and the zero bin are
    // not reached.
    {
        hm::Preprocessing value = before;
        // The fields read before the failure are stored; scaledColorBitDepth is absent and becomes
        // 0, and the grid keeps the 0 its failed parse produced. crop and removeZeroBin are not
        // reached and keep before's values, despite removeZeroBin value="1".
        EXPECT_FALSE(Load(R"(<imageType value="1" colorBitDepth="14" inputDataType="5"/>
            <crop value="0"/><removeZeroBin value="1"/>)",
                          value, nullptr));
        hm::Preprocessing expected = before;
        expected.imageType = hm::eImageBayerRaw;
        expected.colorBitDepth = 14;
        expected.inputDataType = 5;
        expected.scaledColorBitDepth = 0;
        expected.bayerGrid = zv::ExBayerGrid(0);
        ExpectSame(expected, value);
    }
    // An absent colour depth is refused before parsing: the field keeps its value.
    {
        hm::Preprocessing value = before;
        // Only imageType changes: colorBitDepth keeps 12, and inputDataType, though present, is
        // never reached, which fixes the order imageType, colorBitDepth, inputDataType.
        EXPECT_FALSE(Load(R"(<imageType value="1" inputDataType="5"/>)", value, nullptr));
        hm::Preprocessing expected = before;
        expected.imageType = hm::eImageBayerRaw;
        ExpectSame(expected, value);
    }
    // An absent sample type fails to parse: the field holds 0.
    {
        hm::Preprocessing value = before;
        EXPECT_FALSE(Load(R"(<imageType value="0" colorBitDepth="9"/>)", value, nullptr));
        hm::Preprocessing expected = before;
        expected.colorBitDepth = 9;
        // colorBitDepth 9 is stored first, then the missing inputDataType is parsed and stored as
        // 0 before the load fails.
        expected.inputDataType = 0;
        ExpectSame(expected, value);
    }
}

TEST(PreprocessingXml, OptionalItemsAndBooleans)
{
    hm::Preprocessing before = FullPreprocessing();
    // Crop 5 is true; absent margins read as 0; absent scaled depth reads as 0; a grid
    // beside image type 0 is ignored.
    EXPECT_TRUE(Load(R"(<imageType value="0" colorBitDepth="8" inputDataType="1"
        bayerGrid="2"/><crop value="5" cropTop="3"/><removeZeroBin value="-1"/>)",
                     before, nullptr));
    EXPECT_EQ(before.imageType, hm::eImageRGBOrGray);
    EXPECT_EQ(before.bayerGrid, zv::eGBRG);
    EXPECT_EQ(before.scaledColorBitDepth, 0);
    EXPECT_TRUE(before.crop);
    EXPECT_EQ(before.cropLeft, 0);
    EXPECT_EQ(before.cropTop, 3);
    EXPECT_EQ(before.cropRight, 0);
    EXPECT_EQ(before.cropBottom, 0);
    EXPECT_TRUE(before.removeZeroBin);
}

TEST(CalculationParamsXml, AbsentSwitchesReadAsTrue)
{
    hm::CalculationParams value;
    value.calcPIE = value.calcPIED = value.calcG1G2Separated = false;
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(
        Load(R"(<entType value="8"/><formula value="1" logbase="3" alpha="0"/>)", value, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(value.entType, hm::ePDG_Gray);
    EXPECT_EQ(value.formula, hm::eRenyi);
    ExpectSameMap({{QStringLiteral("logbase"), 3.0}, {QStringLiteral("alpha"), 0.0}},
                  value.formulaParams);
    EXPECT_TRUE(value.calcPIE && value.calcPIED && value.calcG1G2Separated);
}

TEST(CalculationParamsXml, ABadLogBaseLeavesZeroInTheMapAndTheRestUnread)
{
    hm::CalculationParams value;
    value.formulaParams.insert(QStringLiteral("alpha"), 0.5);
    value.calcPIE = false;
    // entType and formula are stored before the bad logbase. logbase then holds the failed parse's
    // 0.0, alpha keeps 0.5 rather than reading 2, and calcPIE stays false.
    EXPECT_FALSE(Load(R"(<entType value="9"/><formula value="1" logbase="two" alpha="2"/>
        <calcPIE value="1"/>)",
                      value, nullptr));
    EXPECT_EQ(value.entType, hm::ePDG_RGB);
    EXPECT_EQ(value.formula, hm::eRenyi);
    ExpectSameMap({{QStringLiteral("logbase"), 0.0}, {QStringLiteral("alpha"), 0.5}},
                  value.formulaParams);
    EXPECT_FALSE(value.calcPIE);
}

TEST(CalculatorSettingsXml, AFailedBranchLeavesTheMapAsItWas)
{
    const QMap<QString, QVariant> before{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}};
    // A rectangle missing hw and an ellipse whose phi fails to parse both leave the earlier map
    // unchanged, so the map is only replaced when the whole branch succeeds.
    for (const char* xml :
         {R"(<calcType value="3"/><probType value="0"/><ctrParams hh="4"/>)",
          R"(<calcType value="2"/><probType value="0"/><ctrParams a="4" b="3" phi="x"/>)"}) {
        hm::CalculatorSettings value;
        value.ctrParams = before;
        EXPECT_FALSE(Load(QString::fromUtf8(xml), value, nullptr));
        ExpectSameMap(before, value.ctrParams);
    }
}

TEST(RecordXml, FindsTheFirstElementAtAnyDepthInDocumentOrder)
{
    // The nested entType comes first in document order although the other is a direct child.
    hm::CalculationParams value;
    // The nested entType (9) is first in document order and wins over the direct child (4); the
    // first formula, Shannon with logbase 2, wins over the Renyi one.
    EXPECT_TRUE(Load(R"(<wrap><deeper><entType value="9"/></deeper></wrap>
        <entType value="4"/><formula value="0" logbase="2"/><formula value="1" logbase="5"/>)",
                     value, nullptr));
    EXPECT_EQ(value.entType, hm::ePDG_RGB);
    EXPECT_EQ(value.formula, hm::eShannon);
    EXPECT_EQ(value.formulaParams.value("logbase").toDouble(), 2.0);

    // The parent itself is not one of its descendants.
    QDomDocument self;
    ASSERT_TRUE(self.setContent(QString::fromUtf8(R"(<outputNormalization value="1"/>)")));
    QDomElement frame = self.documentElement();
    hm::Postprocessing post;
    QString error;
    // The root element is itself named outputNormalization, but only descendants are searched, so
    // the element is reported missing.
    EXPECT_FALSE(hm::Postprocessing::load(frame, post, &error));
    EXPECT_EQ(error, QStringLiteral("Missing element outputNormalization. "));
}

// Restores the C library's numeric locale and Qt's default locale.
class GermanLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name returned by setlocale may be overwritten by a later call, so it is copied into
        // a std::string before the locale is changed.
        saved = std::setlocale(LC_ALL, nullptr);
        // Present only where the locale is installed; Qt's default locale is set anyway.
        germanC = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override
    {
        // Both locales are reset even when the German C locale could not be set.
        std::setlocale(LC_ALL, saved.c_str());
        QLocale::setDefault(QLocale::c());
    }
    std::string saved;
    bool germanC = false;
};

TEST_F(GermanLocale, DoublesUseAPoint)
{
    // The XML report records whether the German C locale existed, since without it only Qt's
    // default locale is German.
    RecordProperty("GermanCLocale", germanC ? "installed" : "missing");
    // Stops the test if Qt's default locale did not switch, since the point checks below would
    // then prove nothing.
    ASSERT_EQ(QLocale().decimalPoint(), QChar(','));

    hm::CalculatorSettings ellipse;
    ellipse.calcType = hm::eEllipse;
    ellipse.ctrParams = {{QStringLiteral("a"), 3}, {QStringLiteral("b"), 2}, {"phi", 0.25}};
    const QDomElement params = First(Written(ellipse), QStringLiteral("ctrParams"));
    EXPECT_EQ(params.attribute(QStringLiteral("phi")), QStringLiteral("0.25"));

    hm::CalculationParams renyi;
    renyi.formula = hm::eRenyi;
    renyi.formulaParams.insert(QStringLiteral("alpha"), 1.5);
    const QDomElement formula = First(Written(renyi), QStringLiteral("formula"));
    EXPECT_EQ(formula.attribute(QStringLiteral("alpha")), QStringLiteral("1.5"));
    ExpectSame(renyi, RoundTrip(renyi, hm::CalculationParams()));

    hm::CalculationParams value;
    // A comma decimal is still refused even when the active locale uses a comma.
    EXPECT_FALSE(Load(R"(<entType value="3"/><formula value="0" logbase="2,5"/>)", value, nullptr));
}

} // namespace
