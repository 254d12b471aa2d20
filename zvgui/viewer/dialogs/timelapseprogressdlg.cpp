/*
 * Shows a timelapse's progress in a modal dialog. A timer polls it once a second, and the
 * timelapse's started and startScheduled signals start that timer. Each tick reads one progress
 * snapshot and updates the state text, the time bar, the countdown bar for the next shot and the
 * data bar. Stop asks the timelapse to stop from the event loop.
 */
#include "zvgui/viewer/dialogs/timelapseprogressdlg.h"

#include "ui_timelapseprogressdlg.h"

#include "zvcore/pipeline/timelapse/timelapse.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {

// Hours are not reduced to a day, so a long run reads 100:00:00 and more.
QString TimeText(int seconds)
{
    // 3725 seconds reads 01:02:05, and 360000 reads 100:00:00.
    const QChar zero(QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds % 3600 / 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

// A bar value from a percentage, truncated; a value that is no number shows as 0.
int BarValue(double percent)
{
    // Clamped, then truncated: 99.9 gives 99, 150 gives 100 and NaN gives 0.
    return std::isfinite(percent) ? int(std::clamp(percent, 0.0, 100.0)) : 0;
}

} // namespace

CxTimelapseProgressDlg::CxTimelapseProgressDlg(CxTimelapse* timelapse, QWidget* parent)
    : QDialog(parent), ui(new Ui::CxTimelapseProgressDlg), m_timelapse(timelapse)
{
    ui->setupUi(this);
    setModal(true);
    setWindowFlags(windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
    ui->lbState->clear();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CxTimelapseProgressDlg::onTimeout);
    if (m_timelapse) {
        // QOverload<> selects start() without arguments, so the 1000 ms interval is kept.
        connect(m_timelapse, &CxTimelapse::started, &m_timer, QOverload<>::of(&QTimer::start));
        connect(m_timelapse, &CxTimelapse::startScheduled, &m_timer,
                QOverload<>::of(&QTimer::start));
    }
}

CxTimelapseProgressDlg::~CxTimelapseProgressDlg() { delete ui; }

void CxTimelapseProgressDlg::onTimeout()
{
    // Ticks happen only after the timelapse's signals start the timer, which is connected only
    // when m_timelapse is set.
    const SxTimelapseProgress p = m_timelapse->progress();
    ui->lbState->setText(p.text);

    // An int0 of zero or less shows an empty bar instead of dividing by it.
    ui->progressTime->setValue(p.int0 <= 0 ? 0 : BarValue(double(p.int1) / p.int0 * 100));
    ui->progressTime->setFormat(TimeText(std::max(0, p.int1)));

    // Waits shorter than 3 hide the countdown. With int2 = 10 and int3 = 4, the bar shows 40 and
    // the text 00:00:06.
    const bool waiting = p.int2 >= 3;
    ui->lbNextShot->setVisible(waiting);
    ui->progressNextShot->setVisible(waiting);
    if (waiting) {
        ui->progressNextShot->setValue(BarValue(double(p.int3) / p.int2 * 100));
        ui->progressNextShot->setFormat(TimeText(std::max(0, p.int2 - p.int3)));
    }

    ui->progressData->setValue(BarValue(p.percent));
}

void CxTimelapseProgressDlg::on_btStop_clicked()
{
    // From the event loop, once the click is handled.
    if (m_timelapse)
        QTimer::singleShot(0, m_timelapse, &CxTimelapse::stop);
}

} // namespace zv
