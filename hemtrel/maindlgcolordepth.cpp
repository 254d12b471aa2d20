// The main dialog's colour depth: the preview image, the depth in force, and the detection
// over the input folder with its progress display.

#include "hemtrel/appsettings.h"
#include "hemtrel/colordepthindex.h"
#include "hemtrel/maindlg.h"
#include "ui_maindlg.h"

#include "hm_api/project/project.h"
#include "vek_utils/colordepthdir.h"
#include "vek_utils/imageloader.h"
#include "zvcore/buffers/memory.h"

#include <QApplication>
#include <QProgressDialog>

#include <memory>

namespace hm {
namespace gui {

// Loads the input folder's first image. It succeeds when the image's depth does not exceed the
// depth in force, and then overwrites the image's depth with that value. With 12 bits in force, a
// 10-bit image passes and becomes 12. A 16-bit image fails with an error text and an empty buffer.
// When the unknown or no-scale entry is current, the depth in force is the image's own, so the
// check always passes.
bool MainDlg::loadPreviewImage(QString* error)
{
    // A folder without images has no preview: the last folder's would still count as in force.
    zv::FreeBuffer(previewImage);
    if (!project || project->inputImages().isEmpty())
        return false;
    // The loader returned by instance() is deleted on return.
    std::unique_ptr<util::ImageLoader> loader(util::ImageLoader::instance());
    QMap<QString, QVariant> options;
    options.insert(QStringLiteral("filename"),
                   project->inputDirname() + project->inputImages().first().first);
    // An unreadable image leaves the preview empty; the protocol says why.
    QString why;
    if (!loader->load(options, previewImage, &why))
        protocol.addMessage(why);
    const int bits = currentColorDepth();
    if (previewImage.colorBitDepth <= bits) {
        previewImage.colorBitDepth = bits;
        return true;
    }
    if (error)
        *error = tr("Invalid image color bit depth.");
    zv::FreeBuffer(previewImage);
    return false;
}

// With auto-detect on this is 0 until a detection succeeds. The unknown and no-scale entries fall
// back to the preview's own depth.
int MainDlg::currentColorDepth() const
{
    if (ui->checkAutoDetectColorDepth->isChecked())
        return detectedColorDepth;
    const int index = currentColorDepthIndex();
    if (index == kNoScaleColorDepth || index == kUnknownColorDepth)
        return previewImage.colorBitDepth;
    return BitsFromColorDepthIndex(index);
}

void MainDlg::detectColorDepth()
{
    if (ui->editDirectory->text().isEmpty())
        return;
    // A finished detection is reused: only the matching entry is selected, without scanning the
    // folder again. Clearing detectedColorDepth forces a new scan.
    if (detectedDataType != 0 && detectedColorDepth > 0) {
        setCurrentColorDepthIndex(ColorDepthIndex(detectedDataType, detectedColorDepth));
        return;
    }

    detectionProgressDlg = new QProgressDialog(this);
    detectionProgressDlg->setWindowFlags(
        detectionProgressDlg->windowFlags() &
        ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
    detectionProgressDlg->setRange(0, 100);
    // The window repaints and Cancel works meanwhile, but no second folder or detection can be
    // started from it.
    detectionProgressDlg->setWindowModality(Qt::WindowModal);
    // Connected only for this scan and disconnected after it.
    connect(&progressInfo, &util::ProgressInfo::updated, this, &MainDlg::onInstantProgressUpdated);
    connect(detectionProgressDlg, &QProgressDialog::canceled, &progressInfo,
            &util::ProgressInfo::cancel);
    detectionProgressDlg->show();
    QCoreApplication::processEvents();

    protocol.addMessage(tr("Detecting color bit depth..."));
    zv::ExImageDataType type = zv::ExImageDataType(detectedDataType);
    // Depth and type come back through the pointers, and a status of 0 counts as success.
    const unsigned int status = util::GetColorBitDepthFromDir(
        ui->editDirectory->text(), Project::supportedInputFormatFilter(), &detectedColorDepth,
        &type, &protocol, &progressInfo);
    detectedDataType = type;
    if (status == 0) {
        // The combo's change slot writes the project's depth only while the combo is enabled. The
        // combo is enabled for the selection so the depth reaches the project, then its earlier
        // state is restored.
        const bool disabled = !ui->comboColorDepth->isEnabled();
        ui->comboColorDepth->setEnabled(true);
        setCurrentColorDepthIndex(ColorDepthIndex(detectedDataType, detectedColorDepth));
        ui->comboColorDepth->setEnabled(!disabled);
        protocol.addMessage(tr("Detected color bit depth: %1.").arg(detectedColorDepth));
        protocol.addMessage(tr("Detected image data type: %1.")
                                .arg(QLatin1String(zv::DataTypeName(detectedDataType))));
    } else {
        // After a failed scan the user picks the depth by hand.
        ui->checkAutoDetectColorDepth->setChecked(false);
        ui->comboColorDepth->setEnabled(true);
        protocol.addMessage(tr("Failed."));
    }

    disconnect(&progressInfo, &util::ProgressInfo::updated, this,
               &MainDlg::onInstantProgressUpdated);
    // Cleared so later progress reports no longer touch a deleted dialog.
    delete detectionProgressDlg;
    detectionProgressDlg = nullptr;
}

void MainDlg::onInstantProgressUpdated()
{
    // Only reports sent by a ProgressInfo are shown; a direct call does nothing.
    auto* info = qobject_cast<util::ProgressInfo*>(sender());
    if (!info)
        return;
    double total = 0.0;
    double task = 0.0;
    QString totalMessage;
    QString taskMessage;
    info->getInfo(total, totalMessage, task, taskMessage);
    // Events are processed on both sides of the update, so the window repaints and a Cancel click
    // reaches the scan while it runs.
    QCoreApplication::processEvents();
    if (detectionProgressDlg) {
        // total is taken as a percentage for the 0–100 range and truncated: 42.9 shows as 42.
        detectionProgressDlg->setValue(int(total));
        detectionProgressDlg->setLabelText(totalMessage);
        detectionProgressDlg->repaint();
    }
    QCoreApplication::processEvents();
}

void MainDlg::on_comboColorDepth_currentIndexChanged(int)
{
    // The combo is enabled only with auto-detect off, so only a manual choice is written to the
    // project.
    if (project && ui->comboColorDepth->isEnabled())
        project->preprocessing.colorBitDepth = BitsFromColorDepthIndex(currentColorDepthIndex());
    updateUi();
}

void MainDlg::on_checkAutoDetectColorDepth_clicked()
{
    // Reset so checking the box always scans again instead of reusing the last result.
    detectedColorDepth = 0;
    if (ui->checkAutoDetectColorDepth->isChecked() && project) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        detectColorDepth();
        QApplication::restoreOverrideCursor();
        // Receives 0 when the scan failed.
        project->preprocessing.colorBitDepth = detectedColorDepth;
    }
    AppSettings::instance()->autoDetectColorDepth = ui->checkAutoDetectColorDepth->isChecked();
    updateUi();
}

} // namespace gui
} // namespace hm
