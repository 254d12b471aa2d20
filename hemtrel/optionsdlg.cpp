/*
 * Builds and runs the settings dialog: a language list made from the localization manager's
 * locales plus English, a logarithm base checked on each change, and one tab for each loaded
 * plug-in that supplies a settings page. The constructor fills the form in that order and then
 * fixes the window size. OK stores a changed language and a valid base in AppSettings and applies
 * every plug-in page to its plug-in; Cancel only rejects.
 */
#include "hemtrel/optionsdlg.h"

#include "hemtrel/appsettings.h"
#include "ui_optionsdlg.h"

#include "hm_api/engine/plugins/hmplugin.h"
#include "hm_api/engine/plugins/pluginloader.h"
#include "zvgui/services/guihelper.h"
#include "zvgui/services/localizationmanager.h"

#include <QLocale>
#include <QMessageBox>

#include <algorithm>

namespace hm {
namespace gui {

namespace {

// The English texts of the forms need no translation file, so English is always offered.
const QString kEnglish = QStringLiteral("en_US");

// A logarithm base must be positive and must not be 1: for example, 0.5 and 2 pass, while 1 and 0
// fail.
bool IsValidLogBase(double val) { return val > 0 && val != 1; }

QString LanguageText(const QString& localeName)
{
    // Czech gets a fixed name instead of the one QLocale reports.
    if (localeName == QLatin1String("cs_CZ"))
        return QStringLiteral("Čeština");
    return QLocale(localeName).nativeLanguageName();
}

} // namespace

OptionsDlg::OptionsDlg(zv::CxLocalizationManager* translations, QWidget* parent)
    : QDialog(parent), form(new Ui::OptionsDlg), translations(translations)
{
    form->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    fillLanguages();

    AppSettings* settings = AppSettings::instance();
    form->spinLogBase->setValue(settings->logarithmBase);
    // A stored base that equals the form's initial 1 sends no change, yet must be refused too.
    on_spinLogBase_valueChanged(form->spinLogBase->value());

    addPluginPages();
    fitSize();
}

OptionsDlg::~OptionsDlg() { delete form; }

void OptionsDlg::fillLanguages()
{
    QStringList names = translations->localeNames();
    if (!names.contains(kEnglish))
        names.prepend(kEnglish);
    for (const QString& name : names)
        form->comboLanguage->addItem(LanguageText(name), name);

    // lastIndexOf gives -1 for a stored locale that is not offered, and max turns this into 0, the
    // first entry.
    initialLanguageIndex = std::max(0, names.lastIndexOf(AppSettings::instance()->localeName));
    form->comboLanguage->setCurrentIndex(initialLanguageIndex);
}

void OptionsDlg::addPluginPages()
{
    // Plug-ins with no settings widget, or whose widget creation returns null, get no tab; the map
    // keeps each plug-in with its page for OK.
    for (CxHMPlugin* plugin : LoadedPlugins()) {
        if (plugin == nullptr || !plugin->hasSettingsWidget())
            continue;
        QWidget* page = plugin->createSettingsWidget();
        if (page == nullptr)
            continue;
        form->tabWidget->addTab(page, plugin->name());
        pages.insert(plugin, page);
    }
}

void OptionsDlg::fitSize()
{
    adjustSize();
    const double scale = zv::CxGuiHelper::dpiScaleFactor();
    // The size never drops below 250 by 150 scaled; at scale 1.5, for example, the minimum is 375
    // by 225. It is then fixed, so the user cannot resize the window.
    const int width = std::max(this->width(), int(250 * scale));
    const int height = std::max(this->height(), int(150 * scale));
    setFixedSize(width, height);
}

void OptionsDlg::on_spinLogBase_valueChanged(double val)
{
    const bool valid = IsValidLogBase(val);
    // While the base is invalid, OK is disabled and the value is shown in red.
    form->btOk->setEnabled(valid);
    form->spinLogBase->setStyleSheet(valid ? QString() : QStringLiteral("color: red"));
}

void OptionsDlg::on_btOk_clicked()
{
    AppSettings* settings = AppSettings::instance();
    // The check compares against the index the dialog opened with, so choosing the same language
    // again changes nothing and shows no notice.
    if (form->comboLanguage->currentIndex() != initialLanguageIndex) {
        settings->localeName = form->comboLanguage->currentData().toString();
        QMessageBox::information(
            this, tr("Information"),
            tr("The new language will take an effect after the application restart."),
            QMessageBox::Ok);
    }

    for (auto page = pages.cbegin(); page != pages.cend(); ++page)
        page.key()->applySettingsWidget(page.value());

    const double base = form->spinLogBase->value();
    // An invalid base is never stored, even if OK is reached.
    if (IsValidLogBase(base))
        settings->logarithmBase = base;

    accept();
}

void OptionsDlg::on_btCancel_clicked() { reject(); }

} // namespace gui
} // namespace hm
