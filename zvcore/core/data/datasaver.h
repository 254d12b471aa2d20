#pragma once

// The base of every saver class: a saver writes data objects to one output (a file or a
// buffer), and can write the metadata of each into a side file beside the output. Failures
// are false results and framework error lines.

#include "zvcore/core/data/dataformat.h"
#include "zvcore/core/data/dataobject.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class QWidget;

namespace zv {

class ZVCORE_EXPORT IxDataSaver : public QObject
{
    Q_OBJECT

public:
    IxDataSaver() = default;

    virtual bool open();
    virtual bool close();
    // Writes d, then its side file when that is asked for.
    virtual bool save(const IxData* d, int frameNo);
    virtual QList<CxDataFormat> supportedDataFormats() const = 0;
    virtual void setOutputFile(const QString& path) = 0;
    // True when some format is an image sequence and nothing else.
    virtual bool isSequenceSaver() const;
    virtual QString outputFile() const = 0;
    virtual bool supportsSaveToBuffer() const;
    virtual bool saveToBuffer(const IxData* d, QByteArray& buffer, const QString& format,
                              int frameNo);
    virtual void setSequenceSize(int size);
    virtual void setOptions(const QMap<QString, QVariant>& options);
    virtual QWidget* widgetForSaveDlg(QWidget* parent);
    virtual QMap<QString, QVariant> optionsFromSaveDlg(QWidget* widget);
    virtual QString metadataSubdir() const;
    virtual void setMetadataSubdir(const QString& subdir);
    // Writes d's metadata into the side file of the output, making its folder when needed.
    virtual bool exportMetadata(const IxData* d, int frameNo);

    bool saveMetadataToSeparatedFile() const;
    void setSaveMetadataToSeparatedFile(bool enabled);
    bool exportMetadataToFile(const IxData* d, const QString& path);

protected:
    // The format's own writing of one data object.
    virtual bool save_low(const IxData* d, int frameNo) = 0;

private:
    QString m_metadataSubdir;
    bool m_saveMetadataToSeparatedFile = false;
};

// Registered under "IxImageDataSaver".
class ZVCORE_EXPORT IxImageDataSaver : public IxDataSaver
{
    Q_OBJECT

public:
    IxImageDataSaver() = default;
};

} // namespace zv
