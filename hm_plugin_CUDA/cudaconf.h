#pragma once

// The GPU plug-in's page of the options dialog: automatic choice of the calculation device,
// or the device chosen from the list of usable ones.

#include <QWidget>

namespace Ui {
class CudaConf;
}

namespace hm::plugins {

class CudaConf : public QWidget
{
    Q_OBJECT

public:
    explicit CudaConf(QWidget* parent = nullptr);
    ~CudaConf() override;

    bool autoSelect() const;
    // The CUDA index of the listed device; 0 when the list is empty.
    int selectedDeviceIdx() const;

private:
    Ui::CudaConf* ui;
};

} // namespace hm::plugins
