#pragma once

// A geographic position in degrees, north and east positive. Latitude and longitude are
// range-checked on every way in: a value outside [-90, 90] or [-180, 180] is stored as NaN,
// which also stands for an unknown value. The altitude (metres) is not checked.

#include "zvcore/zvcore_global.h"

#include <QChar>
#include <QGeoCoordinate>
#include <QString>

#include <limits>

namespace zv {

class ZVCORE_EXPORT CxGPSCoordinate
{
public:
    CxGPSCoordinate() = default;
    CxGPSCoordinate(double latitude, double longitude);
    CxGPSCoordinate(double latitude, double longitude, double altitude);

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double altitude() const { return m_altitude; }

    void setLatitude(double degrees);
    void setLongitude(double degrees);
    void setAltitude(double altitude) { m_altitude = altitude; }

    // Degrees are clamped to the coordinate's range and minutes to [0, 60]; seconds are
    // added as they are. Only the capital hemisphere letters S and W turn the sign.
    void setLatitude(double degrees, double minutes, double seconds, QChar hemisphere);
    void setLongitude(double degrees, double minutes, double seconds, QChar hemisphere);

    // Reads "48.2083 N, 16.3708 E" or 48°12'30"N, 16°22'15"E (whole degrees), the halves in
    // either order, separated by a comma or a semicolon. A failed parse gives latitude 0,
    // longitude 0 and sets *ok to false: callers must look at the flag.
    static CxGPSCoordinate parseGPSCoordinate(const QString& text, bool* ok = nullptr);

    // Two-dimensional when the altitude is unknown.
    QGeoCoordinate toGeoCoordinate() const;
    QString toString(QGeoCoordinate::CoordinateFormat format) const;

private:
    double m_latitude = std::numeric_limits<double>::quiet_NaN();
    double m_longitude = std::numeric_limits<double>::quiet_NaN();
    double m_altitude = std::numeric_limits<double>::quiet_NaN();
};

} // namespace zv
