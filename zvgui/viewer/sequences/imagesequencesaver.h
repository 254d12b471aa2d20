#pragma once

// Records an image sequence: every frame goes through one ordinary image saver into the
// frames folder beside the index file ".sequence", which is written when the recording is
// closed. Failures are false results and framework error lines.

#include "zvgui/zvgui_global.h"

#include "zvcore/core/data/datasaver.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

namespace zv {

class ZVGUI_EXPORT CxImageSequenceSaver : public IxImageDataSaver
{
    Q_OBJECT

public:
    Q_INVOKABLE CxImageSequenceSaver();
    ~CxImageSequenceSaver() override;

    // Starts a recording: the frame saver is created, the frames of an earlier recording of
    // this name are removed (other files stay) and the index is opened. A frames folder that
    // is a link or that another index beside this one uses is refused.
    bool open() override;
    // Writes the index; false when that fails.
    bool close() override;
    QList<CxDataFormat> supportedDataFormats() const override;
    void setOutputFile(const QString& file) override;
    QString outputFile() const override;
    void setSequenceSize(int size) override;
    // "zv_key_seq_format_suffix": the frames' file suffix.
    void setOptions(const QMap<QString, QVariant>& options) override;
    QWidget* widgetForSaveDlg(QWidget* parent) override;
    QMap<QString, QVariant> optionsFromSaveDlg(QWidget* widget) override;
    bool exportMetadata(const IxData* d, int frame) override;

    // The frames folder, ending in a separator.
    QString filesPath() const;

protected:
    bool save_low(const IxData* d, int frame) override;
    // The frame files' common name before the frame number.
    virtual QString seqBaseFilename() const;

private:
    QString baseFilename(int frame) const;
    bool writeSeqFile();
    bool prepareFramesFolder();

    QString m_outputFile;
    QString m_filesPath;
    QFile m_indexFile;
    QString m_frameFormat = QStringLiteral("tif");
    IxDataSaver* m_frameSaver = nullptr;
    QList<QPair<QString, std::uint64_t>> m_entries;
};

} // namespace zv
