#pragma once
// The common part of the viewer main windows: open and save buttons with their menus, instant
// saves into a chosen folder, a histogram dock, the about box, a tool bar generated from two
// named action lists, and the settings that keep folders and window geometry. Derived windows
// say where images are shown, how files and folders are opened and which formats exist.
#include "zvgui/services/aboutdlg.h"
#include "zvgui/zvgui_global.h"

#include "zvcore/core/data/dataformat.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QAction;
class QDockWidget;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QWidgetAction;

namespace Ui {
class IxMainWindow;
}

namespace zv {

class CxHistogramPanel;
class CxPipe;
class CxPipeImageView;

class ZVGUI_EXPORT IxMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit IxMainWindow(QWidget* parent = nullptr);
    ~IxMainWindow() override;

    QMenuBar* mainMenuBar() const;
    QToolBar* mainToolbar() const;
    QStatusBar* statusBar() const;

    QString instantSaveDir() const;
    QString instantBaseFilename() const;
    QString instantFormat() const;
    QMap<QString, QVariant> instantOptions() const;
    void setInstantSaveDir(const QString& dir);
    void setInstantBaseFilename(const QString& name);
    void setInstantFormat(const QString& format);
    void setInstantOptions(const QMap<QString, QVariant>& options);

    virtual CxPipe* currentPipe() const = 0;
    virtual CxPipeImageView* currentImageView() const = 0;
    virtual bool openFile(const QString& file) = 0;
    virtual bool openFolderAsVideo(const QString& folder) = 0;
    // Saves the shown image (its source frame for display images); null options keep the
    // format's stored ones.
    virtual bool saveToFile(const QString& file, QMap<QString, QVariant>* options);
    virtual QString filterFormatsForLoad(CxDataFormat::ExFormatTypes types,
                                         bool withAllEntry) const = 0;
    virtual QString filterFormatsForSave(CxDataFormat::ExFormatTypes types) const = 0;
    virtual QStringList formatsForLoad(CxDataFormat::ExFormatTypes types) const = 0;
    virtual QStringList formatsForSave(CxDataFormat::ExFormatTypes types) const = 0;
    virtual bool hasImageForSave() const;

public slots:
    virtual void updateToolbar();

protected:
    virtual void loadSettings();
    virtual void saveSettings();
    virtual CxAboutDlg::AboutConf aboutConf() const;

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    void generateToolbar();
    int leftActionsIndexOf(const QString& name) const;
    QString genInstantFilename();

protected slots:
    virtual void onActionOpenTriggered();
    virtual void onActionOpenDirAsVideoTriggered();
    virtual void onActionSaveAsTriggered();
    virtual void instantSave();
    virtual void onActionOpenInstantFolderTriggered();
    virtual void onActionChangeInstantFolderTriggered();
    virtual void onActionChangeInstantFilenameTriggered();
    virtual void onActionHistogramTriggered();
    virtual void onActionAboutTriggered();

protected:
    Ui::IxMainWindow* ui;
    bool m_firstShow = true;
    // A null action stands for a separator.
    QList<QPair<QString, QAction*>> leftActions;
    QList<QPair<QString, QAction*>> rightActions;
    QWidgetAction* m_openToolAction = nullptr;
    QAction* m_openFileAction = nullptr;
    QAction* m_openFolderAction = nullptr;
    QToolButton* m_openToolButton = nullptr;
    QMenu* m_openMenu = nullptr;
    QWidgetAction* m_saveToolAction = nullptr;
    QAction* m_instantSaveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QToolButton* m_saveToolButton = nullptr;
    QMenu* m_saveMenu = nullptr;
    QAction* m_openInstantFolderAction = nullptr;
    QAction* m_changeInstantFolderAction = nullptr;
    QAction* m_changeInstantFilenameAction = nullptr;
    QString m_lastOpenDir;
    QString m_lastSaveDir;
    QString m_instantSaveDir;
    QString m_instantBaseFilename;
    QString m_instantFormat;
    QMap<QString, QVariant> m_instantOptions;
    QAction* m_histogramAction = nullptr;
    QDockWidget* m_histogramDock = nullptr;
    CxHistogramPanel* m_histogramPanel = nullptr;
    QAction* m_aboutAction = nullptr;
};

// The extension a format signature names: "TIFF files (*.tif)" gives "tif"; empty when the
// signature has no "(...)" with a point inside.
ZVGUI_EXPORT QString FormatSignatureExtension(const QString& signature);

} // namespace zv
