/*
 * Shows a protocol's lines, read only, in a text browser and saves them to a file. The save dialog
 * starts in a folder kept in the shared settings record. Whenever the window is shown it is
 * resized by the DPI factor and centred on its parent.
 */
#include "hemtrel/browsetextdlg.h"

#include "hemtrel/appsettings.h"
#include "ui_browsetextdlg.h"

#include "vek_utils/protocol.h"
#include "zvgui/services/guihelper.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace hm {
namespace gui {

namespace {

QString WithSeparator(const QString& dir)
{
    // An empty folder stays empty, so the proposed name is a bare file name; "C:/data" becomes
    // "C:/data/".
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}

} // namespace

BrowseTextDlg::BrowseTextDlg(const QString& title, util::Protocol* protocol, QWidget* parent)
    : QDialog(parent), ui(new Ui::BrowseTextDlg), protocol(protocol)
{
    ui->setupUi(this);
    setWindowFlags(
        (windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)) |
        Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint);
    setWindowTitle(title);

    QString text;
    // The text is built once here, each line ended by a newline, so entries added to the protocol
    // later do not appear.
    for (const QString& line : protocol->getProtocol())
        text += line + QLatin1Char('\n');
    ui->textBrowser->setText(text);
}

BrowseTextDlg::~BrowseTextDlg() { delete ui; }

// Scaled on every show and centred on the parent, in place of the base class's placement.
void BrowseTextDlg::showEvent(QShowEvent*)
{
    const double s = zv::CxGuiHelper::dpiScaleFactor();
    const int w = int(width() * s);
    const int h = int(height() * s);
    QRect rect = geometry();
    if (const QWidget* parent = parentWidget()) {
        // With the parent at (100, 100) sized 800 x 600 and a scaled size of 400 x 300, the
        // top-left lands at (300, 250). Without a parent only the size changes.
        const QRect p = parent->geometry();
        rect.moveTopLeft(QPoint(int(p.left() + p.width() * 0.5 - w * 0.5),
                                int(p.top() + p.height() * 0.5 - h * 0.5)));
    }
    rect.setSize(QSize(w, h));
    setGeometry(rect);
}

void BrowseTextDlg::on_btSave_clicked()
{
    AppSettings* settings = AppSettings::instance();
    // The last protocol folder is preferred; the last input folder is used when none has been
    // kept.
    const QString start = WithSeparator(
        settings->lastProtocolDir.isEmpty() ? settings->lastInputDir : settings->lastProtocolDir);
    const QString file = QFileDialog::getSaveFileName(this, tr("Select protocol file"),
                                                      start + QStringLiteral("protocol.txt"),
                                                      tr("Text files (*.txt);;All files (*.*)"));
    if (file.isEmpty())
        return;
    // Remembered before writing, so that a failed write still keeps the folder.
    settings->lastProtocolDir = WithSeparator(QFileInfo(file).absolutePath());
    if (!protocol->save(file))
        QMessageBox::warning(this, tr("Error"), tr("Protocol has not been saved!"));
}

// Closes with result 0, the value exec() returns for a rejected dialog.
void BrowseTextDlg::on_btClose_clicked() { done(0); }

} // namespace gui
} // namespace hm
