/*
 * Tests GetColorBitDepthFromDir on a temporary folder of *.cbd files. The files are read by a test
 * loader that is registered once, with the format lists refreshed so the manager sees it. Each
 * test gets fresh outputs, a Protocol and a ProgressInfo from the fixture. Tests check the
 * returned codes, the bits and type written, the protocol lines without time stamps, and the
 * updated signals, including cancellation and translated texts.
 */
#include "formatlists.h"

#include "vek_utils/colordepthdir.h"
#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTranslator>

namespace vektest {

// Reads "*.cbd" files holding "<bits> <data type>" as a 1 x 1 image of that depth and type;
// any other content does not load.
class CxDepthFileLoader : public zv::IxImageDataLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxDepthFileLoader() = default;

    bool load() override
    {
        QFile file(m_input);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // simplified collapses whitespace, so "12  4\n" splits into two fields. "broken" or "x"
        // gives one field, so the load fails.
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        bool bitsOk = false, typeOk = false;
        if (fields.size() == 2) {
            m_bits = fields[0].toInt(&bitsOk);
            m_type = fields[1].toInt(&typeOk);
        }
        // The assignment also yields the result, so the flag and the return value always agree.
        return m_loaded = bitsOk && typeOk;
    }
    bool loaded() const override { return m_loaded; }
    void unload() override { m_loaded = false; }
    int sequenceSize() override { return 1; }
    QString inputFile() const override { return m_input; }
    void setInputFile(const QString& path) override { m_input = path; }
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {{"Depth test (*.cbd)", zv::CxDataFormat::eSingleImage}};
    }
    double loadedFps() override { return 0; }

protected:
    zv::IxData* data_low(int) override
    {
        zv::SxImageBuf image;
        // The file's second number is cast straight to the data type. The tests pair 4 with
        // eUInt16 and 3 with eInt16.
        if (zv::AllocBuffer(image, 1, 1, 1, static_cast<zv::ExImageDataType>(m_type), 0, m_bits,
                            zv::ePixel, true, zv::eNoCompression) != 0)
            return nullptr;
        image.colorBitDepth = m_bits; // also a depth of 0, which the allocator would widen
        auto* data = new zv::CxImageData;
        data->setImageShallow(image, 0, 0, QDateTime());
        return data;
    }

private:
    bool m_loaded = false;
    QString m_input;
    int m_bits = 0;
    int m_type = 0;
};

} // namespace vektest

namespace {

void registerDepthLoaderOnce()
{
    // The lambda initialises a static, so it runs once per process even though SetUp calls it for
    // every test.
    static const bool registered = [] {
        zv::CxRtti* rtti = zv::CxRtti::instance();
        const QString iface = QStringLiteral("IxImageDataLoader");
        rtti->registerClass(nullptr, vektest::CxDepthFileLoader::staticMetaObject, iface);
        // Needed because an earlier test may already have made the manager read its lists.
        vektest::RefreshFormatLists();
        return true;
    }();
    (void)registered;
}

class ColorDepthDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerDepthLoaderOnce();
        ASSERT_TRUE(dir.isValid());
    }

    void write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes when it leaves scope, so the content is on disk before the scan.
        file.write(content);
    }

    // The protocol's lines without their time stamps.
    static QStringList texts(util::Protocol& protocol)
    {
        QStringList out;
        for (const QString& line : protocol.getProtocol())
            out << line.mid(line.indexOf(QLatin1String("]: ")) + 3);
        return out;
    }

    unsigned int scan(const QString& folder)
    {
        // bits starts at -1 and type at eComplex, so a test can tell whether the scan wrote them.
        return util::GetColorBitDepthFromDir(folder, {"*.cbd"}, &bits, &type, &protocol, &progress);
    }

    QTemporaryDir dir;
    util::Protocol protocol;
    util::ProgressInfo progress;
    int bits = -1;
    zv::ExImageDataType type = zv::eComplex;
};

TEST_F(ColorDepthDir, NullOutputsAreRefusedFirst)
{
    zv::ExImageDataType t = zv::eComplex;
    int b = -1;
    // Both outputs null gives one code, and only the type null gives another, so the bits pointer
    // is checked first. Neither local is changed.
    EXPECT_EQ(util::GetColorBitDepthFromDir(dir.path(), {"*"}, nullptr, nullptr, nullptr, nullptr),
              0xA0004315u);
    EXPECT_EQ(util::GetColorBitDepthFromDir(dir.path(), {"*"}, &b, nullptr, nullptr, nullptr),
              0xA0004316u);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(t, zv::eComplex);
}

TEST_F(ColorDepthDir, FolderWithoutMatchesTouchesNothing)
{
    // a.png misses the filter and sub.cbd is a folder, so no file matches.
    write("a.png", "12 4");
    QDir(dir.path()).mkdir("sub.cbd");
    progress.setTotalProgress(42, "before");
    EXPECT_EQ(scan(dir.path()), 0xA0000000u);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(type, zv::eComplex);
    EXPECT_TRUE(protocol.isEmpty());
    double total, task;
    QString totalMessage, taskMessage;
    progress.getInfo(total, totalMessage, task, taskMessage);
    // Progress still shows 42 and "before", so the scan did not reset it.
    EXPECT_EQ(total, 42.0);
    EXPECT_EQ(totalMessage, "before");
}

TEST_F(ColorDepthDir, LargestDepthWinsWithTheTypeOfItsFirstImage)
{
    write("a.cbd", "8 2");
    write("b.cbd", "12 4");
    write("c.cbd", "12 3"); // a tie keeps the type seen first, whatever the listing order
    write("d.cbd", "10 4");
    // If counted, the hidden 16-bit file would win. The expected 12 and "4 of 4" show that hidden
    // files are skipped.
    write(".hidden.cbd", "16 4");
    // A path with a trailing slash is accepted too.
    EXPECT_EQ(scan(dir.path() + "/"), 0u);
    EXPECT_EQ(bits, 12);
    const QStringList order = QDir(dir.path()).entryList({"*.cbd"}, QDir::Files, QDir::Unsorted);
    // Which type the tie keeps depends on which of b.cbd and c.cbd the unsorted listing gives
    // first.
    const zv::ExImageDataType first =
        order.indexOf("b.cbd") < order.indexOf("c.cbd") ? zv::eUInt16 : zv::eInt16;
    EXPECT_EQ(type, first);
    EXPECT_EQ(texts(protocol),
              QStringList({"0 of 4 files checked.", "4 of 4 files checked.", "Done."}));
}

TEST_F(ColorDepthDir, TwentyFiveFilesWithFailuresAndProgress)
{
    for (int i = 0; i < 25; ++i)
        write(QString("f%1.cbd").arg(i, 2, 10, QChar('0')), i == 7 ? "broken" : "9 4");
    QStringList totals;
    // The sender is on this thread, so the connection is direct and every update is recorded in
    // order.
    QObject::connect(&progress, &util::ProgressInfo::updated, [&] {
        double total, task;
        QString totalMessage, taskMessage;
        progress.getInfo(total, totalMessage, task, taskMessage);
        totals << QString::number(total) + " " + totalMessage;
    });
    ASSERT_EQ(scan(dir.path()), 0u);
    EXPECT_EQ(bits, 9);
    EXPECT_EQ(type, zv::eUInt16);

    // The failure line sits after its file's count line; the broken file is somewhere in
    // the unsorted listing, so place it by its position.
    const QStringList order = QDir(dir.path()).entryList({"*.cbd"}, QDir::Files, QDir::Unsorted);
    const int broken = order.indexOf("f07.cbd");
    QStringList expected = {"0 of 25 files checked.", "10 of 25 files checked.",
                            "20 of 25 files checked."};
    // A count line comes every ten files. The broken file at listing position 13 goes to index 13
    // / 10 + 1 = 2, right after "10 of 25".
    expected.insert(broken / 10 + 1, "Failed to read f07.cbd.");
    expected << "25 of 25 files checked."
             << "Done.";
    EXPECT_EQ(texts(protocol), expected);

    // A reset first, then one update per file with the running total.
    ASSERT_EQ(totals.size(), 26);
    // After the reset, total is 0 and the message is empty.
    EXPECT_EQ(totals.first(), "0 ");
    // One file of 25 is 4 percent.
    EXPECT_EQ(totals.at(1), "4 Detecting color depth...");
    EXPECT_EQ(totals.last(), "100 Detecting color depth...");
}

TEST_F(ColorDepthDir, CancelAfterThreeFilesStillReportsWhatWasFound)
{
    for (int i = 0; i < 6; ++i)
        write(QString("f%1.cbd").arg(i), "11 4");
    int updates = 0;
    QObject::connect(&progress, &util::ProgressInfo::updated, [&] {
        // Cancelling during the fourth update stops the scan after the third file. The bits found
        // so far are still reported.
        if (++updates == 4) // the reset, then three files
            progress.cancel();
    });
    EXPECT_EQ(scan(dir.path()), 0xA0000000u);
    EXPECT_EQ(bits, 11);
    EXPECT_EQ(type, zv::eUInt16);
    EXPECT_EQ(texts(protocol),
              QStringList({"0 of 6 files checked.", "6 of 6 files checked.", "Done."}));
    // No update follows the cancel, so the flag is checked before the next file.
    EXPECT_EQ(updates, 4);
}

// A backslash is part of a folder's name here: the files are read from inside the folder,
// not from a sibling whose name continues the folder's.
TEST_F(ColorDepthDir, FolderNameEndingInABackslashStillGetsTheSeparator)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("deep\\"));
    write("deep\\/a.cbd", "12 4");
    write("deep\\a.cbd", "3 2");
    EXPECT_EQ(scan(dir.filePath("deep\\")), 0u);
    EXPECT_EQ(bits, 12);
    EXPECT_EQ(type, zv::eUInt16);
}

// Texts are looked up in the context "QObject" with their placeholders still in them.
class QObjectTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // An empty result falls back to the source text.
        if (QByteArray(context) != "QObject")
            return QString();
        const QByteArray text(source);
        if (text == "%1 of %2 files checked.")
            return QStringLiteral("%2 / %1");
        if (text == "Failed to read %1.")
            return QStringLiteral("unreadable: %1");
        if (text == "Done.")
            return QStringLiteral("finished");
        if (text == "Detecting color depth...")
            return QStringLiteral("depth");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

TEST_F(ColorDepthDir, TextsAreTranslatedBeforeTheirPlaceholdersAreFilled)
{
    write("bad.cbd", "x");
    QObjectTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const unsigned int result = scan(dir.path());
    // Removed before the local translator goes out of scope.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(result, 0xA0000000u);
    EXPECT_EQ(texts(protocol), QStringList({"1 / 0", "unreadable: bad.cbd", "1 / 1", "finished"}));
    double total, task;
    QString totalMessage, taskMessage;
    progress.getInfo(total, totalMessage, task, taskMessage);
    EXPECT_EQ(totalMessage, "depth");
}

TEST_F(ColorDepthDir, ImagesWithoutDepthAndNoProtocolOrProgress)
{
    // A zero-depth image and an unreadable file, scanned with no protocol and no progress.
    write("zero.cbd", "0 2");
    write("bad.cbd", "x");
    int b = -1;
    zv::ExImageDataType t = zv::eComplex;
    EXPECT_EQ(util::GetColorBitDepthFromDir(dir.path(), {"*.cbd"}, &b, &t, nullptr, nullptr),
              0xA0000000u);
    EXPECT_EQ(b, 0);
    // With no image deeper than 0, bits is 0 and type is eUnknownDataType, not the file's type.
    EXPECT_EQ(t, zv::eUnknownDataType);
}

} // namespace

#include "test_colordepthdir.moc"
