#pragma once

// The clock behind a timelapse's scheduled start and progress. Tests replace it to put the
// present at chosen moments instead of waiting for them.

#include <QDateTime>

namespace zv {

using TimelapseClock = QDateTime (*)();

// A null clock restores the system's local time.
void SetTimelapseClock(TimelapseClock clock);
QDateTime TimelapseNow();

} // namespace zv
