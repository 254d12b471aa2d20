/*
 * Scans a folder's matching files one by one, loading each through the image format manager to
 * keep the largest colour bit depth and its sample type, while reporting progress and a count line
 * every ten files.
 */
#include "vek_utils/colordepthdir.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/data/imageformatmanager.h"

#include <QDir>

namespace util {

namespace {

void addCountLine(Protocol* protocol, int taken, int count)
{
    if (protocol)
        protocol->addMessage(QObject::tr("%1 of %2 files checked.").arg(taken).arg(count));
}

} // namespace

unsigned int GetColorBitDepthFromDir(const QString& folder, const QStringList& nameFilters,
                                     int* bits, zv::ExImageDataType* type, Protocol* protocol,
                                     ProgressInfo* progress)
{
    if (!bits)
        return zv::InvalidArgument(3);
    if (!type)
        return zv::InvalidArgument(4);
    *bits = 0;

    // A backslash is an ordinary file-name character here, not a separator: a folder whose
    // name ends in one still needs the slash, or the paths would name its siblings.
    QString prefix = folder;
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/')))
        prefix += QDir::separator();

    const QStringList files =
        QDir(folder).entryList(nameFilters, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (files.isEmpty())
        return zv::eStatusFailed;

    if (progress) {
        progress->reset();
        progress->setTaskRatio(1.0);
    }

    const int count = files.size();
    // Each file advances progress by an equal share: 4 files give 25 each, reaching 100 after the
    // last.
    const double step = 100.0 / count;
    double done = 0.0;
    int largest = 0;
    zv::ExImageDataType largestType = zv::eUnknownDataType;
    int taken = 0;
    bool cancelled = false;
    for (const QString& name : files) {
        if (progress && progress->isCanceled()) {
            cancelled = true;
            break;
        }
        // Checked before counting, so lines read 0 of N, 10 of N and so on; the line after the
        // loop gives N of N, also when cancelled.
        if (taken % 10 == 0)
            addCountLine(protocol, taken, count);
        ++taken;

        zv::SxImageBuf image;
        if (zv::CxImageFormatManager::loadImageFromFile(prefix + name, image, nullptr)) {
            // Strictly greater, so among images of equal depth the first one read keeps its sample
            // type.
            if (image.colorBitDepth > largest) {
                largest = image.colorBitDepth;
                largestType = image.dataType;
            }
            // Only depth and type are needed, so the loaded pixels are freed at once.
            zv::FreeBuffer(image);
        } else if (protocol) {
            protocol->addMessage(QObject::tr("Failed to read %1.").arg(name));
        }

        done += step;
        if (progress)
            progress->setTotalProgress(done, QObject::tr("Detecting color depth..."));
    }

    addCountLine(protocol, count, count);
    if (protocol)
        protocol->addMessage(QObject::tr("Done."));

    *bits = largest;
    *type = largestType;
    // A cancelled scan still hands out the largest depth seen so far through bits and type, yet
    // fails.
    return largest < 1 || cancelled ? zv::eStatusFailed : zv::eStatusOk;
}

} // namespace util
