// The main dialog's project settings: the input folder, the project in the controls and back,
// the enabled and checked states that keep the controls consistent, and settings files.

#include "hemtrel/appsettings.h"
#include "hemtrel/colordepthindex.h"
#include "hemtrel/maindlg.h"
#include "ui_maindlg.h"

#include "hm_api/project/project.h"
#include "zvgui/services/guihelper.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <tuple>

namespace hm {
namespace gui {

namespace {

const QString kSettingsSuffix = QStringLiteral(".quil");

// The crop spin boxes' range in the form: the margins of an image not known.
constexpr int kCropMarginMax = 999999999;

// The entry holding data becomes current; false (and nothing changes) when there is none.
bool SelectData(QComboBox* combo, const QVariant& data)
{
    const int i = combo->findData(data);
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    return true;
}

bool IntegerSamples(zv::ExImageDataType type)
{
    switch (type) {
    case zv::eInt8:
    case zv::eUInt8:
    case zv::eInt16:
    case zv::eUInt16:
    case zv::eInt32:
    case zv::eUInt32:
    case zv::eInt64:
    case zv::eUInt64:
        return true;
    default:
        return false;
    }
}

// What a settings file sets in a project.
auto SettingsOf(Project& p)
{
    return std::tie(p.preprocessing, p.postprocessing, p.outputFormat, p.notProcessed, p.savedItems,
                    p.exportMatChannelsSeparated, p.exportMatChannelsBayer, p.calcPIE, p.calcPIED,
                    p.calcG1G2Separated);
}

template <class... T> std::tuple<T...> Copied(const std::tuple<T&...>& values) { return values; }

void Warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

} // namespace

void MainDlg::fillCombos()
{
    ui->btStart->setIcon(QIcon(QStringLiteral(":/icons/play.png")));
    const double scale = zv::CxGuiHelper::dpiScaleFactor();
    ui->btStart->setIconSize(QSize(int(20 * scale), int(16 * scale)));

    ui->comboImageType->addItem(tr("RGB or Gray"), int(eImageRGBOrGray));
    ui->comboImageType->addItem(tr("RAW"), int(eImageBayerRaw));

    ui->comboColorDepth->addItem(ColorDepthText(kUnknownColorDepth), kUnknownColorDepth);
    for (int index = 0; index < kUnknownColorDepth; ++index)
        ui->comboColorDepth->addItem(ColorDepthText(index), index);

    ui->cbScaleColorDepth->addItem(ColorDepthText(kNoScaleColorDepth), kNoScaleColorDepth);
    for (int index = 1; index <= 9; ++index)
        ui->cbScaleColorDepth->addItem(ColorDepthText(index), index);

    const struct {
        const char* name;
        zv::ExBayerGrid grid;
    } grids[] = {
        {"BGGR", zv::eBGGR}, {"RGGB", zv::eRGGB}, {"GRBG", zv::eGRBG}, {"GBRG", zv::eGBRG}};
    for (const auto& g : grids) {
        const QString name = QLatin1String(g.name);
        const QString icon = QStringLiteral(":/images/icons/%1.svg").arg(name.toLower());
        ui->ComboBayerGrid->addItem(QIcon(icon), name, int(g.grid));
    }

    for (const QString& pattern : Project::supportedOutputFormatFilter())
        ui->comboOutputFormat->addItem(pattern, pattern);

    ui->lbScaleColorDepth->hide();
    ui->cbScaleColorDepth->hide();
    ui->checkAutoDetectColorDepth->setChecked(AppSettings::instance()->autoDetectColorDepth);
    ui->checkNoProcessed->setChecked(true);
    ui->checkCalcPIE->setChecked(true);
    ui->checkCalcPIED->setChecked(true);
    ui->chkGreenSeparated->setChecked(true);
    ui->checkRemoveZero->setChecked(false);
    ui->groupPreprocessing->setEnabled(false);
    ui->groupOutput->setEnabled(false);
    updateChannelOptions();
}

void MainDlg::onChooseDir()
{
    AppSettings* settings = AppSettings::instance();
    QString dir = QFileDialog::getExistingDirectory(
        this, tr("Select an input directory"), settings->lastInputDir,
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dir.isEmpty())
        return;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    dir = QDir::toNativeSeparators(dir);
    settings->lastInputDir = dir;
    ui->editDirectory->setText(dir);

    if (project) {
        uiToProject();
        ui->treeWidget->clear();
        delete project;
        project = nullptr;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        const QSignalBlocker blocker(ui->comboColorDepth);
        setCurrentColorDepthIndex(kUnknownColorDepth);
    }
    project = new Project(dir);
    detectedColorDepth = 0;
    detectedDataType = 0;
    if (project->inputImages().isEmpty())
        protocol.addMessage(tr("No input images found in %1.").arg(dir));
    if (ui->checkAutoDetectColorDepth->isChecked())
        detectColorDepth();
    projectToUi();
    if (project)
        SelectData(ui->cbScaleColorDepth,
                   ColorDepthIndex(project->preprocessing.inputDataType,
                                   project->preprocessing.scaledColorBitDepth));
    QApplication::restoreOverrideCursor();
    updateUi();
    adjustSize();
}

// The controls that show the project's settings alike for a project file and a settings
// file; the colour depth follows rules of its own.
void MainDlg::settingsToUi()
{
    const Preprocessing& pre = project->preprocessing;
    SelectData(ui->comboImageType, int(pre.imageType));
    SelectData(ui->ComboBayerGrid, int(pre.bayerGrid));
    SelectData(ui->comboOutputFormat, QStringLiteral("*.") + project->outputFormat);
    ui->checkNoProcessed->setChecked(project->notProcessed);
    ui->checkSaveImages->setChecked(project->savedItems & eEntropyImages);
    ui->checkSaveMatlab->setChecked(project->savedItems & eMatFiles);
    ui->chkChannelsSeparated->setChecked(project->exportMatChannelsSeparated);
    ui->chkChannelsBayer->setChecked(project->exportMatChannelsBayer);
    ui->checkCalcPIE->setChecked(project->calcPIE);
    ui->checkCalcPIED->setChecked(project->calcPIED);
    ui->chkGreenSeparated->setChecked(project->calcG1G2Separated);
    ui->checkCrop->setChecked(pre.crop);
    showCropMargins(pre);
    ui->checkRemoveZero->setChecked(pre.removeZeroBin);
}

// Ranges left from another image would clip the stored margins, which would then be saved
// so: the ranges come first, from the preview and the stored margins. Without a preview of
// the project's first image nothing is known of its size, and the margins are shown as
// stored. The boxes stay silent meanwhile: a value set alone would narrow the others' ranges
// from a half-shown set.
void MainDlg::showCropMargins(const Preprocessing& pre)
{
    const bool sized = !project->inputImages().isEmpty() && previewImage.data;
    const struct {
        QSpinBox* spin;
        int value;
        int extent; // of the image along the margin
        int opposite;
    } margins[] = {
        {ui->spinCropLeft, pre.cropLeft, previewImage.width, pre.cropRight},
        {ui->spinCropRight, pre.cropRight, previewImage.width, pre.cropLeft},
        {ui->spinCropTop, pre.cropTop, previewImage.height, pre.cropBottom},
        {ui->spinCropBottom, pre.cropBottom, previewImage.height, pre.cropTop},
    };
    for (const auto& m : margins) {
        // In 64 bits: a stored margin may be any int.
        const qint64 room = qint64(m.extent) - m.opposite;
        const QSignalBlocker blocker(m.spin);
        m.spin->setRange(0, sized ? int(qBound<qint64>(0, room, kCropMarginMax)) : kCropMarginMax);
        m.spin->setValue(m.value);
    }
}

void MainDlg::projectToUi()
{
    if (!project)
        return;
    QString error;
    if (!loadPreviewImage(&error) && !error.isEmpty()) {
        Warn(this, tr("Error"), error);
        closeFailedFolder();
        return;
    }
    const Preprocessing& pre = project->preprocessing;
    if (project->exists()) {
        settingsToUi();
        if (!SelectData(ui->comboColorDepth,
                        ColorDepthIndex(pre.inputDataType, pre.colorBitDepth)) &&
            !SelectData(ui->comboColorDepth,
                        ColorDepthIndex(pre.inputDataType, previewImage.colorBitDepth)))
            ui->comboColorDepth->setCurrentIndex(-1);
        fillTree();
    } else {
        SelectData(ui->comboImageType, int(eImageRGBOrGray));
        const int type = ui->checkAutoDetectColorDepth->isChecked() ? detectedDataType
                                                                    : int(previewImage.dataType);
        SelectData(ui->comboColorDepth, ColorDepthIndex(type, currentColorDepth()));
        ui->treeWidget->clear();
    }
    ui->groupPreprocessing->setEnabled(true);
    ui->groupOutput->setEnabled(true);
    updateChannelOptions();
}

// No later save may rewrite the folder's project file from controls that never showed it, nor
// take its detection for a folderless project. The controls keep their values for the next
// folder; only the depth shown for the detection goes. The failed preview left no image.
void MainDlg::closeFailedFolder()
{
    ui->editDirectory->clear();
    ui->treeWidget->clear();
    delete project;
    project = nullptr;
    detectedColorDepth = 0;
    detectedDataType = 0;
    if (ui->checkAutoDetectColorDepth->isChecked()) {
        const QSignalBlocker blocker(ui->comboColorDepth);
        setCurrentColorDepthIndex(kUnknownColorDepth);
    }
    ui->groupPreprocessing->setEnabled(false);
    ui->groupOutput->setEnabled(false);
}

void MainDlg::controlsToProject()
{
    Preprocessing& pre = project->preprocessing;
    pre.imageType = ImageType(ui->comboImageType->currentData().toInt());
    pre.colorBitDepth = BitsFromColorDepthIndex(currentColorDepthIndex());
    // Without a folder's detection or preview the type stays the loaded file's or the default:
    // a 0 would pair the depth with no entry when the file is loaded again.
    if (const int type = dataTypeInForce())
        pre.inputDataType = type;
    pre.scaledColorBitDepth = kNoScaleColorDepth;
    pre.bayerGrid = zv::ExBayerGrid(ui->ComboBayerGrid->currentData().toInt());
    project->outputFormat = ui->comboOutputFormat->currentData().toString().section('.', 1, 1);
    project->notProcessed = ui->checkNoProcessed->isChecked();
    project->savedItems = 0;
    if (ui->checkSaveImages->isChecked())
        project->savedItems |= eEntropyImages;
    if (ui->checkSaveMatlab->isChecked())
        project->savedItems |= eMatFiles;
    // A box that its own condition disables (RGB pictures, no MAT export) counts as off; one
    // disabled only with its group, while no folder is open, keeps its choice.
    const auto chosen = [this](const QCheckBox* box) {
        return box->isChecked() && box->isEnabledTo(ui->groupOutput);
    };
    project->exportMatChannelsSeparated = chosen(ui->chkChannelsSeparated);
    project->exportMatChannelsBayer = chosen(ui->chkChannelsBayer);
    project->calcPIE = ui->checkCalcPIE->isChecked();
    project->calcPIED = ui->checkCalcPIED->isChecked();
    project->calcG1G2Separated = chosen(ui->chkGreenSeparated);
    pre.crop = ui->checkCrop->isChecked();
    pre.cropLeft = ui->spinCropLeft->value();
    pre.cropTop = ui->spinCropTop->value();
    pre.cropRight = ui->spinCropRight->value();
    pre.cropBottom = ui->spinCropBottom->value();
    pre.removeZeroBin = ui->checkRemoveZero->isChecked();
}

void MainDlg::uiToProject(bool reportFailure)
{
    if (!project || project->inputImages().isEmpty())
        return;
    controlsToProject();
    QString reason;
    if (!project->save(&reason) && reportFailure)
        protocol.addMessage(
            tr("The project file %1 was not saved. %2")
                .arg(project->inputDirname() + QStringLiteral("hmproj.xml"), reason));
}

bool MainDlg::loadSettingsFile(const QString& file, QString* error)
{
    if (!project)
        project = new Project();
    // A file refused half-way leaves the project's settings as they were before it.
    const auto before = Copied(SettingsOf(*project));
    if (!project->loadSettings(file, error)) {
        SettingsOf(*project) = before;
        return false;
    }
    const Preprocessing& pre = project->preprocessing;
    int bits = pre.colorBitDepth;
    if (ui->checkAutoDetectColorDepth->isChecked() && detectedColorDepth > 0)
        bits = detectedColorDepth;
    else if (previewImage.data)
        bits = previewImage.dataType == zv::eDouble ? 0 : previewImage.colorBitDepth;
    settingsToUi();
    // A raw mosaic is one channel of integer samples: in a folder of other pictures the image
    // type, which the user cannot change there, stays "RGB or Gray".
    if (previewImage.data && !(previewImage.channels == 1 && IntegerSamples(previewImage.dataType)))
        SelectData(ui->comboImageType, int(eImageRGBOrGray));
    // The bits in force go with the type in force, which every save writes beside them: a file
    // from a folder of another sample type (a 32-bit one names an entry for any bits) must not
    // pair them with its own. Its type counts only where the type in force names no entry.
    const int type = dataTypeInForce();
    int index = type ? ColorDepthIndex(type, bits) : kUnknownColorDepth;
    if (index == kUnknownColorDepth)
        index = ColorDepthIndex(pre.inputDataType, bits);
    SelectData(ui->comboColorDepth, index);
    updateChannelOptions();
    return true;
}

int MainDlg::dataTypeInForce() const
{
    if (ui->checkAutoDetectColorDepth->isChecked() && detectedColorDepth > 0)
        return detectedDataType;
    return previewImage.data ? int(previewImage.dataType) : 0;
}

void MainDlg::on_btLoadSettings_clicked()
{
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Load settings"), AppSettings::instance()->lastInputDir,
        tr("QUIL Settings (*.quil);;XML files (*.xml)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (file.isEmpty())
        return;
    // The project leaves the text alone when the file cannot be read or is no XML at all.
    QString error = QFileInfo(file).isReadable()
                        ? tr("Cannot parse the settings file %1.").arg(file)
                        : tr("Cannot open the settings file %1.").arg(file);
    if (!loadSettingsFile(file, &error)) {
        Warn(this, tr("Error"),
             error.isEmpty() ? tr("Settings was not loaded.")
                             : tr("Settings was not loaded.\nError: %1").arg(error));
        return;
    }
    updateUi();
}

void MainDlg::on_btSaveSettings_clicked()
{
    QString file = QFileDialog::getSaveFileName(
        this, tr("Save settings"), AppSettings::instance()->lastInputDir,
        tr("QUIL Settings (*.quil)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (file.isEmpty() || !project)
        return;
    if (!file.endsWith(kSettingsSuffix))
        file += kSettingsSuffix;
    // A project without images has no project file, but the file takes what the controls show.
    if (project->inputImages().isEmpty())
        controlsToProject();
    else
        uiToProject();
    if (!project->saveSettings(file))
        Warn(this, tr("Error"), tr("Settings was not saved."));
}

void MainDlg::updateUi()
{
    const bool hasImages = project && !project->inputImages().isEmpty();
    const bool hasItems = hasImages && !project->items().isEmpty();
    const bool hasSelection = hasItems && !ui->treeWidget->selectedItems().isEmpty();

    ui->comboImageType->setEnabled(hasImages && previewImage.dataType != zv::eDouble &&
                                   previewImage.channels == 1);
    ui->ComboBayerGrid->setEnabled(hasImages && ui->comboImageType->isEnabled() &&
                                   ui->comboImageType->currentData().toInt() == eImageBayerRaw);
    ui->comboColorDepth->setEnabled(!ui->checkAutoDetectColorDepth->isChecked());
    ui->btAdd->setEnabled(hasImages);
    ui->btEdit->setEnabled(hasSelection);
    ui->btRemove->setEnabled(hasSelection);
    const bool crop = ui->checkCrop->isChecked();
    for (QWidget* w :
         {static_cast<QWidget*>(ui->labelCropLeft), static_cast<QWidget*>(ui->spinCropLeft),
          static_cast<QWidget*>(ui->labelCropRight), static_cast<QWidget*>(ui->spinCropRight),
          static_cast<QWidget*>(ui->labelCropTop), static_cast<QWidget*>(ui->spinCropTop),
          static_cast<QWidget*>(ui->labelCropBottom), static_cast<QWidget*>(ui->spinCropBottom)})
        w->setEnabled(crop);
    ui->btSaveSettings->setEnabled(project != nullptr);
    updateCropRanges();
    updateOutputOptions();
    updateChannelOptions();
}

void MainDlg::updateCropRanges()
{
    // Without a preview nothing is known of the image: no range is narrowed from it.
    if (!project || project->inputImages().isEmpty() || !previewImage.data)
        return;
    const int w = previewImage.width;
    const int h = previewImage.height;
    const int left = ui->spinCropLeft->value();
    const int right = ui->spinCropRight->value();
    const int top = ui->spinCropTop->value();
    const int bottom = ui->spinCropBottom->value();
    ui->spinCropLeft->setRange(0, w - right);
    ui->spinCropRight->setRange(0, w - left);
    ui->spinCropTop->setRange(0, h - bottom);
    ui->spinCropBottom->setRange(0, h - top);
}

void MainDlg::updateOutputOptions()
{
    const bool matlab = ui->checkSaveMatlab->isChecked();
    ui->chkChannelsSeparated->setEnabled(matlab);
    ui->chkChannelsBayer->setEnabled(matlab);
    ui->comboOutputFormat->setEnabled(ui->checkSaveImages->isChecked());
    const bool anyOutput = ui->checkSaveImages->isChecked() || matlab ||
                           ui->checkCalcPIE->isChecked() || ui->checkCalcPIED->isChecked();
    const bool depthKnown = ui->checkAutoDetectColorDepth->isChecked() ||
                            currentColorDepthIndex() != kUnknownColorDepth;
    ui->btStart->setEnabled(project && ui->treeWidget->topLevelItemCount() > 0 && anyOutput &&
                            depthKnown);
    updateChannelOptions();
}

void MainDlg::updateChannelOptions()
{
    switch (ui->comboImageType->currentData().toInt()) {
    case eImageRGBOrGray:
        ui->chkChannelsBayer->setEnabled(false);
        ui->chkChannelsSeparated->setChecked(true);
        ui->chkGreenSeparated->setEnabled(false);
        break;
    case eImageBayerRaw:
        ui->chkGreenSeparated->setEnabled(true);
        ui->chkChannelsBayer->setEnabled(ui->checkSaveMatlab->isChecked() &&
                                         ui->chkGreenSeparated->isChecked());
        if (!ui->chkChannelsBayer->isEnabled() && !ui->chkChannelsSeparated->isChecked())
            ui->chkChannelsSeparated->setChecked(true);
        break;
    default:
        break;
    }
}

void MainDlg::cropValueChanged(int) { updateCropRanges(); }

void MainDlg::onCurrentIndexChanged(int) { updateUi(); }

void MainDlg::on_checkSaveImages_clicked() { updateOutputOptions(); }
void MainDlg::on_checkSaveMatlab_clicked() { updateOutputOptions(); }
void MainDlg::on_checkCalcPIE_clicked() { updateOutputOptions(); }
void MainDlg::on_checkCalcPIED_clicked() { updateOutputOptions(); }
void MainDlg::on_chkGreenSeparated_clicked() { updateChannelOptions(); }

void MainDlg::on_chkChannelsBayer_clicked()
{
    if (!ui->chkChannelsSeparated->isChecked() && !ui->chkChannelsBayer->isChecked())
        ui->chkChannelsSeparated->setChecked(true);
}

void MainDlg::on_chkChannelsSeparated_clicked()
{
    if (ui->chkChannelsSeparated->isChecked())
        return;
    if (!ui->chkChannelsBayer->isChecked() && ui->chkChannelsBayer->isEnabled())
        ui->chkChannelsBayer->setChecked(true);
    else if (!ui->chkChannelsBayer->isEnabled())
        ui->chkChannelsSeparated->setChecked(true);
}

void MainDlg::setCurrentColorDepthIndex(int index)
{
    if (!SelectData(ui->comboColorDepth, index))
        ui->comboColorDepth->setCurrentIndex(-1);
}

int MainDlg::currentColorDepthIndex() const
{
    return ui->comboColorDepth->currentIndex() < 0 ? kUnknownColorDepth
                                                   : ui->comboColorDepth->currentData().toInt();
}

} // namespace gui
} // namespace hm
