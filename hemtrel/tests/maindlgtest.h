#pragma once

// What the main dialog's tests share: a view of the dialog's state, a way to answer the
// modal dialogs it opens, and folders of generated images.

#include "hemtrel/entropydlg.h"
#include "hemtrel/maindlg.h"
#include "ui_maindlg.h"

#include "hm_api/project/project.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/core/image/image.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace hm {
namespace gui {

struct MainDlgProbe {
    static Ui::MainDlg& ui(MainDlg& d) { return *d.ui; }
    static Project* project(MainDlg& d) { return d.project; }
    static Worker& worker(MainDlg& d) { return d.worker; }
    static util::Protocol& protocol(MainDlg& d) { return d.protocol; }
    static int detectedColorDepth(MainDlg& d) { return d.detectedColorDepth; }
    static int detectedDataType(MainDlg& d) { return d.detectedDataType; }
    static const zv::SxImageBuf& previewImage(MainDlg& d) { return d.previewImage; }
    static bool exitRequested(MainDlg& d) { return d.exitRequested; }
    static void updateUi(MainDlg& d) { d.updateUi(); }
};

} // namespace gui
} // namespace hm

namespace hemtreltest {

// Answers still waiting for their modal widget, and the test they belong to: an answer never
// outlives its test.
struct PendingAnswers {
    int count = 0;
    int epoch = 0;
};
inline PendingAnswers& Pending()
{
    static PendingAnswers pending;
    return pending;
}

template <class T> void PollModal(std::function<void(T*)> act, int epoch, int delay)
{
    QTimer::singleShot(delay, [act, epoch] {
        if (Pending().epoch != epoch)
            return; // the test is over
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            --Pending().count;
            act(w);
            return;
        }
        PollModal<T>(act, epoch, 0);
    });
}

// The next modal widget of type T that opens gets act; polls from timers, so that it runs
// inside the modal loop. Widgets of other types (a progress dialog) are waited out.
template <class T> void WhenModal(std::function<void(T*)> act)
{
    ++Pending().count;
    PollModal<T>(std::move(act), Pending().epoch, 0);
}

// At the end of a test: every answer was taken; the rest are dropped.
inline void ExpectNoPendingAnswers()
{
    EXPECT_EQ(Pending().count, 0) << "a modal dialog that a test answers never opened";
    Pending().count = 0;
    ++Pending().epoch;
}

// The file dialog's name field takes the path, as a user would type it, and is accepted.
inline void AnswerFileDialog(const QString& path)
{
    WhenModal<QFileDialog>([path](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

// The text of the next message box, answered with the button; text receives it.
inline void AnswerMessageBox(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    WhenModal<QMessageBox>([text, button](QMessageBox* box) {
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

// A configuration as the user enters it in the configuration dialog.
struct Configuration {
    int entType;
    int calcType;
    int halfWidthOrA = 0; // 0: the dialog's value stays
    int halfHeightOrB = 0;
    double phiDegrees = -1; // below 0: the dialog's value stays
    double alpha = -1;      // below 0: the dialog's value stays
};

// The configuration dialog answered as a user fills it: type, calculation, sizes, then OK
// (or Cancel).
inline void AnswerEntropyDlg(const Configuration& c, bool ok = true)
{
    WhenModal<hm::gui::EntropyDlg>([c, ok](hm::gui::EntropyDlg* dlg) {
        auto* entropy = dlg->findChild<QComboBox*>(QStringLiteral("comboEntropy"));
        entropy->setCurrentIndex(entropy->findData(c.entType));
        auto* calculation = dlg->findChild<QComboBox*>(QStringLiteral("comboCalculation"));
        calculation->setCurrentIndex(calculation->findData(c.calcType));
        if (c.halfWidthOrA > 0) {
            dlg->findChild<QSpinBox*>(QStringLiteral("spinHW_A"))->setValue(c.halfWidthOrA);
            dlg->findChild<QSpinBox*>(QStringLiteral("spinHH_B"))->setValue(c.halfHeightOrB);
        }
        if (c.phiDegrees >= 0)
            dlg->findChild<QDoubleSpinBox*>(QStringLiteral("spinPhi"))->setValue(c.phiDegrees);
        if (c.alpha >= 0)
            dlg->findChild<QDoubleSpinBox*>(QStringLiteral("spinAlpha"))->setValue(c.alpha);
        dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
            ->click();
    });
}

// Pixel values of one image: x, y and the image's number give each sample.
using SampleFn = std::function<unsigned(int x, int y, int c)>;

// An image file of the framework's image class: 8-bit samples in 1 or 3 channels, or 16-bit
// samples in one.
inline void WriteImage(const QString& path, int w, int h, int channels, zv::ExImageDataType type,
                       const SampleFn& sample)
{
    zv::SxImageBuf buf;
    ASSERT_EQ(
        zv::AllocBuffer(buf, w, h, channels, type, 0, 0, zv::ePixel, true, zv::eNoCompression), 0u);
    for (int y = 0; y < h; ++y) {
        unsigned char* row = buf.data + qint64(y) * buf.stride;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c);
                if (type == zv::eUInt16)
                    reinterpret_cast<quint16*>(row)[x * channels + c] = quint16(v);
                else
                    row[x * channels + c] = static_cast<unsigned char>(v);
            }
    }
    zv::CxImage image(buf);
    zv::FreeBuffer(buf);
    ASSERT_EQ(image.save(path, zv::CxImage::SxSaveParams()), 0u) << path.toStdString();
}

inline void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

inline QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A dialog as the program makes it, with the organisation and application names of the
// program so that its settings land in the scratch settings file.
class MainDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
        ASSERT_TRUE(folder.isValid());
        dialog = std::make_unique<hm::gui::MainDlg>();
    }
    void TearDown() override
    {
        dialog.reset();
        ExpectNoPendingAnswers();
    }

    Ui::MainDlg& ui() { return hm::gui::MainDlgProbe::ui(*dialog); }
    hm::Project* project() { return hm::gui::MainDlgProbe::project(*dialog); }
    QStringList protocolLines() { return hm::gui::MainDlgProbe::protocol(*dialog).getProtocol(); }

    // A folder of the scratch folder, chosen through the folder dialog.
    void chooseFolder(const QString& dir)
    {
        AnswerFileDialog(dir);
        ui().btChooseDir->click();
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString makeFolder(const QString& name)
    {
        const QString dir = path(name);
        EXPECT_TRUE(QDir().mkpath(dir));
        return dir;
    }

    QTemporaryDir folder;
    std::unique_ptr<hm::gui::MainDlg> dialog;
};

} // namespace hemtreltest
