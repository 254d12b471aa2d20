#pragma once
// The window title of a pipe image view: the source's title, with the measured frame rate
// for a running video source.
#include <QString>

namespace zv {

inline QString PipeViewTitle(const QString& sourceTitle, bool withFps, double fps)
{
    if (!withFps)
        return sourceTitle;
    return sourceTitle + QStringLiteral(" @ %1fps").arg(fps, 0, 'f', 1);
}

} // namespace zv
