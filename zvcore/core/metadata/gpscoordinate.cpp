/*
 * Turns degrees, degrees-minutes-seconds and free text into a latitude and longitude and hands
 * them to QGeoCoordinate. Every way in ends in InRangeOrNaN, so an out-of-range value is stored as
 * NaN rather than rejected. parseGPSCoordinate first finds the two hemisphere letters. It then
 * reads the numbers either as decimals around those letters or between degree, minute and second
 * marks. Finally it orders and signs the two halves by which letter came first.
 */
#include "zvcore/core/metadata/gpscoordinate.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const QChar kDegreeSign(0x00b0);

// NaN fails both comparisons and so stays NaN.
double InRangeOrNaN(double value, double bound)
{
    return value >= -bound && value <= bound ? value : kNaN;
}

// NaN degrees or minutes fall through the clamps and make the result NaN.
double FromDegreesMinutesSeconds(double degrees, double minutes, double seconds, double bound,
                                 bool negative)
{
    degrees = std::clamp(degrees, -bound, bound);
    minutes = std::clamp(minutes, 0.0, 60.0);
    // Minutes and seconds are added whatever the sign of degrees: degrees -48 with 12 minutes
    // gives -47.8, while 48 with 12 minutes and negative set gives -48.2.
    double value = minutes / 60 + degrees + seconds / 3600;
    if (negative)
        value = -value;
    // Degrees 90 with 30 minutes passes both clamps but sums to 90.5 and is stored as NaN.
    return InRangeOrNaN(value, bound);
}

// Position of the one letter of a pair that occurs in text; -1 when neither or both occur or
// the letter opens the text.
int HemisphereLetter(const QString& text, QChar positive, QChar negative, bool* isNegative)
{
    // indexOf is case-sensitive and finds only the first occurrence, so a lower-case n or s is not
    // seen.
    const int p = text.indexOf(positive);
    const int n = text.indexOf(negative);
    if ((p < 0) == (n < 0))
        return -1;
    *isNegative = n >= 0;
    const int position = std::max(p, n);
    return position > 0 ? position : -1;
}

// The trimmed text between two positions (both excluded), read as a C-locale number.
double NumberBetween(const QString& text, int after, int before, bool* ok)
{
    // With after -1 the text is read from its start; for "48.2083 N, 16.3708 E" with separator 9
    // and letter 19 this reads " 16.3708 " and trims it to 16.3708.
    return text.mid(after + 1, before - after - 1).trimmed().toDouble(ok);
}

int WholeNumberBetween(const QString& text, int after, int before, bool* ok)
{
    return text.mid(after + 1, before - after - 1).trimmed().toInt(ok, 10);
}

// The two numbers of "a <letter>, b <letter>"; first and second are the letters' positions.
bool ParseDecimal(const QString& text, int first, int second, double* a, double* b)
{
    // A comma after the first letter is preferred to a semicolon, and the separator must lie
    // before the second letter.
    int separator = text.indexOf(QLatin1Char(','), first + 1);
    if (separator < 0)
        separator = text.indexOf(QLatin1Char(';'), first + 1);
    if (separator < 0 || separator >= second)
        return false;
    bool okA = false;
    bool okB = false;
    *a = NumberBetween(text, -1, first, &okA);
    *b = NumberBetween(text, separator, second, &okB);
    return okA && okB;
}

// The two halves of d°m's" <letter>, d°m's" <letter>, each as decimal degrees.
bool ParseDegrees(const QString& text, double* a, double* b)
{
    const QChar minuteSign = QLatin1Char('\'');
    const QChar secondSign = QLatin1Char('"');
    const int d1 = text.indexOf(kDegreeSign);
    const int m1 = text.indexOf(minuteSign);
    const int s1 = text.indexOf(secondSign);
    // The first degree, minute and second marks must come in that order; the hemisphere letters
    // sit outside these spans and are not read here.
    if (d1 < 0 || m1 <= d1 || s1 <= m1)
        return false;
    int separator = text.indexOf(QLatin1Char(','), s1 + 1);
    if (separator < 0)
        separator = text.indexOf(QLatin1Char(';'), s1 + 1);
    if (separator < 0)
        return false;
    const int d2 = text.indexOf(kDegreeSign, separator + 1);
    if (d2 < 0)
        return false;
    const int m2 = text.indexOf(minuteSign, d2 + 1);
    if (m2 < 0)
        return false;
    const int s2 = text.indexOf(secondSign, m2 + 1);
    if (s2 < 0)
        return false;

    bool ok[6] = {};
    // Degrees are read as whole numbers, so 48.5°12'0" fails the parse, while minutes and seconds
    // may carry decimals.
    const int degrees1 = WholeNumberBetween(text, -1, d1, &ok[0]);
    const double minutes1 = NumberBetween(text, d1, m1, &ok[1]);
    const double seconds1 = NumberBetween(text, m1, s1, &ok[2]);
    const int degrees2 = WholeNumberBetween(text, separator, d2, &ok[3]);
    const double minutes2 = NumberBetween(text, d2, m2, &ok[4]);
    const double seconds2 = NumberBetween(text, m2, s2, &ok[5]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
        return false;
    *a = minutes1 / 60 + degrees1 + seconds1 / 3600;
    *b = minutes2 / 60 + degrees2 + seconds2 / 3600;
    // a and b are in text order and the caller maps them by letter order; 48°12'30"N gives a =
    // 12/60 + 48 + 30/3600 = 48.208333.
    return true;
}

} // namespace

// Goes through the range-checking setters, so CxGPSCoordinate(95, 10) holds a NaN latitude.
CxGPSCoordinate::CxGPSCoordinate(double latitude, double longitude)
{
    setLatitude(latitude);
    setLongitude(longitude);
}

CxGPSCoordinate::CxGPSCoordinate(double latitude, double longitude, double altitude)
    : CxGPSCoordinate(latitude, longitude)
{
    m_altitude = altitude;
}

void CxGPSCoordinate::setLatitude(double degrees) { m_latitude = InRangeOrNaN(degrees, 90); }

void CxGPSCoordinate::setLongitude(double degrees) { m_longitude = InRangeOrNaN(degrees, 180); }

void CxGPSCoordinate::setLatitude(double degrees, double minutes, double seconds, QChar hemisphere)
{
    // For 48, 12, 30 and 'S' this stores -(0.2 + 48 + 0.008333) = -48.208333.
    m_latitude =
        FromDegreesMinutesSeconds(degrees, minutes, seconds, 90, hemisphere == QLatin1Char('S'));
}

void CxGPSCoordinate::setLongitude(double degrees, double minutes, double seconds, QChar hemisphere)
{
    m_longitude =
        FromDegreesMinutesSeconds(degrees, minutes, seconds, 180, hemisphere == QLatin1Char('W'));
}

CxGPSCoordinate CxGPSCoordinate::parseGPSCoordinate(const QString& text, bool* ok)
{
    double a = 0;
    double b = 0;
    bool south = false;
    bool west = false;
    int latitudeLetter = -1;
    int longitudeLetter = -1;
    // Without a comma or semicolon anywhere the text fails before any letter is looked for.
    bool success = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char(';'));
    if (success) {
        latitudeLetter = HemisphereLetter(text, QLatin1Char('N'), QLatin1Char('S'), &south);
        longitudeLetter = HemisphereLetter(text, QLatin1Char('E'), QLatin1Char('W'), &west);
        success = latitudeLetter > 0 && longitudeLetter > 0;
    }
    if (success) {
        const int first = std::min(latitudeLetter, longitudeLetter);
        const int second = std::max(latitudeLetter, longitudeLetter);
        // A degree sign anywhere in the text selects the degrees-minutes-seconds reading for both
        // halves.
        success = text.contains(kDegreeSign) ? ParseDegrees(text, &a, &b)
                                             : ParseDecimal(text, first, second, &a, &b);
    }

    double latitude = 0;
    double longitude = 0;
    if (success) {
        // In "16.3708 E, 48.2083 N" the E comes first, so a is the longitude and b the latitude.
        const bool latitudeFirst = latitudeLetter < longitudeLetter;
        latitude = latitudeFirst ? a : b;
        longitude = latitudeFirst ? b : a;
        if (south)
            latitude = -latitude;
        if (west)
            longitude = -longitude;
    }
    if (ok)
        *ok = success;
    // The constructor range-checks again, so "95 N, 10 E" sets *ok to true yet stores a NaN
    // latitude; after a failure 0 and 0 are stored.
    return CxGPSCoordinate(latitude, longitude);
}

QGeoCoordinate CxGPSCoordinate::toGeoCoordinate() const
{
    if (std::isnan(m_altitude))
        return QGeoCoordinate(m_latitude, m_longitude);
    return QGeoCoordinate(m_latitude, m_longitude, m_altitude);
}

QString CxGPSCoordinate::toString(QGeoCoordinate::CoordinateFormat format) const
{
    return toGeoCoordinate().toString(format);
}

} // namespace zv
