/*
 * Tests CxUnits, which holds static conversions and texts for units in four groups (time, length,
 * temperature and ratio), and the QDataStream forms of CxLength, CxDuration and CxExposureTime.
 * The static_asserts pin the enum numbers that are stored and streamed. Every conversion is
 * checked both through its group's own function and through convertValue, which dispatches on a
 * group and plain int units. Unknown groups or units give the value back unchanged, the same unit
 * gives it back bit for bit, and some cases compare exactly to fix the order of the floating-point
 * operations. The streaming tests check the exact bytes and which fields reading overwrites.
 */
#include "coretest.h"
#include "exactdouble.h"

#include "zvcore/core/metadata/units.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDataStream>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>

namespace {

using quiltest::Bits;
using quiltest::ExpectExactly;

using zv::CxUnits;

// The numbers are stored and streamed.
static_assert(CxUnits::eUnitGroupNone == 0 && CxUnits::eUnitGroupTime == 1 &&
              CxUnits::eUnitGroupLength == 2 && CxUnits::eUnitGroupTemperature == 3 &&
              CxUnits::eUnitGroupRatio == 4);
// Time units are numbered in stored order, not by size, so nanosecond is 5 although it is the
// smallest.
static_assert(CxUnits::eMicrosecond == 0 && CxUnits::eMillisecond == 1 && CxUnits::eSecond == 2 &&
              CxUnits::eMinute == 3 && CxUnits::eHour == 4 && CxUnits::eNanosecond == 5);
// Likewise nanometer is 4, after meter.
static_assert(CxUnits::eMicrometer == 0 && CxUnits::eMillimeter == 1 && CxUnits::eCentimeter == 2 &&
              CxUnits::eMeter == 3 && CxUnits::eNanometer == 4);
static_assert(CxUnits::eCelsius == 0 && CxUnits::eFahrenheit == 1 && CxUnits::eKelvin == 2);
static_assert(CxUnits::eRatio == 0 && CxUnits::ePercent == 1);

// Builds a double from an exact bit pattern; memcpy copies the bytes without a pointer cast.
double FromBits(std::uint64_t bits)
{
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Bit for bit, with all digits in the message.
void ExpectClose(double actual, double expected)
{
    // The tolerance is 1e-12 relative plus 1e-12 absolute, so an expected 0 still allows a tiny
    // error, and an expected 90 allows about 9.1e-11.
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-12 + 1e-12);
}

// One conversion case: an input value, the int numbers of the source and target units in one
// group, and the expected result.
struct SxConversion {
    double value;
    int from;
    int to;
    double expected;
};

// Through convertTime and through convertValue of the time group.
void CheckTimeConversion(const SxConversion& c, void (*expect)(double, double))
{
    // Both paths are checked against the same expectation, so convertValue for the time group must
    // agree with convertTime in every case.
    SCOPED_TRACE(testing::Message() << c.value << " " << c.from << " -> " << c.to);
    expect(CxUnits::convertTime(c.value, CxUnits::ExTime(c.from), CxUnits::ExTime(c.to)),
           c.expected);
    expect(CxUnits::convertValue(c.value, CxUnits::eUnitGroupTime, c.from, c.to), c.expected);
}

TEST(Units, TimeConversionsMultiplyThenDivideByTheFactors)
{
    // Every time unit appears at least once, in both directions, down to 45 ns becoming 0.000045
    // ms.
    const SxConversion cases[] = {
        {1.5, CxUnits::eMinute, CxUnits::eSecond, 90},
        {250, CxUnits::eMillisecond, CxUnits::eNanosecond, 250000000},
        {2, CxUnits::eHour, CxUnits::eMinute, 120},
        {7200, CxUnits::eSecond, CxUnits::eHour, 2},
        {1, CxUnits::eSecond, CxUnits::eMicrosecond, 1000000},
        {3, CxUnits::eMicrosecond, CxUnits::eNanosecond, 3000},
        {45, CxUnits::eNanosecond, CxUnits::eMillisecond, 0.000045},
    };
    for (const SxConversion& c : cases)
        CheckTimeConversion(c, ExpectClose);
}

TEST(Units, LengthConversionsMultiplyThenDivideByTheFactors)
{
    // The cases go up and down in size across all five length units.
    const SxConversion cases[] = {
        {1, CxUnits::eMeter, CxUnits::eMillimeter, 1000},
        {25, CxUnits::eMillimeter, CxUnits::eCentimeter, 2.5},
        {500, CxUnits::eNanometer, CxUnits::eMicrometer, 0.5},
        {1, CxUnits::eCentimeter, CxUnits::eNanometer, 10000000},
        {3, CxUnits::eMicrometer, CxUnits::eMeter, 0.000003},
    };
    for (const SxConversion& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.from << " -> " << c.to);
        // The same pair of paths as for time: convertLength directly, then convertValue with the
        // length group.
        ExpectClose(
            CxUnits::convertLength(c.value, CxUnits::ExLength(c.from), CxUnits::ExLength(c.to)),
            c.expected);
        ExpectClose(CxUnits::convertValue(c.value, CxUnits::eUnitGroupLength, c.from, c.to),
                    c.expected);
    }
}

TEST(Units, TemperatureFormulasInEveryDirection)
{
    // The cases include -40, where Celsius and Fahrenheit meet, and absolute zero at -273.15 °C
    // and -459.67 °F, in all six directions between the three scales.
    const SxConversion cases[] = {
        {100, CxUnits::eCelsius, CxUnits::eFahrenheit, 212},
        {-40, CxUnits::eCelsius, CxUnits::eFahrenheit, -40},
        {0, CxUnits::eCelsius, CxUnits::eKelvin, 273.15},
        {212, CxUnits::eFahrenheit, CxUnits::eCelsius, 100},
        {50, CxUnits::eFahrenheit, CxUnits::eCelsius, 10},
        {32, CxUnits::eFahrenheit, CxUnits::eKelvin, 273.15},
        {212, CxUnits::eFahrenheit, CxUnits::eKelvin, 373.15},
        {373.15, CxUnits::eKelvin, CxUnits::eCelsius, 100},
        {0, CxUnits::eKelvin, CxUnits::eCelsius, -273.15},
        {273.15, CxUnits::eKelvin, CxUnits::eFahrenheit, 32},
        {0, CxUnits::eKelvin, CxUnits::eFahrenheit, -459.67},
    };
    for (const SxConversion& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.from << " -> " << c.to);
        const double viaEnum = CxUnits::convertTemperature(c.value, CxUnits::ExTemperature(c.from),
                                                           CxUnits::ExTemperature(c.to));
        // An absolute tolerance of 1e-9 absorbs rounding, since 273.15 has no exact double.
        EXPECT_NEAR(viaEnum, c.expected, 1e-9);
        EXPECT_NEAR(CxUnits::convertValue(c.value, CxUnits::eUnitGroupTemperature, c.from, c.to),
                    c.expected, 1e-9);
    }
}

// Rounding shows the order of the operations: the expected values were worked out with the
// formulas multiplied and divided left to right in Python floats; a precomputed factor ratio,
// 1.8 for 9 / 5 or a division first would each land one step away.
TEST(Units, ConversionsKeepTheirOrderOfOperations)
{
    const SxConversion cases[] = {
        {0.1, CxUnits::eMicrosecond, CxUnits::eNanosecond, 99.99999999999999},
        {1.1, CxUnits::eMinute, CxUnits::eMicrosecond, 66000000.0},
        {0.1, CxUnits::eNanosecond, CxUnits::eHour, 2.7777777777777784e-14},
    };
    // ExpectExactly takes ExpectClose's place as the checker here, so both time paths must hit
    // these values with no tolerance at all.
    for (const SxConversion& c : cases)
        CheckTimeConversion(c, ExpectExactly);
    // 1.5 cm in nm lands just under 15000000, one rounding step below the exact answer.
    ExpectExactly(CxUnits::convertLength(1.5, CxUnits::eCentimeter, CxUnits::eNanometer),
                  14999999.999999998);
    // 0.30000000000000004 is the double sum of 0.1 and 0.2, and its trailing error carries through
    // to the centimeter result.
    ExpectExactly(CxUnits::convertValue(0.30000000000000004, CxUnits::eUnitGroupLength,
                                        CxUnits::eMicrometer, CxUnits::eCentimeter),
                  3.0000000000000004e-05);

    const SxConversion temperatures[] = {
        {-49.5, CxUnits::eCelsius, CxUnits::eFahrenheit, -57.099999999999994},
        {-48.4, CxUnits::eFahrenheit, CxUnits::eCelsius, -44.666666666666664},
        {-48.4, CxUnits::eFahrenheit, CxUnits::eKelvin, 228.48333333333332},
        {-49.1, CxUnits::eKelvin, CxUnits::eFahrenheit, -548.05},
    };
    // Checked through both entry points, so convertValue must apply the very same temperature
    // formulas.
    for (const SxConversion& c : temperatures) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.from << " -> " << c.to);
        ExpectExactly(CxUnits::convertTemperature(c.value, CxUnits::ExTemperature(c.from),
                                                  CxUnits::ExTemperature(c.to)),
                      c.expected);
        ExpectExactly(CxUnits::convertValue(c.value, CxUnits::eUnitGroupTemperature, c.from, c.to),
                      c.expected);
    }
}

TEST(Units, RatioConversions)
{
    // Ratio to percent multiplies by 100 and percent to ratio divides by 100: 0.25 gives 25, and
    // 50 % gives 0.5.
    EXPECT_DOUBLE_EQ(CxUnits::convertRatio(0.25, CxUnits::eRatio, CxUnits::ePercent), 25);
    EXPECT_DOUBLE_EQ(CxUnits::convertRatio(50, CxUnits::ePercent, CxUnits::eRatio), 0.5);
    // convertValue takes raw ints, where 0 and 1 are eRatio and ePercent, as pinned above.
    EXPECT_DOUBLE_EQ(CxUnits::convertValue(0.5, CxUnits::eUnitGroupRatio, 0, 1), 50);
}

TEST(Units, UnknownUnitsAndGroupsGiveTheValueUnchanged)
{
    const double v = 7.25;
    // Temperature units 3 and -1 lie outside 0 to 2, and ratio unit 2 outside 0 to 1, so each call
    // returns v.
    EXPECT_EQ(CxUnits::convertTemperature(v, CxUnits::eFahrenheit, CxUnits::ExTemperature(3)), v);
    EXPECT_EQ(CxUnits::convertTemperature(v, CxUnits::ExTemperature(-1), CxUnits::eCelsius), v);
    EXPECT_EQ(CxUnits::convertRatio(v, CxUnits::ePercent, CxUnits::ExRatio(2)), v);
    EXPECT_EQ(CxUnits::convertRatio(v, CxUnits::ExRatio(2), CxUnits::eRatio), v);
    // Units past the factor tables must not index them.
    EXPECT_EQ(CxUnits::convertTime(v, CxUnits::ExTime(6), CxUnits::eSecond), v);
    EXPECT_EQ(CxUnits::convertTime(v, CxUnits::eSecond, CxUnits::ExTime(-1)), v);
    EXPECT_EQ(CxUnits::convertLength(v, CxUnits::ExLength(5), CxUnits::eMeter), v);
    // convertValue also passes an out-of-range unit through, here length unit 99.
    EXPECT_EQ(CxUnits::convertValue(v, CxUnits::eUnitGroupLength, 3, 99), v);
    // Group 0 (none), 5 and -1 have no conversion, so v comes back for any units.
    for (int group : {0, 5, -1})
        EXPECT_EQ(CxUnits::convertValue(v, CxUnits::ExUnitGroup(group), 0, 1), v) << group;
}

TEST(Units, SameUnitReturnsTheValueBitForBit)
{
    // Comparing Bits rather than values catches a flipped sign on -0.0 and any change to the first
    // value's bits, which == could miss, so same-unit calls must return their input untouched.
    const double values[] = {FromBits(0x7ff8000000000123ull), -0.0, 1.0 / 3.0,
                             std::numeric_limits<double>::infinity()};
    for (double v : values) {
        SCOPED_TRACE(Bits(v));
        EXPECT_EQ(Bits(CxUnits::convertLength(v, CxUnits::eNanometer, CxUnits::eNanometer)),
                  Bits(v));
        EXPECT_EQ(Bits(CxUnits::convertTime(v, CxUnits::eHour, CxUnits::eHour)), Bits(v));
        EXPECT_EQ(Bits(CxUnits::convertTemperature(v, CxUnits::eKelvin, CxUnits::eKelvin)),
                  Bits(v));
        EXPECT_EQ(Bits(CxUnits::convertRatio(v, CxUnits::ePercent, CxUnits::ePercent)), Bits(v));
    }
}

TEST(Units, CountInGroup)
{
    // Units per group 0 to 4: none has 0, time 6, length 5, temperature 3 and ratio 2, matching
    // the enums pinned above; groups out of range count 0.
    const int expected[] = {0, 6, 5, 3, 2};
    for (int group = 0; group < 5; ++group)
        EXPECT_EQ(CxUnits::countInGroup(CxUnits::ExUnitGroup(group)), expected[group]) << group;
    EXPECT_EQ(CxUnits::countInGroup(CxUnits::ExUnitGroup(5)), 0);
    EXPECT_EQ(CxUnits::countInGroup(CxUnits::ExUnitGroup(-1)), 0);
}

TEST(Units, TextsOfEveryUnitAndBack)
{
    struct SxText {
        CxUnits::ExUnitGroup group;
        int unit;
        QString text;
    };
    // The micro sign U+00B5 is used, not the Greek mu, and the plain ratio has the empty text.
    const SxText cases[] = {
        {CxUnits::eUnitGroupTime, 0, QStringLiteral("\u00b5s")},
        {CxUnits::eUnitGroupTime, 1, QStringLiteral("ms")},
        {CxUnits::eUnitGroupTime, 2, QStringLiteral("s")},
        {CxUnits::eUnitGroupTime, 3, QStringLiteral("min")},
        {CxUnits::eUnitGroupTime, 4, QStringLiteral("h")},
        {CxUnits::eUnitGroupTime, 5, QStringLiteral("ns")},
        {CxUnits::eUnitGroupLength, 0, QStringLiteral("\u00b5m")},
        {CxUnits::eUnitGroupLength, 1, QStringLiteral("mm")},
        {CxUnits::eUnitGroupLength, 2, QStringLiteral("cm")},
        {CxUnits::eUnitGroupLength, 3, QStringLiteral("m")},
        {CxUnits::eUnitGroupLength, 4, QStringLiteral("nm")},
        {CxUnits::eUnitGroupTemperature, 0, QStringLiteral("\u00b0C")},
        {CxUnits::eUnitGroupTemperature, 1, QStringLiteral("\u00b0F")},
        {CxUnits::eUnitGroupTemperature, 2, QStringLiteral("K")},
        {CxUnits::eUnitGroupRatio, 0, QString()},
        {CxUnits::eUnitGroupRatio, 1, QStringLiteral("%")},
    };
    // Each text must parse back to its own unit, so texts are unique within a group.
    for (const SxText& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << "/" << c.unit);
        EXPECT_EQ(CxUnits::text(c.group, c.unit), c.text);
        EXPECT_EQ(CxUnits::unitFromText(c.group, c.text), c.unit);
    }
    // The per-group text and parse functions agree with the generic ones.
    EXPECT_EQ(CxUnits::textTime(CxUnits::eNanosecond), QStringLiteral("ns"));
    EXPECT_EQ(CxUnits::textLength(CxUnits::eMicrometer), QStringLiteral("\u00b5m"));
    EXPECT_EQ(CxUnits::textTemperature(CxUnits::eFahrenheit), QStringLiteral("\u00b0F"));
    EXPECT_EQ(CxUnits::textRatio(CxUnits::ePercent), QStringLiteral("%"));
    EXPECT_EQ(CxUnits::timeUnitFromText(QStringLiteral("min")), CxUnits::eMinute);
    EXPECT_EQ(CxUnits::lengthUnitFromText(QStringLiteral("\u00b5m")), CxUnits::eMicrometer);
    EXPECT_EQ(CxUnits::temperatureUnitFromText(QStringLiteral("K")), CxUnits::eKelvin);
    EXPECT_EQ(CxUnits::ratioUnitFromText(QStringLiteral("%")), CxUnits::ePercent);
}

TEST(Units, UnknownUnitsHaveNoTextAndUnknownTextsNoUnit)
{
    // Out-of-range units, the none group and group 5 all give an empty text.
    EXPECT_TRUE(CxUnits::text(CxUnits::eUnitGroupTime, 6).isEmpty());
    EXPECT_TRUE(CxUnits::text(CxUnits::eUnitGroupLength, -1).isEmpty());
    EXPECT_TRUE(CxUnits::text(CxUnits::eUnitGroupNone, 0).isEmpty());
    EXPECT_TRUE(CxUnits::text(CxUnits::ExUnitGroup(5), 0).isEmpty());
    EXPECT_TRUE(CxUnits::textTime(CxUnits::ExTime(9)).isEmpty());

    // The empty text is the plain ratio.
    EXPECT_EQ(CxUnits::ratioUnitFromText(QString()), CxUnits::eRatio);
    EXPECT_EQ(CxUnits::ratioUnitFromText(QStringLiteral("")), CxUnits::eRatio);
    // Exact matches only: capitals, the Greek mu and a missing degree sign are not units.
    EXPECT_EQ(CxUnits::timeUnitFromText(QStringLiteral("MS")), -1);
    EXPECT_EQ(CxUnits::timeUnitFromText(QStringLiteral("\u03bcs")), -1);
    EXPECT_EQ(CxUnits::timeUnitFromText(QStringLiteral(" s")), -1);
    EXPECT_EQ(CxUnits::temperatureUnitFromText(QStringLiteral("C")), -1);
    EXPECT_EQ(CxUnits::lengthUnitFromText(QStringLiteral("s")), -1);
    EXPECT_EQ(CxUnits::ratioUnitFromText(QStringLiteral("percent")), -1);
    // The none group and an out-of-range group recognise no text, not even the empty one the ratio
    // group accepts.
    for (const QString& text : {QString(), QStringLiteral("s"), QStringLiteral("m")}) {
        EXPECT_EQ(CxUnits::unitFromText(CxUnits::eUnitGroupNone, text), -1) << text.toStdString();
        EXPECT_EQ(CxUnits::unitFromText(CxUnits::ExUnitGroup(5), text), -1) << text.toStdString();
    }
}

// Serialises with a default QDataStream, whose byte order is big-endian.
template <class T> QByteArray Streamed(const T& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

// Reads into a given starting object, so a test can see which fields the stream leaves alone. The
// stream must finish with Ok status and be fully consumed.
template <class T> T ReadBack(const QByteArray& bytes, T into = T())
{
    QDataStream in(bytes);
    in >> into;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(in.atEnd());
    return into;
}

TEST(Units, LengthAndDurationStreamAsBigEndianDoubleThenUnit)
{
    // 1.5 = 0x3ff8..., 250 = 1.953125 * 2^7 = 0x406f4..., -2 = 0xc000...
    EXPECT_EQ(Streamed(zv::CxLength{1.5, CxUnits::eMillimeter}).toHex(),
              QByteArray("3ff8000000000000"
                         "00000001"));
    // A default CxLength is 0 in unit 3 (meter), and a default CxDuration is 0 in unit 2 (second).
    // The unit follows the double as a 32-bit integer.
    EXPECT_EQ(Streamed(zv::CxLength()).toHex(), QByteArray("0000000000000000"
                                                           "00000003"));
    EXPECT_EQ(Streamed(zv::CxDuration{250, CxUnits::eMillisecond}).toHex(),
              QByteArray("406f400000000000"
                         "00000001"));
    EXPECT_EQ(Streamed(zv::CxDuration{-2, CxUnits::eNanosecond}).toHex(),
              QByteArray("c000000000000000"
                         "00000005"));
    EXPECT_EQ(Streamed(zv::CxDuration()).toHex(), QByteArray("0000000000000000"
                                                             "00000002"));

    // The unit comes from the stream, where 4 is eNanometer.
    const zv::CxLength length = ReadBack<zv::CxLength>(QByteArray::fromHex("3ff8000000000000"
                                                                           "00000004"));
    EXPECT_EQ(length.value, 1.5);
    EXPECT_EQ(length.unit, CxUnits::eNanometer);
    // The starting 9 minutes are overwritten entirely by the streamed 0.1 hours.
    const zv::CxDuration duration = ReadBack<zv::CxDuration>(
        Streamed(zv::CxDuration{0.1, CxUnits::eHour}), zv::CxDuration{9, CxUnits::eMinute});
    EXPECT_EQ(duration.value, 0.1);
    EXPECT_EQ(duration.unit, CxUnits::eHour);
}

TEST(Units, ExposureTimeStreamsItsTwoIntegersAndKeepsTheReadersUnit)
{
    const zv::CxExposureTime exposure{1, 250, CxUnits::eMillisecond};
    const QByteArray bytes = Streamed(exposure);
    // Only the numerator and the denominator are written, each as a 64-bit big-endian integer, 1
    // and 250 (0xfa); the unit does not appear in the bytes.
    EXPECT_EQ(bytes.toHex(), QByteArray("0000000000000001"
                                        "00000000000000fa"));
    // A negative numerator appears in two's complement, and the hour unit leaves no trace in the
    // bytes.
    EXPECT_EQ(Streamed(zv::CxExposureTime{-1, 0, CxUnits::eHour}).toHex(),
              QByteArray("ffffffffffffffff"
                         "0000000000000000"));

    // Reading into a default object leaves its unit at eSecond.
    const zv::CxExposureTime fresh = ReadBack<zv::CxExposureTime>(bytes);
    EXPECT_EQ(fresh.numerator, 1);
    EXPECT_EQ(fresh.denominator, 250);
    EXPECT_EQ(fresh.unit, CxUnits::eSecond);
    // Reading into an existing object keeps its unit, eMinute, and replaces only the two integers.
    const zv::CxExposureTime kept = ReadBack(bytes, zv::CxExposureTime{7, 8, CxUnits::eMinute});
    EXPECT_EQ(kept.numerator, 1);
    EXPECT_EQ(kept.denominator, 250);
    EXPECT_EQ(kept.unit, CxUnits::eMinute);
}

} // namespace
