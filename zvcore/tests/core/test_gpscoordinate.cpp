#include "coretest.h"
#include "exactdouble.h"

#include "zvcore/core/metadata/gpscoordinate.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <iomanip>
#include <limits>

namespace {

using quiltest::ExpectExactly;

using zv::CxGPSCoordinate;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN matches NaN; numbers match within rounding.
void ExpectDegrees(double actual, double expected)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_NEAR(actual, expected, 1e-9);
}

// Bit for bit, with all digits in the message.
TEST(GPSCoordinate, DefaultIsUnknownEverywhere)
{
    const CxGPSCoordinate c;
    EXPECT_TRUE(std::isnan(c.latitude()));
    EXPECT_TRUE(std::isnan(c.longitude()));
    EXPECT_TRUE(std::isnan(c.altitude()));
}

TEST(GPSCoordinate, DegreesOutsideTheRangeBecomeNaN)
{
    struct SxCase {
        double degrees;
        double latitude;
        double longitude;
    };
    const SxCase cases[] = {
        {90, 90, 90},
        {-90, -90, -90},
        {90.0000001, kNaN, 90.0000001},
        {-91, kNaN, -91},
        {180, kNaN, 180},
        {-180, kNaN, -180},
        {180.0000001, kNaN, kNaN},
        {-200, kNaN, kNaN},
        {kNaN, kNaN, kNaN},
        {std::numeric_limits<double>::infinity(), kNaN, kNaN},
    };
    for (const SxCase& c : cases) {
        SCOPED_TRACE(c.degrees);
        CxGPSCoordinate coordinate;
        coordinate.setLatitude(c.degrees);
        coordinate.setLongitude(c.degrees);
        ExpectDegrees(coordinate.latitude(), c.latitude);
        ExpectDegrees(coordinate.longitude(), c.longitude);

        const CxGPSCoordinate constructed(c.degrees, c.degrees);
        ExpectDegrees(constructed.latitude(), c.latitude);
        ExpectDegrees(constructed.longitude(), c.longitude);
        EXPECT_TRUE(std::isnan(constructed.altitude()));
    }
}

TEST(GPSCoordinate, AltitudeIsNotChecked)
{
    const CxGPSCoordinate c(47.5, 19.25, -12000.5);
    EXPECT_EQ(c.latitude(), 47.5);
    EXPECT_EQ(c.longitude(), 19.25);
    EXPECT_EQ(c.altitude(), -12000.5);

    CxGPSCoordinate copy;
    copy = c;
    copy.setAltitude(1e9);
    EXPECT_EQ(copy.latitude(), 47.5);
    EXPECT_EQ(copy.altitude(), 1e9);
}

TEST(GPSCoordinate, DegreesMinutesSecondsWithClampsAndHemisphere)
{
    struct SxCase {
        double d, m, s;
        char h;
        double expected;
    };
    // Latitude bounds ±90, letter S.
    const SxCase latitudes[] = {
        {45, 30, 0, 'S', -45.5},  // the capital S turns the sign
        {45, 75, 0, 'N', 46},     // minutes count as 60
        {10, -5, 36, 'N', 10.01}, // negative minutes count as 0
        {10, 0, 36, 's', 10.01},  // only the capital letter turns the sign
        {100, 0, 0, 'N', 90},     // degrees clamped
        {-100, 0, 0, 'S', 90},    // clamped to -90, then turned
        {-10, 30, 0, 'N', -9.5},  // minutes are added, whatever the sign of the degrees
        {90, 30, 0, 'N', kNaN},   // past the pole after the minutes
        {89, 0, 3600, 'N', 90},   // seconds are not clamped ...
        {89, 0, 3601, 'N', kNaN}, // ... and can push past the range
        {kNaN, 0, 0, 'N', kNaN},  // unknown parts make an unknown value
        {10, kNaN, 0, 'N', kNaN}, //
        {10, 0, kNaN, 'S', kNaN}, //
    };
    for (const SxCase& c : latitudes) {
        SCOPED_TRACE(testing::Message() << c.d << " " << c.m << " " << c.s << " " << c.h);
        CxGPSCoordinate coordinate;
        coordinate.setLatitude(c.d, c.m, c.s, QLatin1Char(c.h));
        ExpectDegrees(coordinate.latitude(), c.expected);
        EXPECT_TRUE(std::isnan(coordinate.longitude()));
    }
    // Longitude bounds ±180, letter W. 16°22'15" = 16 + 0.3666... + 0.0041666...
    const SxCase longitudes[] = {
        {16, 22, 15, 'W', -16.3708333333333},
        {16, 22, 15, 'E', 16.3708333333333},
        {16, 22, 15, 'w', 16.3708333333333},
        {16, 22, 15, 'S', 16.3708333333333},
        {200, 0, 0, 'E', 180},
        {-200, 0, 0, 'E', -180},
        {179, 60, 1, 'E', kNaN},
        {120, 90, 0, 'W', -121},
    };
    for (const SxCase& c : longitudes) {
        SCOPED_TRACE(testing::Message() << c.d << " " << c.m << " " << c.s << " " << c.h);
        CxGPSCoordinate coordinate;
        coordinate.setLongitude(c.d, c.m, c.s, QLatin1Char(c.h));
        ExpectDegrees(coordinate.longitude(), c.expected);
        EXPECT_TRUE(std::isnan(coordinate.latitude()));
    }
}

struct SxParse {
    const char* text;
    bool ok;
    double latitude;
    double longitude;
};

void ExpectParse(const QString& text, const SxParse& c)
{
    SCOPED_TRACE(text.toStdString());
    bool ok = !c.ok;
    const CxGPSCoordinate parsed = CxGPSCoordinate::parseGPSCoordinate(text, &ok);
    EXPECT_EQ(ok, c.ok);
    ExpectDegrees(parsed.latitude(), c.latitude);
    ExpectDegrees(parsed.longitude(), c.longitude);
    EXPECT_TRUE(std::isnan(parsed.altitude()));
}

TEST(GPSCoordinate, ParsesDecimalDegrees)
{
    const SxParse cases[] = {
        {"48.2 N; 16.37 E", true, 48.2, 16.37},
        {"16.37 W, 48.2 S", true, -48.2, -16.37},
        {"48.2083 N, 16.3708 E", true, 48.2083, 16.3708},
        {"  -33.5N,151.25E ", true, -33.5, 151.25},
        {"0 S, 0 W", true, 0, 0},
        {"4.82e1 N, 1.637e1 E", true, 48.2, 16.37},
        // Out of range after a good parse: that half becomes unknown, the flag stays true.
        {"95 N, 16 E", true, kNaN, 16},
        {"45 S, 190 W", true, -45, kNaN},
        // Failures: (0, 0) and the flag false.
        {"N 48.2, 16.37 E", false, 0, 0},   // letter at the start
        {"48.2 N S, 16.37 E", false, 0, 0}, // both latitude letters
        {"48.2 N, 16.37 E W", false, 0, 0}, // both longitude letters
        {"48.2 N, 16.37", false, 0, 0},     // no longitude letter
        {"48.2 N 16.37 E", false, 0, 0},    // no separator
        {"48.2, N 16.37 E", false, 0, 0},   // separator before the first letter
        {"48.2 N 16.37 E, 3", false, 0, 0}, // separator after the second letter
        {"48,2 N; 16.37 E", false, 0, 0},   // decimal comma
        {"48.2 N; 16.37 E,", false, 0, 0},  // a comma after the first letter beats the semicolon
        {"north N, 16.37 E", false, 0, 0},
        {" N, 16.37 E", false, 0, 0},     // empty number
        {"48.2 n, 16.37 e", false, 0, 0}, // letters are capitals
        {"", false, 0, 0},
    };
    for (const SxParse& c : cases)
        ExpectParse(QString::fromUtf8(c.text), c);
}

TEST(GPSCoordinate, ParsesDegreesMinutesSeconds)
{
    // 48°12'30" = 48.2083333..., 16°22'15" = 16.3708333...; the degree sign is U+00B0.
    const SxParse cases[] = {
        {"48@12'30\"N, 16@22'15\"E", true, 48.2083333333333, 16.3708333333333},
        {"16@22'15\"W; 48@12'30\"S", true, -48.2083333333333, -16.3708333333333},
        {" 10 @ 90 ' 0.5 \" N , 0@0'0\"E", true, 11.5 + 0.5 / 3600, 0},
        {"-1@17'15\"S, 2@30'0\"W", true, 0.7125, -2.5}, // -1 + 17' + 15", then turned
        {"48@12'30\"N; 16@22'15\"E,", false, 0, 0},     // the comma after s1 is the separator
        {"48@12\"30'N, 16@22'15\"E", false, 0, 0},      // seconds before minutes
        {"48@12'30\"N, 16@22\"15'E", false, 0, 0},      // second seconds before minutes
        {"48.5@12'30\"N, 16@22'15\"E", false, 0, 0},    // whole degrees only
        {"48@12'30\"N, 16@22'E", false, 0, 0},          // second seconds missing
        {"48@12'30\"N 16@22'15\"E", false, 0, 0},       // no separator
        {"48'12@30\"N, 16@22'15\"E", false, 0, 0},      // minutes before degrees
        {"48@x'30\"N, 16@22'15\"E", false, 0, 0},       // minutes not a number
        {"48@12'30\"N, 16@22'15\"", false, 0, 0},       // no longitude letter
    };
    for (const SxParse& c : cases) {
        QString text = QString::fromUtf8(c.text);
        text.replace(QLatin1Char('@'), QChar(0x00b0));
        ExpectParse(text, c);
    }
}

// Minutes first, then degrees, then seconds: 1°17'15" is 1.2874999999999999, not 1.2875 as
// degrees + (minutes + seconds) would give (worked out in Python floats).
TEST(GPSCoordinate, DegreesMinutesSecondsAddUpInOrder)
{
    CxGPSCoordinate coordinate;
    coordinate.setLatitude(1, 17, 15, QLatin1Char('S'));
    coordinate.setLongitude(1, 13, 7, QLatin1Char('E'));
    ExpectExactly(coordinate.latitude(), -1.2874999999999999);
    ExpectExactly(coordinate.longitude(), 1.2186111111111113);

    bool ok = false;
    const CxGPSCoordinate parsed = CxGPSCoordinate::parseGPSCoordinate(
        QStringLiteral("1\u00b017'15\"N, 1\u00b024'45\"W"), &ok);
    EXPECT_TRUE(ok);
    ExpectExactly(parsed.latitude(), 1.2874999999999999);
    ExpectExactly(parsed.longitude(), -1.4124999999999999);
}

TEST(GPSCoordinate, NumbersAreReadInTheCLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    bool decimalOk = false;
    const CxGPSCoordinate decimal =
        CxGPSCoordinate::parseGPSCoordinate(QStringLiteral("48.25 N; 16.5 E"), &decimalOk);
    bool commaOk = true;
    CxGPSCoordinate::parseGPSCoordinate(QStringLiteral("48,25 N; 16,5 E"), &commaOk);
    QLocale::setDefault(saved);

    EXPECT_TRUE(decimalOk);
    EXPECT_EQ(decimal.latitude(), 48.25);
    EXPECT_EQ(decimal.longitude(), 16.5);
    EXPECT_FALSE(commaOk);
}

TEST(GPSCoordinate, ParseWithoutFlagPointer)
{
    const CxGPSCoordinate good = CxGPSCoordinate::parseGPSCoordinate(QStringLiteral("1 N, 2 E"));
    EXPECT_EQ(good.latitude(), 1);
    EXPECT_EQ(good.longitude(), 2);
    const CxGPSCoordinate bad = CxGPSCoordinate::parseGPSCoordinate(QStringLiteral("1 N 2 E"));
    EXPECT_EQ(bad.latitude(), 0);
    EXPECT_EQ(bad.longitude(), 0);
}

TEST(GPSCoordinate, GeoCoordinateIsTwoDimensionalWithoutAltitude)
{
    const QGeoCoordinate flat = CxGPSCoordinate(48.2, 16.37).toGeoCoordinate();
    EXPECT_EQ(flat.type(), QGeoCoordinate::Coordinate2D);
    EXPECT_EQ(flat.latitude(), 48.2);
    EXPECT_EQ(flat.longitude(), 16.37);

    const QGeoCoordinate high = CxGPSCoordinate(48.2, 16.37, 171).toGeoCoordinate();
    EXPECT_EQ(high.type(), QGeoCoordinate::Coordinate3D);
    EXPECT_EQ(high.altitude(), 171);

    EXPECT_FALSE(CxGPSCoordinate().toGeoCoordinate().isValid());
}

TEST(GPSCoordinate, TextInTheToolkitsFormats)
{
    const CxGPSCoordinate c(-48.2, 16.37);
    EXPECT_EQ(c.toString(QGeoCoordinate::Degrees),
              QStringLiteral("-48.20000\u00b0, 16.37000\u00b0"));
    EXPECT_EQ(c.toString(QGeoCoordinate::DegreesWithHemisphere),
              QStringLiteral("48.20000\u00b0 S, 16.37000\u00b0 E"));
    EXPECT_EQ(CxGPSCoordinate(0.5, -1.25, 10).toString(QGeoCoordinate::Degrees),
              QStringLiteral("0.50000\u00b0, -1.25000\u00b0, 10m"));
}

} // namespace
