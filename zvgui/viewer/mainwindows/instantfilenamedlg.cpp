/*
 * Runs the dialog that edits the base name and format of instant saves. The name edit and the
 * format combo start from the caller's values. Every edit checks the name again, and OK is enabled
 * only for a name that IsSafeInstantBasename allows.
 */
#include "zvgui/viewer/mainwindows/instantfilenamedlg_p.h"

#include "ui_instantfilenamedlg.h"

#include <QPushButton>

namespace zv {

bool IsSafeInstantBasename(const QString& name)
{
    // Any "..", even inside a name, is refused, so "a..b" fails just as "sub/img", "a\b" and an
    // empty name do.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."));
}

CxInstantFilenameDlg::CxInstantFilenameDlg(const QString& baseFilename, const QStringList& formats,
                                           const QString& format, QWidget* parent)
    : QDialog(parent), ui(new Ui::CxInstantFilenameDlg)
{
    ui->setupUi(this);
    // The title bar shows only the title, with no close, minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    ui->editFilename->setText(baseFilename);
    ui->cbFormat->addItems(formats);
    // The last equal entry, as a list with repeated signatures would show it.
    const int current = formats.lastIndexOf(format);
    // When the given format is missing, lastIndexOf returns -1 and the first entry is selected.
    ui->cbFormat->setCurrentIndex(current >= 0 ? current : 0);

    connect(ui->editFilename, &QLineEdit::textChanged, this, &CxInstantFilenameDlg::updateOkButton);
    // This is called once by hand because setText ran before the connection, so no textChanged
    // signal reached this slot.
    updateOkButton();
}

CxInstantFilenameDlg::~CxInstantFilenameDlg() { delete ui; }

QString CxInstantFilenameDlg::baseFilename() const { return ui->editFilename->text(); }

QString CxInstantFilenameDlg::format() const { return ui->cbFormat->currentText(); }

void CxInstantFilenameDlg::accept()
{
    // The name is checked again here, so an unsafe name is refused even if the dialog is accepted
    // without the disabled OK button.
    if (IsSafeInstantBasename(baseFilename()))
        QDialog::accept();
}

void CxInstantFilenameDlg::updateOkButton()
{
    const bool safe = IsSafeInstantBasename(baseFilename());
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(safe);
    ui->editFilename->setToolTip(
        safe ? QString() : tr("The base filename must not be empty nor hold '/', '\\' or '..'."));
}

} // namespace zv
