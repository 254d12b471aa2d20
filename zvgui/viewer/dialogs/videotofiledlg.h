#pragma once

// Asks how video is written into a file: the file (an image sequence by default), a manual
// stop or a recording length, and whether image metadata goes into separate files. Every
// choice is remembered; the proposed file is always one that does not exist yet.

#include "zvgui/zvgui_global.h"

#include "zvcore/core/metadata/units.h"

#include <QDialog>
#include <QString>

namespace Ui {
class CxVideoToFileDlg;
}

namespace zv {

class ZVGUI_EXPORT CxVideoToFileDlg : public QDialog
{
    Q_OBJECT

public:
    // fileName, when given, takes the place of the remembered name (still as a free variant).
    CxVideoToFileDlg(const QString& fileName, QWidget* parent);
    explicit CxVideoToFileDlg(QWidget* parent = nullptr);
    ~CxVideoToFileDlg() override;

    QString filename();
    // The recording length; 0 s for a manual stop.
    CxDuration length();
    bool exportMetadata() const;

public slots:
    // Remembers the choices, and the file's folder as the last save folder.
    void accept() override;

private slots:
    void onEditFilenameTextChanged(const QString& text);
    void onCbStopCurrentIndexChanged(int index);
    void on_btFilename_clicked();

private:
    void initDlg(const QString& fileName);
    void updateDlg();

    Ui::CxVideoToFileDlg* ui;
};

} // namespace zv
