/*
 * Records a sequence: open picks a single-image saver for the chosen suffix, clears old frames
 * from the frames folder and opens the index for writing. Each save_low writes one frame as
 * "Image-NNNNN.suffix" through that saver and, on success, notes its name and stamp. close turns
 * those notes into the XML index the loader reads. The suffix comes from the save dialog widget
 * and reaches setOptions under one option key.
 */
#include "zvgui/viewer/sequences/imagesequencesaver.h"
#include "zvgui/viewer/sequences/imagesequencefolder_p.h"

#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/log/log.h"

#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTextStream>

namespace zv {

namespace {

// Carries the frame suffix from optionsFromSaveDlg to setOptions.
const char* const kFormatSuffixKey = "zv_key_seq_format_suffix";

// Removes the entries of folder whose names match pattern; links are removed themselves,
// never followed, and folders are left alone.
void RemoveMatching(const QDir& folder, const QRegularExpression& pattern)
{
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        if (pattern.match(entry.fileName()).hasMatch())
            QFile::remove(entry.absoluteFilePath());
}

} // namespace

CxImageSequenceSaver::CxImageSequenceSaver() { setMetadataSubdir(QStringLiteral("metadata")); }

CxImageSequenceSaver::~CxImageSequenceSaver() { delete m_frameSaver; }

bool CxImageSequenceSaver::open()
{
    if (m_outputFile.isEmpty())
        return false;
    delete m_frameSaver;
    // A missing saver fails open before the folder or index is touched.
    m_frameSaver = CxImageFormatManager::instance()->saverForFormat(m_frameFormat, false);
    if (m_frameSaver == nullptr) {
        LogError(QStringLiteral("No saver found for format '%1'.").arg(m_frameFormat));
        return false;
    }
    m_frameSaver->setSaveMetadataToSeparatedFile(saveMetadataToSeparatedFile());
    m_frameSaver->setMetadataSubdir(metadataSubdir());
    // The folder is prepared before the index is opened, so a refused folder leaves any old index
    // untouched.
    if (!prepareFramesFolder())
        return false;
    m_entries.clear();
    if (m_indexFile.isOpen())
        m_indexFile.close();
    m_indexFile.setFileName(m_outputFile);
    // Truncate discards the earlier index; it is rewritten only by close.
    return m_indexFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool CxImageSequenceSaver::prepareFramesFolder()
{
    // cleanPath drops the trailing '/', so isSymLink tests the folder entry itself rather than its
    // target.
    const QString folderPath = QDir::cleanPath(m_filesPath);
    const QFileInfo folder(folderPath);
    if (folder.isSymLink()) {
        LogError(QStringLiteral("The frames folder '%1' is a symbolic link.").arg(m_filesPath));
        return false;
    }
    // "a.b.sequence" and "a.c.sequence" share "a_files": recording one would remove the
    // other's frames.
    const QFileInfo output(m_outputFile);
    // The glob lists every file sharing the stem. Example: for "a.b.sequence", "a.c.sequence" has
    // suffix "sequence" and baseName "a" and is another path, so recording stops.
    const QFileInfoList neighbours = output.absoluteDir().entryInfoList(
        QStringList{output.baseName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& other : neighbours) {
        if (other.suffix() == QLatin1String("sequence") && other.baseName() == output.baseName() &&
            other.absoluteFilePath() != output.absoluteFilePath()) {
            LogError(QStringLiteral("The frames folder '%1' belongs to another sequence.")
                         .arg(m_filesPath));
            return false;
        }
    }
    if (folder.isDir()) {
        // escape keeps the base literal. Only names like "Image-00012.png" go: five or more digits
        // and one suffix; other files in the folder stay.
        const QString base = QRegularExpression::escape(seqBaseFilename());
        const QDir dir(folderPath);
        RemoveMatching(dir, QRegularExpression(QStringLiteral("^%1-\\d{5,}\\.[^.]+$").arg(base)));
        const QString subdir = metadataSubdir();
        const QFileInfo metadataFolder(dir.filePath(subdir));
        // The metadata subfolder is cleaned only when it is one plain name and a real directory,
        // not a link.
        if (IsPlainFrameName(m_filesPath, subdir) && metadataFolder.isDir() &&
            !metadataFolder.isSymLink())
            RemoveMatching(QDir(metadataFolder.absoluteFilePath()),
                           QRegularExpression(QStringLiteral("^%1-\\d{5,}\\.metadata$").arg(base)));
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folderPath)) {
        LogError(QStringLiteral("Failed to create the folder '%1'.").arg(m_filesPath));
        return false;
    }
    return true;
}

bool CxImageSequenceSaver::close()
{
    // The frame saver goes first; the index is written only if open succeeded, and a failed write
    // makes close return false.
    delete m_frameSaver;
    m_frameSaver = nullptr;
    bool result = true;
    if (m_indexFile.isOpen()) {
        result = writeSeqFile();
        m_indexFile.close();
    }
    m_entries.clear();
    return result;
}

QList<CxDataFormat> CxImageSequenceSaver::supportedDataFormats() const
{
    return {CxDataFormat(tr("Image sequence (*.sequence)"), CxDataFormat::eImageSequence)};
}

void CxImageSequenceSaver::setOutputFile(const QString& file)
{
    m_outputFile = file;
    m_filesPath = SequenceFramesFolder(file);
}

QString CxImageSequenceSaver::outputFile() const { return m_outputFile; }

// The count written comes from the frames actually saved, not from this size.
void CxImageSequenceSaver::setSequenceSize(int /*size*/) {}

void CxImageSequenceSaver::setOptions(const QMap<QString, QVariant>& options)
{
    const QString key = QLatin1String(kFormatSuffixKey);
    if (!options.contains(key))
        return;
    // The suffix is kept even without a saver; the warning alone reports it, and open then fails.
    m_frameFormat = options.value(key).toString();
    if (!CxImageFormatManager::instance()->hasSaverForFormat(m_frameFormat))
        LogWarning(QStringLiteral("No data saver found for format '%1'.").arg(m_frameFormat));
}

QWidget* CxImageSequenceSaver::widgetForSaveDlg(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QGridLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Image frame format:"), widget), 0, 0);
    auto* combo = new QComboBox(widget);
    combo->setObjectName(QStringLiteral("cbTileFormat"));
    const QStringList formats =
        CxImageFormatManager::instance()->formatsForSave(CxDataFormat::eSingleImage, QString());
    combo->addItems(formats);
    // Preselects the entry whose extension equals the current suffix; if several match, the last
    // one wins.
    for (int i = 0; i < formats.size(); ++i)
        if (IxDataFormatManager::fileExtFromFormatSignature(formats.at(i)) == m_frameFormat)
            combo->setCurrentIndex(i);
    layout->addWidget(combo, 0, 1);
    layout->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Preferred), 0, 2);
    return widget;
}

QMap<QString, QVariant> CxImageSequenceSaver::optionsFromSaveDlg(QWidget* widget)
{
    QMap<QString, QVariant> options;
    // Without the combo the options stay empty, and setOptions then keeps the current suffix.
    auto* combo = widget ? widget->findChild<QComboBox*>(QStringLiteral("cbTileFormat")) : nullptr;
    if (combo != nullptr)
        options.insert(QLatin1String(kFormatSuffixKey),
                       IxDataFormatManager::fileExtFromFormatSignature(combo->currentText()));
    return options;
}

bool CxImageSequenceSaver::exportMetadata(const IxData* d, int frame)
{
    const QString subdir = metadataSubdir();
    // An empty subfolder puts metadata straight into the frames folder; otherwise it must be one
    // plain name inside it.
    if (!subdir.isEmpty() && !IsPlainFrameName(m_filesPath, subdir)) {
        LogError(QStringLiteral("Invalid metadata folder '%1'.").arg(subdir));
        return false;
    }
    QString folder = m_filesPath;
    if (!subdir.isEmpty())
        folder += subdir + QLatin1Char('/');
    folder = QDir::toNativeSeparators(folder);
    QDir().mkpath(folder);
    // Example: frame 3 gives "Image-00003.metadata", a name prepareFramesFolder removes on the
    // next recording.
    return exportMetadataToFile(
        d, folder + QStringLiteral("%1.%2").arg(baseFilename(frame), QStringLiteral("metadata")));
}

QString CxImageSequenceSaver::filesPath() const { return m_filesPath; }

bool CxImageSequenceSaver::save_low(const IxData* d, int frame)
{
    if (m_frameSaver == nullptr) {
        LogError(QStringLiteral("Image saver is not initialized."));
        return false;
    }
    // Example: frame 12 with suffix "png" gives "Image-00012.png".
    const QString name = QStringLiteral("%1.%2").arg(baseFilename(frame), m_frameFormat);
    m_frameSaver->setOutputFile(m_filesPath + name);
    bool saved = m_frameSaver->open();
    saved = saved && m_frameSaver->save(d, 0);
    // close runs even after a failed open or save, and its result counts too; failed frames are
    // kept out of the index.
    saved = m_frameSaver->close() && saved;
    if (saved)
        m_entries.append(qMakePair(name, d->timestamp()));
    return saved;
}

QString CxImageSequenceSaver::seqBaseFilename() const { return QStringLiteral("Image"); }

QString CxImageSequenceSaver::baseFilename(int frame) const
{
    // Padded to five digits; frames past 99999 take more, which the removal pattern's \d{5,} still
    // matches.
    return QStringLiteral("%1-%2").arg(seqBaseFilename()).arg(frame, 5, 10, QLatin1Char('0'));
}

bool CxImageSequenceSaver::writeSeqFile()
{
    if (!m_indexFile.isOpen())
        return false;
    // The document type gets no entity declarations, so the loader's entity check lets this index
    // through.
    QDomDocument document(QStringLiteral("Zorvane-Sequence-File-Index"));
    QDomElement root = document.createElement(QStringLiteral("sequence"));
    document.appendChild(root);
    const int count = m_entries.size();
    root.setAttribute(QStringLiteral("count"), count);
    root.setAttribute(QStringLiteral("metadata_exported"), saveMetadataToSeparatedFile() ? 1 : 0);
    root.setAttribute(QStringLiteral("metadata_dir"), metadataSubdir());
    // An empty recording gets no fps attribute, and the loader refuses an index without one.
    if (count > 0) {
        // The frames over the seconds from the first stamp to the last, as readers of the
        // index take it: two frames one second apart give 2. Without a span it is 1, and so
        // it stays for falling stamps, whose unsigned span would give a rate near 0.
        const std::uint64_t first = m_entries.first().second;
        const std::uint64_t last = m_entries.last().second;
        double fps = 1.0;
        if (last > first)
            fps = double(count) / (double(last - first) / 1e9);
        root.setAttribute(QStringLiteral("fps"), QString::number(fps, 'g', 16));
    }
    for (int i = 0; i < count; ++i) {
        QDomElement file = document.createElement(QStringLiteral("file"));
        file.setAttribute(QStringLiteral("name"), m_entries.at(i).first);
        // The loader requires this attribute but orders frames by their position in the file.
        file.setAttribute(QStringLiteral("index"), i);
        file.setAttribute(QStringLiteral("timestamp_nsec"),
                          QString::number(qulonglong(m_entries.at(i).second)));
        root.appendChild(file);
    }
    QTextStream stream(&m_indexFile);
    // UTF-8 to match the loader, which decodes the index with fromUtf8.
    stream.setCodec("UTF-8");
    document.save(stream, 1);
    stream.flush();
    // Success needs a clean stream, a flushed file and no device error; the file is closed here,
    // so the close in close() finds it shut.
    const bool written = stream.status() == QTextStream::Ok && m_indexFile.flush() &&
                         m_indexFile.error() == QFileDevice::NoError;
    m_indexFile.close();
    if (!written)
        LogError(QStringLiteral("Failed to write the file '%1'.").arg(m_outputFile));
    return written;
}

} // namespace zv
