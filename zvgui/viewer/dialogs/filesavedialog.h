#pragma once

// The save dialog for images and image sequences: a non-native file dialog whose filters are
// the registered image savers. The selected saver's own options widget is shown inside the
// dialog, and what is edited there is kept as that format's options in the format manager.

#include "zvgui/zvgui_global.h"

#include "zvcore/core/data/dataformat.h"

#include <QFileDialog>
#include <QString>

namespace zv {

class IxImageDataSaver;

class ZVGUI_EXPORT CxFileSaveDialog : public QFileDialog
{
    Q_OBJECT

public:
    // filter lists the name filters separated by ";;". A selectedFilter that is not offered
    // falls back to the first offered filter of its extension, else to the first one.
    explicit CxFileSaveDialog(QWidget* parent = nullptr, const QString& caption = QString(),
                              const QString& directory = QString(),
                              const QString& filter = QString(),
                              QString selectedFilter = QString());
    ~CxFileSaveDialog() override;

    // Runs the dialog over the savers of types and returns the chosen file, carrying the
    // chosen filter's extension; empty when cancelled. The last filter is remembered apart
    // for sequences (types exactly eImageSequence) and for everything else.
    static QString getFileName(QWidget* parent, const QString& caption,
                               CxDataFormat::ExFormatTypes types, const QString& directory);

protected slots:
    void onSelectedFilterChanged(const QString& filter);

protected:
    // Stores the shown options whether accepted or not, and releases the saver and widget.
    void done(int result) override;

private:
    void storeShownOptions();

    QString m_format;
    IxImageDataSaver* m_saver = nullptr;
    QWidget* m_optionsWidget = nullptr;
};

} // namespace zv
