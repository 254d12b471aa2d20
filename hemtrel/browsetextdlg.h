#pragma once

// The protocol viewer: the main window's protocol as it was when the viewer was made, read
// only, and a command that saves it to a text file. Built on the caller's stack and run with
// exec(); it centres itself on its parent widget.

#include <QDialog>
#include <QString>

namespace Ui {
class BrowseTextDlg;
}

namespace util {
class Protocol;
}

namespace hm {
namespace gui {

class BrowseTextDlg : public QDialog
{
    Q_OBJECT

public:
    // protocol belongs to the caller and must outlive the dialog.
    BrowseTextDlg(const QString& title, util::Protocol* protocol, QWidget* parent);
    ~BrowseTextDlg() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_btSave_clicked();
    void on_btClose_clicked();

private:
    Ui::BrowseTextDlg* ui = nullptr;
    util::Protocol* protocol = nullptr;
};

} // namespace gui
} // namespace hm
