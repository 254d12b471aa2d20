#pragma once
// The small dialog of the main windows that edits the base name and format of instant saves.
#include <QDialog>
#include <QString>
#include <QStringList>

namespace Ui {
class CxInstantFilenameDlg;
}

namespace zv {

// Instant saves go into their own folder: a base name that is empty or could name a path
// elsewhere ('/', '\\', "..") is not one.
bool IsSafeInstantBasename(const QString& name);

class CxInstantFilenameDlg : public QDialog
{
    Q_OBJECT
public:
    CxInstantFilenameDlg(const QString& baseFilename, const QStringList& formats,
                         const QString& format, QWidget* parent = nullptr);
    ~CxInstantFilenameDlg() override;

    QString baseFilename() const;
    QString format() const;

    // Refuses an unsafe base name; the OK button is then off and the edit says why.
    void accept() override;

private:
    void updateOkButton();

    Ui::CxInstantFilenameDlg* ui;
};

} // namespace zv
