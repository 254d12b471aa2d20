#pragma once

// The shape of a configuration's calculation window, drawn for the configuration dialog: a
// red and a green line for the cross, the rectangle or the rotated ellipse in grey fitted
// into the middle third of the widget with a black mark at its centre, nothing for the whole
// image.

#include <QWidget>

namespace hm {

class ProjectItem;

namespace gui {

class CalculationPreview : public QWidget
{
    Q_OBJECT

public:
    // item is read on every paint and must outlive the widget.
    explicit CalculationPreview(const ProjectItem* item, QWidget* parent = nullptr);
    ~CalculationPreview() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ProjectItem* item = nullptr;
};

} // namespace gui
} // namespace hm
