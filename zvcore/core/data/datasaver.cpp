/*
 * Base saver behaviour. save() runs the format's save_low and then, when side files are on, writes
 * the metadata as UTF-8 XML beside the output, in the metadata subfolder. Each failing step logs
 * its own error line and ends the save with false. The other hooks do nothing by default: open and
 * close return true, and buffer saving and dialog options return false or empty.
 */
#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/data/sidefile_p.h"
#include "zvcore/core/log/log.h"

#include <QDir>
#include <QFile>

namespace zv {

bool IxDataSaver::open() { return true; }

bool IxDataSaver::close() { return true; }

bool IxDataSaver::save(const IxData* d, int frameNo)
{
    if (d == nullptr) {
        LogError(QStringLiteral("The data is null."));
        return false;
    }
    if (!save_low(d, frameNo)) {
        LogError(QStringLiteral("Failed to save the data."));
        return false;
    }
    // The side file is written only after the data itself, so a failing save_low writes no side
    // file.
    if (m_saveMetadataToSeparatedFile && !exportMetadata(d, frameNo)) {
        LogError(QStringLiteral("Failed to save the metadata."));
        return false;
    }
    return true;
}

bool IxDataSaver::isSequenceSaver() const
{
    // One sequence format among several is enough.
    for (const CxDataFormat& format : supportedDataFormats())
        if (format.type == CxDataFormat::eImageSequence)
            return true;
    return false;
}

bool IxDataSaver::supportsSaveToBuffer() const { return false; }

bool IxDataSaver::saveToBuffer(const IxData* /*d*/, QByteArray& /*buffer*/,
                               const QString& /*format*/, int /*frameNo*/)
{
    return false;
}

void IxDataSaver::setSequenceSize(int /*size*/) {}

void IxDataSaver::setOptions(const QMap<QString, QVariant>& /*options*/) {}

QWidget* IxDataSaver::widgetForSaveDlg(QWidget* /*parent*/) { return nullptr; }

QMap<QString, QVariant> IxDataSaver::optionsFromSaveDlg(QWidget* /*widget*/) { return {}; }

QString IxDataSaver::metadataSubdir() const { return m_metadataSubdir; }

void IxDataSaver::setMetadataSubdir(const QString& subdir) { m_metadataSubdir = subdir; }

bool IxDataSaver::exportMetadata(const IxData* d, int /*frameNo*/)
{
    SxSideFile sideFile;
    if (!MetadataSideFile(outputFile(), m_metadataSubdir, sideFile))
        return false;
    // A folder that cannot be made shows in the failing open below.
    QDir().mkpath(sideFile.dir);
    return exportMetadataToFile(d, sideFile.path);
}

bool IxDataSaver::saveMetadataToSeparatedFile() const { return m_saveMetadataToSeparatedFile; }

void IxDataSaver::setSaveMetadataToSeparatedFile(bool enabled)
{
    m_saveMetadataToSeparatedFile = enabled;
}

bool IxDataSaver::exportMetadataToFile(const IxData* d, const QString& path)
{
    if (d == nullptr) {
        LogError(QStringLiteral("The data is null."));
        return false;
    }
    const QByteArray text = d->metadata().saveToXml(2).toUtf8();
    QFile file(path);
    // Truncate lets a shorter text replace a longer old side file without leaving its tail behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogError(QStringLiteral("Failed to open the metadata file '%1' for writing.").arg(path));
        return false;
    }
    // A full disk must not pass as a written side file.
    const bool written = file.write(text) == text.size() && file.flush();
    // The file is closed whether or not the write succeeded, so the handle is released before the
    // error is reported.
    file.close();
    if (!written) {
        LogError(QStringLiteral("Failed to write the metadata file '%1'.").arg(path));
        return false;
    }
    return true;
}

} // namespace zv
