/*
 * Converts values between units of one group, gives each unit's display text and finds the unit
 * for a text, and streams the value-with-unit types. Time and length share one factor-table
 * conversion; temperature and ratio use explicit formulas. Texts is the single list behind text,
 * countInGroup and unitFromText, so a unit's position there must equal its enumeration number. Any
 * unit or group that falls outside the tables or switches ends in a path that returns the value
 * unchanged.
 */
#include "zvcore/core/metadata/units.h"

#include <QStringList>

#include <array>

namespace zv {

namespace {

// Seconds per unit, in the order of ExTime.
constexpr std::array<double, 6> kTimeFactors = {1e-6, 1e-3, 1.0, 60.0, 3600.0, 1e-9};
// Metres per unit, in the order of ExLength.
constexpr std::array<double, 5> kLengthFactors = {1e-6, 1e-3, 1e-2, 1.0, 1e-9};

// Units without a factor give the value back unchanged, as other unknown units do.
template <std::size_t N>
double ConvertByFactors(const std::array<double, N>& factors, double value, int from, int to)
{
    if (from == to)
        return value;
    // Both indices are checked before use, so factors is never read outside its N entries, and a
    // -1 from a failed text lookup ends here.
    if (from < 0 || to < 0 || from >= int(N) || to >= int(N))
        return value;
    // Converts through the base unit: 90 min to h is 90 × 60 / 3600 = 1.5, and 250 mm to m is 250
    // × 1e-3 / 1.0 = 0.25.
    return value * factors[std::size_t(from)] / factors[std::size_t(to)];
}

// The texts of a group, in enumeration order; an empty list for groups without units.
QStringList Texts(CxUnits::ExUnitGroup group)
{
    // A unit added to an enumeration needs its text appended here in the same position, and for
    // time or length its factor in the table above.
    switch (group) {
    case CxUnits::eUnitGroupTime:
        return {QStringLiteral("\u00b5s"), QStringLiteral("ms"), QStringLiteral("s"),
                QStringLiteral("min"),     QStringLiteral("h"),  QStringLiteral("ns")};
    case CxUnits::eUnitGroupLength:
        return {QStringLiteral("\u00b5m"), QStringLiteral("mm"), QStringLiteral("cm"),
                QStringLiteral("m"), QStringLiteral("nm")};
    case CxUnits::eUnitGroupTemperature:
        return {QStringLiteral("\u00b0C"), QStringLiteral("\u00b0F"), QStringLiteral("K")};
    case CxUnits::eUnitGroupRatio:
        // The plain ratio has a null text, so textRatio(eRatio) is empty.
        return {QString(), QStringLiteral("%")};
    case CxUnits::eUnitGroupNone:
        break;
    }
    return {};
}

} // namespace

double CxUnits::convertTime(double value, ExTime from, ExTime to)
{
    return ConvertByFactors(kTimeFactors, value, from, to);
}

double CxUnits::convertLength(double value, ExLength from, ExLength to)
{
    return ConvertByFactors(kLengthFactors, value, from, to);
}

double CxUnits::convertTemperature(double value, ExTemperature from, ExTemperature to)
{
    // Each pair has its own direct formula rather than going through a base unit: 100 °C to °F is
    // 100 × 9 / 5 + 32 = 212, and 300 K to °C is 26.85.
    if (from == to)
        return value;
    switch (from) {
    case eCelsius:
        if (to == eFahrenheit)
            return value * 9 / 5 + 32;
        if (to == eKelvin)
            return value + 273.15;
        break;
    case eFahrenheit:
        if (to == eCelsius)
            return (value - 32) * 5 / 9;
        if (to == eKelvin)
            return (value - 32) * 5 / 9 + 273.15;
        break;
    case eKelvin:
        if (to == eCelsius)
            return value - 273.15;
        if (to == eFahrenheit)
            return (value - 273.15) * 9 / 5 + 32;
        break;
    }
    // Reached when from or to is not one of the three units.
    return value;
}

double CxUnits::convertRatio(double value, ExRatio from, ExRatio to)
{
    // Only the two cross directions change the value: 25 % is the ratio 0.25, and 0.25 is 25 %;
    // every other pair returns the value.
    if (from == ePercent && to == eRatio)
        return value / 100;
    if (from == eRatio && to == ePercent)
        return value * 100;
    return value;
}

double CxUnits::convertValue(double value, ExUnitGroup group, int from, int to)
{
    switch (group) {
    case eUnitGroupTime:
        // The int is cast without a range check; each converter copes with numbers outside its
        // enumeration.
        return convertTime(value, ExTime(from), ExTime(to));
    case eUnitGroupLength:
        return convertLength(value, ExLength(from), ExLength(to));
    case eUnitGroupTemperature:
        return convertTemperature(value, ExTemperature(from), ExTemperature(to));
    case eUnitGroupRatio:
        return convertRatio(value, ExRatio(from), ExRatio(to));
    case eUnitGroupNone:
        break;
    }
    return value;
}

// Counts the texts, so eUnitGroupNone and any unknown group give 0.
int CxUnits::countInGroup(ExUnitGroup group) { return int(Texts(group).size()); }

// QList::value gives a null QString for an index out of range, so an unknown unit has empty text.
QString CxUnits::text(ExUnitGroup group, int unit) { return Texts(group).value(unit); }

QString CxUnits::textTime(ExTime unit) { return text(eUnitGroupTime, unit); }

QString CxUnits::textLength(ExLength unit) { return text(eUnitGroupLength, unit); }

QString CxUnits::textTemperature(ExTemperature unit) { return text(eUnitGroupTemperature, unit); }

QString CxUnits::textRatio(ExRatio unit) { return text(eUnitGroupRatio, unit); }

CxUnits::ExTime CxUnits::timeUnitFromText(const QString& text)
{
    // A text that is not found gives -1 cast to ExTime, which names no enumerator; convertTime
    // then returns values unchanged.
    return ExTime(unitFromText(eUnitGroupTime, text));
}

CxUnits::ExLength CxUnits::lengthUnitFromText(const QString& text)
{
    return ExLength(unitFromText(eUnitGroupLength, text));
}

CxUnits::ExTemperature CxUnits::temperatureUnitFromText(const QString& text)
{
    return ExTemperature(unitFromText(eUnitGroupTemperature, text));
}

CxUnits::ExRatio CxUnits::ratioUnitFromText(const QString& text)
{
    return ExRatio(unitFromText(eUnitGroupRatio, text));
}

int CxUnits::unitFromText(ExUnitGroup group, const QString& text)
{
    // indexOf compares exactly; the null text of the plain ratio equals an empty argument.
    return Texts(group).indexOf(text);
}

namespace {

// A value with its unit: the value as a 64-bit float, then the unit as a 32-bit integer.
template <class T> QDataStream& WriteValueAndUnit(QDataStream& stream, const T& quantity)
{
    // The unit goes out as a fixed qint32, so the record size does not depend on the enumeration's
    // storage.
    return stream << quantity.value << qint32(quantity.unit);
}

template <class T> QDataStream& ReadValueAndUnit(QDataStream& stream, T& quantity)
{
    // Read into a fixed-size integer first, matching what WriteValueAndUnit wrote.
    qint32 unit = 0;
    stream >> quantity.value >> unit;
    // decltype gives the member's own enumeration type; the number is kept as read, even one
    // outside that enumeration.
    quantity.unit = decltype(quantity.unit)(unit);
    return stream;
}

} // namespace

QDataStream& operator<<(QDataStream& stream, const CxLength& length)
{
    return WriteValueAndUnit(stream, length);
}

QDataStream& operator>>(QDataStream& stream, CxLength& length)
{
    return ReadValueAndUnit(stream, length);
}

QDataStream& operator<<(QDataStream& stream, const CxDuration& duration)
{
    return WriteValueAndUnit(stream, duration);
}

QDataStream& operator>>(QDataStream& stream, CxDuration& duration)
{
    return ReadValueAndUnit(stream, duration);
}

QDataStream& operator<<(QDataStream& stream, const CxExposureTime& exposure)
{
    // Two qint64 values with no unit, so a reader of this stream must keep the same layout.
    return stream << exposure.numerator << exposure.denominator;
}

QDataStream& operator>>(QDataStream& stream, CxExposureTime& exposure)
{
    return stream >> exposure.numerator >> exposure.denominator;
}

} // namespace zv
