/*
 * Provides fake image loaders and savers with overlapping and differently cased format lists, plus
 * two manager subclasses for tests. The overlaps are *.fkp from two loaders, *.fks from two savers
 * and *.mat as both loader and saver, so tests can see which class a manager picks for a format.
 * All loaders share CxFakeLoader's behaviour, and the input name decides success. Savers log each
 * call and the received frame's fields into the process-wide Journal, whose fail flags make the
 * matching call return false. RegisterFakesOnce adds the classes to the registry once per process
 * in a fixed order. TestListManager serves formats from plain lists without using the registry.
 */
#pragma once

// Fake image loaders and savers for the format manager tests, registered under the image
// interfaces as plug-ins register theirs, and managers that open the protected operations.
// The savers write what they were asked to do into one journal, since the manager makes them.

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>

namespace zvtest {

// Hands out one 3 x 2 grey frame (pixel at row r, column c = 10 r + c + 1) whose common
// metadata item names the input (camera model) and the loader class (software). Inputs whose
// name starts with "fail" do not load; those starting with "blank" load but give no frame.
class CxFakeLoader : public zv::IxImageDataLoader
{
    Q_OBJECT

public:
    // The Q_INVOKABLE constructor lets an instance be created from the meta-object alone, which is
    // all RegisterFakesOnce hands to the registry.
    Q_INVOKABLE CxFakeLoader() = default;

    bool load() override { return m_loaded = !inputName().startsWith(QLatin1String("fail")); }
    bool loaded() const override { return m_loaded; }
    void unload() override { m_loaded = false; }
    int sequenceSize() override { return 1; }
    QString inputFile() const override { return m_input; }
    void setInputFile(const QString& path) override { m_input = path; }
    // The format is ignored. Non-null buffer bytes become the input name, so a buffer holding
    // "fail..." makes load return false.
    void setBuffer(const QByteArray& buffer, const QString& /*format*/) override
    {
        m_buffer = buffer;
    }
    QList<zv::CxDataFormat> supportedDataFormats() const override { return {}; }
    double loadedFps() override { return 0; }

protected:
    zv::IxData* data_low(int frame) override
    {
        // Only frame 0 exists, matching sequenceSize returning 1.
        if (frame != 0 || inputName().startsWith(QLatin1String("blank")))
            return nullptr;
        zv::SxImageBuf image;
        // The frame carries a GBRG grid, which tests can compare with the grids the journal
        // records.
        image.bayerGrid = zv::eGBRG;
        if (zv::AllocBuffer(image, 3, 2, 1, zv::eUInt8, 0, 8, zv::ePixel, true,
                            zv::eNoCompression) != 0)
            return nullptr;
        // Rows are addressed through the stride. The pixels are 1 2 3 in row 0 and 11 12 13 in row
        // 1.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                image.data[r * image.stride + c] = static_cast<unsigned char>(10 * r + c + 1);
        auto* d = new zv::CxImageData;
        d->setImageShallow(image, frame, 0, QDateTime());
        auto* item = new zv::CxCommonImageMetadata;
        item->cameraModel = inputName();
        // metaObject() names the most derived class, so the software field shows which subclass
        // the manager used, for example CxFakeLoaderA.
        item->software = QLatin1String(metaObject()->className());
        d->metadata().addMetadata(item);
        return d;
    }

private:
    QString inputName() const
    {
        // A buffer takes precedence over the file. Without one, only the file name counts, so
        // "/some/dir/fail.fka" gives "fail.fka" and does not load.
        return m_buffer.isNull() ? QFileInfo(m_input).fileName() : QString::fromLatin1(m_buffer);
    }

    bool m_loaded = false;
    QString m_input;
    QByteArray m_buffer;
};

// Besides its own extension, A declares *.fkp, which B also declares, and an image sequence
// format.
class CxFakeLoaderA : public CxFakeLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxFakeLoaderA() = default;
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {{"Fake A (*.fka)", zv::CxDataFormat::eSingleImage},
                {"Fake pair (*.fkp)", zv::CxDataFormat::eSingleImage},
                {"Fake sequence (*.fkq)", zv::CxDataFormat::eImageSequence}};
    }
};

// Reads from buffers too; its own extension is written in capitals.
class CxFakeLoaderB : public CxFakeLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxFakeLoaderB() = default;
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {{"Fake B (*.FKB)", zv::CxDataFormat::eSingleImage},
                {"Fake pair, second (*.fkp)", zv::CxDataFormat::eSingleImage}};
    }
    // Overrides supportsLoadFromBuffer to return true; none of the other fake loaders does.
    bool supportsLoadFromBuffer() const override { return true; }
};

class CxFakeMatLoader : public CxFakeLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxFakeMatLoader() = default;
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {{"MATLAB matrix (*.mat)", zv::CxDataFormat::eSingleImage}};
    }
};

// The CustomName class info gives a display name that differs from the class name.
class CxFakeSwitchLoader : public CxFakeLoader
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Fake Switch Loader")

public:
    Q_INVOKABLE CxFakeSwitchLoader() = default;
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {{"Fake switch (*.fksw)", zv::CxDataFormat::eSingleImage}};
    }
};

// A loader of data in general, registered under the image interface by mistake.
class CxFakeDataLoader : public zv::IxDataLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxFakeDataLoader() = default;
    bool load() override { return true; }
    bool loaded() const override { return true; }
    void unload() override {}
    // It reports no frames, and data_low always returns null.
    int sequenceSize() override { return 0; }
    QString inputFile() const override { return QString(); }
    void setInputFile(const QString&) override {}
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {{"Fake data (*.fkd)", zv::CxDataFormat::eSingleImage}};
    }

protected:
    zv::IxData* data_low(int) override { return nullptr; }
};

// What the savers were asked to do. The manager makes the savers, so they write here.
struct SxSaverJournal {
    QStringList calls;
    // A test sets these to make open, save_low or saveToBuffer, or close return false; the call is
    // still logged in calls.
    bool failOpen = false;
    bool failSave = false;
    bool failClose = false;
    // The frame as the saver got it.
    const unsigned char* pixels = nullptr;
    // frameNo and timestamp keep these start values until Record runs.
    int frameNo = -1;
    std::uint64_t timestamp = 1;
    QDateTime dateTime;
    bool separate = false;
    QString subdir;
    int commonItems = 0;
    QList<zv::ExBayerGrid> commonGrids; // of every common image item, in list order
    struct {
        QString cameraModel;
        zv::ExBayerGrid bayerGrid = zv::eBayerNone;
        zv::ExPixelPacking pixelPacking = zv::ePixel;
        int mosaicWidth = 0;
        int mosaicHeight = 0;
        zv::ExImageDataType dataType = zv::eUnknownDataType;
        int colorBitDepth = 0;
    } common; // the first common image item
};

// A function-local static, so one journal exists per process and outlives every saver the manager
// makes. Nothing here clears calls; tests reset the journal themselves.
inline SxSaverJournal& Journal()
{
    static SxSaverJournal journal;
    return journal;
}

class CxFakeSaver : public zv::IxImageDataSaver
{
    Q_OBJECT

public:
    Q_INVOKABLE CxFakeSaver() = default;

    // The call is logged before the failure flag is checked, so the journal also shows attempts
    // that failed.
    bool open() override
    {
        Journal().calls.append("open");
        return !Journal().failOpen;
    }
    bool close() override
    {
        Journal().calls.append("close");
        return !Journal().failClose;
    }
    QList<zv::CxDataFormat> supportedDataFormats() const override { return {}; }
    void setOutputFile(const QString& path) override
    {
        m_output = path;
        Journal().calls.append("setOutputFile " + path);
    }
    QString outputFile() const override { return m_output; }
    // QMap iterates in key order, so options {b: 1, a: 2} are logged as "setOptions a=2,b=1"
    // whatever order they were inserted in.
    void setOptions(const QMap<QString, QVariant>& options) override
    {
        QStringList pairs;
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            pairs.append(it.key() + "=" + it.value().toString());
        Journal().calls.append("setOptions " + pairs.join(","));
    }

protected:
    // Logs the frameNo argument. Record separately stores the frame's own frameNo, so a test can
    // tell the two apart.
    bool save_low(const zv::IxData* d, int frameNo) override
    {
        Journal().calls.append(QStringLiteral("save %1").arg(frameNo));
        Record(d);
        return !Journal().failSave;
    }

    // ASSERT_NE in a void function only returns from Record. If the frame is not image data, the
    // journal keeps the values of the previous save.
    void Record(const zv::IxData* d)
    {
        SxSaverJournal& j = Journal();
        const auto* frame = qobject_cast<const zv::CxImageData*>(d);
        ASSERT_NE(frame, nullptr);
        j.pixels = frame->image().data;
        j.frameNo = frame->frameNo();
        j.timestamp = frame->timestamp();
        j.dateTime = frame->dateTime();
        j.separate = saveMetadataToSeparatedFile();
        j.subdir = metadataSubdir();
        // Counts and grids are reset on every call, so the journal describes only the last frame
        // saved.
        j.commonItems = 0;
        j.commonGrids.clear();
        for (zv::IxMetadataItem* item : d->metadata().metadata())
            if (auto* common = qobject_cast<zv::CxCommonImageMetadata*>(item)) {
                j.commonGrids.append(common->bayerGrid);
                // Only the first common image item is copied into common, while commonItems counts
                // every item and commonGrids lists the grid of each.
                if (j.commonItems++ == 0)
                    j.common = {common->cameraModel,  common->bayerGrid,    common->pixelPacking,
                                common->mosaicWidth,  common->mosaicHeight, common->dataType,
                                common->colorBitDepth};
            }
    }

private:
    QString m_output;
};

class CxFakeSaverS : public CxFakeSaver
{
    Q_OBJECT

public:
    Q_INVOKABLE CxFakeSaverS() = default;
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        // Also declares *.mat with the same description as CxFakeMatLoader, so that format exists
        // for both loading and saving.
        return {{"Fake S (*.fks)", zv::CxDataFormat::eSingleImage},
                {"MATLAB matrix (*.mat)", zv::CxDataFormat::eSingleImage}};
    }
};

class CxFakeSaverT : public CxFakeSaver
{
    Q_OBJECT

public:
    Q_INVOKABLE CxFakeSaverT() = default;
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        // Declares *.fks like CxFakeSaverS and is registered after it.
        return {{"Fake S too (*.fks)", zv::CxDataFormat::eSingleImage}};
    }
};

class CxFakeBufferSaver : public CxFakeSaver
{
    Q_OBJECT

public:
    Q_INVOKABLE CxFakeBufferSaver() = default;
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {{"Fake buffer (*.fkbuf)", zv::CxDataFormat::eSingleImage}};
    }
    bool supportsSaveToBuffer() const override { return true; }
    bool saveToBuffer(const zv::IxData* d, QByteArray& buffer, const QString& format,
                      int frameNo) override
    {
        // Logs the format and frame number, records the frame, and sets the buffer to "written"
        // even when failSave makes it return false.
        Journal().calls.append(QStringLiteral("saveToBuffer %1 %2").arg(format).arg(frameNo));
        Record(d);
        buffer = "written";
        return !Journal().failSave;
    }
};

class CxFakeSwitchSaver : public CxFakeSaver
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Fake Switch Saver")

public:
    Q_INVOKABLE CxFakeSwitchSaver() = default;
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {{"Fake switch (*.fkss)", zv::CxDataFormat::eSingleImage}};
    }
};

// In registry order: A before B, S before T.
inline void RegisterFakesOnce()
{
    // The static is initialised exactly once per process, even if several tests call this. The
    // order of the calls below fixes the order of the classes in the registry.
    static const bool registered = [] {
        zv::CxRtti* r = zv::CxRtti::instance();
        const QString loader = QStringLiteral("IxImageDataLoader");
        const QString saver = QStringLiteral("IxImageDataSaver");
        // The base loader lists no formats, so a manager should find no format to pick it for.
        r->registerClass(nullptr, CxFakeLoader::staticMetaObject, loader); // no formats
        r->registerClass(nullptr, CxFakeLoaderA::staticMetaObject, loader);
        r->registerClass(nullptr, CxFakeLoaderB::staticMetaObject, loader);
        r->registerClass(nullptr, CxFakeMatLoader::staticMetaObject, loader);
        r->registerClass(nullptr, CxFakeSwitchLoader::staticMetaObject, loader);
        r->registerClass(nullptr, CxFakeDataLoader::staticMetaObject, loader);
        r->registerClass(nullptr, CxFakeSaverS::staticMetaObject, saver);
        r->registerClass(nullptr, CxFakeSaverT::staticMetaObject, saver);
        r->registerClass(nullptr, CxFakeBufferSaver::staticMetaObject, saver);
        r->registerClass(nullptr, CxFakeSwitchSaver::staticMetaObject, saver);
        return true;
    }();
    (void)registered;
}

// An image manager of its own for each test, with the protected operations in reach.
class TestImageManager : public zv::CxImageFormatManager
{
public:
    using CxImageFormatManager::findClassForFormat;
    using CxImageFormatManager::resetFormatsForLoad;
    using CxImageFormatManager::resetFormatsForSave;
};

// A manager over given format lists, with the base class's own behaviour.
class TestListManager : public zv::IxDataFormatManager
{
public:
    TestListManager() : IxDataFormatManager(nullptr) {}
    QList<CxFormatItem> loaders;
    QList<CxFormatItem> savers;

protected:
    // Enable-state changes are ignored, so the lists stay exactly as the test set them.
    void onRttiItemEnableStateChanged(zv::TxRttiItem, bool) override {}
    // The base class's lists are copied from the public fields when the base asks for them, so
    // tests fill loaders and savers first.
    void loadAvailableLoaders() override { m_loaderFormats = loaders; }
    void loadAvailableSavers() override { m_saverFormats = savers; }
};

} // namespace zvtest
