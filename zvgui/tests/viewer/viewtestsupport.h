#pragma once
// Small frames for the view tests, filled sample by sample.
#include "zvgui/services/stylemanager.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include <cstring>
#include <functional>

namespace viewtest {

// A frame of the given description whose sample (x, y, plane or channel c) is value(x, y, c).
template <class T>
zv::CxImageData* MakeFrame(int width, int height, int channels, zv::ExImageDataType type, int bits,
                           const std::function<double(int, int, int)>& value,
                           zv::ExBayerGrid grid = zv::eBayerNone,
                           zv::ExPixelPacking packing = zv::ePixel, int frameNo = 0)
{
    zv::SxImageBuf buf;
    buf.bayerGrid = grid;
    zv::AllocBuffer(buf, width, height, channels, type, 0, bits, packing, true, zv::eNoCompression);
    buf.bayerGrid = grid;
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const T v = static_cast<T>(value(x, y, c));
                unsigned char* p =
                    packing == zv::ePlanar
                        ? buf.data + (std::int64_t(c) * height + y) * buf.stride + x * sizeof(T)
                        : buf.data + std::int64_t(y) * buf.stride + (x * channels + c) * sizeof(T);
                std::memcpy(p, &v, sizeof(T));
            }
    auto* data = new zv::CxImageData;
    data->setImageShallow(buf, frameNo, 0, QDateTime::currentDateTime());
    return data;
}

inline zv::CxImageData* MonoFrame(int width, int height, int frameNo = 0)
{
    return MakeFrame<std::uint8_t>(
        width, height, 1, zv::eUInt8, 8, [](int x, int y, int) { return (x + y) % 256; },
        zv::eBayerNone, zv::ePixel, frameNo);
}

inline zv::CxImageData* RgbFrame(int width, int height)
{
    return MakeFrame<std::uint8_t>(width, height, 3, zv::eUInt8, 8,
                                   [](int x, int y, int c) { return (x + 2 * y + 50 * c) % 256; });
}

// A colour scheme applied to the application for one test, as a program would apply it, and the
// test main's plain look given back afterwards.
class ScopedScheme
{
public:
    explicit ScopedScheme(zv::CxStyleManager::Style style) : m_palette(QApplication::palette())
    {
        zv::CxStyleManager::instance().setStyle(qApp, style);
    }
    ~ScopedScheme()
    {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(m_palette);
    }
    ScopedScheme(const ScopedScheme&) = delete;
    ScopedScheme& operator=(const ScopedScheme&) = delete;

private:
    QPalette m_palette;
};

// Pixels inside a widget's area of an image grabbed from top for which counts(colour) holds.
template <class Counts>
int CountPixels(const QImage& image, const QWidget* widget, const QWidget* top, Counts counts)
{
    const int r = int(image.devicePixelRatio());
    const QRect box(widget->mapTo(top, QPoint(0, 0)) * r, widget->size() * r);
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += bool(counts(image.pixelColor(x, y)));
    return count;
}

// Pixels of one colour inside a widget's area of an image grabbed from top.
inline int CountColour(const QImage& image, const QWidget* widget, const QWidget* top,
                       const QColor& colour)
{
    return CountPixels(image, widget, top,
                       [&colour](const QColor& c) { return c.rgb() == colour.rgb(); });
}

} // namespace viewtest
