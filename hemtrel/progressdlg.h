#pragma once

// The window of a batch run: it starts the main window's worker with a progress record of its
// own, shows the run's total and task progress, lets the user stop the run and, when the
// worker ends, hands its records to the caller and closes. Made with new and run with exec();
// it deletes itself once closed.

#include "hm_api/project/worker.h"
#include "vek_utils/progressinfo.h"

#include <QDialog>
#include <QList>

namespace Ui {
class ProgressDlg;
}

namespace util {
class Protocol;
}

namespace hm {
namespace gui {

class ProgressDlg : public QDialog
{
    Q_OBJECT

public:
    // worker, results and protocol belong to the caller; results gets the run's records when
    // the worker ends or the dialog closes after its end, and is not written afterwards.
    ProgressDlg(QWidget* parent, Worker* worker, const Worker::WorkerParams& params,
                QList<Worker::Result>* results, util::Protocol* protocol);
    ~ProgressDlg() override;

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private slots:
    void onStop();
    void updateProgress();
    void workerFinished();

private:
    friend struct ProgressDlgProbe; // the tests' view of the dialog's state

    // While the run goes the user is asked; "Yes" cancels it. True when the run was going.
    bool askToCancel();
    // The worker's records into the caller's list, once, when the run is over: however the
    // dialog closes, its caller gets them.
    void handOverResults();

    Ui::ProgressDlg* ui = nullptr;
    util::ProgressInfo progress;
    Worker* worker = nullptr;
    bool cancelling = false;
    QList<Worker::Result>* results = nullptr;
};

} // namespace gui
} // namespace hm
