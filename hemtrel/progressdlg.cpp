/*
 * Runs a batch calculation in a frameless window that deletes itself on close. The constructor
 * connects the Stop button, the progress record's updates and the worker thread's end, and only
 * then starts the worker. While the worker runs, closing is refused; Stop and reject go through
 * askToCancel, which asks the user and cancels the worker on Yes. The results are copied to the
 * caller's list once, by whichever of workerFinished, closeEvent or reject comes first after the
 * run ends.
 */
#include "hemtrel/progressdlg.h"

#include "ui_progressdlg.h"

#include "zvgui/services/guihelper.h"

#include <QCloseEvent>
#include <QMessageBox>

namespace hm {
namespace gui {

ProgressDlg::ProgressDlg(QWidget* parent, Worker* worker, const Worker::WorkerParams& params,
                         QList<Worker::Result>* results, util::Protocol* protocol)
    : QDialog(parent), ui(new Ui::ProgressDlg), worker(worker), results(results)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);

    connect(ui->btStop, &QPushButton::clicked, this, &ProgressDlg::onStop);
    connect(&progress, &util::ProgressInfo::updated, this, &ProgressDlg::updateProgress);
    // The connections are made before the worker starts, so an early end or progress update is not
    // missed.
    connect(worker, &QThread::finished, this, &ProgressDlg::workerFinished);

    const double s = zv::CxGuiHelper::dpiScaleFactor();
    ui->btStop->setIcon(zv::CxGuiHelper::dpiScaledIconWithDisState(
        QStringLiteral(":/icons/stop.png"), 24, 18, false));
    ui->btStop->setIconSize(QSize(int(24 * s), int(18 * s)));

    adjustSize();
    setFixedSize(size());

    worker->start(params, &progress, protocol);
}

ProgressDlg::~ProgressDlg() { delete ui; }

void ProgressDlg::closeEvent(QCloseEvent* event)
{
    if (worker->isRunning()) {
        // A running calculation keeps the window open; it closes through workerFinished.
        event->ignore();
        return;
    }
    handOverResults();
    event->accept();
}

void ProgressDlg::handOverResults()
{
    if (!results)
        return;
    worker->result(*results);
    // The caller reads its list once the dialog has closed and may drop it then; the worker's
    // end, still queued when the dialog closed as the thread ended, writes nothing more.
    results = nullptr;
}

bool ProgressDlg::askToCancel()
{
    if (!worker->isRunning())
        return false;
    if (QMessageBox::question(this, tr("Question"),
                              tr("Calculation is running, do you want to cancel it?"),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        // The dialog stays open after a Yes answer, showing a wait cursor until the worker
        // actually ends and workerFinished closes it.
        cancelling = true;
        worker->cancel();
        setCursor(Qt::WaitCursor);
    }
    return true;
}

void ProgressDlg::reject()
{
    if (!askToCancel()) {
        // This is reached only once the run is over, so the results are handed over before the
        // dialog rejects.
        handOverResults();
        QDialog::reject();
    }
}

void ProgressDlg::onStop()
{
    // close() leads to closeEvent, which hands over the results.
    if (!askToCancel())
        close();
}

void ProgressDlg::updateProgress()
{
    double total = 0.0;
    double task = 0.0;
    QString totalMessage;
    QString taskMessage;
    progress.getInfo(total, totalMessage, task, taskMessage);
    // The record clamps its values, so the truncating casts stay in range.
    ui->progressTotal->setValue(int(total));
    ui->labelProgressTotal->setText(totalMessage);
    ui->progressTask->setValue(int(task));
    ui->labelProgressTask->setText(taskMessage);
}

void ProgressDlg::workerFinished()
{
    // The wait cursor set by a cancel is removed before the dialog closes.
    if (cancelling) {
        cancelling = false;
        setCursor(Qt::ArrowCursor);
    }
    handOverResults();
    close();
}

} // namespace gui
} // namespace hm
