/*
 * Paints a project item's calculation window over a white, black-bordered background, choosing by
 * calculation type: two coloured lines, a grey rectangle, or an ellipse mask turned into a pixmap.
 * Each shape is fitted by FittedRect and marked at its centre by DrawCentreMark. The item's
 * settings are read on every paint, so calling update() after a change is enough to redraw.
 */
#include "hemtrel/calculationpreview.h"
#include "hemtrel/calculationpreview_p.h"
#include "hemtrel/windowside.h"

#include "hm_api/engine/params/parameterkeys.h"
#include "hm_api/project/projectitem.h"
#include "zvcore/buffers/memory.h"
#include "zvimproc/histograms/masks/ellipsemask.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <cstdint>

namespace hm {
namespace gui {

namespace {

// The shape scaled to the middle third of the area's size, keeping its aspect ratio, and
// centred on the area.
QRect FittedRect(double shapeWidth, double shapeHeight, const QRect& area)
{
    // Only the box's size matters, because the centring below replaces its position. A 300 x 300
    // area gives a 100 x 100 box with c = 1; a 200 x 100 shape (r = 2) takes the full width 100
    // and a height of 50.
    const int w = area.width(), h = area.height();
    const QRect box(w / 3, h / 3, w / 3, h / 3);
    const double r = shapeWidth / shapeHeight;
    const double c = double(box.width()) / double(box.height());
    int width = 0, height = 0;
    // A shape whose ratio is wider than the box fills the box's width; a taller one fills its
    // height.
    if (r >= c) {
        width = box.width();
        height = int(width / r);
    } else {
        height = box.height();
        width = int(height * r);
    }
    QRect fitted(0, 0, width, height);
    fitted.moveTopLeft(area.center() - QPoint(width / 2, height / 2));
    return fitted;
}

void DrawCentreMark(QPainter& painter, const QRect& fitted)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0));
    // A 2 x 2 square whose top-left is one pixel up and left of the fitted rectangle's centre.
    painter.drawRect(QRect(fitted.center() - QPoint(1, 1), QSize(2, 2)));
}

double Side(const QVariant& halfSize) { return double(WindowSide(halfSize)); }

const QColor kShapeColor(192, 192, 192);

} // namespace

CalculationPreview::CalculationPreview(const ProjectItem* item, QWidget* parent)
    : QWidget(parent), item(item)
{}

CalculationPreview::~CalculationPreview() = default;

void CalculationPreview::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The region to repaint, which is the whole widget when it is repainted in full.
    const QRect area = event->rect();
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.setBrush(QColor(255, 255, 255));
    painter.drawRect(area);

    const QMap<QString, QVariant>& params = item->calcSettings.ctrParams;
    switch (item->calcSettings.calcType) {
    case eCross: {
        // The lines' coordinates are the area's thirds as they are, not offset by its corner.
        const int thirdW = area.width() / 3, thirdH = area.height() / 3;
        painter.setPen(QPen(QColor(255, 0, 0), 1));
        painter.drawLine(area.left(), thirdH, area.right(), thirdH);
        painter.setPen(QPen(QColor(0, 255, 0), 1));
        painter.drawLine(thirdW, area.top(), thirdW, area.bottom());
        break;
    }
    case eRectangle: {
        const QRect fitted = FittedRect(Side(params.value(param::kHalfWidth)),
                                        Side(params.value(param::kHalfHeight)), area);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kShapeColor);
        painter.drawRect(fitted);
        DrawCentreMark(painter, fitted);
        break;
    }
    case eEllipse: {
        // The half axes are capped for the preview; a larger ellipse shrinks with its proportions
        // kept, and FittedRect scales it anyway.
        const PreviewHalfAxes axes = PreviewEllipseAxes(params.value(param::kHalfAxisA).toInt(),
                                                        params.value(param::kHalfAxisB).toInt());
        const std::uint8_t outside[3] = {255, 255, 255};
        // The inside matches the rectangle's grey.
        const std::uint8_t inside[3] = {192, 192, 192};
        zv::SxImageBuf mask;
        if (zv::EllipseMaskRgb(mask, axes.first, axes.second, params.value(param::kPhi).toDouble(),
                               outside, inside) != 0)
            break; // a half axis below 1: the background only
        QPixmap pixmap;
        {
            // The image takes the mask's pixels over and releases them when it goes.
            const QImage image(mask.data, mask.width, mask.height, mask.stride,
                               QImage::Format_RGB888, zv::CleanUpImageBufQImage, mask.data);
            if (image.isNull()) {
                zv::FreeBuffer(mask);
                break;
            }
            pixmap = QPixmap::fromImage(image);
        }
        // Only the mask's width and height are read now, so the release of its pixels with the
        // image above does not matter here.
        const QRect fitted = FittedRect(mask.width, mask.height, area);
        painter.drawPixmap(fitted, pixmap);
        DrawCentreMark(painter, fitted);
        break;
    }
    default:
        break;
    }
}

} // namespace gui
} // namespace hm
