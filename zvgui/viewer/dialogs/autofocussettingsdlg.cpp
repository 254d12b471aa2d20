/*
 * Wraps CxAutofocusSettings in a modal dialog. The settings widget is created in the initializer
 * and put at the top of the form's layout. accept writes the widget's state to the default
 * QSettings store before closing, and the static getters forward to the widget's.
 */
#include "zvgui/viewer/dialogs/autofocussettingsdlg.h"

#include "ui_autofocussettingsdlg.h"

#include "zvgui/viewer/dialogs/autofocussettings.h"

#include <QSettings>

namespace zv {

CxAutofocusSettingsDlg::CxAutofocusSettingsDlg(IxFocusController* controller, QWidget* parent,
                                               const QList<QString>& allowedAlgorithms)
    : QDialog(parent), ui(new Ui::CxAutofocusSettingsDlg),
      m_settings(new CxAutofocusSettings(controller, this, allowedAlgorithms))
{
    ui->setupUi(this);
    // No way out but OK and Cancel; window managers honour the missing close button only
    // with customised hints.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
    setModal(true);
    // Index 0 places the settings above what setupUi put in the layout.
    ui->verticalLayout->insertWidget(0, m_settings);
}

CxAutofocusSettingsDlg::~CxAutofocusSettingsDlg() { delete ui; }

IxFocusAlgorithm* CxAutofocusSettingsDlg::getAlgorithm()
{
    return CxAutofocusSettings::getAlgorithm();
}

IxFocusFunction* CxAutofocusSettingsDlg::getFunction()
{
    return CxAutofocusSettings::getFunction();
}

void CxAutofocusSettingsDlg::accept()
{
    QSettings settings;
    m_settings->saveSettings(&settings);
    // Cancel goes through the base reject, which this class leaves alone, so nothing is saved.
    QDialog::accept();
}

} // namespace zv
