#pragma once

// The about box every program of the system shows from its about command: the application's
// name, icon, version, rights notice and website, the framework maker's part and a button for
// the Qt library's own about box.

#include "zvgui/zvgui_global.h"

#include <QDialog>
#include <QPixmap>
#include <QString>

namespace Ui {
class CxAboutDlg;
}

namespace zv {

class ZVGUI_EXPORT CxAboutDlg : public QDialog
{
    Q_OBJECT

public:
    // What a program tells about itself.
    struct AboutConf {
        QString appName;      // title "About <appName>" and the large name label
        QString rightsNotice; // years and holder
        QString website;      // a web address, or a ready anchor element
        int major = 0;
        int minor = 0;
        int build = 0;
        QString versionSuffix; // shown after the build number; empty for none
        QPixmap icon;
    };

    // Shows the box modally and returns when it is closed.
    static void showAbout(const AboutConf& conf, QWidget* parent = nullptr);

    explicit CxAboutDlg(const AboutConf& conf, QWidget* parent = nullptr);
    ~CxAboutDlg() override;

private slots:
    void on_btAboutQt_clicked();
    void on_btClose_clicked();

private:
    Ui::CxAboutDlg* ui;
};

} // namespace zv
