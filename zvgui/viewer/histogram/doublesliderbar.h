#pragma once

// A bar with two handles that selects an integer range: the low handle (left, or bottom of a
// vertical bar) and the high handle. Each handle is dragged on its own; dragging the bar
// between them moves both. Handles that come close are drawn and grabbed as halves. Setters
// that would break minimum < maximum or low <= high refuse quietly. GUI thread only.

#include "zvgui/zvgui_global.h"

#include <QColor>
#include <QWidget>

class QRadialGradient;

namespace zv {

namespace detail {
struct SxSliderTrack;
}

class ZVGUI_EXPORT CxDoubleSliderBar : public QWidget
{
    Q_OBJECT

public:
    enum SliderSide { Low = 0, High = 1 };
    // Any value outside 0-4 draws no handles.
    enum SliderStyle {
        Circle = 0,
        TriangleUp = 1,   // apex up (horizontal) or left (vertical)
        TriangleDown = 2, // apex down (horizontal) or right (vertical)
        TriangleUpAlt = 3,
        TriangleDownAlt = 4
    };
    Q_ENUM(SliderSide)
    Q_ENUM(SliderStyle)

    explicit CxDoubleSliderBar(QWidget* parent = nullptr);
    explicit CxDoubleSliderBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~CxDoubleSliderBar() override;

    // Limits are not re-applied to the present values.
    bool setMinimum(int value);
    bool setMaximum(int value);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void range(int& minimum, int& maximum) const;

    // Stored only; 1 <= step <= maximum - minimum.
    bool setStep(int step);
    int step() const { return m_step; }

    int value(SliderSide side) const;
    void values(int& low, int& high) const;

    void setColorMin(const QColor& color);
    void setColorMax(const QColor& color);
    void setBarColorMin(const QColor& color) { m_barColorMin = color; }
    void setBarColorMax(const QColor& color) { m_barColorMax = color; }
    void setSliderColorMin(SliderSide side, const QColor& color);
    void setSliderColorMax(SliderSide side, const QColor& color);
    const QColor& colorMin() const { return m_colorMin; }
    const QColor& colorMax() const { return m_colorMax; }
    const QColor& barColorMin() const { return m_barColorMin; }
    const QColor& barColorMax() const { return m_barColorMax; }
    const QColor& sliderColorMin(SliderSide side) const;
    const QColor& sliderColorMax(SliderSide side) const;

    void setSliderStyle(SliderStyle style);
    SliderStyle sliderStyle() const { return m_sliderStyle; }
    Qt::Orientation orientation() const { return m_orientation; }
    bool allowSynchronizedMove() const { return m_allowSynchronizedMove; }
    double sliderRadius() const;

signals:
    void valueChanged(zv::CxDoubleSliderBar::SliderSide side, int pos);
    void valuesChanged(int leftPos, int rightPos);
    void mouseEnter();
    void mouseLeave();
    void clicked(int pos);
    void doubleClicked(int pos);

public slots:
    // Low is clamped to [minimum, high], high to [low, maximum].
    void setValue(zv::CxDoubleSliderBar::SliderSide side, int val, bool emitValueChanged = true);
    // Taken as given when left <= right, left <= maximum and right >= minimum; no signal.
    void setValues(int left, int right);
    void setAllowSynchronizedMove(bool allowSyncMove);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    detail::SxSliderTrack track() const;
    int physMoveLength() const;
    void physMoveRange(int& start, int& end) const;
    int physPosition(int value) const;
    int valueAt(const QPoint& point) const;
    QPoint sliderCenter(SliderSide side) const;
    bool isOnSlider(SliderSide side, const QPoint& point) const;
    bool slidersOverlap(double factor) const;
    bool isBetweenSliders(const QPoint& point) const;
    void radialGradient(QRadialGradient& gradient, const QPointF& center, double radius,
                        const QColor& inner, const QColor& outer) const;
    void paintSlider(QPainter& painter, SliderSide side, bool half, const QColor& inner,
                     const QColor& outer) const;

    int m_minimum = 0;
    int m_maximum = 255;
    int m_values[2] = {0, 255};
    QColor m_colorMin = Qt::black;
    QColor m_colorMax = Qt::white;
    QColor m_barColorMin;
    QColor m_barColorMax;
    QColor m_sliderColorMin[2];
    QColor m_sliderColorMax[2];
    int m_baseRadius = 4;
    int m_step = 1;
    bool m_draggingLow = false;
    bool m_draggingHigh = false;
    bool m_allowSynchronizedMove = true;
    bool m_movingBoth = false;
    bool m_hoverCursorSet = false;
    Qt::Orientation m_orientation = Qt::Horizontal;
    // 64 bits: the distance between the handles can exceed the int range.
    qint64 m_offsetLow = 0;
    qint64 m_offsetHigh = 0;
    SliderStyle m_sliderStyle = Circle;
};

} // namespace zv
