#include "zvimproc/histograms/masks/ellipsemask.h"
#include "zvimproc/histograms/improcframe_p.h"

#include "zvcore/buffers/memory.h"

#include <cmath>
#include <cstring>

namespace zv {

using namespace improc;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQuarterPi = 0.7853981633974483;

// The angle brought into [0, pi] by whole turns of pi. The number of turns is the 32-bit
// quotient for every angle whose quotient fits; beyond that the exact remainder is taken,
// so that no angle overflows an integer.
double ReducedAngle(double angle)
{
    double phi = angle;
    if (std::fabs(phi) > kPi) {
        const double turns = std::floor(phi / kPi);
        if (turns >= -2147483648.0 && turns <= 2147483647.0)
            phi = phi - int(turns) * kPi;
        else
            phi = std::fmod(phi, kPi);
    }
    if (phi < 0)
        phi += kPi;
    return phi;
}

// Half extent rounded half up.
std::int64_t RoundedExtent(double e)
{
    const double whole = std::floor(e);
    return std::int64_t(whole) + (e - whole >= 0.5 ? 1 : 0);
}

struct Ellipse {
    std::int64_t rx = 0, ry = 0; // half width and half height of the image, in pixels
    double A = 0, B = 0, C = 0, D = 0;

    Ellipse(int axisA, int axisB, double angle)
    {
        const double a = axisA, b = axisB;
        const double phi = ReducedAngle(angle);
        const double t0 = std::atan(1.0 / std::max(a, b));
        double ex, ey;
        if (t0 > phi || t0 > std::fabs(phi - kPi)) {
            ex = a;
            ey = b;
        } else if (t0 > std::fabs(phi - kPi / 2)) {
            ex = b;
            ey = a;
        } else {
            const double s = std::sin(phi), c = std::cos(phi);
            const double t1 = std::atan(-(s * b) / (c * a));
            const double t2 = std::atan((c * b) / (s * a));
            ex = std::fabs(std::cos(t1) * a * c - std::sin(t1) * b * s);
            ey = std::fabs(std::sin(t2) * b * c + std::cos(t2) * a * s);
        }
        rx = RoundedExtent(ex);
        ry = RoundedExtent(ey);

        const double focal = std::sqrt(a * a - b * b);
        const double p = focal * std::cos(phi), q = focal * std::sin(phi);
        A = a * a - p * p;
        B = a * a - q * q;
        C = -p * q;
        D = -a * a * b * b;
    }

    double f(double x, double y) const { return A * x * x + B * y * y + 2 * C * x * y + D; }

    // On or inside the ellipse, or, for a pixel outside, when the midpoint towards its
    // neighbour one step nearer the centre lies strictly inside.
    bool covers(std::int64_t x, std::int64_t y) const
    {
        if (f(double(x), double(y)) <= 0)
            return true;
        const double t = x != 0 ? std::atan(double(y) / double(x)) : kPi / 2;
        std::int64_t nx = x, ny = y;
        if (x != 0 && t > 0 && t < kQuarterPi)
            nx = x - 1;
        else if (x != 0 && t < 0 && t > -kQuarterPi)
            nx = x + 1;
        else
            ny = y - 1;
        return f(double(x + nx) / 2, double(y + ny) / 2) < 0;
    }
};

// Checks, allocates, lets prepare() lay down the background and decides every pixel:
// paint(row, column, inside) is called for the centre row and the rows after it, and again
// for their point reflection through the centre (the centre row itself is not reflected).
template <class Prepare, class Paint>
unsigned int DrawEllipse(SxImageBuf& dst, int a, int b, double angle, int channels,
                         const Prepare& prepare, const Paint& paint)
{
    if (HasData(dst))
        return InvalidArgument(1);
    if (a < 1)
        return InvalidArgument(2);
    if (b < 1 || b > a)
        return InvalidArgument(3);
    if (!std::isfinite(angle))
        return InvalidArgument(4);

    const Ellipse e(a, b, angle);
    const std::int64_t width = 2 * e.rx + 1;
    const std::int64_t height = 2 * e.ry + 1;
    const std::int64_t stride = (width * channels + 3) / 4 * 4;
    constexpr std::int64_t kIntMax = 2147483647;
    if (width > kIntMax || height > kIntMax || stride > kIntMax)
        return InvalidArgument(2);

    const unsigned int status = AllocBuffer(dst, int(width), int(height), channels, eUInt8,
                                            int(stride), 8, ePixel, false, eNoCompression);
    if (Failed(status))
        return eStatusFailed;

    prepare();
    for (std::int64_t y = 0; y <= e.ry; ++y)
        for (std::int64_t x = -e.rx; x <= e.rx; ++x) {
            const bool inside = e.covers(x, y);
            paint(e.ry + y, e.rx + x, inside);
            if (y > 0)
                paint(e.ry - y, e.rx - x, inside);
        }
    return status;
}

unsigned char* PixelByte(SxImageBuf& img, std::int64_t row, std::int64_t col, int channels)
{
    return img.data + row * img.stride + col * channels;
}

} // namespace

unsigned int EllipseMaskMono(SxImageBuf& dst, int a, int b, double angle, std::uint8_t background,
                             std::uint8_t foreground)
{
    const auto fill = [&] {
        std::memset(dst.data, background, std::size_t(dst.stride) * std::size_t(dst.height));
    };
    return DrawEllipse(dst, a, b, angle, 1, fill, [&](std::int64_t row, std::int64_t col, bool in) {
        if (in)
            *PixelByte(dst, row, col, 1) = foreground;
    });
}

unsigned int EllipseMaskRgb(SxImageBuf& dst, int a, int b, double angle,
                            const std::uint8_t* background, const std::uint8_t* foreground)
{
    return DrawEllipse(
        dst, a, b, angle, 3, [] {},
        [&](std::int64_t row, std::int64_t col, bool in) {
            std::memcpy(PixelByte(dst, row, col, 3), in ? foreground : background, 3);
        });
}

} // namespace zv
