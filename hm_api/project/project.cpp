/*
 * Reads and writes a project: the folder's hmproj.xml, or a settings file that is the same
 * document without the data location, input list and sub-folder list. load checks the folder and
 * refuses a project that already holds inputs or configurations. It then either scans the folder
 * for input images, when there is no project file, or parses the file and hands the tree to
 * loadFromDom. loadFromDom loads each configuration named in the file from its own sub-folder.
 * saveToDom builds the tree that loadFromDom reads. Input images and configurations are kept in
 * lists that are searched linearly by exact name.
 */
#include "hm_api/project/project.h"

#include "hm_api/engine/params/recordxml_p.h"
#include "hm_api/engine/params/xmlnames_p.h"
#include "hm_api/project/plainname_p.h"
#include "hm_api/project/projectfiles_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace hm {

namespace {

using recordxml::Absent;
using recordxml::appendElement;
using recordxml::appendValue;
using recordxml::BlockReader;

using namespace xmlname;

// m_dir carries its trailing separator (WithSeparator), so paths are built by plain concatenation.
const QString kProjectFile = QStringLiteral("hmproj.xml");
// Written into every saved file; on reading, checkVersion accepts any 2.x.
const QString kFileVersion = QStringLiteral("2.2");

// An empty path is refused outright instead of being handed to QFileInfo.
bool IsDirectory(const QString& dir) { return !dir.isEmpty() && QFileInfo(dir).isDir(); }

// Every element of the tag below the first element named container, in document order.
QList<QDomElement> ElementsBelow(const QDomElement& root, const QString& container,
                                 const QString& tag)
{
    QList<QDomElement> out;
    // Only the first container counts, so a second inputImages or outputs element is ignored.
    // elementsByTagName searches all descendants, so neither the container nor the tags below it
    // need to be direct children.
    const QDomElement first = root.elementsByTagName(container).item(0).toElement();
    if (first.isNull())
        return out;
    const QDomNodeList nodes = first.elementsByTagName(tag);
    for (int i = 0; i < nodes.count(); ++i)
        out << nodes.item(i).toElement();
    return out;
}

} // namespace

// Unlike the default constructor, both PIE switches start on; load's result and messages are
// dropped.
Project::Project(const QString& dir) : m_dir(WithSeparator(dir))
{
    calcPIE = true;
    calcPIED = true;
    load(QString(), nullptr);
}

Project::Project() = default;
Project::~Project() = default;

bool Project::addNewItem(const QString& key, const ProjectItem& item)
{
    // The key is refused and the list left unchanged when it is already present; addOrReplaceItem
    // overwrites instead.
    if (findItemIndex(key) >= 0)
        return false;
    m_items.append(Item(key, item));
    return true;
}

void Project::addOrReplaceItem(const QString& key, const ProjectItem& item)
{
    const int i = findItemIndex(key);
    // Replacing keeps the item's position, so the order written to the project file stays the
    // same.
    if (i >= 0)
        m_items[i].second = item;
    else
        m_items.append(Item(key, item));
}

void Project::removeItem(const QString& key)
{
    const int i = findItemIndex(key);
    if (i >= 0)
        m_items.removeAt(i);
}

ProjectItem* Project::item(const QString& key)
{
    const int i = findItemIndex(key);
    // Points into m_items; any append or removal may invalidate it.
    return i >= 0 ? &m_items[i].second : nullptr;
}

bool Project::hasItem(const QString& key) const { return findItemIndex(key) >= 0; }

bool Project::existsItem(const QString& dir) const
{
    // dir is used as given and is not joined to m_dir.
    return QFileInfo::exists(SettingsFilePath(dir));
}

bool Project::hasInputImage(const QString& name) const { return findInputIndex(name) >= 0; }

QString Project::inputDirname() const { return m_dir; }

bool Project::isEmpty() const { return m_inputImages.isEmpty() && m_items.isEmpty(); }

// A project without a folder has no project file (an empty path would name the working folder).
bool Project::exists() const { return !m_dir.isEmpty() && QFileInfo::exists(m_dir + kProjectFile); }

bool Project::load(QString filter, QString* error)
{
    QString messages;
    // Every return goes through done, so error receives the collected messages, empty on success,
    // even on an early failure.
    const auto done = [&](bool result) {
        if (error)
            *error = messages;
        return result;
    };

    if (!IsDirectory(m_dir)) {
        messages =
            QCoreApplication::translate("hm::Project", "The project directory %1 does not exist.")
                .arg(m_dir);
        return done(false);
    }
    // Loading only fills an empty project; load(dir, ...) clears both lists first so that it can
    // reload.
    if (!m_inputImages.isEmpty() || !m_items.isEmpty()) {
        messages =
            QCoreApplication::translate("hm::Project", "Cannot load already loaded project.");
        return done(false);
    }

    const QString path = m_dir + kProjectFile;
    // Without a project file, the folder is scanned with filter, or with all supported input
    // patterns when filter is empty.
    if (!QFileInfo::exists(path))
        return done(loadInputFiles(messages, filter));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        messages = QCoreApplication::translate("hm::Project", "Cannot open the project file %1.")
                       .arg(path);
        return done(false);
    }
    QDomDocument doc;
    const bool parsed = doc.setContent(&file);
    file.close();
    if (!parsed) {
        messages = QCoreApplication::translate("hm::Project", "Cannot parse the project file %1.")
                       .arg(path);
        return done(false);
    }
    return done(loadFromDom(doc, false, &messages));
}

bool Project::load(const QString& dir, QString filter, QString* error)
{
    m_dir = WithSeparator(dir);
    m_inputImages.clear();
    m_items.clear();
    return load(filter, error);
}

bool Project::save(QString* reason)
{
    if (!IsDirectory(m_dir)) {
        if (reason)
            *reason = QCoreApplication::translate("hm::Project",
                                                  "The project directory %1 does not exist.")
                          .arg(m_dir);
        return false;
    }
    QDomDocument doc;
    // saveToDom fails only when a parameter block fails to save, and reason is then left
    // untouched.
    if (!saveToDom(doc, false))
        return false;
    return WriteXmlFile(m_dir + kProjectFile, doc, reason);
}

bool Project::saveSettings(const QString& file)
{
    QDomDocument doc;
    if (!saveToDom(doc, true))
        return false;
    // Unlike save, the target folder is not checked and no reason is passed back.
    return WriteXmlFile(file, doc);
}

bool Project::loadSettings(const QString& file, QString* error)
{
    QFile f(file);
    // Open and parse failures return false without a message; only loadFromDom fills error.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDomDocument doc;
    const bool parsed = doc.setContent(&f);
    f.close();
    if (!parsed)
        return false;
    return loadFromDom(doc, true, error);
}

bool Project::checkVersion(const QString& version, int& major, int& minor)
{
    major = 0;
    minor = 0;
    // Examples: "2.2" gives 2, 2 and true; "1.0" gives 1, 0 and false; "2" and "2.1.3" do not
    // split into two parts, so they leave 0, 0 and give false.
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() == 2) {
        bool ok = false;
        const int first = parts[0].toInt(&ok, 10);
        if (ok) {
            major = first;
            minor = parts[1].toInt(nullptr, 10); // 0 when not a number
        }
    }
    return major == 2;
}

bool Project::loadFromDom(QDomDocument& doc, bool settingsOnly, QString* error)
{
    QString messages;
    const auto done = [&](bool result) {
        if (error)
            *error = messages;
        return result;
    };

    QDomElement root = doc.documentElement();
    if (root.tagName() != kProjectRoot) {
        messages = QCoreApplication::translate(
            "hm::Project", "Invalid project file. Missing 'hm_project' element.");
        return done(false);
    }

    const QString version = root.attribute(kVersion);
    int major = 0;
    int minor = 0;
    const bool known = checkVersion(version, major, minor);
    if (!known && major != 1 && minor != 0) {
        messages = QCoreApplication::translate("hm::Project",
                                               "The project file version of %1 is not supported.")
                       .arg(version);
        return done(false);
    }
    // The oldest files held nothing worth reading: the folder is scanned instead.
    if (major == 1 && minor == 0)
        return done(loadInputFiles(messages, QString()));

    // r is given messages, so its reports reach error through done.
    BlockReader r(root, &messages);
    QDomElement pre = r.element(kPreprocessing);
    if (!r.ok())
        return done(r.result());
    // Both blocks are required; a failure in either stops loading before the settings that follow
    // are read.
    if (!Preprocessing::load(pre, preprocessing, &messages))
        return done(false);
    QDomElement post = r.element(kPostprocessing);
    if (!r.ok())
        return done(r.result());
    if (!Postprocessing::load(post, postprocessing, &messages))
        return done(false);

    const QDomElement format = r.optionalElement(kOutputFormat);
    // An absent element means tif; an element without a value attribute gives an empty format.
    outputFormat = format.isNull() ? QStringLiteral("tif") : format.attribute(kValue);
    r.readOptionalValue(kNotProcessed, notProcessed, false);
    const QDomElement saved = r.optionalElement(kSavedItems);
    // savedItems falls back to 3 when the element is missing.
    if (saved.isNull())
        savedItems = 3;
    else
        r.read(saved, kValue, savedItems, Absent::Optional, 3);
    r.readOptionalValue(kExportMatChannelsSeparated, exportMatChannelsSeparated, true);
    r.readOptionalValue(kExportMatChannelsBayer, exportMatChannelsBayer, true);
    r.readOptionalValue(kCalcPIE, calcPIE, true);
    r.readOptionalValue(kCalcPIED, calcPIED, true);
    r.readOptionalValue(kCalcG1G2Separated, calcG1G2Separated, true);
    // A settings file stops here: the data location, inputs and configurations are neither read
    // nor cleared, so loadSettings keeps the project's current lists.
    if (settingsOnly || !r.ok())
        return done(r.result());

    // When the reader reports failure here, both lists are left as they were.
    r.read(r.element(kInputDataLocation), kValue, inputDataLocation);
    if (!r.result())
        return done(false);

    // Names from the file are joined to the project folder: only plain names are taken, so a
    // crafted file never reaches outside it.
    m_inputImages.clear();
    for (const QDomElement& e : ElementsBelow(root, kInputImages, kInputFile)) {
        const QString name = e.attribute(kFilename);
        // A bad entry only adds a message and is skipped; loading still returns true.
        if (!IsPlainName(name) || !isSupportedInputImage(name)) {
            messages +=
                QCoreApplication::translate("hm::Project", "Invalid input file name '%1' skipped.")
                    .arg(name);
            continue;
        }
        // The checksum text is taken as written, and is empty when the attribute is absent.
        m_inputImages.append(InputImage(name, e.attribute(kMd5sum)));
    }

    m_items.clear();
    for (const QDomElement& e : ElementsBelow(root, kOutputs, kSubdir)) {
        const QString key = e.attribute(kValue);
        if (!IsPlainName(key)) {
            messages += QCoreApplication::translate("hm::Project",
                                                    "Invalid output folder name '%1' skipped.")
                            .arg(key);
            continue;
        }
        ProjectItem loaded;
        QString itemMessages;
        // Each configuration is read from its own sub-folder; one that fails is left out, its
        // messages are appended, and the project still loads.
        if (ProjectItem::load(m_dir + key, loaded, &itemMessages))
            m_items.append(Item(key, loaded));
        else
            messages += itemMessages;
    }
    return done(true);
}

bool Project::saveToDom(QDomDocument& doc, bool settingsOnly)
{
    // Starts from a fresh document, so a reused doc keeps nothing from earlier.
    doc = QDomDocument();
    QDomElement root = doc.createElement(kProjectRoot);
    root.setAttribute(kVersion, kFileVersion);
    doc.appendChild(root);

    QDomElement pre = appendElement(doc, root, kPreprocessing);
    if (!Preprocessing::save(doc, pre, preprocessing))
        return false;
    QDomElement post = appendElement(doc, root, kPostprocessing);
    if (!Postprocessing::save(doc, post, postprocessing))
        return false;

    appendElement(doc, root, kOutputFormat).setAttribute(kValue, outputFormat);
    appendValue(doc, root, kNotProcessed, notProcessed);
    appendValue(doc, root, kSavedItems, savedItems);
    appendValue(doc, root, kExportMatChannelsSeparated, exportMatChannelsSeparated);
    appendValue(doc, root, kExportMatChannelsBayer, exportMatChannelsBayer);
    appendValue(doc, root, kCalcPIE, calcPIE);
    appendValue(doc, root, kCalcPIED, calcPIED);
    appendValue(doc, root, kCalcG1G2Separated, calcG1G2Separated);
    // A settings file ends here, matching the point where loadFromDom stops for settingsOnly.
    if (settingsOnly)
        return true;

    appendValue(doc, root, kInputDataLocation, inputDataLocation);
    // Empty lists write no container element; ElementsBelow then finds none, and the loaded lists
    // stay empty.
    if (!m_inputImages.isEmpty()) {
        QDomElement inputs = appendElement(doc, root, kInputImages);
        for (const InputImage& input : qAsConst(m_inputImages)) {
            QDomElement e = appendElement(doc, inputs, kInputFile);
            e.setAttribute(kFilename, input.first);
            e.setAttribute(kMd5sum, input.second);
        }
    }
    if (!m_items.isEmpty()) {
        QDomElement outputs = appendElement(doc, root, kOutputs);
        for (const Item& item : qAsConst(m_items))
            appendElement(doc, outputs, kSubdir).setAttribute(kValue, item.first);
    }
    return true;
}

bool Project::loadInputFiles(QString& messages, QString filter)
{
    m_inputImages.clear();
    // Only location 0, the folder itself, is supported; any other value fails with m_inputImages
    // already cleared.
    if (inputDataLocation != 0) {
        messages =
            QCoreApplication::translate("hm::Project", "Unsupported location of the input data.");
        return false;
    }
    // A project without a folder has no inputs (an empty path would name the working folder).
    if (m_dir.isEmpty())
        return true;

    const QDir dir(m_dir);
    const QStringList patterns =
        filter.isEmpty() ? supportedInputFormatFilter() : QStringList{filter};
    // Hidden files are left out: another system's "._a.png" would sort first and be taken
    // for an image.
    QStringList names = dir.entryList(patterns, QDir::Files, QDir::NoSort);
    // Plain QString ordering is case-sensitive by code unit, e.g. "B.png" sorts before "a.png".
    std::sort(names.begin(), names.end());
    for (const QString& name : qAsConst(names)) {
        // Series files of earlier runs.
        if (name == QLatin1String("PIE.mat") || name == QLatin1String("PDGE.mat"))
            continue;
        // The suffix is checked again because a caller's filter may match files of other types.
        if (isSupportedInputImage(name) && findInputIndex(name) < 0)
            m_inputImages.append(InputImage(name, QString()));
    }
    return true;
}

int Project::findInputIndex(const QString& name) const
{
    // Linear search by exact name; the first match wins.
    for (int i = 0; i < m_inputImages.size(); ++i)
        if (m_inputImages[i].first == name)
            return i;
    return -1;
}

int Project::findItemIndex(const QString& key) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].first == key)
            return i;
    return -1;
}

} // namespace hm
