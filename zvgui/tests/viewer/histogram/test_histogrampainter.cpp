#include "zvgui/viewer/histogram/histogrampainter.h"
#include "zvgui/viewer/histogram/histogrampainter_p.h"

#include "zvgui/services/stylemanager.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLocale>
#include <QPaintEngine>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

using namespace zv::histogramgeometry;
using zv::CxHistogramPainter;
using zv::CxImageHistogram;

struct TickCase {
    int pos;
    std::int64_t value;
    bool labelled;
};

void ExpectTicks(const QVector<Tick>& got, const std::vector<TickCase>& want)
{
    ASSERT_EQ(got.size(), int(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[int(i)].pos, want[i].pos);
        EXPECT_EQ(got[int(i)].value, want[i].value);
        EXPECT_EQ(got[int(i)].labelled, want[i].labelled);
    }
}

TEST(HistogramGeometry, LinearCountTicksOfTheWorkedExample)
{
    // H 200, "0" 13 pixels high, highest count 100000: a step of 10000 every 20 pixels; the
    // tenth tick would lie on the top edge and ends the list.
    const int top = 10, bottom = 209;
    std::vector<TickCase> want;
    for (int i = 1; i <= 9; ++i)
        want.push_back({bottom - 20 * i, 10000 * i, true});
    ExpectTicks(CountAxisTicks(top, bottom, 100000, false, 1.15 * 13), want);
    EXPECT_EQ(bottom - 180 - top, 19);
}

TEST(HistogramGeometry, CountTicksOfSmallAndEmptyScales)
{
    const double spacing = 1.15 * 13;
    // Five counts on 100 pixels: a tick per count; 500 counts: steps of 100 (50 is too close).
    ExpectTicks(CountAxisTicks(0, 99, 5, false, spacing),
                {{79, 1, true}, {59, 2, true}, {39, 3, true}, {19, 4, true}});
    ExpectTicks(CountAxisTicks(0, 99, 500, false, spacing),
                {{79, 100, true}, {59, 200, true}, {39, 300, true}, {19, 400, true}});
    // Ten counts on 100 pixels: steps of 10, the first one already at the top.
    EXPECT_TRUE(CountAxisTicks(0, 99, 10, false, spacing).isEmpty());
    // Without counts neither scale has ticks.
    EXPECT_TRUE(CountAxisTicks(0, 99, 0, false, spacing).isEmpty());
    EXPECT_TRUE(CountAxisTicks(0, 99, 0, true, spacing).isEmpty());
    // One count on a log scale: one decade over the whole height, no tick below the top.
    EXPECT_TRUE(CountAxisTicks(0, 99, 1, true, spacing).isEmpty());
}

TEST(HistogramGeometry, LogCountTicksNameTheCountTheCurvePutsThere)
{
    const double spacing = 1.15 * 13;
    // 10^6 on 100 pixels: 14.29 pixels a decade, too close for labels: every second decade.
    // The ticks lie 2, 4, 6 decade heights up, where the curve draws 10, 1000 and 100000.
    ExpectTicks(CountAxisTicks(0, 99, 1000000, true, spacing),
                {{70, 10, true}, {42, 1000, true}, {13, 100000, false}});
    // Each decade on 400 pixels: labels 1, 10, 100, 1000 (the same for a step of one).
    ExpectTicks(CountAxisTicks(0, 399, 1000, true, spacing),
                {{299, 1, true}, {199, 10, true}, {99, 100, true}});

    // The curve of a plane holding the tick's count reaches the tick's height.
    for (const Tick& t : CountAxisTicks(0, 99, 1000000, true, spacing)) {
        SCOPED_TRACE(t.value);
        std::uint32_t counts[2] = {1000000, std::uint32_t(t.value)};
        const QVector<CurveShape> shapes =
            CurveShapes(counts, 1, 1, QRect(0, 0, 600, 100), 1000000, true);
        ASSERT_EQ(shapes.size(), 1);
        EXPECT_EQ(shapes[0].bar.top(), t.pos);
    }
}

TEST(HistogramGeometry, ValueAxisTicks)
{
    const struct {
        const char* name;
        int left, right, first, last;
        double spacing;
        std::vector<TickCase> want;
    } cases[] = {
        {"every value", 0, 399, 0, 4, 20, {{100, 1, true}, {200, 2, true}, {300, 3, true}}},
        {"one value", 0, 599, 7, 7, 20, {}},
        {"two values", 0, 599, 7, 8, 20, {}},
        // 65536 values on 400 pixels: halved to 50 pixels; the last label would crowd L.
        {"halved",
         0,
         399,
         0,
         65535,
         50,
         {{50, 8192, true},
          {100, 16384, true},
          {150, 24576, true},
          {200, 32768, true},
          {250, 40959, true},
          {300, 49151, true},
          {350, 57343, false}}},
        {"too narrow to halve", 0, 59, 0, 65535, 40, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTicks(ValueAxisTicks(c.left, c.right, c.first, c.last, c.spacing), c.want);
    }

    // 256 values on 600 pixels, labels 30 pixels wide: 13 values (30.59 pixels) a tick.
    const QVector<Tick> ticks = ValueAxisTicks(20, 619, 0, 255, 30);
    ASSERT_EQ(ticks.size(), 19);
    for (int k = 1; k <= 19; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ticks[k - 1].pos, 20 + int(k * 600 / 255.0 * 13));
        EXPECT_EQ(ticks[k - 1].value, 13 * k);
        EXPECT_EQ(ticks[k - 1].labelled, k <= 18);
    }
}

TEST(HistogramGeometry, BarHalfWidths)
{
    const struct {
        double xScale;
        int width;
        int half;
    } cases[] = {
        {600.0 / 255, 600, 0}, // 256 values: one-pixel lines
        {600.0 / 63, 600, 2},  // 64 values: bars five pixels wide
        {600.0, 600, 148},     // one value: a quarter of the plot less two
        {8.0, 10, 0},          // a bar as wide as the plot is cut to the quarter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xScale);
        EXPECT_EQ(BarHalfWidth(c.xScale, c.width), c.half);
    }
}

TEST(HistogramGeometry, SparseValuesAreLinesOrBars)
{
    // Count v + 1 at value v; 256 counts on a plot 256 high give one pixel a count.
    std::vector<std::uint32_t> counts(256);
    for (int v = 0; v < 256; ++v)
        counts[std::size_t(v)] = std::uint32_t(v + 1);
    const QRect plot(10, 20, 600, 256);

    const QVector<CurveShape> lines = CurveShapes(counts.data(), 0, 255, plot, 256, false);
    ASSERT_EQ(lines.size(), 256);
    const int xs[] = {0, 2, 5, 7, 9, 12};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(lines[i].kind, CurveShape::Line);
        EXPECT_EQ(lines[i].line,
                  QLine(10 + xs[i], plot.bottom() - (i + 1), 10 + xs[i], plot.bottom()));
    }
    // The last value lies at x = W, one beyond the right edge: drawn one pixel left.
    EXPECT_EQ(lines.last().line.x1(), 10 + 600 - 1);
    EXPECT_EQ(lines.last().line.y1(), plot.bottom() - 256);

    // 64 values: bars 5 pixels wide centred on their value, the end bars kept inside.
    const QVector<CurveShape> bars = CurveShapes(counts.data(), 0, 63, plot, 256, false);
    ASSERT_EQ(bars.size(), 64);
    const struct {
        int index, left;
    } expected[] = {{0, 11},          {1, 10 + 10 - 2},   {2, 10 + 19 - 2},
                    {3, 10 + 29 - 2}, {62, 10 + 590 - 2}, {63, 10 - 1 + 600 - 4}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        ASSERT_EQ(bars[e.index].kind, CurveShape::Bar);
        EXPECT_EQ(bars[e.index].bar, QRect(QPoint(e.left, plot.bottom() - (e.index + 1)),
                                           QPoint(e.left + 4, plot.bottom())));
    }

    // A single shown value is one bar over the plot's left half.
    const QVector<CurveShape> single = CurveShapes(counts.data(), 7, 7, plot, 256, false);
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].bar, QRect(QPoint(11, plot.bottom() - 8), QPoint(11 + 296, plot.bottom())));
}

TEST(HistogramGeometry, DenseValuesFormOneAreaPerRun)
{
    // 65536 values on 400 pixels, all counted once but value 1000 (count 50): one polygon
    // over the columns 0 .. 400, closed down to the bottom, whose peak is the full height.
    std::vector<std::uint32_t> counts(65536, 1);
    counts[1000] = 50;
    const QRect plot(5, 5, 400, 100);
    const QVector<CurveShape> shapes = CurveShapes(counts.data(), 0, 65535, plot, 50, false);
    ASSERT_EQ(shapes.size(), 1);
    ASSERT_EQ(shapes[0].kind, CurveShape::Polygon);
    const QPolygon& p = shapes[0].polygon;
    ASSERT_EQ(p.size(), 401 + 2);
    EXPECT_EQ(p.first().x(), 5);
    EXPECT_EQ(p[400].x(), 405);
    EXPECT_EQ(p[401], QPoint(405, plot.bottom()));
    EXPECT_EQ(p[402], QPoint(5, plot.bottom()));
    int peak = plot.bottom();
    for (int i = 0; i <= 400; ++i)
        peak = std::min(peak, p[i].y());
    EXPECT_EQ(peak, plot.bottom() - 100);
    EXPECT_EQ(p[0].y(), plot.bottom() - 2); // a count of 1 is 2 pixels high

    // Zero counts split the area in two.
    for (int v = 30000; v < 31000; ++v)
        counts[std::size_t(v)] = 0;
    const QVector<CurveShape> split = CurveShapes(counts.data(), 0, 65535, plot, 50, false);
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split[0].kind, CurveShape::Polygon);
    EXPECT_EQ(split[1].kind, CurveShape::Polygon);

    // On a log scale with highest count 1, a count of 1 reaches the top.
    std::vector<std::uint32_t> ones(16, 1);
    const QVector<CurveShape> log = CurveShapes(ones.data(), 0, 15, QRect(0, 0, 600, 50), 1, true);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0].bar.top(), 49 - 50);
}

TEST(HistogramOptions, SetupPerMode)
{
    const struct {
        zv::ExHistogramColorMode mode;
        int levels;
        int maxValue;
        std::vector<QColor> colours;
    } cases[] = {
        {zv::eHistogramNone, 256, 0, {}},
        {zv::eHistogramGray, 256, 255, {QColor(93, 91, 89)}},
        {zv::eHistogramRGB,
         4096,
         4095,
         {QColor(180, 0, 0), QColor(50, 137, 48), QColor(20, 170, 255)}},
        {zv::eHistogramRaw,
         4096,
         4095,
         {QColor(180, 0, 0), QColor(50, 137, 48), QColor(50, 137, 48), QColor(20, 170, 255)}},
        {zv::ExHistogramColorMode(4), 16, 15, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        CxHistogramPainter::Options options;
        options.showXAxis = false;
        options.channels.append({Qt::white, false, 3, 4, true});
        options.backgroundColor = Qt::magenta;
        options.setup(c.mode, c.levels, true);
        EXPECT_EQ(options.colorMode, c.mode);
        EXPECT_EQ(options.minValue, 0);
        EXPECT_EQ(options.firstValue, 0);
        EXPECT_EQ(options.maxValue, c.maxValue);
        EXPECT_EQ(options.lastValue, c.maxValue);
        EXPECT_TRUE(options.logarithmic);
        EXPECT_TRUE(options.showXAxis);
        EXPECT_EQ(options.backgroundColor, QColor(Qt::magenta));
        ASSERT_EQ(options.channels.size(), int(c.colours.size()));
        for (int i = 0; i < options.channels.size(); ++i) {
            EXPECT_EQ(options.channels[i].color, c.colours[std::size_t(i)]);
            EXPECT_TRUE(options.channels[i].visible);
            EXPECT_EQ(options.channels[i].rangeMin, 0);
            EXPECT_EQ(options.channels[i].rangeMax, c.levels - 1);
            EXPECT_FALSE(options.channels[i].showRange);
        }
    }
}

TEST(HistogramOptions, DefaultColoursComeFromTheScheme)
{
    const CxHistogramPainter::Options options;
    zv::CxStyleManager& manager = zv::CxStyleManager::instance();
    const auto scheme = zv::CxStyleManager::style(qApp);
    EXPECT_EQ(options.backgroundColor, manager.color(scheme, QPalette::Base));
    EXPECT_EQ(options.axisColor, manager.color(scheme, QPalette::Text).lighter(150));
    EXPECT_EQ(options.textColor, options.axisColor);
    EXPECT_TRUE(options.showXAxis && options.showYAxis);
    EXPECT_FALSE(options.logarithmic);
    EXPECT_TRUE(options.channels.isEmpty());
}

QImage Painted(const CxImageHistogram* histogram, const CxHistogramPainter::Options* options)
{
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::black);
    CxHistogramPainter::paint(&image, histogram, options);
    return image;
}

TEST(HistogramPainter, ShownValuesStayInsideThePlanes)
{
    // Options that ask for values beyond the planes' 256 (and a first value below 0) draw
    // what the values the planes hold draw; nothing is read past a plane.
    CxImageHistogram histogram;
    histogram.init(3, 256, 0);
    for (int v = 0; v < 256; ++v)
        for (int p = 0; p < 3; ++p)
            histogram.data[p][v] = std::uint32_t((v * (p + 3)) % 97);
    CxHistogramPainter::Options inside;
    inside.setup(zv::eHistogramRGB, 256, false);
    CxHistogramPainter::Options beyond = inside;
    beyond.lastValue = 70000;
    beyond.maxValue = 70000;
    const QImage want = Painted(&histogram, &inside);
    EXPECT_EQ(Painted(&histogram, &beyond), want);
    beyond.firstValue = -5;
    EXPECT_EQ(Painted(&histogram, &beyond), want);
}

TEST(HistogramPainter, NullPointersDrawNothingAndEmptyHistogramsOnlyAxes)
{
    CxImageHistogram histogram;
    CxHistogramPainter::Options options;
    options.backgroundColor = Qt::white;
    QImage untouched(300, 200, QImage::Format_ARGB32);
    untouched.fill(Qt::black);
    EXPECT_EQ(Painted(nullptr, &options), untouched);
    EXPECT_EQ(Painted(&histogram, nullptr), untouched);
    CxHistogramPainter::paint(nullptr, &histogram, &options);

    // Background over the frame, axes in the axis colour, no curve colour anywhere.
    const QImage empty = Painted(&histogram, &options);
    EXPECT_EQ(empty.pixelColor(2, 2), QColor(Qt::white));
    int axis = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            axis += empty.pixelColor(x, y) == options.axisColor;
    EXPECT_GT(axis, 100);

    // Options with more channels than planes draw the planes there are.
    histogram.init(1, 16, 0);
    histogram.data[0][3] = 5;
    CxHistogramPainter::Options four;
    four.setup(zv::eHistogramRaw, 16, false);
    CxHistogramPainter::Options one = four;
    one.channels.resize(1);
    EXPECT_EQ(Painted(&histogram, &four), Painted(&histogram, &one));
}

TEST(HistogramPainter, RangeShadingOnlyWhenARangeEndIsShown)
{
    CxImageHistogram histogram;
    histogram.init(1, 256, 0);
    for (int v = 0; v < 256; ++v)
        histogram.data[0][v] = 10;
    CxHistogramPainter::Options plain;
    plain.setup(zv::eHistogramGray, 256, false);
    plain.firstValue = 50;
    plain.lastValue = 200;
    CxHistogramPainter::Options around = plain;
    around.channels[0].showRange = true;
    around.channels[0].rangeMin = 10;
    around.channels[0].rangeMax = 220;
    EXPECT_EQ(Painted(&histogram, &around), Painted(&histogram, &plain));
    CxHistogramPainter::Options inside = around;
    inside.channels[0].rangeMin = 100;
    EXPECT_NE(Painted(&histogram, &inside), Painted(&histogram, &plain));
}

// Keeps what a painting draws: each line, and each line of text with its box (runs of one
// line that a font change splits are joined).
class RecordingEngine : public QPaintEngine
{
public:
    struct Text {
        QString text;
        QRectF box;
        qreal baseline;
    };
    QVector<Text> texts;
    QVector<QLineF> lines;

    RecordingEngine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    using QPaintEngine::drawLines;
    void drawLines(const QLineF* l, int count) override
    {
        for (int i = 0; i < count; ++i)
            lines.append(l[i]);
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QRectF box(p.x(), p.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        if (!texts.isEmpty() && std::abs(texts.last().box.right() - box.left()) < 0.5 &&
            std::abs(texts.last().baseline - p.y()) < 0.5) {
            texts.last().text += item.text();
            texts.last().box |= box;
        } else {
            texts.append({item.text(), box, p.y()});
        }
    }
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const RecordingEngine& drawn() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default: // the dots per inch
            return 96;
        }
    }

private:
    QSize m_size;
    mutable RecordingEngine m_engine;
};

// The application font for one test.
class AppFont
{
public:
    explicit AppFont(const QFont& font) { QApplication::setFont(font); }
    ~AppFont() { QApplication::setFont(m_saved); }

private:
    const QFont m_saved = QApplication::font();
};

TEST(HistogramPainter, AxisLabelsAreDrawnWholeAtTheirTicks)
{
    // Numbers of four or more digits with group separators, in a font whose advances are
    // wider than the ink of such labels. In PT Sans 15 px "4,000" is about 35 pixels wide, so
    // a label needs about 54 pixels; the plot of 400 x 300 pixels is about 320 wide and 247
    // high, with 24 pixels between count labels.
    QFont font(QStringLiteral("PT Sans"));
    font.setPixelSize(15);
    ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("PT Sans"));
    const AppFont pinned(font);

    const struct {
        const char* name;
        int first, last;
        std::uint32_t maxCount;
        bool logarithmic;
        std::vector<qlonglong> valueLabels; // left to right
        std::vector<qlonglong> countLabels; // bottom to top
    } cases[] = {
        // Halved to quarters (eighths would crowd the labels); 5000 counts a tick (1000
        // would be 8 pixels apart).
        {"twelve bits",
         0,
         4000,
         30000,
         false,
         {0, 1000, 2000, 3000, 4000},
         {0, 5000, 10000, 15000, 20000, 25000, 30000}},
        // Room for a label at every value; a decade a tick, labelled by the count the curve
        // puts there.
        {"a few values, logarithmic counts",
         1000,
         1004,
         100000,
         true,
         {1000, 1001, 1002, 1003, 1004},
         {0, 1, 10, 100, 1000, 10000, 100000}},
        // One value is labelled at both ends.
        {"one value", 2500, 2500, 20000, false, {2500, 2500}, {0, 5000, 10000, 15000, 20000}},
    };
    const QLocale locale = QLocale::system();
    auto texts = [&](const std::vector<qlonglong>& numbers) {
        QStringList t;
        for (qlonglong n : numbers)
            t << locale.toString(n);
        return t;
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxImageHistogram histogram;
        histogram.init(1, 4096, 0);
        for (int v = c.first; v <= c.last; ++v)
            histogram.data[0][v] = std::uint32_t(v % 50 + 1);
        histogram.data[0][4095] = c.maxCount;
        CxHistogramPainter::Options options;
        options.setup(zv::eHistogramGray, 4096, c.logarithmic);
        options.firstValue = c.first;
        options.lastValue = c.last;
        RecordingDevice device(QSize(400, 300));
        CxHistogramPainter::paint(&device, &histogram, &options);

        // Value ticks hang 5 pixels below the axis, count ticks stick out 5 pixels left.
        QVector<QPointF> valueTicks, countTicks;
        for (const QLineF& l : device.drawn().lines) {
            if (l.dx() == 0 && std::abs(l.dy()) == 5)
                valueTicks << QPointF(l.x1(), std::max(l.y1(), l.y2()));
            if (l.dy() == 0 && std::abs(l.dx()) == 5)
                countTicks << QPointF(std::min(l.x1(), l.x2()), l.y1());
        }
        // Each text belongs to the tick it is centred under or beside.
        QVector<QPair<double, QString>> values, counts;
        for (const RecordingEngine::Text& t : device.drawn().texts) {
            const QPointF centre = t.box.center();
            bool placed = false;
            for (const QPointF& tick : valueTicks) {
                if (std::abs(centre.x() - tick.x()) <= 2 && t.box.top() >= tick.y()) {
                    values.append({tick.x(), t.text});
                    placed = true;
                }
            }
            for (const QPointF& tick : countTicks) {
                if (std::abs(centre.y() - tick.y()) <= 2 && t.box.right() <= tick.x()) {
                    counts.append({-tick.y(), t.text});
                    placed = true;
                }
            }
            EXPECT_TRUE(placed) << "\"" << t.text.toStdString() << "\" lies at no tick";
        }
        std::sort(values.begin(), values.end());
        std::sort(counts.begin(), counts.end());
        QStringList valueTexts, countTexts;
        for (const auto& v : values)
            valueTexts << v.second;
        for (const auto& v : counts)
            countTexts << v.second;
        EXPECT_EQ(valueTexts, texts(c.valueLabels));
        EXPECT_EQ(countTexts, texts(c.countLabels));
    }
}

} // namespace
