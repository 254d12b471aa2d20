/*
 * Runs the export dialog. initDlg fills the fields from the last save folder and from the values
 * last stored in QSettings under the dialog's class name. updateDlg keeps the enabled states in
 * step with the stop choice and the file name, and accept writes the choices back before closing.
 * The getters read the widgets directly, so after closing they give the values the dialog ended
 * with.
 */
#include "zvgui/viewer/dialogs/videotofiledlg.h"
#include "zvgui/viewer/dialogs/filesavedialog.h"

#include "ui_videotofiledlg.h"

#include "zvcore/core/system/fileutils.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>

namespace zv {

namespace {

const char* const kFilenameKey = "filename";
const char* const kStopKey = "stop";
const char* const kLengthKey = "length";
const char* const kUnitsKey = "units";
const char* const kExportMetadataKey = "exportMetadata";

constexpr int kManualStop = 0;
constexpr int kCustomStop = 1;

// Only the name part of a stored file name counts: the proposal stays in the save folder.
QString StoredName(const QString& stored)
{
    // For example, a stored /tmp/old/run.seq proposes run.seq in the current save folder; empty, .
    // and .. fall back to the default name.
    const QString name = QFileInfo(stored).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("video.sequence");
    return name;
}

void SelectByData(QComboBox* combo, const QVariant& data)
{
    const int index = combo->findData(data);
    // Unknown stored data, such as a stop value of 5, selects the first item instead of leaving
    // none selected.
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

CxVideoToFileDlg::CxVideoToFileDlg(const QString& fileName, QWidget* parent)
    : QDialog(parent), ui(new Ui::CxVideoToFileDlg)
{
    initDlg(fileName);
    updateDlg();
}

CxVideoToFileDlg::CxVideoToFileDlg(QWidget* parent) : CxVideoToFileDlg(QString(), parent) {}

CxVideoToFileDlg::~CxVideoToFileDlg() { delete ui; }

void CxVideoToFileDlg::initDlg(const QString& fileName)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Start"));

    // A separator is added so that folder and name join into a path: for example, /data and
    // video.sequence give /data/video.sequence; an empty folder leaves the bare name.
    QString folder = LastSaveDir();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) &&
        !folder.endsWith(QLatin1Char('\\')))
        folder += QDir::separator();

    QSettings settings;
    settings.beginGroup(QLatin1String(metaObject()->className()));
    const QString name =
        StoredName(settings.value(kFilenameKey, QStringLiteral("video.sequence")).toString());
    // A given fileName replaces both the folder and the stored name.
    const QString proposed = GenerateFullFilename(fileName.isEmpty() ? folder + name : fileName);
    const int stop = settings.value(kStopKey, kManualStop).toInt();
    const double length = settings.value(kLengthKey, 1.0).toDouble();
    const int units = settings.value(kUnitsKey, int(CxUnits::eMinute)).toInt();
    const bool metadata = settings.value(kExportMetadataKey, true).toBool();

    ui->editFilename->setText(proposed);
    ui->cbStop->addItem(tr("Manual stop"), kManualStop);
    ui->cbStop->addItem(tr("Custom"), kCustomStop);
    SelectByData(ui->cbStop, stop);
    ui->spinLength->setValue(length);
    for (CxUnits::ExTime unit : {CxUnits::eSecond, CxUnits::eMinute, CxUnits::eHour})
        ui->cbUnits->addItem(CxUnits::textTime(unit), int(unit));
    SelectByData(ui->cbUnits, units);
    ui->chkExportMetadata->setChecked(metadata);

    // Connected after the initial values are set; the constructor then calls updateDlg once for
    // them.
    connect(ui->editFilename, &QLineEdit::textChanged, this,
            &CxVideoToFileDlg::onEditFilenameTextChanged);
    connect(ui->cbStop, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CxVideoToFileDlg::onCbStopCurrentIndexChanged);
}

void CxVideoToFileDlg::updateDlg()
{
    const bool custom = ui->cbStop->currentData().toInt() == kCustomStop;
    ui->spinLength->setEnabled(custom);
    ui->cbUnits->setEnabled(custom);
    ui->editFilename->setToolTip(ui->editFilename->text());
    // Start stays disabled while the file name is empty.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!ui->editFilename->text().isEmpty());
}

QString CxVideoToFileDlg::filename() { return ui->editFilename->text(); }

CxDuration CxVideoToFileDlg::length()
{
    CxDuration duration;
    // Any stop other than Custom returns the default-constructed duration.
    if (ui->cbStop->currentData().toInt() != kCustomStop)
        return duration;
    duration.value = ui->spinLength->value();
    duration.unit = static_cast<CxUnits::ExTime>(ui->cbUnits->currentData().toInt());
    return duration;
}

bool CxVideoToFileDlg::exportMetadata() const { return ui->chkExportMetadata->isChecked(); }

void CxVideoToFileDlg::accept()
{
    const QFileInfo file(ui->editFilename->text());
    // Only the folder becomes the last save folder and only the file name goes to the settings,
    // which StoredName later also reduces to the name.
    SetLastSaveDir(file.path());

    QSettings settings;
    settings.beginGroup(QLatin1String(metaObject()->className()));
    settings.setValue(kFilenameKey, file.fileName());
    settings.setValue(kStopKey, ui->cbStop->currentData());
    settings.setValue(kLengthKey, ui->spinLength->value());
    settings.setValue(kUnitsKey, ui->cbUnits->currentData());
    settings.setValue(kExportMetadataKey, ui->chkExportMetadata->isChecked());
    settings.endGroup();

    QDialog::accept();
}

void CxVideoToFileDlg::onEditFilenameTextChanged(const QString& /*text*/) { updateDlg(); }

void CxVideoToFileDlg::onCbStopCurrentIndexChanged(int /*index*/) { updateDlg(); }

void CxVideoToFileDlg::on_btFilename_clicked()
{
    const QString name = CxFileSaveDialog::getFileName(this, tr("Enter a filename"),
                                                       CxDataFormat::eImageSequence, LastSaveDir());
    if (name.isEmpty())
        return;
    // Shown with native separators; the folder is remembered at once, before the dialog is
    // accepted.
    const QString native = QDir::toNativeSeparators(name);
    SetLastSaveDir(QFileInfo(native).path());
    ui->editFilename->setText(native);
}

} // namespace zv
