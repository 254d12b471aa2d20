// The main dialog's configuration tree: adding, editing and removing configurations, and the
// start of a run with the merge of its results.

#include "hemtrel/appsettings.h"
#include "hemtrel/colordepthindex.h"
#include "hemtrel/entropydlg.h"
#include "hemtrel/hmtreewidgetitem.h"
#include "hemtrel/lastuseditem.h"
#include "hemtrel/maindlg.h"
#include "hemtrel/progressdlg.h"
#include "ui_maindlg.h"

#include "hm_api/engine/params/parameterkeys.h"
#include "hm_api/project/project.h"

#include <QMessageBox>

namespace hm {
namespace gui {

namespace {

// The key is the sub-folder name the project suggests for the parameters and settings, so two
// configurations with equal parameters get equal keys; onAdd and onEdit rely on this to find
// duplicates.
QString KeyOf(const ProjectItem& item)
{
    return Project::suggestItemSubdir(item.calcParams, item.calcSettings);
}

} // namespace

HMTreeWidgetItem* MainDlg::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    // The cast assumes every top-level row is an HMTreeWidgetItem, as fillTree, onAdd and onEdit
    // insert; with several rows selected the first one counts.
    return selected.isEmpty() ? nullptr : static_cast<HMTreeWidgetItem*>(selected.first());
}

void MainDlg::fillTree()
{
    // Clearing deletes the old rows; one new row is built per project item key, in the project's
    // order.
    ui->treeWidget->clear();
    for (const Project::Item& entry : project->items())
        ui->treeWidget->addTopLevelItem(new HMTreeWidgetItem(project, entry.first));
}

bool MainDlg::editConfiguration(ProjectItem& item)
{
    // The dialog gets the image type chosen in the combo box and a copy of the preview image's
    // info; true means the user accepted the edit.
    const zv::SxImageInfo info = previewImage;
    return EntropyDlg::run(this, &item, ImageType(ui->comboImageType->currentData().toInt()),
                           &info);
}

void MainDlg::onAdd()
{
    if (!project)
        return;
    // A new configuration starts from the values last accepted or stored, so repeated additions
    // differ only in what the user changes.
    ProjectItem item = lastUsedItem;
    // A new configuration has computed nothing yet, whatever its template had.
    item.processedFiles.clear();
    if (editConfiguration(item)) {
        const QString key = KeyOf(item);
        // Equal parameters give an equal key, so a duplicate is refused with a warning and nothing
        // is added.
        if (project->hasItem(key)) {
            QMessageBox::warning(this, tr("Warning"),
                                 tr("The entropy configuration already exists."), QMessageBox::Ok);
        } else {
            project->addNewItem(key, item);
            ui->treeWidget->addTopLevelItem(new HMTreeWidgetItem(project, key));
            // The template for the next addition is taken from the record as the project stored
            // it.
            lastUsedItem = *project->item(key);
        }
    }
    updateUi();
}

void MainDlg::onEdit()
{
    // With no project, no selected row or no record behind the row, only the UI state is
    // refreshed.
    HMTreeWidgetItem* row = project ? selectedRow() : nullptr;
    ProjectItem* stored = row ? row->item() : nullptr;
    if (!stored) {
        updateUi();
        return;
    }
    const QString oldKey = row->key();
    // The dialog edits a copy: the stored record may move while the dialog is open.
    ProjectItem edited = *stored;
    // The old key is checked again once the dialog closes; if it is gone by then, the edit is
    // dropped.
    if (editConfiguration(edited) && project->hasItem(oldKey)) {
        const QString newKey = KeyOf(edited);
        // Same key: the record is overwritten in place and keeps its processed files, which the
        // edited copy carried over.
        if (newKey == oldKey) {
            *project->item(oldKey) = edited;
            lastUsedItem = edited;
            row->refresh();
        } else if (!project->hasItem(newKey)) {
            // The old key's results are not those of the new parameters.
            edited.processedFiles.clear();
            // The position is read before the row is deleted, so the renamed configuration takes
            // the old row's place in the tree.
            const int position = ui->treeWidget->indexOfTopLevelItem(row);
            project->removeItem(oldKey);
            delete row;
            project->addNewItem(newKey, edited);
            auto* moved = new HMTreeWidgetItem(project, newKey);
            ui->treeWidget->insertTopLevelItem(position, moved);
            lastUsedItem = edited;
        } else {
            // What lies in the new key's sub-folder is recorded by its own configuration.
            edited.processedFiles = project->item(newKey)->processedFiles;
            // The new key's record is replaced and the old key's row goes away; the existing row
            // for the new key remains.
            project->addOrReplaceItem(newKey, edited);
            project->removeItem(oldKey);
            delete row;
        }
    }
    updateUi();
}

void MainDlg::onRemove()
{
    HMTreeWidgetItem* row = project ? selectedRow() : nullptr;
    if (!row)
        return;
    // The key is read from the row, so the project entry must be removed before the row is
    // deleted.
    project->removeItem(row->key());
    delete row;
    updateOutputOptions();
}

void MainDlg::onStart()
{
    if (!project)
        return;
    // An unknown depth triggers one detection attempt; if it is still unknown, the run is refused.
    if (currentColorDepthIndex() == kUnknownColorDepth) {
        detectColorDepth();
        if (currentColorDepthIndex() == kUnknownColorDepth) {
            QMessageBox::warning(this, tr("Error"),
                                 tr("Cannot start the calculation. Unknown color bit depth."),
                                 QMessageBox::Ok);
            return;
        }
    }
    // The form is written into the project first, so the project flags read below match what the
    // user sees.
    uiToProject();

    workerParams.inputDir = project->inputDirname();
    workerParams.inputFiles.clear();
    for (const Project::InputImage& input : project->inputImages())
        workerParams.inputFiles.append(input.first);
    workerParams.preprocessing = project->preprocessing;
    workerParams.configurations.clear();
    const double logBase = AppSettings::instance()->logarithmBase;
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        auto* row = static_cast<HMTreeWidgetItem*>(ui->treeWidget->topLevelItem(i));
        ProjectItem* item = row->item();
        // Rows without a record are skipped, and so are rows in state 2 when the project's
        // notProcessed flag is set.
        if (!item || (project->notProcessed && row->state() == 2))
            continue;
        // The project-wide flags and the application's logarithm base are written into each stored
        // record, so the stored parameters match what the run used.
        item->calcParams.calcPIE = project->calcPIE;
        item->calcParams.calcPIED = project->calcPIED;
        item->calcParams.calcG1G2Separated = project->calcG1G2Separated;
        item->calcParams.formulaParams.insert(param::kLogBase, logBase);
        workerParams.configurations.append({item->calcSettings, item->calcParams});
    }
    workerParams.savedItems = project->savedItems;
    workerParams.exportMatChannelsSeparated = project->exportMatChannelsSeparated;
    workerParams.exportMatChannelsBayer = project->exportMatChannelsBayer;
    workerParams.reverseMatRows = project->reverseMatRows;
    workerParams.outputFormat = project->outputFormat;
    // A run started here always uses output normalization 0.
    workerParams.postprocessing.outputNormalization = 0;

    QList<Worker::Result> results;
    // The dialog deletes itself once closed and fills results before closing, so only the list is
    // read afterwards.
    auto* progress = new ProgressDlg(this, &worker, workerParams, &results, &protocol);
    progress->exec();

    // Each result is stored under its key, replacing an existing record or adding one; every row
    // is then refreshed to show the new records.
    for (const Worker::Result& result : results)
        project->addOrReplaceItem(result.first, result.second);
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i)
        static_cast<HMTreeWidgetItem*>(ui->treeWidget->topLevelItem(i))->refresh();
    updateUi();
}

} // namespace gui
} // namespace hm
