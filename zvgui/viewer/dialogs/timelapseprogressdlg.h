#pragma once
// Shows a running timelapse's progress once a second and stops it on request.
#include "zvgui/zvgui_global.h"

#include <QDialog>
#include <QTimer>

namespace Ui {
class CxTimelapseProgressDlg;
}

namespace zv {

class CxTimelapse;

class ZVGUI_EXPORT CxTimelapseProgressDlg : public QDialog
{
    Q_OBJECT
public:
    // The timelapse is watched, not owned.
    CxTimelapseProgressDlg(CxTimelapse* timelapse, QWidget* parent = nullptr);
    ~CxTimelapseProgressDlg() override;

private slots:
    void onTimeout();
    void on_btStop_clicked();

private:
    Ui::CxTimelapseProgressDlg* ui;
    CxTimelapse* m_timelapse;
    QTimer m_timer;
};

} // namespace zv
