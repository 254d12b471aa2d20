// The configuration record and its file "hmsettings.xml": the four parameter blocks, the
// pixel size and the files a run produced per input.

#include "hm_api/project/projectitem.h"

#include "hm_api/engine/params/recordxml_p.h"
#include "hm_api/engine/params/xmlnames_p.h"
#include "hm_api/project/plainname_p.h"
#include "hm_api/project/projectfiles_p.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

namespace hm {

namespace {

using recordxml::appendElement;
using recordxml::BlockReader;
using recordxml::invalidAttributeText;
using recordxml::missingElementText;
using recordxml::setNumber;

using namespace xmlname;

// The processedFiles key of the series files, which belong to no single input.
const QString kAll = QStringLiteral("ALL");

// The first element of the tag at any depth below the parent.
QDomElement FirstBelow(const QDomElement& parent, const QString& tag)
{
    // elementsByTagName searches the whole subtree in document order. When no element has the tag,
    // item(0) is a null node, so the result is a null element.
    return parent.elementsByTagName(tag).item(0).toElement();
}

// A missing element adds a message and fails. Otherwise the record's own load decides the result
// and adds its own messages.
template <class Record>
bool LoadBlock(const QDomElement& root, const QString& tag, Record& value, QString& messages)
{
    QDomElement e = FirstBelow(root, tag);
    if (e.isNull()) {
        messages += missingElementText().arg(tag);
        return false;
    }
    return Record::load(e, value, &messages);
}

template <class Record>
bool SaveBlock(QDomDocument& doc, QDomElement& root, const QString& tag, const Record& value)
{
    QDomElement e = appendElement(doc, root, tag);
    return Record::save(doc, e, value);
}

} // namespace

// Keys are counted, not files, so an input whose list is empty still counts.
int ProjectItem::inputsCount() const
{
    int count = 0;
    for (auto it = processedFiles.cbegin(); it != processedFiles.cend(); ++it)
        if (it.key() != kAll)
            ++count;
    return count;
}

QList<ProjectItem::FileItem> ProjectItem::itemsByType(FileItem::FileType t) const
{
    QList<FileItem> found;
    for (const QList<FileItem>& list : processedFiles)
        for (const FileItem& fi : list)
            if (fi.type == t)
                found.append(fi);
    return found;
}

// doc is reset first, so earlier content is dropped. The element order is the four blocks, then
// the pixel size, then the processed files. If a block fails to save, the result is false and doc
// is left partly built.
bool ProjectItem::save(QDomDocument& doc, const ProjectItem& item)
{
    doc = QDomDocument();
    QDomElement root = doc.createElement(kSettingsRoot);
    doc.appendChild(root);

    if (!SaveBlock(doc, root, kPreprocessing, item.preprocessing) ||
        !SaveBlock(doc, root, kCalcParams, item.calcParams) ||
        !SaveBlock(doc, root, kCalcSettings, item.calcSettings) ||
        !SaveBlock(doc, root, kPostprocessing, item.postprocessing))
        return false;

    QDomElement pixelSize = appendElement(doc, root, kPixelSize);
    setNumber(pixelSize, kValue, item.pixelSizeInMicrons);

    // The element is left out when there are no files; load reads its absence as no files.
    if (!item.processedFiles.isEmpty()) {
        QDomElement files = appendElement(doc, root, kProcessedFiles);
        for (auto it = item.processedFiles.cbegin(); it != item.processedFiles.cend(); ++it) {
            QDomElement processed = appendElement(doc, files, kProcessedItem);
            processed.setAttribute(kInputFile, it.key());
            for (const FileItem& fi : it.value()) {
                QDomElement e = appendElement(doc, processed, kFileItem);
                saveFileItem(e, fi);
            }
        }
    }
    return true;
}

// Returns false both when the document cannot be built and when the file cannot be written.
// WriteXmlFile's reason is not asked for.
bool ProjectItem::save(const QString& dir, const ProjectItem& item)
{
    QDomDocument doc;
    if (!save(doc, item))
        return false;

    return WriteXmlFile(SettingsFilePath(dir), doc);
}

// The three early cases (file missing, file cannot be opened, file does not parse) each set a
// single message and return false. Otherwise the document loader decides the result and writes the
// messages.
bool ProjectItem::load(const QString& dir, ProjectItem& item, QString* error)
{
    const QString path = SettingsFilePath(dir);
    QString messages;
    bool ok = false;
    QFile file(path);
    if (!file.exists()) {
        messages =
            QCoreApplication::translate("hm::ProjectItem", "File '%1' does not exist.").arg(path);
    } else if (!file.open(QIODevice::ReadOnly)) {
        messages =
            QCoreApplication::translate("hm::ProjectItem", "Cannot open the settins file %1.")
                .arg(path);
    } else {
        QDomDocument doc;
        // The file's bytes go to the parser as they are: it reads an undeclared file as UTF-8.
        if (!doc.setContent(&file)) {
            file.close();
            messages =
                QCoreApplication::translate("hm::ProjectItem", "Cannot parse the settings file %1.")
                    .arg(path);
        } else {
            ok = load(doc, item, &messages);
        }
    }
    if (error)
        *error = messages;
    return ok;
}

bool ProjectItem::load(QDomDocument& doc, ProjectItem& item, QString* error)
{
    QString messages;
    const auto finish = [&](bool ok) {
        if (error)
            *error = messages;
        return ok;
    };

    // The first "hm_settings" element at any depth is taken as the root.
    const QDomElement root = doc.elementsByTagName(kSettingsRoot).item(0).toElement();
    if (root.isNull()) {
        messages = QCoreApplication::translate(
            "hm::ProjectItem", "Invalid project file. Missing 'hm_settings' element.");
        return finish(false);
    }

    // Each block reader replaces the (still empty) message text with its own.
    if (!LoadBlock(root, kPreprocessing, item.preprocessing, messages) ||
        !LoadBlock(root, kCalcParams, item.calcParams, messages) ||
        !LoadBlock(root, kCalcSettings, item.calcSettings, messages) ||
        !LoadBlock(root, kPostprocessing, item.postprocessing, messages))
        return finish(false);

    // The pixel size is optional. When it is absent, item.pixelSizeInMicrons keeps whatever value
    // it had before.
    const QDomElement pixelSize = FirstBelow(root, kPixelSize);
    if (!pixelSize.isNull()) {
        QString message;
        BlockReader reader(root, &message);
        reader.read(pixelSize, kValue, item.pixelSizeInMicrons);
        if (!reader.result()) {
            messages += message;
            return finish(false);
        }
    }

    // Bad entries are left out with their messages; the record still loads.
    item.processedFiles.clear();
    // Without a files element, the node list is empty and the loop does not run.
    const QDomElement files = FirstBelow(root, kProcessedFiles);
    const QDomNodeList processedItems =
        files.isNull() ? QDomNodeList() : files.elementsByTagName(kProcessedItem);
    for (int i = 0; i < processedItems.size(); ++i) {
        const QDomElement processed = processedItems.item(i).toElement();
        // Input names are file names inside the project's folder.
        const QString key = processed.attribute(kInputFile);
        // An entry whose input name is not a plain name is skipped with a message.
        if (!IsPlainName(key)) {
            messages += invalidAttributeText().arg(kInputFile, kProcessedItem);
            continue;
        }
        // A second entry with the same input name replaces the files of the first, because the
        // list is cleared.
        QList<FileItem>& list = item.processedFiles[key];
        list.clear();
        const QDomNodeList fileItems = processed.elementsByTagName(kFileItem);
        for (int j = 0; j < fileItems.size(); ++j) {
            QDomElement e = fileItems.item(j).toElement();
            FileItem fi;
            if (loadFileItem(e, fi, messages))
                list.append(fi);
        }
    }
    return finish(true);
}

// Checks run in a fixed order: filename, md5sum, then type. Each of the three is required, and the
// first failure adds its message and returns false.
bool ProjectItem::loadFileItem(QDomElement& e, FileItem& fi, QString& messages)
{
    const auto invalid = [&](const QString& attr) {
        messages += invalidAttributeText().arg(attr, e.tagName());
        return false;
    };

    // Output names are file names inside the configuration's sub-folder.
    if (!e.hasAttribute(kFilename) || !IsPlainName(e.attribute(kFilename)))
        return invalid(kFilename);
    fi.filename = e.attribute(kFilename);
    if (!e.hasAttribute(kMd5sum))
        return invalid(kMd5sum);
    fi.md5sum = e.attribute(kMd5sum);

    QString message;
    BlockReader reader(e, &message);
    reader.read(e, kType, fi.type, recordxml::Absent::Refused);
    if (!reader.result()) {
        messages += message;
        return false;
    }

    // The series files are known by their names whatever type was recorded.
    const QString base = fi.filename.section(QLatin1Char('.'), 0, 0);
    if (base == QLatin1String("PIE"))
        fi.type = FileItem::ePIEFile;
    else if (base == QLatin1String("PDGE"))
        fi.type = FileItem::ePDGEFile;

    // Without a sign attribute, the sign comes from the base: "x(+).tif" gives plus.
    // "img.1(+).tif" has base "img" and so stays whole.
    fi.sign = eSignWhole;
    if (!e.hasAttribute(kSign)) {
        if (base.endsWith(QLatin1String("(+)")))
            fi.sign = eSignPlus;
        else if (base.endsWith(QLatin1String("(-)")))
            fi.sign = eSignMinus;
        return true;
    }
    reader.read(e, kSign, fi.sign);
    if (!reader.result()) {
        messages += message;
        return false;
    }
    return true;
}

// Type and sign are always written, so a reloaded entry takes its sign from the attribute rather
// than from its name.
void ProjectItem::saveFileItem(QDomElement& e, const FileItem& fi)
{
    e.setAttribute(kFilename, fi.filename);
    e.setAttribute(kMd5sum, fi.md5sum);
    setNumber(e, kType, fi.type);
    setNumber(e, kSign, fi.sign);
}

} // namespace hm
