/*
 * Options page for the CUDA device: it fills the list from every usable device and shows the
 * plugin's current settings when the page is built.
 */
#include "hm_plugin_CUDA/cudaconf.h"
#include "hm_plugin_CUDA/cudadevices.h"
#include "hm_plugin_CUDA/plugincuda.h"

#include "ui_cudaconf.h"

namespace hm::plugins {

CudaConf::CudaConf(QWidget* parent) : QWidget(parent), ui(new Ui::CudaConf)
{
    ui->setupUi(this);

    const CudaDeviceTable& devices = CudaDevices();
    // Each item carries its CUDA index as item data, which selectedDeviceIdx reads back.
    for (auto it = devices.cbegin(); it != devices.cend(); ++it)
        ui->cbDevice->addItem(QString::fromUtf8(it.value().name), it.key());

    const PluginCUDA* plugin = PluginCUDA::instance;
    // With no plugin instance the page shows automatic selection.
    ui->chkAutoselect->setChecked(plugin ? plugin->autoSelectDevice() : true);
    const int device = plugin ? plugin->deviceIdx() : -1;
    // Automatic (-1) and device 0 both show the first item.
    const int item = device >= 1 ? ui->cbDevice->findData(device) : -1;
    ui->cbDevice->setCurrentIndex(item >= 0 ? item : 0);
}

CudaConf::~CudaConf() { delete ui; }

bool CudaConf::autoSelect() const { return ui->chkAutoselect->isChecked(); }

// An empty list gives an invalid variant, which reads as 0.
int CudaConf::selectedDeviceIdx() const { return ui->cbDevice->currentData().toInt(); }

} // namespace hm::plugins
