#pragma once

// The program's settings dialog: the user-interface language and the base of the logarithms on
// its first tab, and a tab for each loaded calculation plug-in that offers a settings page. OK
// writes the choices into the program's settings record and hands each page back to its
// plug-in; Cancel leaves both untouched. Built on the caller's stack and run with exec().

#include <QDialog>
#include <QMap>

namespace Ui {
class OptionsDlg;
}

namespace zv {
class CxLocalizationManager;
}

namespace hm {

class CxHMPlugin;

namespace gui {

class OptionsDlg : public QDialog
{
    Q_OBJECT

public:
    // translations: the main window's manager, whose locales the language list offers; not
    // owned.
    OptionsDlg(zv::CxLocalizationManager* translations, QWidget* parent);
    ~OptionsDlg() override;

private slots:
    void on_btOk_clicked();
    void on_btCancel_clicked();
    void on_spinLogBase_valueChanged(double val);

private:
    void fillLanguages();
    void addPluginPages();
    void fitSize();

    Ui::OptionsDlg* form = nullptr;
    zv::CxLocalizationManager* translations = nullptr;
    // The tab widget owns the pages.
    QMap<CxHMPlugin*, QWidget*> pages;
    int initialLanguageIndex = 0;
};

} // namespace gui
} // namespace hm
