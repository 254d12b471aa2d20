#pragma once

// Units of time, length, temperature and ratio: conversions within a group, display texts
// and the reverse lookup, and the value-with-unit types that travel in variants and data
// streams. Unknown units and groups never fail: conversions return the value unchanged,
// texts are empty and lookups give -1.

#include "zvcore/zvcore_global.h"

#include <QDataStream>
#include <QMetaType>
#include <QString>

namespace zv {

class ZVCORE_EXPORT CxUnits
{
public:
    // Fixed to int so that -1 (no unit) and any streamed number are valid values.
    enum ExUnitGroup : int {
        eUnitGroupNone = 0,
        eUnitGroupTime = 1,
        eUnitGroupLength = 2,
        eUnitGroupTemperature = 3,
        eUnitGroupRatio = 4
    };

    // Nanoseconds and nanometres come last, after the larger units. The numbers are streamed
    // and stored, so the order never changes.
    enum ExTime : int {
        eMicrosecond = 0,
        eMillisecond = 1,
        eSecond = 2,
        eMinute = 3,
        eHour = 4,
        eNanosecond = 5
    };
    enum ExLength : int {
        eMicrometer = 0,
        eMillimeter = 1,
        eCentimeter = 2,
        eMeter = 3,
        eNanometer = 4
    };
    enum ExTemperature : int { eCelsius = 0, eFahrenheit = 1, eKelvin = 2 };
    enum ExRatio : int { eRatio = 0, ePercent = 1 };

    static double convertTime(double value, ExTime from, ExTime to);
    static double convertLength(double value, ExLength from, ExLength to);
    static double convertTemperature(double value, ExTemperature from, ExTemperature to);
    static double convertRatio(double value, ExRatio from, ExRatio to);
    static double convertValue(double value, ExUnitGroup group, int from, int to);

    static int countInGroup(ExUnitGroup group);

    static QString text(ExUnitGroup group, int unit);
    static QString textTime(ExTime unit);
    static QString textLength(ExLength unit);
    static QString textTemperature(ExTemperature unit);
    static QString textRatio(ExRatio unit);

    // Exact, case-sensitive matches; the first unit in enumeration order wins.
    static ExTime timeUnitFromText(const QString& text);
    static ExLength lengthUnitFromText(const QString& text);
    static ExTemperature temperatureUnitFromText(const QString& text);
    static ExRatio ratioUnitFromText(const QString& text);
    static int unitFromText(ExUnitGroup group, const QString& text);
};

class CxLength
{
public:
    double value = 0;
    CxUnits::ExLength unit = CxUnits::eMeter;
};

class CxDuration
{
public:
    double value = 0;
    CxUnits::ExTime unit = CxUnits::eSecond;
};

// An exposure as the fraction numerator / denominator of its unit (1/250 s is 1, 250,
// seconds). Nothing in the framework reads the fraction; it is only carried and streamed.
class CxExposureTime
{
public:
    qint64 numerator = 0;
    qint64 denominator = 0;
    CxUnits::ExTime unit = CxUnits::eSecond;
};

// Data-stream forms: value as a 64-bit float, then the unit as qint32. The exposure time
// streams its two integers only; reading leaves its unit as it was.
ZVCORE_EXPORT QDataStream& operator<<(QDataStream& stream, const CxLength& length);
ZVCORE_EXPORT QDataStream& operator>>(QDataStream& stream, CxLength& length);
ZVCORE_EXPORT QDataStream& operator<<(QDataStream& stream, const CxDuration& duration);
ZVCORE_EXPORT QDataStream& operator>>(QDataStream& stream, CxDuration& duration);
ZVCORE_EXPORT QDataStream& operator<<(QDataStream& stream, const CxExposureTime& exposure);
ZVCORE_EXPORT QDataStream& operator>>(QDataStream& stream, CxExposureTime& exposure);

} // namespace zv

Q_DECLARE_METATYPE(zv::CxLength)
Q_DECLARE_METATYPE(zv::CxDuration)
Q_DECLARE_METATYPE(zv::CxExposureTime)
