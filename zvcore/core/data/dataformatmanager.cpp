/*
 * Lookups lock the shared recursive mutex, have the subclass fill the loader or saver list,
 * collect the classes whose signature extension matches a key, and create the first instance that
 * qualifies, with the stored preferred class tried first. File lookups key by the lower-case
 * suffix, format lookups by the trimmed lower-case name. The has* queries create such an instance
 * only to test for it and destroy it at once. Format options move as XML between the options map
 * and settings entries, and reading accepts only a fixed list of plain value types. Dialog filter
 * strings are built from the collected signatures.
 */
#include "zvcore/core/data/dataformatmanager.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/log/log.h"

#include <QFileInfo>
#include <QMetaType>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace zv {

namespace {

const QString kSettingsPrefix = QStringLiteral("DataFormatOpt.");
const QString kOptionsRoot = QStringLiteral("format_options");
const QString kTypeAttribute = QStringLiteral("type");
const QString kValueAttribute = QStringLiteral("val");

// Option files and settings are user-editable: only plain value types are made from them,
// never types whose construction could reach further objects.
int AllowedOptionType(const QString& typeName)
{
    // Type names are matched exactly and case-sensitively, so a name outside the table, such as
    // "float", yields UnknownType and the caller drops that option.
    static const struct {
        const char* name;
        int type;
    } allowed[] = {
        {"bool", QMetaType::Bool},
        {"int", QMetaType::Int},
        {"uint", QMetaType::UInt},
        {"qlonglong", QMetaType::LongLong},
        {"qulonglong", QMetaType::ULongLong},
        {"double", QMetaType::Double},
        {"QString", QMetaType::QString},
    };
    for (const auto& entry : allowed)
        if (typeName == QLatin1String(entry.name))
            return entry.type;
    return QMetaType::UnknownType;
}

// The overloads let CreateUsable test buffer support for either kind of class with one template.
bool SupportsBuffer(const IxDataLoader& loader) { return loader.supportsLoadFromBuffer(); }
bool SupportsBuffer(const IxDataSaver& saver) { return saver.supportsSaveToBuffer(); }

// A new instance of className when it is a T and, when asked, works on buffers; else null.
template <class T> T* CreateUsable(const QString& className, bool bufferCapable)
{
    // An instance that lacks required buffer support is deleted here, so the caller receives
    // either null or an object it owns and can use.
    T* instance = CxRtti::instance()->createInstance<T>(className);
    if (instance != nullptr && bufferCapable && !SupportsBuffer(*instance)) {
        delete instance;
        return nullptr;
    }
    return instance;
}

// The preferred class first (when it is a candidate), then the other candidates in order.
template <class T>
T* FirstUsable(const QStringList& candidates, const QString& storedPreference, bool bufferCapable)
{
    // A preference counts only when it is among the candidates; with candidates [A, B, C] and
    // preference B, the order tried is B, A, C, and A wins if B fails the buffer test.
    const QString preferred = candidates.contains(storedPreference) ? storedPreference : QString();
    if (!preferred.isEmpty())
        if (T* instance = CreateUsable<T>(preferred, bufferCapable))
            return instance;
    for (const QString& className : candidates) {
        // Skipping the preferred class keeps it from being created a second time.
        if (!preferred.isEmpty() && className == preferred)
            continue;
        if (T* instance = CreateUsable<T>(className, bufferCapable))
            return instance;
    }
    return nullptr;
}

// QFileInfo takes the text after the last dot: "scan.TIF" gives "tif", "a.tar.gz" gives "gz", and
// a name without a dot gives an empty key.
QString SuffixKey(const QString& path) { return QFileInfo(path).suffix().toLower(); }

QString FormatKey(const QString& format) { return format.trimmed().toLower(); }

} // namespace

IxDataFormatManager::IxDataFormatManager(QObject* parent) : QObject(parent) {}

IxDataLoader* IxDataFormatManager::findLoader(const QString& key, bool bufferCapable)
{
    // The lock spans filling, searching and creating, so a concurrent reset cannot empty the list
    // in between; it is recursive because the subclass fill locks mutex() again.
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    loadAvailableLoaders();
    const QStringList candidates = findClassForFormat(m_loaderFormats, key);
    if (candidates.isEmpty())
        return nullptr;
    return FirstUsable<IxDataLoader>(candidates, m_preferredLoaders.value(key), bufferCapable);
}

IxDataSaver* IxDataFormatManager::findSaver(const QString& key, bool bufferCapable)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    loadAvailableSavers();
    const QStringList candidates = findClassForFormat(m_saverFormats, key);
    if (candidates.isEmpty())
        return nullptr;
    return FirstUsable<IxDataSaver>(candidates, m_preferredSavers.value(key), bufferCapable);
}

IxDataLoader* IxDataFormatManager::loaderForFile(const QString& path)
{
    // Lookup by file never requires buffer support.
    IxDataLoader* loader = findLoader(SuffixKey(path), false);
    if (loader != nullptr)
        loader->setInputFile(path);
    return loader;
}

IxDataLoader* IxDataFormatManager::loaderForFormat(const QString& format, bool bufferCapable)
{
    return findLoader(FormatKey(format), bufferCapable);
}

IxDataSaver* IxDataFormatManager::saverForFile(const QString& path)
{
    const QString key = SuffixKey(path);
    IxDataSaver* saver = findSaver(key, false);
    if (saver == nullptr)
        return nullptr;
    saver->setOutputFile(path);
    // The key is already lower-case, so options set under "TIF" do not reach a saver for
    // "scan.TIF".
    const TxOptions options = formatOptions(key);
    // With no stored options the saver keeps its own defaults.
    if (!options.isEmpty())
        saver->setOptions(options);
    return saver;
}

IxDataSaver* IxDataFormatManager::saverForFormat(const QString& format, bool bufferCapable)
{
    return findSaver(FormatKey(format), bufferCapable);
}

bool IxDataFormatManager::hasLoaderForFile(const QString& path)
{
    // The instance exists only for this test; unique_ptr deletes it when the expression ends.
    return std::unique_ptr<IxDataLoader>(loaderForFile(path)) != nullptr;
}

bool IxDataFormatManager::hasLoaderForFormat(const QString& format)
{
    return std::unique_ptr<IxDataLoader>(loaderForFormat(format, false)) != nullptr;
}

bool IxDataFormatManager::hasSaverForFile(const QString& path)
{
    return std::unique_ptr<IxDataSaver>(saverForFile(path)) != nullptr;
}

bool IxDataFormatManager::hasSaverForFormat(const QString& format)
{
    return std::unique_ptr<IxDataSaver>(saverForFormat(format, false)) != nullptr;
}

QStringList IxDataFormatManager::formatsOf(const QList<CxFormatItem>& items,
                                           CxDataFormat::ExFormatTypes types,
                                           const QString& baseClass) const
{
    // QObject::inherits takes a C string, hence the Latin-1 copy kept alive for the loop.
    const QByteArray base = baseClass.toLatin1();
    QStringList signatures;
    for (const CxFormatItem& item : items) {
        if (!baseClass.isEmpty()) {
            // With a base class, each item is instantiated just to test inheritance and destroyed
            // at the end of the iteration; classes that cannot be created are skipped.
            const std::unique_ptr<QObject> instance(
                CxRtti::instance()->createInstance<QObject>(item.className));
            if (instance == nullptr || !instance->inherits(base.constData()))
                continue;
        }
        for (const CxDataFormat& format : item.formats)
            if (format.type & types)
                signatures.append(format.signature);
    }
    return signatures;
}

QStringList IxDataFormatManager::formatsForLoad(CxDataFormat::ExFormatTypes types,
                                                const QString& baseClass)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    loadAvailableLoaders();
    return formatsOf(m_loaderFormats, types, baseClass);
}

QStringList IxDataFormatManager::formatsForSave(CxDataFormat::ExFormatTypes types,
                                                const QString& baseClass)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    loadAvailableSavers();
    return formatsOf(m_saverFormats, types, baseClass);
}

QString IxDataFormatManager::stringWithAllFormatForLoad(CxDataFormat::ExFormatTypes types,
                                                        bool withAllEntry, const QString& baseClass)
{
    QStringList signatures = formatsForLoad(types, baseClass);
    // Empty signatures would leave empty filters between the ";;" separators.
    signatures.removeAll(QString());
    const QString joined = signatures.join(QStringLiteral(";;"));
    if (!withAllEntry)
        return joined;

    QStringList patterns;
    for (const QString& signature : qAsConst(signatures)) {
        // Searching from index 1 requires a non-empty description before the bracket; "TIFF Image
        // (*.tif *.tiff)" contributes the pattern "*.tif *.tiff".
        const int open = signature.indexOf(QLatin1Char('('), 1);
        const int close = open < 1 ? -1 : signature.indexOf(QLatin1Char(')'), open + 1);
        if (close > open)
            patterns.append(signature.mid(open + 1, close - open - 1));
    }
    // When no signature has brackets, the combined entry is left out rather than shown with empty
    // brackets.
    if (patterns.isEmpty())
        return joined;
    return filesShortDescription() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QStringLiteral(");;") + joined;
}

QString IxDataFormatManager::stringWithAllFormatForSave(CxDataFormat::ExFormatTypes types,
                                                        const QString& baseClass)
{
    QStringList signatures = formatsForSave(types, baseClass);
    signatures.removeAll(QString());
    return signatures.join(QStringLiteral(";;"));
}

IxDataFormatManager::TxOptions IxDataFormatManager::formatOptions(const QString& format) const
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A format with no stored options yields an empty map.
    return m_formatOptions.value(format);
}

void IxDataFormatManager::setFormatOptions(const QString& format, const TxOptions& options)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_formatOptions.insert(format, options);
}

void IxDataFormatManager::setPreferredLoader(const QString& format, const QString& className)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_preferredLoaders.insert(FormatKey(format), className.trimmed());
}

void IxDataFormatManager::setPreferredSaver(const QString& format, const QString& className)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_preferredSavers.insert(FormatKey(format), className);
}

QMap<QString, QString> IxDataFormatManager::preferredLoaders() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_preferredLoaders;
}

QMap<QString, QString> IxDataFormatManager::preferredSavers() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_preferredSavers;
}

void IxDataFormatManager::loadSettings(QSettings* settings)
{
    if (settings == nullptr)
        return;
    // allKeys() lists keys from every group, but only top-level keys with the prefix match; values
    // that are not well-formed XML are skipped without a message.
    for (const QString& key : settings->allKeys()) {
        if (!key.startsWith(kSettingsPrefix))
            continue;
        QDomDocument doc;
        if (!doc.setContent(settings->value(key).toString()))
            continue;
        TxOptions options;
        loadFormatOptionsFromDOM(doc.documentElement(), options);
        // This replaces any options already held for that format, while formats absent from the
        // settings keep theirs.
        setFormatOptions(key.mid(kSettingsPrefix.size()), options);
    }
}

void IxDataFormatManager::saveSettings(QSettings* settings)
{
    if (settings == nullptr)
        return;
    QMap<QString, TxOptions> all;
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        all = m_formatOptions;
    }
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // Empty option sets are not written, so an entry already in the settings for that format
        // stays as it was.
        if (it.value().isEmpty())
            continue;
        QString text;
        saveFormatOptionsToXML(it.value(), text);
        settings->setValue(kSettingsPrefix + it.key(), text);
    }
}

QString IxDataFormatManager::fileExtFromFormatSignature(const QString& signature)
{
    // For "TIFF Image (*.TIF)", open is 11 and close is 17, so mid(14, 3) skips "(*." and yields
    // "tif"; max(0, ...) keeps "()" from giving a negative length.
    const int open = signature.indexOf(QLatin1Char('('));
    const int close = signature.indexOf(QLatin1Char(')'));
    if (open >= 1 && close > open)
        return signature.mid(open + 3, std::max(0, close - open - 3)).toLower();
    return signature;
}

QStringList IxDataFormatManager::findClassForFormat(const QList<CxFormatItem>& formats,
                                                    const QString& format)
{
    // Both sides pass through FormatKey, so case and surrounding spaces are ignored; a class is
    // listed once for each of its formats that matches.
    const QString wanted = FormatKey(format);
    QStringList classNames;
    for (const CxFormatItem& item : formats)
        for (const CxDataFormat& f : item.formats)
            if (FormatKey(fileExtFromFormatSignature(f.signature)) == wanted)
                classNames.append(item.className);
    return classNames;
}

bool IxDataFormatManager::loadFormatOptionsFromXML(const QString& text, TxOptions& options)
{
    QDomDocument doc;
    if (!doc.setContent(text))
        return false;
    loadFormatOptionsFromDOM(doc.documentElement(), options);
    return true;
}

bool IxDataFormatManager::loadFormatOptionsFromDOM(const QDomElement& element, TxOptions& options)
{
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        // Non-element nodes convert to null elements with an empty tag name, so the empty check
        // below skips them along with elements missing an attribute.
        const QDomElement e = n.toElement();
        const QString name = e.tagName();
        const QString type = e.attribute(kTypeAttribute);
        const QString text = e.attribute(kValueAttribute);
        if (name.isEmpty() || type.isEmpty() || text.isEmpty())
            continue;
        const int typeId = AllowedOptionType(type);
        if (typeId == QMetaType::UnknownType) {
            LogWarning(
                QStringLiteral("Unsupported type '%1' of the format option '%2'.").arg(type, name));
            continue;
        }
        // The value is converted from its text: type "int" with val "12" stores 12, and val "abc"
        // fails conversion and is dropped.
        QVariant value(text);
        if (!value.convert(typeId))
            continue;
        // A later element with the same name overwrites an earlier one; options already in the map
        // but absent from the XML are kept.
        options.insert(name, value);
    }
    return true;
}

bool IxDataFormatManager::saveFormatOptionsToXML(const TxOptions& options, QString& text)
{
    // An empty map leaves text untouched.
    if (options.isEmpty())
        return true;
    QDomDocument doc;
    QDomElement root = doc.createElement(kOptionsRoot);
    saveFormatOptionsToDOM(options, doc, root);
    doc.appendChild(root);
    // An indent of -1 adds no whitespace, so the XML fits on a single settings line.
    text = doc.toString(-1);
    return true;
}

bool IxDataFormatManager::saveFormatOptionsToDOM(const TxOptions& options, QDomDocument& document,
                                                 QDomElement& parent)
{
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        QDomElement e = document.createElement(it.key());
        // Type names such as "int", "double" and "QString" are the ones AllowedOptionType accepts,
        // so those round-trip; options of other types are written but dropped with a warning when
        // read back.
        e.setAttribute(kTypeAttribute, QString::fromLatin1(it.value().typeName()));
        e.setAttribute(kValueAttribute, it.value().toString());
        parent.appendChild(e);
    }
    return true;
}

// The label is translated and leads the combined entry of the load filter.
QString IxDataFormatManager::filesShortDescription() { return tr("Data Files"); }

void IxDataFormatManager::resetFormatsForLoad()
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Clearing the list together with the flag makes the next lookup refill it through
    // loadAvailableLoaders.
    m_loaderFormats.clear();
    m_loadersLoaded = false;
}

void IxDataFormatManager::resetFormatsForSave()
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Resetting the saver side works the same way and leaves the loader list and all preferences
    // and options in place.
    m_saverFormats.clear();
    m_saversLoaded = false;
}

} // namespace zv
