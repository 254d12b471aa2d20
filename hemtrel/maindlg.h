#pragma once

// The program's main window: the input folder with its preprocessing, the configurations and
// the output choices of one project, and the buttons that run it. It starts the calculation
// library when it is made and stops it when it goes, and owns the project, the batch worker
// and the program's one protocol.

#include "hm_api/project/worker.h"
#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/buffers/imagebuf.h"

#include <QDialog>

class QProgressDialog;
class QTreeWidgetItem;

namespace Ui {
class MainDlg;
}

namespace zv {
class CxLocalizationManager;
}

namespace hm {

class Project;
class ProjectItem;

namespace gui {

class HMTreeWidgetItem;

class MainDlg : public QDialog
{
    Q_OBJECT

public:
    explicit MainDlg(QWidget* parent = nullptr);
    ~MainDlg() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public slots:
    void reject() override;

private slots:
    void onChooseDir();
    void onStart();
    void onAdd();
    void onEdit();
    void onRemove();
    void cropValueChanged(int value);
    void onCurrentIndexChanged(int index);
    void on_comboColorDepth_currentIndexChanged(int index);
    void onExit();
    void onItemClicked(QTreeWidgetItem* item, int column);
    void onItemDoubleClicked(QTreeWidgetItem* item, int column);
    void onAbout();
    void onShowProtocol();
    void on_checkSaveImages_clicked();
    void on_checkSaveMatlab_clicked();
    void on_checkCalcPIE_clicked();
    void on_checkCalcPIED_clicked();
    void on_btSettings_clicked();
    void on_btLoadSettings_clicked();
    void on_btSaveSettings_clicked();
    void on_checkAutoDetectColorDepth_clicked();
    void on_chkGreenSeparated_clicked();
    void on_chkChannelsSeparated_clicked();
    void on_chkChannelsBayer_clicked();
    void onInstantProgressUpdated();

private:
    friend struct MainDlgProbe; // the tests' view of the dialog's state

    // While a run goes the user is asked; "Yes" stops the run and waits for its thread, which
    // must have ended before the worker is destroyed with the window.
    bool canClose();
    void makeConnections();

    // Project settings and settings files (maindlgproject.cpp).
    void fillCombos();
    // A folder whose first image is deeper than the depth in force is not opened: see
    // closeFailedFolder.
    void projectToUi();
    // The project closed unsaved and the window as before any folder.
    void closeFailedFolder();
    // The controls that show a project file and a settings file alike (all but the depth).
    void settingsToUi();
    // The stored crop margins in their spin boxes, with ranges of the preview in force.
    void showCropMargins(const Preprocessing& pre);
    // The controls into the project, without saving it.
    void controlsToProject();
    // reportFailure: a failed save of the project file goes to the protocol (not at exit).
    void uiToProject(bool reportFailure = true);
    bool loadSettingsFile(const QString& file, QString* error);
    // The sample type of the depth in force: the detection's when it decides, else the
    // preview's; 0 when neither is there.
    int dataTypeInForce() const;
    void updateUi();
    void updateCropRanges();
    void updateOutputOptions();
    void updateChannelOptions();
    // The entry of comboColorDepth with that index as current; none when it has none.
    void setCurrentColorDepthIndex(int index);
    int currentColorDepthIndex() const;

    // Configuration tree and run start (maindlgtree.cpp).
    // One row per configuration of the project, in the project's order.
    void fillTree();
    HMTreeWidgetItem* selectedRow() const;
    // The configuration dialog on item, for the image type and preview in force.
    bool editConfiguration(ProjectItem& item);

    // Colour depth and preview image (maindlgcolordepth.cpp).
    bool loadPreviewImage(QString* error);
    int currentColorDepth() const;
    void detectColorDepth();

    Ui::MainDlg* ui = nullptr;
    Project* project = nullptr;
    Worker worker;
    Worker::WorkerParams workerParams;
    util::Protocol protocol;
    qint32 detectedColorDepth = 0;
    qint32 detectedDataType = 0; // a zv::ExImageDataType value
    zv::SxImageBuf previewImage;
    zv::CxLocalizationManager* localizationManager = nullptr;
    util::ProgressInfo progressInfo;
    QProgressDialog* detectionProgressDlg = nullptr;
    bool exitRequested = false;
};

} // namespace gui
} // namespace hm
