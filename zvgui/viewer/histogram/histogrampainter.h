#pragma once

// Draws a multi-plane histogram as filled curves (or bars, when values lie two or more pixels
// apart) over a value axis and a count axis, onto any paint device. Internal to the library:
// the histogram view and the histogram panel are its users.

#include "zvgui/zvgui_global.h"

#include <QColor>
#include <QVector>

#include <cstdint>

class QPaintDevice;

namespace zv {

class CxImageHistogram;

// Which channel set a display shows.
enum ExHistogramColorMode : std::int32_t {
    eHistogramNone = 0,
    eHistogramGray = 1,
    eHistogramRGB = 2,
    eHistogramRaw = 3,
};

class CxHistogramPainter
{
public:
    // How one plane is drawn; entry i of the channel list draws plane i.
    struct ChannelOptions {
        QColor color;
        bool visible = true;
        std::int32_t rangeMin = 0;
        std::int32_t rangeMax = 0;
        bool showRange = false;
    };

    struct ZVGUI_EXPORT Options {
        // Colours from the scheme in force.
        Options();

        // Rebuilds the record for one colour mode; the three colours stay.
        void setup(ExHistogramColorMode mode, int levels, bool log);

        std::int32_t minValue = 0;
        std::int32_t maxValue = 0;
        std::int32_t firstValue = 0;
        std::int32_t lastValue = 0;
        bool showXAxis = true;
        bool showYAxis = true;
        bool logarithmic = false;
        ExHistogramColorMode colorMode = eHistogramNone;
        QVector<ChannelOptions> channels;
        QColor backgroundColor;
        QColor axisColor;
        QColor textColor;
    };

    // Nothing is drawn when a pointer is null.
    static void paint(QPaintDevice* device, const CxImageHistogram* histogram,
                      const Options* options);
};

} // namespace zv
