#include "zvgui/services/aboutdlg.h"

#include "ui_aboutdlg.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace zv {

namespace {

// A ready anchor is kept; anything else becomes a link to itself, "http://" put in front of a
// bare host name.
QString websiteText(const QString& website)
{
    const QString s = website.trimmed();
    const QString lower = s.toLower();
    if (lower.startsWith(QLatin1String("<a ")))
        return s;
    if (lower.startsWith(QLatin1String("http")))
        return QStringLiteral("<a href='%1'>%1</a>").arg(s);
    return QStringLiteral("<a href='http://%1'>%1</a>").arg(s);
}

// Every build is a 64-bit one. The numbers are put in at once, so that a suffix holding a
// "%" marker is shown as it is.
QString versionText(const CxAboutDlg::AboutConf& conf)
{
    const QString bits = QString::number(64);
    if (conf.versionSuffix.isEmpty())
        return QStringLiteral("%1.%2 build %3 (%4-bits)")
            .arg(QString::number(conf.major), QString::number(conf.minor),
                 QString::number(conf.build), bits);
    return QStringLiteral("%1.%2 build %3 %4 (%5-bits)")
        .arg(QString::number(conf.major), QString::number(conf.minor), QString::number(conf.build),
             conf.versionSuffix, bits);
}

} // namespace

void CxAboutDlg::showAbout(const AboutConf& conf, QWidget* parent)
{
    CxAboutDlg dlg(conf, parent);
    dlg.exec();
}

CxAboutDlg::CxAboutDlg(const AboutConf& conf, QWidget* parent)
    : QDialog(parent), ui(new Ui::CxAboutDlg)
{
    ui->setupUi(this);
    setWindowFlags(
        (windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)) |
        Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint);

    // The form's context, not the class's qualified name that tr() would use.
    setWindowTitle(QCoreApplication::translate("CxAboutDlg", "About %1").arg(conf.appName));

    ui->labelLogo->clear();
    ui->labelLogo->setPixmap(QPixmap(QStringLiteral(":/images/gui/logo.svg")));

    ui->lbApplicationName->setText(conf.appName);
    // A null icon would only draw a warning from the scaling; the label stays empty anyway.
    if (!conf.icon.isNull())
        ui->lbAppIcon->setPixmap(conf.icon.scaledToHeight(80, Qt::SmoothTransformation));

    ui->lbVersion->setText(versionText(conf));
    ui->lbCopyright->setText(conf.rightsNotice);
    ui->lbWebsite->setText(websiteText(conf.website));

    adjustSize();
    ui->btClose->setFocus();
}

CxAboutDlg::~CxAboutDlg() { delete ui; }

void CxAboutDlg::on_btAboutQt_clicked() { QMessageBox::aboutQt(this); }

void CxAboutDlg::on_btClose_clicked() { done(0); }

} // namespace zv
