/*
 * Draws a histogram on any paint device: background, a value axis along the bottom, a count axis
 * on the left, then one curve per visible channel, with optional shading outside a channel's
 * range. The histogramgeometry functions keep the arithmetic apart from painting: ValueScale maps
 * values to pixels, the two tick functions place ticks and choose which get labels, SamplePoints
 * thins the values to about one per pixel column, and CurveShapes turns runs of nonzero counts
 * into polygons, lines or bars. paint shrinks the plot rectangle for the labels first, since every
 * scale comes from the plot's final width and height.
 */
#include "zvgui/viewer/histogram/histogrampainter.h"
#include "zvgui/viewer/histogram/histogrampainter_p.h"

#include "zvgui/services/stylemanager.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace zv {

namespace histogramgeometry {

// Halves round up: 2.5 gives 3 and -2.5 gives -2.
int Round(double x) { return int(std::floor(x + 0.5)); }

// Pixels per value step: 0 to 255 over 256 pixels gives 256 / 255, about 1.004. With a single
// value there are no steps to divide by, so the whole width is returned.
double ValueScale(int plotWidth, int first, int last)
{
    return last - first + 1 >= 2 ? double(plotWidth) / double(last - first) : double(plotWidth);
}

// Ticks for the values strictly between first and last; paint draws the two ends itself. One of
// three cases picks the pixel step: every inner value when all fit at one per spacing, halving of
// the plot when pixels are scarce, else a whole number of values per step.
QVector<Tick> ValueAxisTicks(int left, int right, int first, int last, double spacing)
{
    QVector<Tick> ticks;
    const int width = right - left + 1;
    const std::int64_t inner = std::int64_t(last) - first - 1;
    if (inner <= 0 || width <= 0 || spacing <= 0)
        return ticks;
    const std::int64_t values = std::int64_t(last) - first + 1;
    const double xScale = ValueScale(width, first, last);
    const std::int64_t maxTicks = std::int64_t(width / spacing);

    double step = 0;
    // Width 200 for 0 to 4 with spacing 30: three inner values fit under six ticks, so the step is
    // 50 pixels, ticking values 1, 2 and 3.
    if (inner <= maxTicks) {
        step = double(width) / double(last - first);
    } else if (width <= values || xScale < 2.0) {
        // Halve the plot until one more halving would crowd the labels.
        double half = width / 2.0;
        // If even one halving falls closer than the spacing, step stays 0 and no tick is made.
        // Width 256 for 0 to 255 with spacing 40 halves 128 to 64, ticking 64, 128 and 191.
        if (half >= spacing) {
            while (half / 2.0 >= spacing)
                half /= 2.0;
            step = half;
        }
    } else {
        // The fewest whole values per step that reach the spacing: width 400 for 0 to 99 gives a
        // scale near 4.04, so spacing 30 needs 8 values, about 32.3 pixels.
        step = std::ceil(spacing / xScale) * xScale;
    }
    const std::int64_t count =
        inner <= maxTicks ? inner : (step > 0 ? std::int64_t(width / step) : 0);

    bool labelled = true;
    for (std::int64_t k = 1; k <= count; ++k) {
        const double x = double(k) * step;
        // A tick at or past the right end is dropped, since that end has its own tick.
        if (x >= width)
            break;
        // Once a tick lies within one spacing of the right end, it and every later tick go
        // unlabelled, keeping their labels off the last value's label.
        labelled = labelled && (right - left) - x >= spacing;
        ticks.append({int(x + left), std::int64_t(Round(x / xScale)) + first, labelled});
    }
    return ticks;
}

// Picks a count step whose pixel height exceeds minSpacing, then marks its multiples from the
// bottom up, below the top.
QVector<Tick> CountAxisTicks(int top, int bottom, std::int64_t maxCount, bool logarithmic,
                             double minSpacing)
{
    QVector<Tick> ticks;
    const int height = bottom - top + 1;
    // Without counts there is no scale to mark.
    if (maxCount <= 0 || height <= 0)
        return ticks;

    double pxStep = 0;
    double countStep = 0;
    if (logarithmic) {
        // Matching the curve, count 1 sits one decade up, so the height spans log10(maxCount) + 1
        // decades. The step is the fewest whole decades, up to ten, taller than minSpacing: height
        // 300 for a maximum of 1000 gives 75 pixels a decade, so spacing 20 takes one decade and
        // ticks 1, 10 and 100.
        const double pxPerDecade = height / (std::log10(double(maxCount)) + 1.0);
        const double ratio = minSpacing / pxPerDecade;
        countStep = 10;
        for (int s = 1; s <= 9; ++s) {
            if (s > ratio) {
                countStep = s;
                break;
            }
        }
        pxStep = countStep * pxPerDecade;
    } else {
        static const double steps[] = {1,    10,    50,    100,   250,    500,    1000,
                                       5000, 10000, 25000, 50000, 100000, 250000, 500000};
        // Linear: the first table step spanning more than minSpacing, else a million. Height 300
        // for a maximum of 12000 gives 0.025 pixels a count; spacing 20 is 800 counts, so the step
        // is 1000 counts or 25 pixels, ticking 1000 up to 11000.
        const double pxPerCount = double(height) / double(maxCount);
        const double ratio = minSpacing / pxPerCount;
        countStep = 1000000;
        for (double s : steps) {
            if (s > ratio) {
                countStep = s;
                break;
            }
        }
        pxStep = countStep * pxPerCount;
    }

    const std::int64_t count = std::int64_t(height / pxStep);
    // Labels stop at the first tick less than minSpacing below the top, where paint puts the
    // maximum's label; every tick above it stays unlabelled too.
    const int labelFloor = int(top + minSpacing);
    bool labelled = true;
    for (std::int64_t k = 1; k <= count; ++k) {
        const int y = bottom - Round(double(k) * pxStep);
        // A tick on or above the top would sit on the maximum's own tick.
        if (y <= top)
            break;
        // The curve puts the count 10^(h - 1) at h decades above the bottom.
        const std::int64_t value =
            logarithmic ? std::int64_t(Round(std::pow(10.0, double(k) * countStep - 1.0)))
                        : std::int64_t(double(k) * countStep);
        labelled = labelled && y >= labelFloor;
        ticks.append({y, value, labelled});
    }
    return ticks;
}

// A quarter of the value step, cut to a quarter of the plot less 2 when four halves and 2 pixels
// would fill the plot. With one value the step is the whole width, so 100 pixels gives 25, cut to
// 23.
int BarHalfWidth(double xScale, int plotWidth)
{
    int half = int(xScale * 0.25);
    if (4 * half + 2 >= plotWidth)
        half = plotWidth / 4 - 2;
    return half;
}

// Each point pairs an x offset within the plot with the value drawn there.
QVector<SamplePoint> SamplePoints(const std::uint32_t* counts, int first, int last, int plotWidth)
{
    QVector<SamplePoint> points;
    const int values = last - first + 1;
    if (values < 1)
        return points;
    const double xScale = ValueScale(plotWidth, first, last);
    // More values than pixels: each point opens a new column and carries the tallest count read
    // since the previous point, the value opening the column included. Ties keep the lower value,
    // and best starts at -1 so a zero count is still taken.
    if (values > plotWidth) {
        points.reserve(plotWidth + 1);
        std::int64_t best = -1;
        int bestValue = first;
        int lastX = -1;
        for (int i = 0; i < values; ++i) {
            if (std::int64_t(counts[first + i]) > best) {
                best = counts[first + i];
                bestValue = first + i;
            }
            const int x = int(i * xScale);
            if (x != lastX) {
                points.append({x, bestValue});
                lastX = x;
                best = -1;
            }
        }
    } else {
        // Otherwise every value gets its own rounded column.
        points.reserve(values);
        for (int i = 0; i < values; ++i)
            points.append({Round(i * xScale), first + i});
    }
    return points;
}

// Runs of neighbouring nonzero points become polygons closed down to the plot's bottom; a lone
// point becomes a bar, or a line when bars would be under a pixel wide.
QVector<CurveShape> CurveShapes(const std::uint32_t* counts, int first, int last, const QRect& plot,
                                std::int64_t maxCount, bool logarithmic)
{
    QVector<CurveShape> shapes;
    const int width = plot.width();
    const int height = plot.height();
    const double xScale = ValueScale(width, first, last);
    double yScale = 0;
    // Without counts yScale stays 0 and every height is 0.
    if (maxCount > 0)
        yScale = logarithmic ? height / (std::log10(double(maxCount)) + 1.0)
                             : double(height) / double(maxCount);
    const int barHalf = BarHalfWidth(xScale, width);
    const int barWidth = 2 * barHalf;

    // Log heights match CountAxisTicks: count 1 stands yScale pixels, one decade, up. Zero counts
    // never get here.
    auto heightOf = [&](std::uint32_t v) {
        return logarithmic ? (std::log10(double(v)) + 1.0) * yScale : double(v) * yScale;
    };

    auto close = [&](const QPolygon& run) {
        CurveShape shape{CurveShape::Polygon, {}, {}, {}};
        if (run.size() >= 2) {
            shape.polygon = run;
            shape.polygon << QPoint(run.last().x(), plot.bottom())
                          << QPoint(run.first().x(), plot.bottom());
        } else {
            const QPoint p = run.first();
            const int dx = p.x() - plot.left();
            if (barHalf < 1) {
                // A line at the point's column, moved one pixel in when the point falls one past
                // the plot's last column.
                const int x = dx == width ? p.x() - 1 : p.x();
                shape.kind = CurveShape::Line;
                shape.line = QLine(x, p.y(), x, plot.bottom());
            } else {
                // Bars are centred on the point, except at the left edge, where they start one
                // pixel in, and at dx == width, where they end on the plot's right column.
                int x = plot.left() + dx - barHalf;
                if (dx == 0)
                    x = plot.left() + 1;
                else if (dx == width)
                    x = plot.left() - 1 + dx - barWidth;
                shape.kind = CurveShape::Bar;
                shape.bar = QRect(QPoint(x, p.y()), QPoint(x + barWidth, plot.bottom()));
            }
        }
        shapes.append(shape);
    };

    const QVector<SamplePoint> points = SamplePoints(counts, first, last, width);
    QPolygon run;
    int lastX = -1;
    std::int64_t lastValue = -1;
    // Runs one past the last point so that the run still open at the end gets closed.
    for (int k = 0; k <= points.size(); ++k) {
        const bool more = k < points.size();
        // A gap of two or more pixels since the last kept point, left by zero counts, ends the
        // run.
        if (!run.isEmpty() && (!more || points[k].x - lastX >= 2)) {
            close(run);
            run.clear();
        }
        if (!more)
            break;
        const SamplePoint& p = points[k];
        const std::uint32_t v = counts[p.value];
        // Zero counts are left out, which splits runs, and a value already drawn by the previous
        // point is not drawn again.
        if (p.value <= last && p.value != lastValue && v > 0) {
            run << QPoint(plot.left() + p.x, plot.bottom() - Round(heightOf(v)));
            lastX = p.x;
        }
        lastValue = p.value;
    }
    return shapes;
}

} // namespace histogramgeometry

namespace {

using namespace histogramgeometry;

// The style manager's colour for the role under the application's present style.
QColor SchemeColour(QPalette::ColorRole role)
{
    CxStyleManager& manager = CxStyleManager::instance();
    return manager.color(CxStyleManager::style(qApp), role);
}

// A label rectangle one pixel wider than the text's bounds, its top-left corner at the origin.
QRect LabelRect(const QFontMetrics& metrics, const QString& text)
{
    QRect r = metrics.boundingRect(text);
    r.setWidth(r.width() + 1);
    r.moveTo(0, 0);
    return r;
}

void DrawLabel(QPainter& painter, const QColor& textColor, const QColor& axisColor, QRect rect,
               const QPoint& at, const QString& text)
{
    rect.moveTo(at);
    painter.setPen(QPen(textColor, 1, Qt::SolidLine));
    // The rectangle is ink-tight, narrower than the text's advance: a wrapping layout would
    // break a number at its group separator and show only the first part.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    painter.drawText(QRectF(rect), text, option);
    // Puts the axis pen back, so callers draw the next tick line without setting it again.
    painter.setPen(QPen(axisColor, 1, Qt::SolidLine));
}

} // namespace

// Background from the Base role; axes from the Text role made 50% lighter.
CxHistogramPainter::Options::Options()
    : backgroundColor(SchemeColour(QPalette::Base)),
      axisColor(SchemeColour(QPalette::Text).lighter(150)), textColor(axisColor)
{}

// eHistogramNone gets no channels and a zero range; other modes get the full range 0 to levels -
// 1. Grey gets one channel, RGB three and Raw four with both greens alike; any other mode gets
// none. Both axes are turned back on.
void CxHistogramPainter::Options::setup(ExHistogramColorMode mode, int levels, bool log)
{
    channels.clear();
    colorMode = mode;
    if (mode == eHistogramNone) {
        minValue = maxValue = firstValue = lastValue = 0;
    } else {
        minValue = firstValue = 0;
        maxValue = lastValue = levels - 1;
        QVector<QColor> colours;
        const QColor red(180, 0, 0), green(50, 137, 48), blue(20, 170, 255);
        if (mode == eHistogramGray)
            colours = {QColor(93, 91, 89)};
        else if (mode == eHistogramRGB)
            colours = {red, green, blue};
        else if (mode == eHistogramRaw)
            colours = {red, green, green, blue};
        for (const QColor& c : colours)
            channels.append({c, true, 0, levels - 1, false});
    }
    logarithmic = log;
    showXAxis = true;
    showYAxis = true;
}

void CxHistogramPainter::paint(QPaintDevice* device, const CxImageHistogram* histogram,
                               const Options* options)
{
    if (!device || !histogram || !options)
        return;
    QPainter painter(device);
    const int w = device->width();
    const int h = device->height();
    const QLocale locale = QLocale::system();
    const QFontMetrics metrics = painter.fontMetrics();

    // The tallest counter over every plane and level, not just the shown range, scales the count
    // axis and all curves alike.
    std::int64_t maxCount = 0;
    for (int p = 0; p < histogram->planes; ++p)
        for (int v = 0; v < histogram->levels; ++v)
            maxCount = std::max<std::int64_t>(maxCount, std::int32_t(histogram->data[p][v]));

    // Only values that the planes hold are shown.
    int first = options->firstValue;
    int last = options->lastValue;
    // Keeps the range inside the planes' levels with first <= last: 256 levels asked for 300 to
    // 400 give 255 to 255. Without planes the asked range stands.
    if (histogram->planes > 0) {
        last = std::min(last, histogram->levels - 1);
        first = std::max(0, std::min(first, last));
        last = std::max(first, last);
    }

    // One less than the device size, so that with its one-pixel outline the rectangle fills the
    // device.
    const QRect frame(0, 0, w - 1, h - 1);
    QRect plot(5, 5, w - 11, h - 11);
    if (options->showXAxis) {
        // Room under the plot for labels a line and a half high, and half of each end label's
        // width, since those labels are centred on the ends.
        plot.setHeight(
            int(plot.height() -
                1.5 * metrics.boundingRect(locale.toString(histogram->levels - 1)).height()));
        plot.setWidth(plot.width() -
                      (metrics.boundingRect(QString::number(first)).width() + 1) / 2);
        plot.setWidth(plot.width() - (metrics.boundingRect(QString::number(last)).width() + 1) / 2);
    }
    if (options->showYAxis) {
        // Room on the left for the maximum's label, the widest count, plus 7 pixels for its tick,
        // and half a label height on top so that label, centred on the top line, fits.
        const QRect label = metrics.boundingRect(locale.toString(qlonglong(maxCount)));
        const int lw = label.width() + 1;
        const int lh = label.height();
        plot.setWidth(plot.width() - (lw + 7));
        plot.setHeight(plot.height() - lh / 2);
        plot.moveTo(plot.x() + lw + 7, plot.y() + lh / 2);
    }

    painter.setPen(QPen(options->backgroundColor));
    painter.setBrush(QBrush(options->backgroundColor));
    painter.drawRect(frame);
    painter.setBrush(Qt::NoBrush);

    const QColor& axis = options->axisColor;
    const QColor& text = options->textColor;
    if (options->showXAxis) {
        painter.setPen(QPen(axis, 1, Qt::SolidLine));
        painter.drawLine(plot.bottomLeft(), plot.bottomRight());
        const QString firstText = locale.toString(first);
        const QString lastText = locale.toString(last);
        const QRect lastRect = LabelRect(metrics, lastText);
        for (const auto& end :
             {std::make_pair(plot.left(), firstText), std::make_pair(plot.right(), lastText)}) {
            painter.drawLine(end.first, plot.bottom(), end.first, plot.bottom() + 5);
            const QRect r = LabelRect(metrics, end.second);
            DrawLabel(painter, text, axis, r, QPoint(end.first - r.width() / 2, plot.bottom() + 7),
                      end.second);
        }
        // Inner value labels keep about one and a half last-label widths apart.
        const double spacing = 1.55 * lastRect.width();
        for (const Tick& t : ValueAxisTicks(plot.left(), plot.right(), first, last, spacing)) {
            painter.drawLine(t.pos, plot.bottom(), t.pos, plot.bottom() + 5);
            if (t.labelled) {
                const QString label = locale.toString(qlonglong(t.value));
                const QRect r = LabelRect(metrics, label);
                DrawLabel(painter, text, axis, r, QPoint(t.pos - r.width() / 2, plot.bottom() + 7),
                          label);
            }
        }
    }
    if (options->showYAxis) {
        painter.setPen(QPen(axis, 1, Qt::SolidLine));
        painter.drawLine(plot.bottomLeft(), plot.topLeft());
        const QString zero = QStringLiteral("0");
        const QRect zeroRect = LabelRect(metrics, zero);
        const double minSpacing = 1.15 * metrics.boundingRect(zero).height();
        painter.drawLine(plot.left(), plot.bottom(), plot.left() - 5, plot.bottom());
        DrawLabel(painter, text, axis, zeroRect,
                  QPoint(plot.left() - zeroRect.width() - 7, plot.bottom() - zeroRect.height() / 2),
                  zero);
        const QString maxText = locale.toString(qlonglong(maxCount));
        const QRect maxRect = LabelRect(metrics, maxText);
        painter.drawLine(plot.left(), plot.top(), plot.left() - 5, plot.top());
        DrawLabel(painter, text, axis, maxRect,
                  QPoint(plot.left() - maxRect.width() - 8, plot.top() - maxRect.height() / 2),
                  maxText);
        for (const Tick& t : CountAxisTicks(plot.top(), plot.bottom(), maxCount,
                                            options->logarithmic, minSpacing)) {
            painter.drawLine(plot.left(), t.pos, plot.left() - 5, t.pos);
            if (t.labelled) {
                const QString label = locale.toString(qlonglong(t.value));
                const QRect r = LabelRect(metrics, label);
                DrawLabel(painter, text, axis, r,
                          QPoint(plot.left() - r.width() - 7, t.pos - r.height() / 2), label);
            }
        }
    }

    // Without planes there is nothing to plot, but the background and axes are already drawn.
    if (histogram->planes < 1)
        return;
    const double xScale = ValueScale(plot.width(), first, last);
    // Channel p draws plane p; whatever lies past the shorter of the two lists is skipped.
    for (int p = 0; p < options->channels.size() && p < histogram->planes; ++p) {
        const ChannelOptions& channel = options->channels[p];
        if (!channel.visible)
            continue;
        // A translucent outline with a lighter tint as fill, so overlapping planes stay visible.
        QColor outline = channel.color;
        outline.setAlpha(90);
        const QColor fill = outline.lighter(150);
        const QPen pen(outline, 1, Qt::SolidLine);
        for (const CurveShape& shape :
             CurveShapes(histogram->data[p], first, last, plot, maxCount, options->logarithmic)) {
            painter.setPen(pen);
            switch (shape.kind) {
            case CurveShape::Polygon:
                painter.setBrush(QBrush(fill));
                // Antialiasing is turned on only for polygons, so lines and bars stay on whole
                // pixels.
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.drawPolygon(shape.polygon, Qt::OddEvenFill);
                painter.setRenderHint(QPainter::Antialiasing, false);
                break;
            case CurveShape::Line:
                painter.drawLine(shape.line);
                break;
            case CurveShape::Bar:
                painter.setBrush(QBrush(outline));
                // Shrunk by one because an outlined rectangle covers one pixel more than its size.
                painter.drawRect(shape.bar.adjusted(0, 0, -1, -1));
                break;
            }
        }
        // Shades what lies outside the channel's range; a range reaching past both ends leaves
        // nothing to shade.
        if (channel.showRange && !(channel.rangeMin < first && channel.rangeMax > last)) {
            QColor shade = fill;
            shade.setAlpha(50);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QBrush(shade));
            // The left shade runs from first to rangeMin: with first 0, rangeMin 50 and a scale of
            // 2 it is 100 pixels wide. The right one runs from rangeMax to last.
            if (channel.rangeMin >= first)
                painter.drawRect(QRect(plot.x(), plot.top(),
                                       int((channel.rangeMin - first) * xScale), plot.height()));
            if (channel.rangeMax <= last)
                painter.drawRect(QRect(int((channel.rangeMax - first) * xScale + plot.x()),
                                       plot.top(), int((last - channel.rangeMax) * xScale),
                                       plot.height()));
        }
    }
}

} // namespace zv
