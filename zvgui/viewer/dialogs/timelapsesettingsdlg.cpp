/*
 * Wraps the timelapse form in a dialog and passes creation and setup straight to it. The dialog's
 * geometry is stored in QSettings under its own group when it is destroyed, and restored at the
 * next construction.
 */
#include "zvgui/viewer/dialogs/timelapsesettingsdlg.h"

#include "ui_timelapsesettingsdlg.h"

#include "zvgui/viewer/dialogs/timelapsesettings.h"

#include <QSettings>

namespace zv {

namespace {

const char kGroup[] = "zv::CxTimelapseSettingsDlg";
const char kGeometryKey[] = "geometry";

} // namespace

CxTimelapseSettingsDlg::CxTimelapseSettingsDlg(IxTimelapseDataSourceEnumerator* enumerator,
                                               QWidget* parent)
    : QDialog(parent), ui(new Ui::CxTimelapseSettingsDlg)
{
    ui->setupUi(this);
    // Without the close button, the dialog is left only through its buttons.
    setWindowFlags(windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
    m_settings = new CxTimelapseSettings(enumerator, this);
    // Index 0 puts the form above the button box in the layout.
    ui->verticalLayout->insertWidget(0, m_settings);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CxTimelapseSettingsDlg::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CxTimelapseSettingsDlg::reject);

    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    const QByteArray geometry = settings.value(QLatin1String(kGeometryKey)).toByteArray();
    // Restored only when a geometry was stored; a missing key gives a null array.
    if (!geometry.isNull())
        restoreGeometry(geometry);
}

CxTimelapseSettingsDlg::~CxTimelapseSettingsDlg()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    delete ui;
}

CxTimelapse* CxTimelapseSettingsDlg::createTimelapse() const
{
    return m_settings->createTimelapse();
}

// The form's result is dropped; a null timelapse leaves the form unchanged.
void CxTimelapseSettingsDlg::setup(const CxTimelapse* timelapse) { m_settings->setup(timelapse); }

void CxTimelapseSettingsDlg::accept() { QDialog::accept(); }

} // namespace zv
