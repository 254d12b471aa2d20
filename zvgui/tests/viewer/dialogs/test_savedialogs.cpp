/*
 * Tests two save dialogs by finding their Qt controls by object name: the file save dialog, with
 * its per-type remembered filter and sequence frame-format row, and the video-to-file dialog, with
 * its proposed name, stop and length controls and stored choices. A test arms WhenModal before a
 * blocking exec or getFileName call, so its callback acts on the dialog once that call's event
 * loop shows it. SetUp clears the dialogs' settings groups, the last save folder key and the
 * sequence format options, so each test starts as on first use. Files are written only inside a
 * temporary directory made per test. The Stored and Store helpers read and write the same settings
 * outside the dialogs to check what the dialogs persist.
 */
#include "zvcore/tests/core/coretest.h"

#include "zvgui/viewer/dialogs/filesavedialog.h"
#include "zvgui/viewer/dialogs/videotofiledlg.h"
#include "zvgui/viewer/sequences/guientrypoints.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/runtime/startup.h"
#include "zvcore/core/system/fileutils.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using zv::CxDataFormat;
using zv::CxFileSaveDialog;
using zv::CxVideoToFileDlg;

// Settings groups the two dialogs use; SetUp removes both so a choice stored by an earlier test or
// run cannot decide which filter or values a dialog opens with.
const QString kSeqGroup = QStringLiteral("zv::CxFileSaveDialog");
const QString kVideoGroup = QStringLiteral("zv::CxVideoToFileDlg");
// Filter texts must match the combo entries exactly, because ChooseFilter and the frame-format
// combo look them up with findText.
const QString kSequenceFilter = QStringLiteral("Image sequence (*.sequence)");
const QString kTiffFilter = QStringLiteral("TIFF files (*.tif)");
const QString kPngFilter = QStringLiteral("PNG files (*.png)");
// Key inside the sequence format options that holds the frame format; after PNG is picked in the
// row, its value is the suffix "png".
const QString kFrameFormatKey = QStringLiteral("zv_key_seq_format_suffix");

// Runs act on the modal dialog once the event loop of its exec has it shown.
void WhenModal(const std::function<void(QWidget*)>& act)
{
    // A zero-delay timer runs after the current events are handled; if exec has not shown a modal
    // dialog yet, the callback re-queues itself and tries again on a later pass of the loop.
    QTimer::singleShot(0, [act] {
        // In the browse test the video dialog is never exec'd, so the modal widget found here is
        // the file dialog that its browse button opens.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            WhenModal(act);
            return;
        }
        act(modal);
    });
}

// findChild returns null when the dialog has no child with this object name; ChooseFilter asserts
// on that, while the other callers use the result directly.
QComboBox* FilterCombo(QWidget* dialog)
{
    return dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

// Picks a filter as a user does: through the dialog's own combo box.
void ChooseFilter(QWidget* dialog, const QString& filter)
{
    QComboBox* combo = FilterCombo(dialog);
    // An ASSERT in a void helper ends only the helper, not the test, but the failure is still
    // recorded.
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(filter);
    ASSERT_GE(index, 0) << filter.toStdString();
    // What the combo box itself sends when the user picks an entry.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    emit combo->textActivated(combo->itemText(index));
    // The dialog listens to the older text overload; called by name, it needs no deprecated API.
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(QString, combo->itemText(index)));
}

void TypeNameAndAccept(QWidget* dialog, const QString& name)
{
    // Accept is called directly instead of clicking Save, so the typed name passes through the
    // dialog's own accept handling; the cast is null for a widget that is not a QDialog, and every
    // caller passes the modal dialog.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    qobject_cast<QDialog*>(dialog)->accept();
}

QComboBox* FrameFormatCombo(QWidget* dialog)
{
    // Null while the selected filter is not the sequence one and once the dialog has closed, as
    // the tests after a switch to TIFF and after exec check.
    return dialog->findChild<QComboBox*>(QStringLiteral("cbTileFormat"));
}

QVariant Stored(const QString& group, const QString& key)
{
    // A new QSettings per call; inside one process a value set through one instance is seen by the
    // others, so a dialog reads what Store wrote and Stored sees what a dialog wrote.
    QSettings settings;
    settings.beginGroup(group);
    return settings.value(key);
}

void Store(const QString& group, const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(key, value);
}

class SaveDialogs : public testing::Test
{
protected:
    // Runs once before the first test of the suite, so the plug-ins registered here serve every
    // test.
    static void SetUpTestSuite()
    {
        // The image-file plug-in beside the test program gives the TIFF and PNG savers, the
        // library's own plug-in the sequence saver.
        zv::InitCore(false);
        zv::InitGui();
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings settings;
        settings.remove(kSeqGroup);
        settings.remove(kVideoGroup);
        settings.remove(QStringLiteral("lastSaveDir"));
        // Empty options make the stored "png" checked later come from the dialog under test, not
        // from an earlier test.
        zv::CxImageFormatManager::instance()->setFormatOptions(QStringLiteral("sequence"), {});
    }

    // Joins a relative name onto the temporary directory; the dialogs return absolute paths, and
    // the expectations are built the same way.
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // A new fixture object is built for each test, so each test gets its own directory, removed
    // when the fixture is destroyed.
    QTemporaryDir dir;
};

// ----- file save dialog -----

TEST_F(SaveDialogs, OpensOnTheLastFilterOfItsType)
{
    struct Case {
        // Bit 1 offers the image filters such as TIFF and bit 2 the sequence filter, as the checks
        // on the offered list below confirm; 3 offers both.
        int types;
        QString storedImg; // empty: nothing stored
        QString storedSeq;
        QString expected; // empty: the first filter offered
    };
    // Type 1 and 3 dialogs read the image key, type 2 the sequence key, and a stored filter is
    // matched by extension, case ignored. For example {1, "PNG (*.png)"} opens on the PNG filter,
    // {2, PNG in the image key} ignores that key and opens on sequence, and {1, "Foo files
    // (*.foo)"} matches nothing offered, so the first entry is expected.
    const Case cases[] = {
        {1, {}, {}, kTiffFilter}, // the default "TIFF (*.tif)" is not offered: its extension counts
        {3, {}, {}, kTiffFilter},
        {2, {}, {}, kSequenceFilter},
        {1, kPngFilter, {}, kPngFilter},
        {3, kPngFilter, kSequenceFilter, kPngFilter},
        {1, {}, kPngFilter, kTiffFilter}, // the sequence key is not the image key
        {2, kPngFilter, {}, kSequenceFilter},
        {2, {}, QStringLiteral("Sequences (*.SEQUENCE)"), kSequenceFilter},
        {1, QStringLiteral("PNG (*.png)"), {}, kPngFilter},
        {3, QStringLiteral("Sequences (*.sequence)"), {}, kSequenceFilter},
        {1, QStringLiteral("Foo files (*.foo)"), {}, {}},
        {2, {}, QStringLiteral("Foo files (*.foo)"), kSequenceFilter},
    };
    for (const Case& c : cases) {
        SetUp();
        if (!c.storedImg.isEmpty())
            Store(kSeqGroup, "lastSaveImgFilter", c.storedImg);
        if (!c.storedSeq.isEmpty())
            Store(kSeqGroup, "lastSaveSeqFilter", c.storedSeq);
        QString selected;
        QString first;
        QStringList offered;
        // The callback records what the dialog offers and rejects it, so getFileName returns an
        // empty name, and the cancel checks below see the settings untouched.
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CxFileSaveDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            selected = FilterCombo(dialog)->currentText();
            first = FilterCombo(dialog)->itemText(0);
            offered = dialog->nameFilters();
            dialog->reject();
        });
        EXPECT_EQ(CxFileSaveDialog::getFileName(nullptr, "Save",
                                                CxDataFormat::ExFormatTypes(c.types), dir.path()),
                  QString());
        // An empty expected value is resolved from the dialog itself: item 0 of its filter combo.
        const QString expected = c.expected.isEmpty() ? first : c.expected;
        EXPECT_EQ(selected, expected) << c.types << " " << c.storedImg.toStdString();
        EXPECT_EQ(offered.contains(kSequenceFilter), (c.types & 2) != 0);
        EXPECT_EQ(offered.contains(kTiffFilter), (c.types & 1) != 0);
        // Cancel leaves what was stored as it was.
        EXPECT_EQ(Stored(kSeqGroup, "lastSaveImgFilter").toString(), c.storedImg);
        EXPECT_EQ(Stored(kSeqGroup, "lastSaveSeqFilter").toString(), c.storedSeq);
    }
}

TEST_F(SaveDialogs, ChosenFilterIsRememberedPerType)
{
    // Returns the filter shown on opening and the returned file; an empty filter keeps the one the
    // dialog opened with. The callback captures locals by reference, which holds because
    // getFileName returns only after the callback has closed the dialog.
    const auto save = [this](int types, const QString& filter, const QString& name) {
        QString opened;
        WhenModal([&](QWidget* dialog) {
            opened = FilterCombo(dialog)->currentText();
            if (!filter.isEmpty())
                ChooseFilter(dialog, filter);
            TypeNameAndAccept(dialog, name);
        });
        const QString file = CxFileSaveDialog::getFileName(
            nullptr, "Save", CxDataFormat::ExFormatTypes(types), dir.path());
        return qMakePair(opened, file);
    };
    EXPECT_EQ(save(1, kPngFilter, "a"), qMakePair(kTiffFilter, path("a.png")));
    EXPECT_EQ(Stored(kSeqGroup, "lastSaveImgFilter").toString(), kPngFilter);
    EXPECT_EQ(save(2, {}, "b"), qMakePair(kSequenceFilter, path("b.sequence")));
    EXPECT_EQ(Stored(kSeqGroup, "lastSaveSeqFilter").toString(), kSequenceFilter);
    // Types 1 and 3 share their key; the sequence one stays apart.
    EXPECT_EQ(save(3, kSequenceFilter, "c"), qMakePair(kPngFilter, path("c.sequence")));
    // Case c stored the sequence filter under the shared image key, but type 1 does not offer it,
    // so the dialog falls back to TIFF, and accepting stores TIFF over it.
    EXPECT_EQ(save(1, {}, "d"), qMakePair(QString(kTiffFilter), path("d.tif")));
    EXPECT_EQ(save(2, {}, "e").first, kSequenceFilter);
    EXPECT_EQ(Stored(kSeqGroup, "lastSaveImgFilter").toString(), kTiffFilter);
}

TEST_F(SaveDialogs, ReturnedNameCarriesTheFilterExtension)
{
    struct Case {
        QString filter;
        QString typed;
        QString expected;
    };
    // A typed extension is kept when it matches the filter's, case ignored, as in "scan.TIF"; any
    // other extension gets the filter's appended, so "scan.tiff" under *.tif becomes
    // "scan.tiff.tif".
    const Case cases[] = {
        {kTiffFilter, "scan", "scan.tif"},           {kTiffFilter, "scan.TIF", "scan.TIF"},
        {kTiffFilter, "scan.tif", "scan.tif"},       {kTiffFilter, "scan.png", "scan.png.tif"},
        {kTiffFilter, "scan.tiff", "scan.tiff.tif"}, {kPngFilter, "scan.v2", "scan.v2.png"},
        {kSequenceFilter, "run", "run.sequence"},
    };
    for (const Case& c : cases) {
        WhenModal([&](QWidget* dialog) {
            ChooseFilter(dialog, c.filter);
            TypeNameAndAccept(dialog, c.typed);
        });
        EXPECT_EQ(CxFileSaveDialog::getFileName(nullptr, "Save", CxDataFormat::ExFormatTypes(3),
                                                dir.path()),
                  path(c.expected))
            << c.typed.toStdString();
    }
}

TEST_F(SaveDialogs, SequenceRowShowsTheFrameFormatAndKeepsItsChoice)
{
    zv::CxImageFormatManager* manager = zv::CxImageFormatManager::instance();
    QString label;
    bool inLastRow = false;
    QString storedAtSwitch;
    bool goneForTiff = false;
    QString shownAgain;
    WhenModal([&](QWidget* dialog) {
        QComboBox* formats = FrameFormatCombo(dialog);
        ASSERT_NE(formats, nullptr);
        // The frame-format combo sits in a row widget; that row is what the dialog places in its
        // grid.
        auto* row = formats->parentWidget();
        auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
        ASSERT_NE(grid, nullptr);
        const int index = grid->indexOf(row);
        ASSERT_GE(index, 0);
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        // The row must be in the grid's last row and its column 1.
        inLastRow = r == grid->rowCount() - 1 && c == 1;
        for (QLabel* l : row->findChildren<QLabel*>())
            label += l->text();
        // PNG is picked here, before any filter switch, so the switch below is what must store it.
        formats->setCurrentIndex(formats->findText(kPngFilter));

        // Away and back: the options are stored at the switch, a fresh saver shows them.
        ChooseFilter(dialog, kTiffFilter);
        storedAtSwitch = manager->formatOptions("sequence").value(kFrameFormatKey).toString();
        goneForTiff = FrameFormatCombo(dialog) == nullptr;
        ChooseFilter(dialog, kSequenceFilter);
        ASSERT_NE(FrameFormatCombo(dialog), nullptr);
        shownAgain = FrameFormatCombo(dialog)->currentText();
        // Stepping through TIFF back to PNG makes one more real change, so the options read after
        // cancel come from this last edit; either way they hold png.
        FrameFormatCombo(dialog)->setCurrentIndex(FrameFormatCombo(dialog)->findText(kTiffFilter));
        FrameFormatCombo(dialog)->setCurrentIndex(FrameFormatCombo(dialog)->findText(kPngFilter));
        static_cast<QDialog*>(dialog)->reject();
    });
    // With the sequence filter under the image key, a type 3 dialog opens on it and shows the
    // frame-format row straight away.
    Store(kSeqGroup, "lastSaveImgFilter", kSequenceFilter);
    EXPECT_EQ(
        CxFileSaveDialog::getFileName(nullptr, "Save", CxDataFormat::ExFormatTypes(3), dir.path()),
        QString());
    EXPECT_EQ(label, "Image frame format:");
    EXPECT_TRUE(inLastRow);
    EXPECT_EQ(storedAtSwitch, "png");
    EXPECT_TRUE(goneForTiff);
    EXPECT_EQ(shownAgain, kPngFilter);
    // Cancelled: the filter is not remembered, the edited options are.
    EXPECT_EQ(Stored(kSeqGroup, "lastSaveImgFilter").toString(), kSequenceFilter);
    EXPECT_EQ(manager->formatOptions("sequence").value(kFrameFormatKey).toString(), "png");

    // The next sequence saver records its frames as PNG files.
    std::unique_ptr<zv::IxDataSaver> saver(manager->saverForFile(path("rec.sequence")));
    ASSERT_NE(saver, nullptr);
    zv::SxImageBuf image;
    // A small 2 by 2 unsigned 8-bit image; AllocBuffer reports success with 0.
    ASSERT_EQ(
        zv::AllocBuffer(image, 2, 2, 1, zv::eUInt8, 0, 8, zv::ePixel, true, zv::eNoCompression),
        0u);
    // Filling stride times two bytes covers both rows, including any padding at each row's end.
    std::fill(image.data, image.data + image.stride * 2, 7);
    zv::CxImageData frame;
    frame.setImageShallow(image, 0, 0, QDateTime());
    ASSERT_TRUE(saver->open());
    EXPECT_TRUE(saver->save(&frame, 0));
    EXPECT_TRUE(saver->close());
    // Frames go into a "rec_files" folder beside the sequence file; exactly one frame was saved,
    // so exactly one file is expected.
    const QStringList frames = QDir(path("rec_files")).entryList(QDir::Files);
    ASSERT_EQ(frames.size(), 1) << frames.join(' ').toStdString();
    EXPECT_TRUE(frames.first().endsWith(".png")) << frames.first().toStdString();
}

TEST_F(SaveDialogs, ClosedDialogHoldsNoOptionsWidget)
{
    for (int result : {QDialog::Accepted, QDialog::Rejected}) {
        CxFileSaveDialog dialog(nullptr, "Save", dir.path(), kTiffFilter + ";;" + kSequenceFilter,
                                kSequenceFilter);
        ASSERT_NE(FrameFormatCombo(&dialog), nullptr);
        FrameFormatCombo(&dialog)->setCurrentIndex(FrameFormatCombo(&dialog)->findText(kPngFilter));
        WhenModal([&](QWidget* modal) {
            if (result == QDialog::Accepted)
                TypeNameAndAccept(modal, "x");
            else
                static_cast<QDialog*>(modal)->reject();
        });
        EXPECT_EQ(dialog.exec(), result);
        // Accepted or rejected, the closed dialog no longer holds the row, yet the PNG choice was
        // stored.
        EXPECT_EQ(FrameFormatCombo(&dialog), nullptr);
        EXPECT_EQ(zv::CxImageFormatManager::instance()
                      ->formatOptions("sequence")
                      .value(kFrameFormatKey)
                      .toString(),
                  "png");
        // Clearing the options here keeps the next pass from passing on the value stored by this
        // one.
        zv::CxImageFormatManager::instance()->setFormatOptions(QStringLiteral("sequence"), {});
    }
}

// ----- video-to-file dialog -----

struct VideoForm {
    // Looks up each control by object name; the button box lookup is used directly, while complete
    // reports whether every other lookup found its control.
    explicit VideoForm(CxVideoToFileDlg& d)
        : edit(d.findChild<QLineEdit*>("editFilename")), stop(d.findChild<QComboBox*>("cbStop")),
          spin(d.findChild<QDoubleSpinBox*>("spinLength")),
          units(d.findChild<QComboBox*>("cbUnits")),
          metadata(d.findChild<QCheckBox*>("chkExportMetadata")),
          ok(d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)),
          browse(d.findChild<QPushButton*>("btFilename"))
    {}
    bool complete() const { return edit && stop && spin && units && metadata && ok && browse; }
    void choose(QComboBox* combo, const QString& text) const
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
    }

    QLineEdit* edit;
    QComboBox* stop;
    QDoubleSpinBox* spin;
    QComboBox* units;
    QCheckBox* metadata;
    QAbstractButton* ok;
    QPushButton* browse;
};

// Creates an empty file so the dialog's next proposal has to pass over that name; QFile closes it
// on leaving.
void Touch(const QString& file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST_F(SaveDialogs, VideoFirstUseProposesAFreeNameInTheSaveFolder)
{
    zv::SetLastSaveDir(dir.path());
    // Each pass creates the proposed file, so the next dialog proposes the next free name:
    // "video.sequence", then "video(1).sequence", then "video(2).sequence".
    for (const char* expected : {"video.sequence", "video(1).sequence", "video(2).sequence"}) {
        CxVideoToFileDlg dialog;
        VideoForm form(dialog);
        ASSERT_TRUE(form.complete());
        EXPECT_EQ(form.edit->text(), path(expected));
        EXPECT_EQ(form.edit->toolTip(), path(expected));
        EXPECT_TRUE(form.edit->isReadOnly());
        EXPECT_EQ(form.stop->currentText(), "Manual stop");
        EXPECT_EQ(form.stop->count(), 2);
        EXPECT_DOUBLE_EQ(form.spin->value(), 1.0);
        EXPECT_EQ(form.units->currentText(), "min");
        EXPECT_EQ(form.units->count(), 3);
        EXPECT_FALSE(form.spin->isEnabled());
        EXPECT_FALSE(form.units->isEnabled());
        EXPECT_TRUE(form.metadata->isChecked());
        EXPECT_TRUE(form.ok->isEnabled());
        EXPECT_EQ(form.ok->text(), "Start");
        EXPECT_EQ(dialog.windowTitle(), "Video To File");
        EXPECT_EQ(dialog.size(), QSize(439, 143));
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
        // With Manual stop the length is 0 seconds, although the spin box shows 1 and the unit
        // min.
        const zv::CxDuration length = dialog.length();
        EXPECT_EQ(length.value, 0.0);
        EXPECT_EQ(length.unit, zv::CxUnits::eSecond);
        EXPECT_TRUE(dialog.exportMetadata());
        Touch(path(expected));
    }
}

TEST_F(SaveDialogs, VideoLengthFollowsStopAndUnit)
{
    struct Case {
        QString unit;
        zv::CxUnits::ExTime expected;
    };
    const Case cases[] = {
        {"s", zv::CxUnits::eSecond}, {"min", zv::CxUnits::eMinute}, {"h", zv::CxUnits::eHour}};
    CxVideoToFileDlg dialog;
    VideoForm form(dialog);
    ASSERT_TRUE(form.complete());
    form.choose(form.stop, "Custom");
    EXPECT_TRUE(form.spin->isEnabled());
    EXPECT_TRUE(form.units->isEnabled());
    for (const Case& c : cases) {
        // The value is set again each pass, and only the unit changes: "s", "min" and "h" give
        // second, minute and hour with the same 2.5.
        form.spin->setValue(2.5);
        form.choose(form.units, c.unit);
        const zv::CxDuration length = dialog.length();
        EXPECT_DOUBLE_EQ(length.value, 2.5) << c.unit.toStdString();
        EXPECT_EQ(length.unit, c.expected);
    }
    form.choose(form.stop, "Manual stop");
    EXPECT_FALSE(form.spin->isEnabled());
    EXPECT_FALSE(form.units->isEnabled());
    // Back on Manual stop the length is again 0 seconds, whatever the spin and unit still show.
    const zv::CxDuration manual = dialog.length();
    EXPECT_EQ(manual.value, 0.0);
    EXPECT_EQ(manual.unit, zv::CxUnits::eSecond);
}

TEST_F(SaveDialogs, VideoOkStoresEveryChoiceAndCancelNothing)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("run"));
    zv::SetLastSaveDir(dir.path());
    {
        CxVideoToFileDlg dialog;
        VideoForm form(dialog);
        form.choose(form.stop, "Custom");
        form.spin->setValue(90);
        form.choose(form.units, "h");
        form.metadata->setChecked(false);
        form.edit->setText(path("run/cells.sequence"));
        // Rejected after every field was changed: no video settings group may be created and the
        // last save folder stays the temporary directory, with its trailing slash.
        dialog.reject();
    }
    EXPECT_TRUE(QSettings().childGroups().contains(kVideoGroup) == false);
    EXPECT_EQ(zv::LastSaveDir(), dir.path() + "/");
    {
        CxVideoToFileDlg dialog;
        VideoForm form(dialog);
        EXPECT_EQ(form.stop->currentText(), "Manual stop");
        form.choose(form.stop, "Custom");
        form.spin->setValue(90);
        form.choose(form.units, "h");
        form.metadata->setChecked(false);
        form.edit->setText(path("run/cells.sequence"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // Only the file name is stored, not its folder; the folder becomes the last save folder, given
    // with a trailing slash.
    EXPECT_EQ(Stored(kVideoGroup, "filename").toString(), "cells.sequence");
    EXPECT_EQ(Stored(kVideoGroup, "stop").toInt(), 1);
    EXPECT_DOUBLE_EQ(Stored(kVideoGroup, "length").toDouble(), 90.0);
    EXPECT_EQ(Stored(kVideoGroup, "units").toInt(), 4);
    EXPECT_EQ(Stored(kVideoGroup, "exportMetadata").toBool(), false);
    EXPECT_EQ(zv::LastSaveDir(), path("run/"));

    // With cells.sequence now on disk, the next dialog proposes cells(1).sequence and restores
    // every stored choice, Custom stop with spin and units enabled among them.
    Touch(path("run/cells.sequence"));
    CxVideoToFileDlg next;
    VideoForm form(next);
    EXPECT_EQ(form.edit->text(), path("run/cells(1).sequence"));
    EXPECT_EQ(form.stop->currentText(), "Custom");
    EXPECT_DOUBLE_EQ(form.spin->value(), 90.0);
    EXPECT_EQ(form.units->currentText(), "h");
    EXPECT_TRUE(form.spin->isEnabled());
    EXPECT_FALSE(form.metadata->isChecked());
}

TEST_F(SaveDialogs, VideoProposalStaysInTheSaveFolder)
{
    struct Case {
        QVariant stored;
        QString expected;
    };
    // A stored name is cut down to its last path part and joined to the last save folder, so
    // "../x.sequence" and "/etc/y.sequence" stay inside it; ".." and an empty value give the
    // default "video.sequence".
    const Case cases[] = {
        {"../x.sequence", "x.sequence"},  {"/etc/y.sequence", "y.sequence"},
        {"sub/z.sequence", "z.sequence"}, {"..", "video.sequence"},
        {QString(), "video.sequence"},    {"plain.sequence", "plain.sequence"},
    };
    ASSERT_TRUE(QDir(dir.path()).mkpath("last"));
    for (const Case& c : cases) {
        zv::SetLastSaveDir(path("last"));
        Store(kVideoGroup, "filename", c.stored);
        CxVideoToFileDlg dialog;
        EXPECT_EQ(dialog.filename(), path("last/" + c.expected))
            << c.stored.toString().toStdString();
    }
}

TEST_F(SaveDialogs, VideoGivenNameAndUnknownStoredEntries)
{
    Store(kVideoGroup, "stop", 7);
    Store(kVideoGroup, "units", 0); // microseconds are not offered
    Touch(path("given.sequence"));
    // The given name exists on disk, so the proposal moves on to given(1); out-of-range stored
    // stop and unit indexes fall back to Manual stop and seconds.
    CxVideoToFileDlg dialog(path("given.sequence"), nullptr);
    VideoForm form(dialog);
    EXPECT_EQ(form.edit->text(), path("given(1).sequence"));
    EXPECT_EQ(form.stop->currentText(), "Manual stop");
    EXPECT_EQ(form.units->currentText(), "s");
}

TEST_F(SaveDialogs, VideoOkOnlyWithAFileName)
{
    CxVideoToFileDlg dialog;
    VideoForm form(dialog);
    // An empty name disables the OK button and clears the tooltip; a name enables it and the
    // tooltip shows that name.
    form.edit->setText(QString());
    EXPECT_FALSE(form.ok->isEnabled());
    EXPECT_EQ(form.edit->toolTip(), QString());
    form.edit->setText(path("a.sequence"));
    EXPECT_TRUE(form.ok->isEnabled());
    EXPECT_EQ(form.edit->toolTip(), path("a.sequence"));
}

TEST_F(SaveDialogs, VideoBrowseChoosesASequenceFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("pick"));
    zv::SetLastSaveDir(path("pick"));
    CxVideoToFileDlg dialog;
    VideoForm form(dialog);
    QString caption;
    QString filter;
    // The browse dialog opens on the sequence filter, so the typed "rec" comes back as
    // "rec.sequence" in the chosen folder, which also becomes the last save folder.
    WhenModal([&](QWidget* modal) {
        caption = modal->windowTitle();
        filter = FilterCombo(modal)->currentText();
        TypeNameAndAccept(modal, "rec");
    });
    form.browse->click();
    EXPECT_EQ(caption, "Enter a filename");
    EXPECT_EQ(filter, kSequenceFilter);
    EXPECT_EQ(form.edit->text(), path("pick/rec.sequence"));
    EXPECT_EQ(zv::LastSaveDir(), path("pick/"));

    // Cancelled: the field keeps its name.
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    form.browse->click();
    EXPECT_EQ(form.edit->text(), path("pick/rec.sequence"));
}

// ----- on a real screen -----

TEST_F(SaveDialogs, ScreenBothDialogs)
{
    // Optional folder for screenshots of both dialogs; when the variable is empty, nothing is
    // saved.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    {
        CxFileSaveDialog dialog(nullptr, "Save", dir.path(),
                                kTiffFilter + ";;" + kPngFilter + ";;" + kSequenceFilter,
                                kSequenceFilter);
        dialog.resize(640, 420);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QComboBox* formats = FrameFormatCombo(&dialog);
        ASSERT_NE(formats, nullptr);
        QWidget* row = formats->parentWidget();
        EXPECT_TRUE(row->isVisible());
        // The frame-format row lies fully inside the dialog, is tall enough for its combo and is
        // enabled.
        EXPECT_TRUE(dialog.rect().contains(QRect(row->mapTo(&dialog, QPoint()), row->size())));
        EXPECT_GE(row->height(), formats->sizeHint().height());
        EXPECT_TRUE(formats->isEnabled());
        const QImage image = dialog.grab().toImage();
        // A grab has the dialog's logical size scaled by the device pixel ratio.
        EXPECT_EQ(image.size(), dialog.size() * image.devicePixelRatio());
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("filesavedialog.png")));
        dialog.reject();
    }
    {
        zv::SetLastSaveDir(dir.path());
        CxVideoToFileDlg dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        VideoForm form(dialog);
        // The offscreen platform's fonts need more room than the form gives.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            EXPECT_EQ(dialog.size(), QSize(439, 143));
        else
            EXPECT_EQ(dialog.size(), QSize(439, 143).expandedTo(dialog.minimumSizeHint()));
        EXPECT_TRUE(form.ok->isEnabled());
        EXPECT_FALSE(form.spin->isEnabled());
        // Every control of the form lies fully inside the dialog, which shows the layout fits at
        // the size checked above.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 form.edit, form.browse, form.stop, form.spin, form.units, form.metadata, form.ok})
            EXPECT_TRUE(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint()), w->size())))
                << w->objectName().toStdString();
        const QImage image = dialog.grab().toImage();
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("videotofiledlg.png")));
        dialog.reject();
    }
}

} // namespace
