/*
 * Reads and checks the XML index into a list of frame names and a map from position to nanosecond
 * stamp. It then picks one single-image loader by the first frame's name. data_low points that
 * loader at each frame file in turn and hands back its image. The index is parsed on load; frames
 * are read only when asked for, and load runs again lazily if no frame loader exists.
 */
#include "zvgui/viewer/sequences/imagesequenceloader.h"
#include "zvgui/viewer/sequences/imagesequencefolder_p.h"

#include "zvcore/buffers/floatcast.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/log/log.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>

namespace zv {

namespace {

// 2^64 as a double: a frame period at or above it does not fit the index.
constexpr double kTwoPow64 = 18446744073709551616.0;

// An index never declares entities: a document type with its own declarations is refused
// before the tree is built, so no expansion can run.
bool DeclaresEntities(const QByteArray& content)
{
    // Only tokens up to the root element are read; a DTD counts if it declares entities or its
    // text holds "<!ENTITY".
    QXmlStreamReader reader(content);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return !reader.entityDeclarations().isEmpty() ||
                   reader.text().contains(QLatin1String("<!ENTITY"));
        if (token == QXmlStreamReader::StartElement)
            return false;
    }
    return false;
}

// A frame loader reads one image per file; a loader of sequences would nest indexes.
bool IsSingleImageLoader(const IxDataLoader* loader)
{
    // A loader listing any sequence format is refused even if it also reads single images;
    // otherwise it needs at least one single-image format.
    bool single = false;
    for (const CxDataFormat& format : loader->supportedDataFormats()) {
        if (format.type.testFlag(CxDataFormat::eImageSequence))
            return false;
        single = single || format.type.testFlag(CxDataFormat::eSingleImage);
    }
    return single;
}

} // namespace

CxImageSequenceLoader::CxImageSequenceLoader() { setMetadataSubdir(QStringLiteral("metadata")); }

CxImageSequenceLoader::~CxImageSequenceLoader() { delete m_frameLoader; }

bool CxImageSequenceLoader::load()
{
    // The previous list and frame loader go first, so a failed load leaves loaded() false.
    m_files.clear();
    delete m_frameLoader;
    m_frameLoader = nullptr;
    if (!readIndex()) {
        m_files.clear();
        LogError(QStringLiteral("Failed to load the image sequence '%1'.").arg(m_inputFile));
        return false;
    }
    if (m_files.isEmpty()) {
        LogError(QStringLiteral("The sequence is empty: '%1'.").arg(m_inputFile));
        return false;
    }
    // The name has no folder; only its suffix can matter. Every later frame goes through this same
    // loader, which this object owns from here and deletes in unload, the next load or the
    // destructor.
    IxDataLoader* loader = CxImageFormatManager::instance()->loaderForFile(m_files.first());
    auto* imageLoader = qobject_cast<IxImageDataLoader*>(loader);
    if (imageLoader == nullptr || !IsSingleImageLoader(imageLoader)) {
        delete loader;
        LogError(QStringLiteral("No appropriate loader found for sequence '%1'.").arg(m_inputFile));
        return false;
    }
    m_frameLoader = imageLoader;
    // Frame metadata is read from separate files in this loader's metadata subfolder.
    m_frameLoader->setLoadMetadataFromSeparatedFile(true);
    m_frameLoader->setMetadataSubdir(metadataSubdir());
    return true;
}

bool CxImageSequenceLoader::readIndex()
{
    if (!QFileInfo::exists(m_inputFile)) {
        LogError(QStringLiteral("Filename '%1' not exists.").arg(m_inputFile));
        return false;
    }
    QFile file(m_inputFile);
    if (!file.open(QIODevice::ReadOnly)) {
        LogError(QStringLiteral("Failed to open the file '%1'.").arg(m_inputFile));
        return false;
    }
    m_files.clear();
    const QByteArray content = file.readAll();
    const QString invalid = QStringLiteral("Invalid sequence file '%1'.").arg(m_inputFile);
    if (DeclaresEntities(content)) {
        LogError(invalid);
        return false;
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // The entity check above runs on the raw bytes before this parse builds any tree.
    if (!document.setContent(QString::fromUtf8(content), &message, &line, &column)) {
        LogError(QStringLiteral("Invalid sequence file '%1'. Error: '%2', line: %3, column: %4.")
                     .arg(m_inputFile, message)
                     .arg(line)
                     .arg(column));
        return false;
    }
    // Cleared only once parsing succeeds; any later refusal leaves it empty.
    m_index.clear();
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("sequence") ||
        !root.hasAttribute(QStringLiteral("count")) || !root.hasAttribute(QStringLiteral("fps"))) {
        LogError(invalid);
        return false;
    }
    bool countOk = false;
    const int count = root.attribute(QStringLiteral("count")).toInt(&countOk);
    m_fps = root.attribute(QStringLiteral("fps")).toDouble();
    // A rate whose period leaves 64 bits counts as unusable too.
    if (!std::isfinite(m_fps) || !(m_fps > 0) || !((1.0 / m_fps) * 1e9 < kTwoPow64))
        m_fps = 1.0;
    // Example: fps 25 gives a period of 40,000,000 ns; a missing, zero, negative or oversized rate
    // falls back to 1, a period of 1e9.
    const std::uint64_t period = ClampToUnsigned<std::uint64_t>((1.0 / m_fps) * 1e9);
    const QDomNodeList children = root.childNodes();
    // count must parse and equal the number of the root's child nodes; every child is checked as a
    // file element below.
    if (!countOk || count != children.count()) {
        LogError(invalid);
        return false;
    }
    QStringList files;
    QMap<int, std::uint64_t> index;
    std::uint64_t t = 0;
    for (int i = 0; i < count; ++i) {
        const QDomElement element = children.at(i).toElement();
        const QString name = element.attribute(QStringLiteral("name"));
        if (element.isNull() || element.tagName() != QLatin1String("file") ||
            !element.hasAttribute(QStringLiteral("name")) ||
            !element.hasAttribute(QStringLiteral("index")) ||
            !IsPlainFrameName(m_filesPath, name)) {
            LogError(invalid);
            return false;
        }
        files.append(name);
        // An explicit stamp is taken as written; only rows without one advance t. With fps 25 and
        // no stamps the rows get 0, 40e6, 80e6, and so on.
        if (element.hasAttribute(QStringLiteral("timestamp_nsec"))) {
            index.insert(i, element.attribute(QStringLiteral("timestamp_nsec")).toULongLong());
        } else {
            index.insert(i, t);
            t += period;
        }
    }
    // List and index are stored only after every row passed.
    m_files = files;
    m_index = index;
    return true;
}

bool CxImageSequenceLoader::loaded() const
{
    // Both parts are needed: a read index without a chosen frame loader is not loaded.
    return !m_files.isEmpty() && m_frameLoader != nullptr;
}

void CxImageSequenceLoader::unload()
{
    m_files.clear();
    delete m_frameLoader;
    m_frameLoader = nullptr;
}

int CxImageSequenceLoader::sequenceSize() { return m_files.size(); }

QString CxImageSequenceLoader::inputFile() const { return m_inputFile; }

void CxImageSequenceLoader::setInputFile(const QString& file)
{
    if (file != m_inputFile)
        unload();
    m_inputFile = file;
    // The folder is recomputed even for the same file, so filesPath always follows the last call.
    m_filesPath = SequenceFramesFolder(file);
}

QList<CxDataFormat> CxImageSequenceLoader::supportedDataFormats() const
{
    return {CxDataFormat(tr("Image sequence (*.sequence)"), CxDataFormat::eImageSequence)};
}

QMap<int, std::uint64_t> CxImageSequenceLoader::index() const { return m_index; }

QString CxImageSequenceLoader::frameText(int frame) const
{
    // Bounded by the index, which unload keeps, not by the file list.
    if (frame < 0 || frame >= m_index.size())
        return QString();
    return FrameStampText(m_index.value(frame, 0));
}

double CxImageSequenceLoader::loadedFps() { return m_fps; }

QStringList CxImageSequenceLoader::files() const { return m_files; }

QString CxImageSequenceLoader::filesPath() const { return m_filesPath; }

void CxImageSequenceLoader::setFps(double fps)
{
    if (fps > 0) // NaN too
        m_fps = fps;
}

IxData* CxImageSequenceLoader::data_low(int frame)
{
    // After unload or a new input file the first frame request reloads the index and frame loader.
    if (m_frameLoader == nullptr && !load())
        return nullptr;
    if (frame < 0 || frame >= sequenceSize())
        return nullptr;
    const QString name = m_files.at(frame);
    // Each frame file holds one image: the shared loader is pointed at it, loaded and asked for
    // its item 0.
    m_frameLoader->setInputFile(m_filesPath + name);
    if (!m_frameLoader->load()) {
        LogError(QStringLiteral("Failed to load file '%1'.").arg(name));
        return nullptr;
    }
    IxData* d = m_frameLoader->data(0);
    if (d == nullptr) {
        LogError(QStringLiteral("Failed to load file '%1'.").arg(name));
        return nullptr;
    }
    // The sequence position replaces the frame loader's own number.
    d->setFrameNo(frame);
    return d;
}

} // namespace zv
