/*
 * Runs a non-native save dialog whose name filters are the format manager's image savers. Each
 * time a filter is selected, the shown options widget is read back into the format manager and
 * deleted. A saver is then made for the filter's extension, and its options widget is added as a
 * new row of the dialog's grid layout. done stores the shown options and releases saver and
 * widget. getFileName also remembers the chosen filter in QSettings, separately for sequences, and
 * gives the file the filter's extension.
 */
#include "zvgui/viewer/dialogs/filesavedialog.h"
#include "zvgui/viewer/mainwindows/filterextension_p.h"

#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/data/imageformatmanager.h"

#include <QGridLayout>
#include <QSettings>
#include <QStringList>

namespace zv {

namespace {

const char* const kSeqFilterKey = "lastSaveSeqFilter";
const char* const kImgFilterKey = "lastSaveImgFilter";

// The QSettings object is local, so every read and write opens the store under this class's group.
QVariant StoredValue(const QString& key, const QVariant& defaultValue)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(CxFileSaveDialog::staticMetaObject.className()));
    return settings.value(key, defaultValue);
}

void StoreValue(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(CxFileSaveDialog::staticMetaObject.className()));
    settings.setValue(key, value);
}

// A remembered filter may be worded differently from the savers' own ("TIFF (*.tif)" against
// "TIFF files (*.tif)"): the first offered filter of the same extension stands in for it.
QString OfferedFilter(const QStringList& offered, const QString& wanted)
{
    // An empty offered list, or an exact match, keeps wanted unchanged.
    if (offered.isEmpty() || offered.contains(wanted))
        return wanted;
    const QString ext = IxDataFormatManager::fileExtFromFormatSignature(wanted);
    for (const QString& filter : offered)
        if (IxDataFormatManager::fileExtFromFormatSignature(filter) == ext)
            return filter;
    // With no filter of the same extension, the first offered filter is taken.
    return offered.first();
}

} // namespace

CxFileSaveDialog::CxFileSaveDialog(QWidget* parent, const QString& caption,
                                   const QString& directory, const QString& filter,
                                   QString selectedFilter)
    : QFileDialog(parent, caption, directory, filter)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // onSelectedFilterChanged needs the dialog's layout to be a QGridLayout and does nothing
    // otherwise. The widget-based dialog is the one whose layout can hold the options widget.
    setOption(QFileDialog::DontUseNativeDialog, true);

    selectedFilter = OfferedFilter(nameFilters(), selectedFilter);
    selectNameFilter(selectedFilter);
    connect(this, &QFileDialog::filterSelected, this, &CxFileSaveDialog::onSelectedFilterChanged);
    // Called directly so the options of the initial filter show before any user choice. The filter
    // read back is the one the dialog actually selected.
    onSelectedFilterChanged(selectedNameFilter());
}

CxFileSaveDialog::~CxFileSaveDialog()
{
    // done() releases both; a dialog destroyed without being closed must not leak them.
    delete m_saver;
}

void CxFileSaveDialog::storeShownOptions()
{
    if (m_optionsWidget == nullptr || m_saver == nullptr)
        return;
    // The options are kept per extension in m_format, so each format remembers its own.
    CxImageFormatManager::instance()->setFormatOptions(
        m_format, m_saver->optionsFromSaveDlg(m_optionsWidget));
}

void CxFileSaveDialog::onSelectedFilterChanged(const QString& filter)
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (grid == nullptr)
        return;
    if (m_optionsWidget != nullptr) {
        // Storing before deleting keeps edits made under one filter when the user switches to
        // another.
        storeShownOptions();
        grid->removeWidget(m_optionsWidget);
        delete m_optionsWidget;
        m_optionsWidget = nullptr;
    }
    delete m_saver;
    m_saver = nullptr;
    // An empty filter only releases the saver and widget; done relies on this.
    if (filter.isEmpty())
        return;

    m_format = IxDataFormatManager::fileExtFromFormatSignature(filter);
    IxDataSaver* saver =
        CxImageFormatManager::instance()->saverForFile(QStringLiteral("fake.") + m_format);
    m_saver = qobject_cast<IxImageDataSaver*>(saver);
    if (m_saver == nullptr) {
        // A saver that is not an image saver is deleted here, since m_saver does not hold it.
        delete saver;
        return;
    }
    m_optionsWidget = m_saver->widgetForSaveDlg(this);
    if (m_optionsWidget != nullptr) {
        // The options take a new bottom row in column 1, and stretch 0 keeps that row at its
        // natural height.
        const int row = grid->rowCount();
        grid->addWidget(m_optionsWidget, row, 1);
        grid->setRowStretch(row, 0);
    }
}

void CxFileSaveDialog::done(int result)
{
    // m_format stays empty until a saver has been looked up for a non-empty filter.
    if (!m_format.isEmpty())
        storeShownOptions();
    onSelectedFilterChanged(QString());
    QFileDialog::done(result);
}

QString CxFileSaveDialog::getFileName(QWidget* parent, const QString& caption,
                                      CxDataFormat::ExFormatTypes types, const QString& directory)
{
    // Only exactly eImageSequence counts as a sequence; a combination of types uses the image key.
    const bool sequence = types == CxDataFormat::eImageSequence;
    const QString key = QLatin1String(sequence ? kSeqFilterKey : kImgFilterKey);
    const QString last = StoredValue(key, sequence ? QStringLiteral("Image sequence (*.sequence)")
                                                   : QStringLiteral("TIFF (*.tif)"))
                             .toString();
    const QString filters = CxImageFormatManager::instance()->stringWithAllFormatForSave(
        types, QStringLiteral("zv::IxImageDataSaver"));

    CxFileSaveDialog dialog(parent, caption, directory, filters, last);
    // Cancelling returns an empty name and leaves the remembered filter unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    QString file = files.isEmpty() ? QString() : files.first();
    const QString chosen = dialog.selectedNameFilter();
    if (!chosen.isEmpty()) {
        StoreValue(key, chosen);
        // The file name is given the chosen filter's extension.
        file = WithFilterExtension(file, chosen);
    }
    return file;
}

} // namespace zv
