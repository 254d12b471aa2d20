/*
 * Implements a two-handle range slider. detail::SxSliderTrack converts between values and pixel
 * positions along the bar, reserving one handle radius at each end, and each geometric query goes
 * through a track built from the current size and range. A press grabs a handle or, when allowed,
 * the strip between the handles. Moves then change one value (valueChanged) or both with their
 * distance kept (valuesChanged), and a release with nothing grabbed emits clicked. Painting draws
 * a gradient bar and the two handles, each cut to its outer half when they come close.
 */
#include "zvgui/viewer/histogram/doublesliderbar.h"

#include "zvgui/services/guihelper.h"
#include "zvgui/viewer/histogram/doublesliderbar_p.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zv {

namespace detail {

int RoundToInt(double x)
{
    // Rounds half up (2.5 gives 3, -2.5 gives -2), then saturates to the int range; the negated
    // test also catches NaN, which maps to 0.
    const double r = std::floor(x + 0.5);
    if (!(r >= double(std::numeric_limits<int>::min()))) // below, or NaN
        return std::isnan(r) ? 0 : std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(r);
}

int SxSliderTrack::position(int v) const
{
    const int moves = moveLength();
    // A widget too short for any movement puts every value at the margin.
    if (moves <= 0)
        return margin;
    // Linear in the value, in double so that max - min cannot overflow. For example, range 0..100,
    // margin 10, moveLength() 80, value 50: along is 40, giving 50 horizontally and (length - 10)
    // - 40 vertically, where larger values sit higher.
    const double along = (double(v) - minimum) * moves / (double(maximum) - double(minimum));
    return vertical ? RoundToInt((length - margin) - along) : RoundToInt(margin + along);
}

int SxSliderTrack::valueAt(int p) const
{
    const int moves = moveLength();
    if (moves <= 0)
        return minimum;
    // The inverse of position(): the distance from the start margin, measured from the bottom on a
    // vertical bar, scaled back into the range; points beyond the ends give values outside it,
    // which the drag code clamps.
    const double d = vertical ? double(length) - margin - p : double(p) - margin;
    return RoundToInt(d * (double(maximum) - double(minimum)) / moves + minimum);
}

} // namespace detail

namespace {

constexpr double kRadiusFactor = 1.7;
// The handles count as overlapping when their centres are at most one radius apart.
constexpr double kOverlapFactor = 0.5;

// Limits that cross (values set outside a later range) give one of them, never anything else.
int Clamp(qint64 v, int low, int high) { return v < low ? low : (v > high ? high : int(v)); }

} // namespace

CxDoubleSliderBar::CxDoubleSliderBar(QWidget* parent) : CxDoubleSliderBar(Qt::Horizontal, parent) {}

CxDoubleSliderBar::CxDoubleSliderBar(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation)
{
    // Queued connections and signal spies look the side up by name.
    qRegisterMetaType<SliderSide>();
    // A base radius of 4 pixels scaled for the screen; the handle radius and the bar thickness
    // derive from it.
    m_baseRadius = int(4 * CxGuiHelper::dpiScaleFactor());
    if (m_orientation == Qt::Horizontal)
        setMinimumHeight(3 * m_baseRadius);
    else
        setMinimumWidth(3 * m_baseRadius);
    // Mouse tracking delivers moves without a pressed button, which the hover cursors need.
    setMouseTracking(true);
}

CxDoubleSliderBar::~CxDoubleSliderBar()
{
    // The application-wide cursor of an unfinished synchronised move would outlive the bar.
    if (m_movingBoth)
        QApplication::restoreOverrideCursor();
}

bool CxDoubleSliderBar::setMinimum(int value)
{
    // The minimum must stay below the maximum; the current values are not re-clamped and may now
    // lie outside the range.
    if (value >= m_maximum)
        return false;
    m_minimum = value;
    return true;
}

bool CxDoubleSliderBar::setMaximum(int value)
{
    if (value <= m_minimum)
        return false;
    m_maximum = value;
    return true;
}

void CxDoubleSliderBar::range(int& minimum, int& maximum) const
{
    minimum = m_minimum;
    maximum = m_maximum;
}

bool CxDoubleSliderBar::setStep(int step)
{
    // Steps from 1 up to the range's width are accepted; the width is taken in qint64 so that a
    // full int range cannot overflow.
    if (step < 1 || qint64(step) > qint64(m_maximum) - m_minimum)
        return false;
    m_step = step;
    return true;
}

int CxDoubleSliderBar::value(SliderSide side) const { return m_values[side == High ? 1 : 0]; }

void CxDoubleSliderBar::values(int& low, int& high) const
{
    low = m_values[0];
    high = m_values[1];
}

void CxDoubleSliderBar::setValue(SliderSide side, int val, bool emitValueChanged)
{
    // Each handle is held between the range end on its side and the other handle: for example,
    // with values 20..60 and range 0..100, setting Low to 70 gives 60.
    if (side == Low)
        val = Clamp(val, m_minimum, m_values[1]);
    else
        val = Clamp(val, m_values[0], m_maximum);
    m_values[side == High ? 1 : 0] = val;
    if (emitValueChanged)
        emit valueChanged(side, val);
    // update() runs even without the signal, so programmatic changes are drawn.
    update();
}

void CxDoubleSliderBar::setValues(int left, int right)
{
    // Rejects a crossed pair or one wholly outside the range; a pair partly outside is stored
    // unclamped, and no signal is emitted.
    if (left > right || left > m_maximum || right < m_minimum)
        return;
    m_values[0] = left;
    m_values[1] = right;
    update();
}

void CxDoubleSliderBar::setAllowSynchronizedMove(bool allowSyncMove)
{
    m_allowSynchronizedMove = allowSyncMove;
}

void CxDoubleSliderBar::setColorMin(const QColor& color)
{
    m_colorMin = color;
    m_barColorMin = color;
    m_sliderColorMin[Low] = color;
    // The high handle's rim gets a lighter shade so the two handles differ.
    m_sliderColorMin[High] = color.lighter(150);
    update();
}

void CxDoubleSliderBar::setColorMax(const QColor& color)
{
    m_colorMax = color;
    m_barColorMax = color;
    // The low handle's centre gets a darker shade so the two handles differ.
    m_sliderColorMax[Low] = color.darker(200);
    m_sliderColorMax[High] = color;
    update();
}

void CxDoubleSliderBar::setSliderColorMin(SliderSide side, const QColor& color)
{
    // No repaint is requested; the colour shows at the next paint.
    m_sliderColorMin[side == High ? 1 : 0] = color;
}

void CxDoubleSliderBar::setSliderColorMax(SliderSide side, const QColor& color)
{
    m_sliderColorMax[side == High ? 1 : 0] = color;
}

const QColor& CxDoubleSliderBar::sliderColorMin(SliderSide side) const
{
    return m_sliderColorMin[side == High ? 1 : 0];
}

const QColor& CxDoubleSliderBar::sliderColorMax(SliderSide side) const
{
    return m_sliderColorMax[side == High ? 1 : 0];
}

void CxDoubleSliderBar::setSliderStyle(SliderStyle style)
{
    if (style == m_sliderStyle)
        return;
    m_sliderStyle = style;
    update();
}

// Also the track margin, so a handle at either end stays inside the widget.
double CxDoubleSliderBar::sliderRadius() const { return kRadiusFactor * m_baseRadius; }

detail::SxSliderTrack CxDoubleSliderBar::track() const
{
    detail::SxSliderTrack t;
    t.vertical = m_orientation == Qt::Vertical;
    t.length = t.vertical ? height() : width();
    // Truncated: a base radius of 4 gives 6.8, so the margin is 6.
    t.margin = int(sliderRadius());
    t.minimum = m_minimum;
    t.maximum = m_maximum;
    return t;
}

int CxDoubleSliderBar::physMoveLength() const { return track().moveLength(); }

void CxDoubleSliderBar::physMoveRange(int& start, int& end) const
{
    const detail::SxSliderTrack t = track();
    start = t.margin;
    end = t.length - t.margin;
}

int CxDoubleSliderBar::physPosition(int value) const { return track().position(value); }

int CxDoubleSliderBar::valueAt(const QPoint& point) const
{
    // Only the coordinate along the bar counts.
    return track().valueAt(m_orientation == Qt::Horizontal ? point.x() : point.y());
}

QPoint CxDoubleSliderBar::sliderCenter(SliderSide side) const
{
    // Handles sit on the bar's centre line across the widget.
    const int p = physPosition(value(side));
    return m_orientation == Qt::Horizontal ? QPoint(p, height() / 2) : QPoint(width() / 2, p);
}

bool CxDoubleSliderBar::isOnSlider(SliderSide side, const QPoint& point) const
{
    const QPoint d = point - sliderCenter(side);
    // A circle of the handle radius around the centre, whatever style is drawn.
    return std::hypot(double(d.x()), double(d.y())) <= sliderRadius();
}

bool CxDoubleSliderBar::slidersOverlap(double factor) const
{
    const int low = physPosition(m_values[0]);
    const int high = physPosition(m_values[1]);
    // The pixel distance from the low to the high handle; on a vertical bar larger values are
    // higher up, so the low handle has the larger y.
    const int distance = m_orientation == Qt::Horizontal ? high - low : low - high;
    // A zero distance, as when both values are equal, counts as overlapping.
    return distance <= 2 * sliderRadius() * factor;
}

bool CxDoubleSliderBar::isBetweenSliders(const QPoint& point) const
{
    const int low = physPosition(m_values[0]);
    const int high = physPosition(m_values[1]);
    if (m_orientation == Qt::Horizontal)
        return point.x() > low && point.x() < high;
    // Strictly between the centres; on a vertical bar the low handle is the lower one.
    return point.y() < low && point.y() > high;
}

void CxDoubleSliderBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint p = event->pos();
    const bool horizontal = m_orientation == Qt::Horizontal;
    // When the handles overlap, both circles can cover the press, so the side of the centre
    // decides.
    if (slidersOverlap(kOverlapFactor)) {
        // Each handle shows only its half facing its own end, and only that half grabs it.
        const QPoint low = sliderCenter(Low);
        const QPoint high = sliderCenter(High);
        if (isOnSlider(Low, p) && (horizontal ? p.x() <= low.x() : p.y() >= low.y()))
            m_draggingLow = true;
        else if (isOnSlider(High, p) && (horizontal ? p.x() >= high.x() : p.y() <= high.y()))
            m_draggingHigh = true;
    } else if (isOnSlider(Low, p)) {
        // Outside the overlap test the circles can still share points (centres up to two radii
        // apart); there the low handle wins.
        m_draggingLow = true;
    } else if (isOnSlider(High, p)) {
        m_draggingHigh = true;
    }
    if (m_draggingLow || m_draggingHigh) {
        event->accept();
        return;
    }
    // The isOnSlider checks exclude a press on the wrong half of an overlapping handle, which
    // grabbed nothing above.
    if (m_allowSynchronizedMove && isBetweenSliders(p) && !isOnSlider(Low, p) &&
        !isOnSlider(High, p)) {
        m_movingBoth = true;
        const qint64 grab = valueAt(p);
        // Offsets from the grabbed value to each handle, kept for the whole move: for example,
        // values 20..60 grabbed at 30 give 10 and 30.
        m_offsetLow = grab - m_values[0];
        m_offsetHigh = m_values[1] - grab;
        setCursor(Qt::ArrowCursor);
        // An application override cursor stays while the pointer leaves the widget; it is restored
        // on release or in the destructor.
        QApplication::setOverrideCursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        event->accept();
        return;
    }
    // Ignored presses go on to the parent widget.
    event->ignore();
}

void CxDoubleSliderBar::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint p = event->pos();
    if (m_draggingLow) {
        // Dragging needs no hit test: the value follows the pointer anywhere, clamped between the
        // range end and the other handle.
        m_values[0] = Clamp(valueAt(p), m_minimum, m_values[1]);
        emit valueChanged(Low, m_values[0]);
        update();
        return;
    }
    if (m_draggingHigh) {
        m_values[1] = Clamp(valueAt(p), m_values[0], m_maximum);
        emit valueChanged(High, m_values[1]);
        update();
        return;
    }
    // Checked before the synchronised move, so the pair does not move in an event where the
    // pointer is over a handle.
    if (isOnSlider(Low, p) || isOnSlider(High, p)) {
        setCursor(Qt::PointingHandCursor);
        return;
    }
    if (m_movingBoth) {
        const qint64 v = valueAt(p);
        qint64 low = v - m_offsetLow;
        qint64 high = v + m_offsetHigh;
        // The pair stops at the range ends without changing its width: with range 0..100 and
        // offsets 10 and 30, pointer value 5 gives low -5, corrected to 0 with high 40; pointer 80
        // gives high 110, corrected to 100 with low 60.
        if (low < m_minimum) {
            low = m_minimum;
            high = qint64(m_minimum) + m_offsetLow + m_offsetHigh;
        } else if (high > m_maximum) {
            high = m_maximum;
            low = qint64(m_maximum) - m_offsetHigh - m_offsetLow;
        }
        // Repaint and signal only when a value changed.
        if (low != m_values[0] || high != m_values[1]) {
            // The pair keeps its distance, which never exceeds the range.
            m_values[0] = int(low);
            m_values[1] = int(high);
            update();
            emit valuesChanged(m_values[0], m_values[1]);
        }
        return;
    }
    // Hovering between the handles shows the split cursor and marks it for leaveEvent to reset.
    if (m_allowSynchronizedMove && isBetweenSliders(p)) {
        m_hoverCursorSet = true;
        setCursor(m_orientation == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        return;
    }
    setCursor(Qt::ArrowCursor);
}

void CxDoubleSliderBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Ending a drag emits nothing more; the values were signalled during the moves.
    if (m_draggingLow) {
        m_draggingLow = false;
    } else if (m_draggingHigh) {
        m_draggingHigh = false;
    } else if (m_movingBoth) {
        m_movingBoth = false;
        QApplication::restoreOverrideCursor();
    } else {
        // A release with nothing grabbed reports the value under the pointer, which may lie
        // outside the range.
        emit clicked(valueAt(event->pos()));
    }
}

void CxDoubleSliderBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The value under the pointer, unclamped.
    emit doubleClicked(valueAt(event->pos()));
}

void CxDoubleSliderBar::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    emit mouseEnter();
}

void CxDoubleSliderBar::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Only a cursor set by hovering between the handles is reset; the pointing-hand cursor stays
    // until the next move over the widget.
    if (m_hoverCursorSet) {
        setCursor(Qt::ArrowCursor);
        m_hoverCursorSet = false;
    }
    emit mouseLeave();
}

void CxDoubleSliderBar::radialGradient(QRadialGradient& gradient, const QPointF& center,
                                       double radius, const QColor& inner,
                                       const QColor& outer) const
{
    gradient.setCenter(center);
    // With the focal point at the centre, the colour runs evenly from inner at the centre to outer
    // at the radius.
    gradient.setFocalPoint(center);
    gradient.setRadius(radius);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
}

void CxDoubleSliderBar::paintSlider(QPainter& painter, SliderSide side, bool half,
                                    const QColor& inner, const QColor& outer) const
{
    const bool horizontal = m_orientation == Qt::Horizontal;
    const QPoint c = sliderCenter(side);
    const double hr = sliderRadius();
    const int r = int(hr);
    painter.save();
    if (m_sliderStyle == Circle) {
        // The highlight sits as far below the top edge as it would on a horizontal bar, so
        // that handles of a vertical bar keep it too.
        const int across = horizontal ? c.y() : c.x();
        const QPointF highlight(c.x() + 0.3 * hr, c.y() - across + 0.6 * hr);
        QRadialGradient gradient;
        radialGradient(gradient, highlight, 1.5 * hr, inner, outer);
        painter.setBrush(gradient);
        if (!half) {
            painter.drawEllipse(c, r, r);
        } else {
            int start;
            // Qt angles run anticlockwise from three o'clock in sixteenths of a degree: 90 to 270
            // is the left half, 270 to 450 the right, 180 to 360 the bottom and 0 to 180 the top,
            // so each handle keeps the half toward its own end.
            if (horizontal)
                start = side == Low ? 90 : 270;
            else
                start = side == Low ? 180 : 0;
            painter.drawPie(QRect(c.x() - r, c.y() - r, int(2 * hr), int(2 * hr)), start * 16,
                            180 * 16);
        }
    } else if (m_sliderStyle >= TriangleUp && m_sliderStyle <= TriangleDownAlt) {
        const bool apexUp = m_sliderStyle == TriangleUp || m_sliderStyle == TriangleUpAlt;
        const double x = c.x();
        const double y = c.y();
        const double h = hr;
        QPolygonF triangle;
        // On a vertical bar the Up styles point left and the Down styles right.
        if (horizontal && apexUp)
            triangle << QPointF(x - h, y + h) << QPointF(x, y - h) << QPointF(x + h, y + h);
        else if (horizontal)
            triangle << QPointF(x - h, y - h) << QPointF(x + h, y - h) << QPointF(x, y + h);
        else if (apexUp) // apex left
            triangle << QPointF(x + h, y + h) << QPointF(x - h, y) << QPointF(x + h, y - h);
        else // apex right
            triangle << QPointF(x - h, y - h) << QPointF(x + h, y) << QPointF(x - h, y + h);
        if (half) {
            // Keep the part on the handle's own side of the line through its centre.
            const double big = 2 * h + 2;
            QRectF keep;
            if (horizontal)
                keep = side == Low ? QRectF(x - big, y - big, big, 2 * big)
                                   : QRectF(x, y - big, big, 2 * big);
            else
                keep = side == Low ? QRectF(x - big, y, 2 * big, big)
                                   : QRectF(x - big, y - big, 2 * big, big);
            triangle = triangle.intersected(QPolygonF(keep));
        }
        // Triangles are filled flat with the inner colour; the outer colour is not used for them.
        painter.setBrush(inner);
        painter.drawPolygon(triangle);
    }
    painter.restore();
}

void CxDoubleSliderBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const bool horizontal = m_orientation == Qt::Horizontal;
    const detail::SxSliderTrack t = track();
    const int R = m_baseRadius;
    const int m = t.margin;
    // The bar starts half a base radius before the first handle position, spans moveLength() plus
    // half a radius, is R thick and is centred across the widget.
    QRect bar = horizontal ? QRect(m - R / 2, (height() - R) / 2, t.moveLength() + R / 2, R)
                           : QRect((width() - R) / 2, m - R / 2, R, t.moveLength() + R / 2);
    // A disabled slider draws its bar and handles in the palette's disabled button colour and
    // shades of it.
    const QColor button = palette().color(QPalette::Disabled, QPalette::Button);
    if (isEnabled()) {
        QLinearGradient gradient =
            horizontal ? QLinearGradient(0, bar.center().y(), bar.width(), bar.center().y())
                       : QLinearGradient(bar.center().x(), bar.height(), bar.center().x(), 0);
        gradient.setColorAt(0, m_barColorMin);
        gradient.setColorAt(1, m_barColorMax);
        painter.setBrush(gradient);
    } else {
        painter.setBrush(button);
    }
    painter.drawRoundedRect(bar, R / 2.0, R / 2.0);

    QColor inner[2];
    QColor outer[2];
    if (isEnabled()) {
        // Handles take the max colour at the centre and the min colour at the rim.
        inner[Low] = m_sliderColorMax[Low];
        outer[Low] = m_sliderColorMin[Low];
        inner[High] = m_sliderColorMax[High];
        outer[High] = m_sliderColorMin[High];
    } else {
        inner[Low] = button;
        outer[Low] = button.darker(200);
        inner[High] = button.lighter(150);
        outer[High] = button;
    }
    // The same overlap test as in mousePressEvent, so the halves that are drawn are the halves
    // that grab.
    const bool half = slidersOverlap(kOverlapFactor);
    paintSlider(painter, Low, half, inner[Low], outer[Low]);
    paintSlider(painter, High, half, inner[High], outer[High]);
}

} // namespace zv
