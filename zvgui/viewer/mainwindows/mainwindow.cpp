/*
 * Implements the behaviour shared by the viewer main windows. The constructor builds the open and
 * save tool buttons with their menus, the histogram action and dock, and the about action. It
 * files them under names in leftActions and rightActions, which generateToolbar lays out later.
 * Settings are read on the first show and written on close, so folders, the instant-save name,
 * format and options last from one run to the next. Every save goes through saveToFile, which asks
 * the derived window for its current view. Instant saves build a name in the instant folder, while
 * Save as asks the user for one.
 */
#include "zvgui/viewer/mainwindows/mainwindow.h"
#include "zvgui/viewer/mainwindows/filterextension_p.h"
#include "zvgui/viewer/mainwindows/instantfilenamedlg_p.h"

#include "ui_mainwindow.h"

#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/histogram/histogrampanel.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/sequences/guientrypoints.h"

#include "zvcore/core/data/dataformatmanager.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/system/fileutils.h"
#include "zvcore/pipeline/sources/staticimagesource.h"

#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QShowEvent>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QWidgetAction>

#include <memory>

namespace zv {

namespace {

// Every tool icon of this window is looked up under this resource folder through StyledIcon.
const QString kIconDir = QStringLiteral(":/images/icons");

bool EndsWithSeparator(const QString& folder)
{
    // Either kind of separator counts as a trailing one, so a folder typed with '/' or '\' never
    // gets a second one.
    return folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'));
}

QString WithSeparator(const QString& folder)
{
    // Only a folder without a trailing separator gets QDir::separator() appended, which is the
    // platform's native separator.
    return EndsWithSeparator(folder) ? folder : folder + QDir::separator();
}

// Qt returns an empty string when the platform reports no pictures folder, and the defaults in
// loadSettings then start from that empty path.
QString PicturesDir() { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); }

// A tool button whose click runs its default action and whose arrow opens the menu.
QToolButton* MenuToolButton(QWidgetAction* action, QMenu* menu, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    // The QWidgetAction owns the button as its default widget, so a tool bar that gets the action
    // shows this button. Because the button's own default action is that same action, a plain
    // click triggers it and the arrow opens the menu.
    action->setDefaultWidget(button);
    button->setDefaultAction(action);
    return button;
}

} // namespace

QString FormatSignatureExtension(const QString& signature)
{
    // Trace for "JPEG (*.jpg *.jpeg)": '(' is at 5, the first ')' at 18 and the first point after
    // '(' at 7. The scan from 8 stops at the space at 11, so the result is "jpg". Only the first
    // extension is ever returned.
    const int open = signature.indexOf(QLatin1Char('('));
    // A '(' as the last character leaves nothing to read, so the result is empty.
    if (open < 0 || open == signature.size() - 1)
        return QString();
    // The first ')' in the whole string is used, so one that lies before the '(' empties the
    // result.
    const int close = signature.indexOf(QLatin1Char(')'));
    if (close <= open)
        return QString();
    const int point = signature.indexOf(QLatin1Char('.'), open);
    // "Images (*)" has no point, so indexOf returns -1 and the result is empty. A point that comes
    // only after ')' is refused the same way.
    if (point <= open || point >= close)
        return QString();
    int end = point + 1;
    // Only letters and digits belong to the extension, so the scan ends at a space, a '*' or the
    // ')'. "(*.)" gives an empty string.
    while (end < close && signature.at(end).isLetterOrNumber())
        ++end;
    return signature.mid(point + 1, end - point - 1);
}

IxMainWindow::IxMainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::IxMainWindow)
{
    ui->setupUi(this);

    // A click on the open button and the menu's first entry run the same slot. The second entry
    // opens a folder as a video instead.
    m_openToolAction = new QWidgetAction(this);
    m_openToolAction->setIcon(StyledIcon(kIconDir, QStringLiteral("open.svg")));
    m_openToolAction->setToolTip(tr("Open an image"));
    connect(m_openToolAction, &QAction::triggered, this, &IxMainWindow::onActionOpenTriggered);
    m_openMenu = new QMenu(this);
    m_openFileAction = m_openMenu->addAction(tr("Open a file..."));
    connect(m_openFileAction, &QAction::triggered, this, &IxMainWindow::onActionOpenTriggered);
    m_openFolderAction = m_openMenu->addAction(tr("Open folder as video..."));
    connect(m_openFolderAction, &QAction::triggered, this,
            &IxMainWindow::onActionOpenDirAsVideoTriggered);
    m_openToolButton = MenuToolButton(m_openToolAction, m_openMenu, this);
    // Entries only go into the lists here; nothing reaches the tool bar until generateToolbar
    // reads them. The names are what leftActionsIndexOf looks up, so derived windows can find an
    // entry and insert theirs next to it.
    leftActions.append({QStringLiteral("Action_Open"), m_openToolAction});
    leftActions.append({QStringLiteral("Separator"), nullptr});

    m_saveToolAction = new QWidgetAction(this);
    m_saveToolAction->setIcon(StyledIcon(kIconDir, QStringLiteral("export.svg")));
    m_saveToolAction->setToolTip(tr("Save an image to a file"));
    // A plain click on the save button is an instant save. Save as and the instant folder and name
    // settings are reached only through the arrow menu.
    connect(m_saveToolAction, &QAction::triggered, this, &IxMainWindow::instantSave);
    m_saveMenu = new QMenu(this);
    m_instantSaveAction = m_saveMenu->addAction(tr("Instant save"));
    connect(m_instantSaveAction, &QAction::triggered, this, &IxMainWindow::instantSave);
    m_saveAsAction = m_saveMenu->addAction(tr("Save as..."));
    connect(m_saveAsAction, &QAction::triggered, this, &IxMainWindow::onActionSaveAsTriggered);
    m_saveMenu->addSeparator();
    m_openInstantFolderAction = m_saveMenu->addAction(tr("Open instant folder..."));
    connect(m_openInstantFolderAction, &QAction::triggered, this,
            &IxMainWindow::onActionOpenInstantFolderTriggered);
    m_changeInstantFolderAction = m_saveMenu->addAction(tr("Change instant folder..."));
    connect(m_changeInstantFolderAction, &QAction::triggered, this,
            &IxMainWindow::onActionChangeInstantFolderTriggered);
    m_changeInstantFilenameAction = m_saveMenu->addAction(tr("Change instant filename..."));
    connect(m_changeInstantFilenameAction, &QAction::triggered, this,
            &IxMainWindow::onActionChangeInstantFilenameTriggered);
    m_saveToolButton = MenuToolButton(m_saveToolAction, m_saveMenu, this);
    leftActions.append({QStringLiteral("Action_Save"), m_saveToolAction});

    m_histogramAction = new QAction(this);
    m_histogramAction->setIcon(StyledIcon(kIconDir, QStringLiteral("histogram.svg")));
    m_histogramAction->setText(tr("Show/hide image histogram"));
    m_histogramAction->setToolTip(tr("Show/hide image histogram"));
    // The action is checkable so that it mirrors the dock. updateToolbar sets its state from the
    // dock's visibility, which the dock's own close button can also change.
    m_histogramAction->setCheckable(true);
    m_histogramAction->setChecked(false);
    connect(m_histogramAction, &QAction::triggered, this,
            &IxMainWindow::onActionHistogramTriggered);
    leftActions.append({QStringLiteral("Action_Histogram"), m_histogramAction});

    m_histogramPanel = new CxHistogramPanel(this);
    m_histogramDock = new QDockWidget(tr("Histogram"), this);
    // Qt's saveState and restoreState find dock widgets by object name, so this name ties the
    // stored place and visibility to this dock.
    m_histogramDock->setObjectName(QStringLiteral("HistogramPanelDock"));
    m_histogramDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_histogramDock->setWidget(m_histogramPanel);
    addDockWidget(Qt::RightDockWidgetArea, m_histogramDock);
    // The dock starts hidden, but a window state restored in loadSettings may show it again.
    m_histogramDock->hide();

    m_aboutAction = new QAction(this);
    m_aboutAction->setIcon(StyledIcon(kIconDir, QStringLiteral("zv.svg")));
    connect(m_aboutAction, &QAction::triggered, this, &IxMainWindow::onActionAboutTriggered);
    rightActions.append({QStringLiteral("Action_About"), m_aboutAction});
}

IxMainWindow::~IxMainWindow() { delete ui; }

QMenuBar* IxMainWindow::mainMenuBar() const { return ui->menubar; }

QToolBar* IxMainWindow::mainToolbar() const { return ui->toolBar; }

QStatusBar* IxMainWindow::statusBar() const { return ui->statusbar; }

QString IxMainWindow::instantSaveDir() const { return m_instantSaveDir; }

QString IxMainWindow::instantBaseFilename() const { return m_instantBaseFilename; }

QString IxMainWindow::instantFormat() const { return m_instantFormat; }

QMap<QString, QVariant> IxMainWindow::instantOptions() const { return m_instantOptions; }

void IxMainWindow::setInstantSaveDir(const QString& dir) { m_instantSaveDir = dir; }

void IxMainWindow::setInstantBaseFilename(const QString& name) { m_instantBaseFilename = name; }

void IxMainWindow::setInstantFormat(const QString& format) { m_instantFormat = format; }

void IxMainWindow::setInstantOptions(const QMap<QString, QVariant>& options)
{
    m_instantOptions = options;
}

bool IxMainWindow::saveToFile(const QString& file, QMap<QString, QVariant>* options)
{
    // Without a current view there is nothing to save: false is returned and no file is touched.
    CxPipeImageView* view = currentImageView();
    if (view == nullptr)
        return false;
    // Saving works on a clone owned here, which is freed on every return path.
    std::unique_ptr<CxImageData> data(view->cloneImage());
    if (!data)
        return false;
    // A display image keeps the frame it was made from: that is what gets saved.
    const auto* display = dynamic_cast<const CxViewImageData*>(data.get());
    const SxImageBuf& image = display ? display->origImage() : data->image();
    // The clone's metadata is saved with the image. On failure the view's title and its source are
    // left unchanged.
    if (!CxImageFormatManager::saveImageToFile(file, image, &data->metadata(), options, false,
                                               QString()))
        return false;
    // The clone is freed before the title is updated, because nothing below needs it.
    data.reset();

    IxDataSource* source = view->imageSource();
    // A view without a source is only renamed to the file's name. A still source takes the new
    // file name, so the title it derives follows it. Any other source keeps its name and only the
    // title is refreshed.
    if (source == nullptr) {
        view->setWindowTitle(QFileInfo(file).fileName());
    } else {
        if (auto* still = dynamic_cast<CxStaticImageSource*>(source))
            still->setFilename(file);
        view->updateTitle();
    }
    return true;
}

bool IxMainWindow::hasImageForSave() const { return currentImageView() != nullptr; }

void IxMainWindow::updateToolbar()
{
    // The three save entries need a current view. The histogram action is only brought back in
    // line with the dock here; it is never enabled or disabled.
    const bool canSave = hasImageForSave();
    m_saveAsAction->setEnabled(canSave);
    m_instantSaveAction->setEnabled(canSave);
    m_saveToolAction->setEnabled(canSave);
    m_histogramAction->setChecked(m_histogramDock->isVisible());
}

void IxMainWindow::loadSettings()
{
    QSettings settings;
    // The group is the run-time class name, so each derived window class keeps its own settings.
    // saveSettings must open the same group.
    settings.beginGroup(QString::fromLatin1(metaObject()->className()));
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = settings.value(QStringLiteral("windowState")).toByteArray();
    // Version 0 must match saveState(0) in saveSettings, or Qt refuses the stored state.
    if (!state.isEmpty())
        restoreState(state, 0);
    const QString pictures = PicturesDir();
    m_lastOpenDir = settings.value(QStringLiteral("lastOpenDir"), pictures).toString();
    m_lastSaveDir = settings.value(QStringLiteral("lastSaveDir"), pictures).toString();
    // The default instant folder is the pictures folder, then one separator, then the
    // application's name.
    m_instantSaveDir = settings
                           .value(QStringLiteral("instantSaveDir"),
                                  WithSeparator(pictures) + QCoreApplication::applicationName())
                           .toString();
    m_instantBaseFilename =
        settings.value(QStringLiteral("instantBaseFilename"), QStringLiteral("image")).toString();
    // A stored name must not lead the saves out of their folder.
    if (!IsSafeInstantBasename(m_instantBaseFilename))
        m_instantBaseFilename = QStringLiteral("image");

    QString defaultFormat = QStringLiteral("TIFF files (*.tif)");
    // The default format is the first save format whose extension is "tif" in any letter case. The
    // literal is used only when no such format exists, and a stored format overrides both.
    for (const QString& format : formatsForSave(CxDataFormat::eSingleImage))
        if (FormatSignatureExtension(format).compare(QLatin1String("tif"), Qt::CaseInsensitive) ==
            0) {
            defaultFormat = format;
            break;
        }
    m_instantFormat = settings.value(QStringLiteral("instantFormat"), defaultFormat).toString();
    // The options are cleared first so that earlier ones are not mixed with the stored ones. An
    // empty stored string leaves them empty.
    m_instantOptions.clear();
    const QString options = settings.value(QStringLiteral("instantFormatOpt")).toString();
    if (!options.isEmpty())
        IxDataFormatManager::loadFormatOptionsFromXML(options, m_instantOptions);
    settings.endGroup();
}

void IxMainWindow::saveSettings()
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(metaObject()->className()));
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState(0));
    settings.setValue(QStringLiteral("lastOpenDir"), m_lastOpenDir);
    settings.setValue(QStringLiteral("lastSaveDir"), m_lastSaveDir);
    settings.setValue(QStringLiteral("instantSaveDir"), m_instantSaveDir);
    settings.setValue(QStringLiteral("instantBaseFilename"), m_instantBaseFilename);
    settings.setValue(QStringLiteral("instantFormat"), m_instantFormat);
    // The options are written as XML text, which loadFormatOptionsFromXML in loadSettings reads
    // back into the map.
    QString options;
    IxDataFormatManager::saveFormatOptionsToXML(m_instantOptions, options);
    settings.setValue(QStringLiteral("instantFormatOpt"), options);
    settings.endGroup();
}

CxAboutDlg::AboutConf IxMainWindow::aboutConf() const
{
    CxAboutDlg::AboutConf conf;
    conf.appName = QCoreApplication::applicationName();
    // The notice ends in the current year.
    conf.rightsNotice = tr("Copyright (c) 2014-%1 Zorvane").arg(QDate::currentDate().year());
    conf.website = tr("https://www.zorvane.com");
    // GuiVersion fills the three version fields of conf.
    GuiVersion(conf.major, conf.minor, conf.build);
    return conf;
}

void IxMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Settings load on the first show rather than in the constructor. By then the object is fully
    // built, so the derived class's loadSettings override and its class name for the settings
    // group are the ones used. Later shows only refresh the tool bar.
    if (m_firstShow) {
        loadSettings();
        m_firstShow = false;
    }
    updateToolbar();
}

void IxMainWindow::closeEvent(QCloseEvent* event)
{
    // Settings are written and the close is accepted every time. Nothing here can keep the window
    // open.
    saveSettings();
    event->accept();
}

void IxMainWindow::generateToolbar()
{
    QToolBar* bar = ui->toolBar;
    // The bar is cleared first, so calling this again after the lists change never doubles the
    // actions.
    bar->clear();
    const auto addAll = [bar](const QList<QPair<QString, QAction*>>& actions) {
        for (const auto& entry : actions) {
            if (entry.second)
                bar->addAction(entry.second);
            else
                bar->addSeparator();
        }
    };
    addAll(leftActions);
    // The expanding spacer pushes rightActions to the far end of the bar.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bar->addWidget(spacer);
    addAll(rightActions);
}

int IxMainWindow::leftActionsIndexOf(const QString& name) const
{
    // The first entry with that name wins, and -1 means no entry has it.
    for (int i = 0; i < leftActions.size(); ++i)
        if (leftActions.at(i).first == name)
            return i;
    return -1;
}

QString IxMainWindow::genInstantFilename()
{
    // The extension comes from the stored format signature and is empty when that signature names
    // none.
    return GenerateFilename(m_instantSaveDir, m_instantBaseFilename,
                            FormatSignatureExtension(m_instantFormat), false, 5);
}

void IxMainWindow::instantSave()
{
    const QString name = genInstantFilename();
    // The trailing separator is added to the stored folder itself, so the path is just the folder
    // plus the generated name.
    m_instantSaveDir = WithSeparator(m_instantSaveDir);
    const QString file = m_instantSaveDir + name;
    // mkpath creates the folder and any missing parents. If that fails, no save is tried. Either
    // failure is only logged with the full path.
    if (!QDir().mkpath(m_instantSaveDir) || !saveToFile(file, &m_instantOptions))
        LogError(QStringLiteral("Failed to save the file '%1'.").arg(file));
}

void IxMainWindow::onActionOpenTriggered()
{
    // Both single images and image sequences are offered, with an entry that lists all of them.
    const QString filter = filterFormatsForLoad(
        CxDataFormat::ExFormatTypes(CxDataFormat::eSingleImage | CxDataFormat::eImageSequence),
        true);
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Select a file"), m_lastOpenDir, filter, nullptr,
                                     QFileDialog::DontUseNativeDialog);
    if (file.isEmpty())
        return;
    // The folder is remembered even if opening the file then fails.
    m_lastOpenDir = QFileInfo(file).absolutePath();
    // The tool bar is refreshed only after a successful open.
    if (openFile(file))
        updateToolbar();
    else
        LogError(QStringLiteral("Failed to open the file '%1'.").arg(file));
}

void IxMainWindow::onActionOpenDirAsVideoTriggered()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Open an image directory"), m_lastOpenDir, QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return;
    m_lastOpenDir = folder;
    if (openFolderAsVideo(folder))
        updateToolbar();
    else
        LogError(QStringLiteral("Failed to directory '%1'.").arg(folder));
}

void IxMainWindow::onActionSaveAsTriggered()
{
    const QString filter = filterFormatsForSave(CxDataFormat::eSingleImage);
    QString selectedFilter;
    QString file = QFileDialog::getSaveFileName(this, tr("Save file"), m_lastSaveDir, filter,
                                                &selectedFilter, QFileDialog::DontUseNativeDialog);
    if (file.isEmpty())
        return;
    // The filter the user picked decides the extension, so a bare name gets that filter's
    // extension appended.
    file = WithFilterExtension(file, selectedFilter);
    m_lastSaveDir = QFileInfo(file).absolutePath();
    // Null options make Save as use the format's stored options, never the instant ones.
    if (!saveToFile(file, nullptr))
        LogError(QStringLiteral("Failed to save the file '%1'.").arg(file));
}

void IxMainWindow::onActionOpenInstantFolderTriggered()
{
    // mkpath's result is not checked. The isDir test alone decides whether the desktop opens the
    // folder.
    QDir().mkpath(m_instantSaveDir);
    if (QFileInfo(m_instantSaveDir).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_instantSaveDir));
}

void IxMainWindow::onActionChangeInstantFolderTriggered()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select a folder"), m_instantSaveDir,
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return;
    // The folder is stored with native separators and a trailing separator, so instantSave can
    // append a file name directly.
    m_instantSaveDir = QDir::toNativeSeparators(WithSeparator(folder));
}

void IxMainWindow::onActionChangeInstantFilenameTriggered()
{
    CxInstantFilenameDlg dialog(m_instantBaseFilename, formatsForSave(CxDataFormat::eSingleImage),
                                m_instantFormat, this);
    // Both values change only on acceptance, and the dialog accepts only a name that
    // IsSafeInstantBasename allows.
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_instantFormat = dialog.format();
    m_instantBaseFilename = dialog.baseFilename();
}

void IxMainWindow::onActionHistogramTriggered()
{
    // The dock is shown or hidden to match the action's new checked state.
    m_histogramDock->setVisible(m_histogramAction->isChecked());
}

// The about box uses aboutConf, which derived windows may override.
void IxMainWindow::onActionAboutTriggered() { CxAboutDlg::showAbout(aboutConf(), this); }

} // namespace zv
