#pragma once

// The base of the format managers: finds the loader or saver class for a file name or format
// name among the classes that the type registry holds, creates a fresh instance of it, keeps a
// preferred class per extension and the options of each format (persisted in the settings
// store), and builds the filter strings of file dialogs. Lookups return null without a
// message. The format lists are built on first use; all state is guarded by one recursive
// mutex, so that a worker thread may look up classes while another thread resets the lists.

#include "zvcore/core/data/dataformat.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>

class QSettings;

namespace zv {

class IxDataLoader;
class IxDataSaver;

class ZVCORE_EXPORT IxDataFormatManager : public QObject
{
    Q_OBJECT

public:
    // One registered class and the formats it reported.
    class CxFormatItem
    {
    public:
        QString className;
        QList<CxDataFormat> formats;
    };

    using TxOptions = QMap<QString, QVariant>;

    // New instances owned by the caller, or null. The file forms choose by the lower-case
    // suffix and set the path as input or output file; a saver for a file also gets the
    // options stored under exactly that suffix.
    IxDataLoader* loaderForFile(const QString& path);
    IxDataLoader* loaderForFormat(const QString& format, bool bufferCapable);
    IxDataSaver* saverForFile(const QString& path);
    IxDataSaver* saverForFormat(const QString& format, bool bufferCapable);
    bool hasLoaderForFile(const QString& path);
    bool hasLoaderForFormat(const QString& format);
    bool hasSaverForFile(const QString& path);
    bool hasSaverForFormat(const QString& format);

    // Signatures of the formats whose type shares a bit with types, of the classes that
    // inherit baseClass (any class when it is empty).
    QStringList formatsForLoad(CxDataFormat::ExFormatTypes types, const QString& baseClass);
    QStringList formatsForSave(CxDataFormat::ExFormatTypes types, const QString& baseClass);
    // Filters for file dialogs: the signatures joined by ";;", for loading optionally led by
    // one entry with every pattern.
    QString stringWithAllFormatForLoad(CxDataFormat::ExFormatTypes types, bool withAllEntry,
                                       const QString& baseClass);
    QString stringWithAllFormatForSave(CxDataFormat::ExFormatTypes types, const QString& baseClass);

    // Options are kept under the format name as given (no case change).
    TxOptions formatOptions(const QString& format) const;
    void setFormatOptions(const QString& format, const TxOptions& options);

    // Keyed by the trimmed, lower-case format; the loader's class name is trimmed, the
    // saver's kept as given.
    void setPreferredLoader(const QString& format, const QString& className);
    void setPreferredSaver(const QString& format, const QString& className);
    QMap<QString, QString> preferredLoaders() const;
    QMap<QString, QString> preferredSavers() const;

    // Format options from and to the keys "DataFormatOpt.<format>" at the top level of
    // settings.
    void loadSettings(QSettings* settings);
    void saveSettings(QSettings* settings);

    // The lower-case extension of "Description (*.ext)"; a signature without such brackets
    // is returned unchanged.
    static QString fileExtFromFormatSignature(const QString& signature);

    // The options XML: one element per option, named by its key, with the attributes "type"
    // and "val". Reading drops options with an empty name, type or value, of a type outside
    // a fixed list of plain types (with a warning), or whose value does not convert; it fails
    // only for text that is not well-formed.
    static bool loadFormatOptionsFromXML(const QString& text, TxOptions& options);
    static bool loadFormatOptionsFromDOM(const QDomElement& element, TxOptions& options);
    static bool saveFormatOptionsToXML(const TxOptions& options, QString& text);
    static bool saveFormatOptionsToDOM(const TxOptions& options, QDomDocument& document,
                                       QDomElement& parent);

protected slots:
    virtual void onRttiItemEnableStateChanged(zv::TxRttiItem item, bool enabled) = 0;

protected:
    explicit IxDataFormatManager(QObject* parent);

    // Fill the loader or saver list unless it is filled, holding mutex().
    virtual void loadAvailableLoaders() = 0;
    virtual void loadAvailableSavers() = 0;
    virtual QString filesShortDescription();

    void resetFormatsForLoad();
    void resetFormatsForSave();

    // Class names whose formats have the extension format, in list order.
    static QStringList findClassForFormat(const QList<CxFormatItem>& formats,
                                          const QString& format);

    std::recursive_mutex& mutex() const { return m_mutex; }

    // Guarded by mutex().
    bool m_loadersLoaded = false;
    bool m_saversLoaded = false;
    QList<CxFormatItem> m_loaderFormats;
    QList<CxFormatItem> m_saverFormats;
    QMap<QString, TxOptions> m_formatOptions;
    QMap<QString, QString> m_preferredLoaders;
    QMap<QString, QString> m_preferredSavers;

private:
    IxDataLoader* findLoader(const QString& key, bool bufferCapable);
    IxDataSaver* findSaver(const QString& key, bool bufferCapable);
    QStringList formatsOf(const QList<CxFormatItem>& items, CxDataFormat::ExFormatTypes types,
                          const QString& baseClass) const;

    mutable std::recursive_mutex m_mutex;
};

} // namespace zv
