/*
 * Builds the main window, keeps it alive, and controls how it closes. The constructor installs
 * translations, builds the form, calls Init with the protocol, fills the combos, hands the
 * plug-ins their settings, connects the controls, and sets the enabled states. Every way of
 * closing, whether by button, Escape or the title bar, goes through canClose, which may cancel a
 * running batch and wait for it. The destructor saves plug-in, program and project settings. It
 * frees the project, the preview buffer and the form, and ends with Finish.
 */
#include "hemtrel/maindlg.h"

#include "hemtrel/appsettings.h"
#include "hemtrel/browsetextdlg.h"
#include "hemtrel/optionsdlg.h"
#include "ui_maindlg.h"

#include "hm_api/engine/plugins/hmplugin.h"
#include "hm_api/engine/plugins/pluginloader.h"
#include "hm_api/engine/plugins/startup.h"
#include "hm_api/project/project.h"
#include "zvcore/buffers/memory.h"
#include "zvgui/services/aboutdlg.h"
#include "zvgui/services/localizationmanager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QSettings>

#include <memory>
#include <vector>

namespace hm {
namespace gui {

namespace {

// A slash is appended only when missing: "/opt/app" becomes "/opt/app/".
QString ApplicationFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Every plug-in reads or writes its settings through one settings object of the program.
template <class Call> void ForEachPluginWithSettings(Call call)
{
    // The default-constructed QSettings uses the organization and application names set in main.
    QSettings settings;
    for (CxHMPlugin* plugin : LoadedPlugins())
        call(plugin, &settings);
}

// A manager lives until the process ends, as the translators it installed do.
zv::CxLocalizationManager* NewLocalizationManager()
{
    // Each call adds a manager that is never freed before exit.
    static std::vector<std::unique_ptr<zv::CxLocalizationManager>> managers;
    managers.push_back(std::make_unique<zv::CxLocalizationManager>());
    return managers.back().get();
}

} // namespace

MainDlg::MainDlg(QWidget* parent) : QDialog(parent), ui(new Ui::MainDlg)
{
    localizationManager = NewLocalizationManager();
    // Translators are installed before setupUi, so the form's tr texts come out in the stored
    // locale.
    localizationManager->load(ApplicationFolder());
    localizationManager->install(qApp, AppSettings::instance()->localeName);

    ui->setupUi(this);
    // Removes the maximize and context-help buttons from the title bar.
    setWindowFlags(windowFlags() &
                   ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));

    Init(&protocol);
    fillCombos();
    // Plug-ins read their settings only after Init has run.
    ForEachPluginWithSettings([](CxHMPlugin* p, QSettings* s) { p->loadSettings(s); });
    makeConnections();
    updateUi();
}

MainDlg::~MainDlg()
{
    // Nothing below may run beside a batch that still writes into the protocol.
    if (worker.isRunning()) {
        worker.cancel();
        worker.wait();
    }
    // uiToProject needs the form and the project, so it comes before both are deleted. It passes
    // false so a failed save at exit writes nothing into the protocol. Finish stays last.
    ForEachPluginWithSettings([](CxHMPlugin* p, QSettings* s) { p->saveSettings(s); });
    AppSettings::instance()->save();
    uiToProject(false);
    delete project;
    zv::FreeBuffer(previewImage);
    delete ui;
    Finish();
}

void MainDlg::makeConnections()
{
    connect(ui->btChooseDir, &QPushButton::clicked, this, &MainDlg::onChooseDir);
    connect(ui->btStart, &QPushButton::clicked, this, &MainDlg::onStart);
    connect(ui->btAdd, &QPushButton::clicked, this, &MainDlg::onAdd);
    connect(ui->btEdit, &QPushButton::clicked, this, &MainDlg::onEdit);
    connect(ui->btRemove, &QPushButton::clicked, this, &MainDlg::onRemove);
    // All four margins share one slot, which narrows each opposite margin's range.
    for (QSpinBox* spin :
         {ui->spinCropLeft, ui->spinCropTop, ui->spinCropRight, ui->spinCropBottom})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &MainDlg::cropValueChanged);
    connect(ui->comboImageType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainDlg::onCurrentIndexChanged);
    connect(ui->btExit, &QPushButton::clicked, this, &MainDlg::onExit);
    connect(ui->treeWidget, &QTreeWidget::itemClicked, this, &MainDlg::onItemClicked);
    connect(ui->treeWidget, &QTreeWidget::itemDoubleClicked, this, &MainDlg::onItemDoubleClicked);
    connect(ui->btAbout, &QPushButton::clicked, this, &MainDlg::onAbout);
    connect(ui->btShowProtocol, &QPushButton::clicked, this, &MainDlg::onShowProtocol);
    // The crop margins can be edited only while cropping is on.
    connect(ui->checkCrop, &QCheckBox::toggled, this, &MainDlg::updateUi);
}

bool MainDlg::canClose()
{
    if (!worker.isRunning())
        return true;
    // No is the default button, so only an explicit Yes stops the run.
    exitRequested =
        QMessageBox::question(
            this, tr("Question"),
            tr("The calculation is running, do you want to exit the application anyway?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    if (!exitRequested)
        return false;
    // The run stops at its next check; meanwhile the window keeps painting and the run's
    // queued reports are delivered.
    worker.cancel();
    // Waits in 50 ms steps.
    while (!worker.wait(50))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
}

void MainDlg::closeEvent(QCloseEvent* event)
{
    if (canClose())
        event->accept();
    else
        event->ignore();
}

// Escape calls reject, so without this override it would close the dialog without asking.
void MainDlg::reject()
{
    if (canClose())
        QDialog::reject();
}

void MainDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QHeaderView* header = ui->treeWidget->header();
    // Integer quarter of the header width: an 803 px header gives three 200 px sections, leaving
    // the rest for the icon column.
    const int w = header->width() / 4;
    for (int section = 0; section < 3; ++section)
        header->resizeSection(section, w);
}

// close() goes through closeEvent, so the running-batch question is asked here too.
void MainDlg::onExit() { close(); }

void MainDlg::onAbout()
{
    zv::CxAboutDlg::AboutConf conf;
    conf.appName = QCoreApplication::applicationName();
    conf.rightsNotice = QStringLiteral("Copyright © 2026 Zorvane");
    conf.website = QStringLiteral("https://www.zorvane.org");
    QString suffix;
    // Fills the version numbers; the suffix is not used.
    Version(conf.major, conf.minor, conf.build, suffix);
    conf.icon = QPixmap(QStringLiteral(":/icons/hm.png"));
    zv::CxAboutDlg::showAbout(conf, this);
}

void MainDlg::onItemClicked(QTreeWidgetItem*, int) { updateUi(); }

void MainDlg::onItemDoubleClicked(QTreeWidgetItem*, int)
{
    // The buttons first follow the new selection.
    updateUi();
    onEdit();
}

void MainDlg::onShowProtocol()
{
    BrowseTextDlg viewer(tr("Protocol"), &protocol, this);
    viewer.exec();
}

void MainDlg::on_btSettings_clicked()
{
    OptionsDlg options(localizationManager, this);
    options.exec();
}

} // namespace gui
} // namespace hm
