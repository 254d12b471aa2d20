/*
 * The folder path is kept with a trailing '/', so load() can join it directly with each listed
 * name. load() lists the files, the index gives frame i the time i times the frame period, and
 * data_low reads one file per call through the image format manager. Setting the path or the input
 * file empties the frame list, so load() must run again before frames can be read.
 */
#include "zvcore/core/data/dirimagesequenceloader.h"
#include "zvcore/buffers/floatcast.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/log/log.h"

#include <QDir>
#include <QFileInfo>

namespace zv {

namespace {

// A backslash is an ordinary file-name character here, so only '/' counts as a separator.
QString WithSeparator(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

} // namespace

bool CxDirImageSequenceLoader::load()
{
    // A failed listing leaves no frames: those of a folder listed before would be played as
    // this one's.
    if (m_path.isEmpty()) {
        LogError(QStringLiteral("The path is empty."));
        clearFiles();
        return false;
    }
    const QString pattern = m_nameFilter.isEmpty() ? QStringLiteral("*") : m_nameFilter;
    // QDir::Name compares names character by character, so "img10" comes before "img2".
    const QStringList names = QDir(m_path).entryList(QStringList{pattern}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        LogError(QStringLiteral("The directory is empty."));
        clearFiles();
        return false;
    }
    m_files.clear();
    for (const QString& name : names)
        m_files.append(m_path + name);
    // Each load starts the depth floor anew, so a folder listed earlier does not raise this one's
    // frames.
    m_highestColorBitDepth = 0;
    updateIndex();
    return true;
}

bool CxDirImageSequenceLoader::loaded() const { return !m_files.isEmpty(); }

void CxDirImageSequenceLoader::unload() { clearFiles(); }

int CxDirImageSequenceLoader::sequenceSize() { return m_files.size(); }

QString CxDirImageSequenceLoader::inputFile() const { return m_path; }

void CxDirImageSequenceLoader::setInputFile(const QString& file)
{
    // absolutePath drops the file name and resolves a relative path against the working directory,
    // so "a/b.png" selects the absolute path of "a".
    m_path = WithSeparator(QFileInfo(file).absolutePath());
    clearFiles();
}

QList<CxDataFormat> CxDirImageSequenceLoader::supportedDataFormats() const { return {}; }

QMap<int, std::uint64_t> CxDirImageSequenceLoader::index() const { return m_index; }

QString CxDirImageSequenceLoader::frameText(int frame) const
{
    // The index has one key per listed file, counting from 0, so its size bounds the frame
    // numbers.
    if (frame < 0 || frame >= m_index.size())
        return QString();
    return FrameStampText(m_index.value(frame, 0));
}

double CxDirImageSequenceLoader::loadedFps() { return m_fps; }

QString CxDirImageSequenceLoader::path() const { return m_path; }

void CxDirImageSequenceLoader::setPath(const QString& path)
{
    m_path = WithSeparator(path);
    clearFiles();
}

QString CxDirImageSequenceLoader::nameFilter() const { return m_nameFilter; }

void CxDirImageSequenceLoader::setNameFilter(const QString& filter) { m_nameFilter = filter; }

QStringList CxDirImageSequenceLoader::files() const { return m_files; }

void CxDirImageSequenceLoader::setFiles(const QStringList& files)
{
    m_files = files;
    updateIndex();
}

void CxDirImageSequenceLoader::setFps(double fps)
{
    if (!(fps > 0)) // NaN too
        return;
    m_fps = fps;
    updateIndex();
}

IxData* CxDirImageSequenceLoader::data_low(int frame)
{
    if (frame < 0 || frame >= m_files.size())
        return nullptr;
    CxImageData* d = CxImageFormatManager::loadDataFromFile(m_files.at(frame));
    if (d == nullptr)
        return nullptr;
    d->setFrameNo(frame);
    // Example: frames read at 12 bits and then at 8 bits both report 12; a later 16-bit frame
    // raises the floor to 16.
    int& depth = d->image().colorBitDepth;
    if (depth > m_highestColorBitDepth)
        m_highestColorBitDepth = depth;
    else
        depth = m_highestColorBitDepth;
    return d;
}

void CxDirImageSequenceLoader::clearFiles()
{
    m_files.clear();
    m_index.clear();
}

void CxDirImageSequenceLoader::updateIndex()
{
    m_index.clear();
    // A frame rate so low that the period leaves 64 bits gives the largest period.
    const std::uint64_t period = ClampToUnsigned<std::uint64_t>((1.0 / m_fps) * 1e9);
    for (int i = 0; i < m_files.size(); ++i)
        m_index.insert(i, std::uint64_t(i) * period);
}

} // namespace zv
