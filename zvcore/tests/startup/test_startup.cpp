// Start-up and shutdown of the framework as the program runs them: this test program sits in
// a folder of its own beside the image-file plug-in and the test plug-ins, which it loads as
// "zvp*.so" files of its application folder, and links the shared zvcore they link too.

#include "imageinfo.h"
#include "logcapture.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/metadata/units.h"
#include "zvcore/core/runtime/plugin.h"
#include "zvcore/core/runtime/pluginmanager.h"
#include "zvcore/core/runtime/startup.h"
#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/core/runtime/version.h"
#include "zvcore/core/services/globals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Identifier the core plug-in is looked up under; after shutdown the manager returns null for it.
const char* const kCoreId = "com.zorvane.zvapi.zvcore.CxCorePlugin";
// Identifier shared by the recorder's two plug-in files, of which only one may load.
const char* const kRecorderId = "com.zorvane.test.Recorder";

// Absolute path of a file in this program's own folder, where the plug-ins sit; expected log lines
// are built with it so that they match the manager's messages character for character.
QString AppFile(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QLatin1String(name));
}

// Reads a value the test plug-ins put into the globals store; an invalid variant means no plug-in
// set it.
QVariant Global(const char* name) { return zv::CxGlobals::instance()->get(QLatin1String(name)); }

// Exact match of a whole captured log line, not a substring search.
bool HasLine(const QStringList& lines, const QString& line) { return lines.contains(line); }

// The form an error line takes in the capture, for example Error("x") gives ERROR | "x" with the
// quotes kept.
QString Error(const QString& text) { return QStringLiteral("ERROR | \"%1\"").arg(text); }

// A value held in a variant, written to a data stream and read back; a default value when the
// variant does not come back as a T.
template <class T> T ThroughStream(const T& value)
{
    QByteArray bytes;
    {
        // The writing stream lives in its own block, so it is finished and gone before a reader is
        // built on the same bytes.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant::fromValue(value);
        EXPECT_EQ(out.status(), QDataStream::Ok);
    }
    QDataStream in(bytes);
    QVariant back;
    in >> back;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    // A variant that comes back under another type fails here; value<T>() would then hand back a
    // converted or default T.
    EXPECT_EQ(back.userType(), qMetaTypeId<T>());
    return back.value<T>();
}

// Sets the names the default QSettings store is found by, then empties it, so each test starts
// from no keys at all.
void UseScratchSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
    QSettings().clear();
}

// Runs first: shutdown before start-up does nothing.
TEST(CoreStartup, FinishWithoutInitWritesNothing)
{
    // An earlier start-up in this process leaves state behind, and these checks need one where
    // start-up never ran.
    if (zv::CoreInitialized())
        GTEST_SKIP() << "needs a fresh process";
    UseScratchSettings();
    // Shutdown without start-up still reports 0; the empty key list below shows it wrote no
    // settings either.
    EXPECT_EQ(zv::FinishCore(), 0u);
    QSettings settings;
    EXPECT_TRUE(settings.allKeys().isEmpty());
    EXPECT_FALSE(zv::CoreInitialized());
}

TEST(CoreStartup, PluginsSettingsAndShutdown)
{
    if (zv::CoreInitialized())
        GTEST_SKIP() << "needs a fresh process";
    // Cleared before the values below are stored, so start-up sees only these.
    UseScratchSettings();
    {
        // Stored before start-up: the recorder's own value and a registry switch for its class.
        QSettings settings;
        // The recorder reads 41 at load (recorder/loaded) and leaves 42 behind at shutdown.
        settings.setValue(QStringLiteral("Recorder/value"), 41);
        // Switches the recorder's class off in the registry; after start-up no enabled class
        // serves IxRecordedItem, though the recorder saw itself enabled while loading.
        settings.setValue(
            QStringLiteral("RttiSettings"),
            QStringLiteral("<CxRtti><zvtest::CxRecordedItem enabled=\"0\"/></CxRtti>"));
        // Stored option "q" carries a type attribute; after start-up it must come back as an int
        // 5, not as text.
        settings.setValue(
            QStringLiteral("DataFormatOpt.pre"),
            QStringLiteral("<format_options><q type=\"int\" val=\"5\"/></format_options>"));
    }

    // Capture starts before start-up, so both the failed early load and the start-up messages are
    // caught.
    quiltest::LogCapture log;
    zv::SxImageBuf buf;
    const QString png = AppFile("nothing-here.png");
    // Before start-up no loader is registered, so the load fails and logs "No loader found" with
    // the full path.
    EXPECT_FALSE(zv::CxImageFormatManager::loadImageFromFile(png, buf, nullptr));
    EXPECT_TRUE(HasLine(log.lines(), Error(QStringLiteral("No loader found for %1.").arg(png))))
        << log.lines().join('\n').toStdString();

    // 0 is success; from here the plug-ins of the program's folder are loaded.
    ASSERT_EQ(zv::InitCore(false), 0u);
    EXPECT_TRUE(zv::CoreInitialized());
    // Snapshot taken right after start-up; the plug-in checks search it, and the dump is printed
    // with any failure.
    const QStringList lines = log.lines();
    const auto dump = lines.join('\n').toStdString();

    // zvcore itself first; its plug-in registered the common metadata classes.
    zv::CxPluginManager* manager = zv::CxPluginManager::instance();
    zv::CxPlugin* core = manager->pluginById(kCoreId);
    ASSERT_NE(core, nullptr) << dump;
    // value(0) gives null on an empty list instead of failing, so this also covers no plug-ins at
    // all.
    EXPECT_EQ(manager->plugins().value(0), core);
    EXPECT_EQ(core->name(), QStringLiteral("Core Plugin"));
    EXPECT_EQ(core->author(), QStringLiteral("Zorvane"));
    EXPECT_EQ(core->version(), QStringLiteral("2.5.18"));
    zv::CxRtti* registry = zv::CxRtti::instance();
    // The core plug-in must have registered exactly one metadata class.
    EXPECT_EQ(registry->classesForInterface(QStringLiteral("IxMetadata"), false),
              QStringList{QStringLiteral("zv::CxCommonImageMetadata")});
    EXPECT_TRUE(registry->classesForInterface(QStringLiteral("IxImageDataLoader"), true)
                    .contains(QStringLiteral("zv::CxImageFileLoader")));
    // Interfaces of every registry item the core plug-in owns, sorted so the comparison does not
    // depend on registration order.
    QStringList coreInterfaces;
    for (zv::TxRttiItem item : registry->itemsForPlugin(core))
        coreInterfaces.append(registry->interfaceForItem(item));
    coreInterfaces.sort();
    EXPECT_EQ(coreInterfaces,
              (QStringList{QStringLiteral("IxMetadata"), QStringLiteral("IxMetadataLoader"),
                           QStringLiteral("IxMetadataSaver")}));
    // Each of the three interfaces has exactly one class, the core plug-in's own.
    for (const auto& [iface, cls] :
         {std::pair<const char*, const char*>{"IxMetadata", "zv::CxCommonImageMetadata"},
          {"IxMetadataLoader", "zv::CxCommonImageMetadataLoader"},
          {"IxMetadataSaver", "zv::CxCommonImageMetadataSaver"}})
        EXPECT_EQ(registry->classesForInterface(QLatin1String(iface), false),
                  QStringList{QLatin1String(cls)});

    // The recorder's two files share one identifier: one loads, the other is only noted.
    zv::CxPlugin* recorder = manager->pluginById(kRecorderId);
    // Stops here if the recorder is absent, since the steps below use its pointer.
    ASSERT_NE(recorder, nullptr) << dump;
    // The version reported by the recorder that did load.
    EXPECT_EQ(recorder->version(), QStringLiteral("7.0.12"));
    EXPECT_EQ(Global("recorder/init").toInt(), 1);
    // Counts warnings that start with this prefix; exactly one means the second file was noted
    // once and not loaded.
    int already = 0;
    for (const QString& line : lines)
        already += line.startsWith(QStringLiteral("\"WARN\" | \"Plugin 'com.zorvane.test.Recorder' "
                                                  "is already loaded. File: "));
    EXPECT_EQ(already, 1) << dump;

    // A failing init: logged, destroyed, never finished; a foreign identifier, an object that
    // is no framework plug-in and a plain library: logged, nothing created.
    EXPECT_TRUE(HasLine(lines, Error(QStringLiteral("Failed to initialize plugin "
                                                    "'com.zorvane.test.InitFail'. File %1.")
                                         .arg(AppFile("zvp_test_initfail.so")))))
        << dump;
    // The failing plug-in ran its init and was destroyed; its finish value stays unset at
    // shutdown.
    EXPECT_TRUE(Global("initfail/init").toBool());
    EXPECT_TRUE(Global("initfail/destroyed").toBool());
    EXPECT_TRUE(HasLine(lines, Error(QStringLiteral("Plugin 'org.example.Foreign' was not "
                                                    "loaded. File: %1.")
                                         .arg(AppFile("zvp_test_foreign.so")))))
        << dump;
    // The foreign plug-in never got as far as creating an instance.
    EXPECT_FALSE(Global("foreign/created").isValid());
    EXPECT_TRUE(HasLine(lines, Error(QStringLiteral("Plugin 'com.zorvane.test.NotAPlugin' was "
                                                    "not loaded. File: %1.")
                                         .arg(AppFile("zvp_test_notplugin.so")))))
        << dump;
    // A plain library has no identifier, so the message shows empty quotes.
    EXPECT_TRUE(HasLine(lines, Error(QStringLiteral("Plugin '' was not loaded. File: %1.")
                                         .arg(AppFile("zvp_test_plain.so")))))
        << dump;
    // Of all the files found, only these three plug-ins stay listed.
    EXPECT_EQ(manager->plugins().size(), 3) << dump; // core, image files, recorder

    // Settings: each plug-in read its own before the registry applied its stored switches.
    EXPECT_EQ(Global("recorder/loaded").toInt(), 41);
    // True means the recorder loaded its settings while its class was still enabled, before the
    // registry applied the stored switch.
    EXPECT_TRUE(Global("recorder/enabledAtLoad").toBool());
    EXPECT_TRUE(registry->classesForInterface(QStringLiteral("IxRecordedItem"), true).isEmpty());
    // Options of format "pre" read from the stored settings; value() is invalid when "q" is
    // missing.
    const QVariant stored =
        zv::CxImageFormatManager::instance()->formatOptions(QStringLiteral("pre")).value("q");
    EXPECT_EQ(stored.userType(), int(QMetaType::Int));
    EXPECT_EQ(stored.toInt(), 5);

    // A second start changes nothing.
    const int linesBefore = log.lines().size();
    // A second start returns 0 and repeats nothing: the same plug-ins, one init, one settings
    // load, no new log lines.
    EXPECT_EQ(zv::InitCore(true), 0u);
    EXPECT_EQ(manager->plugins().size(), 3);
    EXPECT_EQ(Global("recorder/init").toInt(), 1);
    EXPECT_EQ(Global("recorder/loadSettings").toInt(), 1);
    EXPECT_EQ(log.lines().size(), linesBefore);

    // Shutdown saves the format options and the registry before the plug-ins, then finishes
    // and destroys the plug-ins; registry items no longer name a destroyed owner.
    const QList<zv::TxRttiItem> recorded = registry->itemsForPlugin(recorder);
    // The recorder owns exactly one registry item, kept so that shutdown can be seen to clear its
    // owner.
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(registry->pluginForItem(recorded.first()), recorder);
    // Options set only now, so DataFormatOpt.rec in the settings afterwards proves shutdown wrote
    // them.
    zv::CxImageFormatManager::instance()->setFormatOptions(QStringLiteral("rec"),
                                                           {{QStringLiteral("q"), 1}});
    EXPECT_EQ(zv::FinishCore(), 0u);
    EXPECT_FALSE(zv::CoreInitialized());
    // Flags the recorder sets at its finish: registry and format options were already saved by
    // then.
    EXPECT_TRUE(Global("recorder/rttiSaved").toBool());
    EXPECT_TRUE(Global("recorder/formatSaved").toBool());
    EXPECT_EQ(Global("recorder/finish").toInt(), 1);
    // The recorder was still listed by the manager when it was finished.
    EXPECT_TRUE(Global("recorder/listedAtFinish").toBool());
    // A plug-in whose init failed is never finished.
    EXPECT_FALSE(Global("initfail/finish").isValid());
    EXPECT_TRUE(manager->plugins().isEmpty());
    EXPECT_EQ(manager->pluginById(kCoreId), nullptr);
    // After shutdown the item no longer names any plug-in.
    EXPECT_EQ(registry->pluginForItem(recorded.first()), nullptr);
    // The elapsed-time count is back to 0 once the core is finished.
    EXPECT_EQ(zv::GlobalElapsedMsec(), 0);
    QSettings settings;
    // The recorder raised the 41 it read at load and wrote it back at shutdown.
    EXPECT_EQ(settings.value(QStringLiteral("Recorder/value")).toInt(), 42);
    EXPECT_TRUE(settings.contains(QStringLiteral("DataFormatOpt.rec")));
    EXPECT_TRUE(settings.contains(QStringLiteral("RttiSettings")));

    // Without a log file asked for, no log folder was made.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // No log folder appears under the application data location, since none was asked for.
    EXPECT_FALSE(QDir(data + QStringLiteral("/log")).exists());
}

TEST(CoreStartup, PluginFilesMustBeOwnRegularFiles)
{
    quiltest::LogCapture log;
    zv::CxPluginManager* manager = zv::CxPluginManager::instance();
    // Temporary folder, removed with everything in it at the end of the test.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("zvp_link.so"));
    // The link points at the real recorder file; the manager still refuses it and logs the link
    // path with the recorder's identifier.
    ASSERT_TRUE(QFile::link(AppFile("zvp_test_recorder.so"), link));
    EXPECT_FALSE(manager->loadPlugin(link));
    // A file that is not there is refused as well.
    EXPECT_FALSE(manager->loadPlugin(dir.filePath(QStringLiteral("missing.so"))));
    // Neither attempt leaves the recorder registered.
    EXPECT_EQ(manager->pluginById(kRecorderId), nullptr);
    EXPECT_TRUE(HasLine(log.lines(), Error(QStringLiteral("Plugin 'com.zorvane.test.Recorder' "
                                                          "was not loaded. File: %1.")
                                               .arg(link))))
        << log.lines().join('\n').toStdString();
}

TEST(CoreStartup, RelativePluginPathIsTheCheckedFile)
{
    // A relative name means the file of the working directory, not one of the loader's
    // library paths (which hold this program's folder). An earlier start-up of this process
    // may have left the values the plug-ins set.
    for (const char* name : {"recorder/init", "foreign/created"})
        zv::CxGlobals::instance()->set(QLatin1String(name), QVariant(), false);
    // The foreign plug-in is copied under the recorder's file name, so loading that bare name
    // shows which file was really opened: this copy or the real recorder beside the program.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(AppFile("zvp_test_foreign.so"),
                            dir.filePath(QStringLiteral("zvp_test_recorder.so"))));
    const QString previous = QDir::currentPath();
    // Working directory switched so the bare name resolves to the copy; it is restored before the
    // temporary folder goes away.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    quiltest::LogCapture log;
    zv::CxPluginManager* manager = zv::CxPluginManager::instance();
    // Fails as the foreign plug-in does, and the recorder's init value stays unset, so the program
    // folder's recorder was not the file loaded.
    EXPECT_FALSE(manager->loadPlugin(QStringLiteral("zvp_test_recorder.so")));
    EXPECT_EQ(manager->pluginById(kRecorderId), nullptr);
    EXPECT_FALSE(Global("recorder/init").isValid());
    EXPECT_FALSE(Global("foreign/created").isValid());
    QDir::setCurrent(previous);
    // The message keeps the name as given, not the resolved path.
    EXPECT_TRUE(HasLine(log.lines(), Error(QStringLiteral("Plugin 'org.example.Foreign' was not "
                                                          "loaded. File: zvp_test_recorder.so."))))
        << log.lines().join('\n').toStdString();
}

TEST(CoreStartup, ValueTypesStreamThroughVariants)
{
    // Start-up runs before the metatype lookups; it is finished again at the end of the test.
    zv::InitCore(false);
    // Registered under the short and the qualified names, with their stream forms.
    for (const char* name :
         {"CxLength", "zv::CxLength", "CxDuration", "zv::CxDuration", "CxExposureTime",
          "zv::CxExposureTime", "SxImageInfo", "zv::SxImageInfo", "ZV_HANDLE"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
    // The handle type is registered as an alias of the unsigned 64-bit integer, so its id is that
    // type's.
    EXPECT_EQ(QMetaType::type("ZV_HANDLE"), int(QMetaType::ULongLong));

    zv::CxLength length;
    length.value = 2.5;
    length.unit = zv::CxUnits::eMillimeter;
    // Hand-made round trip for the length, written in its own block and read back.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant::fromValue(length);
    }
    QVariant back;
    QDataStream in(bytes);
    in >> back;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    // Checks that the variant converts to a length, not that its type id matches exactly.
    ASSERT_TRUE(back.canConvert<zv::CxLength>());
    EXPECT_EQ(back.value<zv::CxLength>().value, 2.5);
    EXPECT_EQ(back.value<zv::CxLength>().unit, zv::CxUnits::eMillimeter);

    // Every value type: a variant written to a stream reads back under its type.
    zv::CxDuration duration;
    duration.value = 1.25;
    duration.unit = zv::CxUnits::eMillisecond;
    const zv::CxDuration durationBack = ThroughStream(duration);
    EXPECT_EQ(durationBack.value, 1.25);
    EXPECT_EQ(durationBack.unit, zv::CxUnits::eMillisecond);
    zv::CxExposureTime exposure;
    exposure.numerator = 1;
    exposure.denominator = 250;
    const zv::CxExposureTime exposureBack = ThroughStream(exposure);
    EXPECT_EQ(exposureBack.numerator, 1);
    EXPECT_EQ(exposureBack.denominator, 250);
    // Stride 1920 is 640 pixels times 3 channels; stride is not part of the stream form.
    const zv::SxImageInfo info =
        quiltest::ImageInfo(640, 480).stride(1920).channels(3).colorBitDepth(12).mosaicHeight(7);
    const zv::SxImageInfo infoBack = ThroughStream(info);
    EXPECT_EQ(infoBack.width, 640);
    EXPECT_EQ(infoBack.height, 480);
    EXPECT_EQ(infoBack.stride, 0); // not streamed
    EXPECT_EQ(infoBack.channels, 3);
    EXPECT_EQ(infoBack.colorBitDepth, 12);
    EXPECT_EQ(infoBack.mosaicHeight, 7);

    // Version fills the three numbers; joined with dots they must give the version string.
    int major = 0, minor = 0, patch = 0;
    zv::Version(major, minor, patch);
    EXPECT_EQ(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch), zv::VersionString());
    EXPECT_EQ(zv::VersionString(), QStringLiteral("2.5.18"));
    EXPECT_GE(zv::GlobalElapsedMsec(), 0);
    // Finished so later tests can start the core afresh.
    zv::FinishCore();
}

// Pixel memory counted through the framework's memory hooks while it lives.
class CountingMemory
{
public:
    // Resets both counters, then routes allocation, release and copy through the hooks; the
    // destructor restores the defaults.
    CountingMemory()
    {
        allocated() = 0;
        freed() = 0;
        zv::SetMemoryFuncPtrs(&Allocate, &Release, &Copy);
    }
    ~CountingMemory() { zv::SetDefaultMemoryFuncPtr(); }
    CountingMemory(const CountingMemory&) = delete;
    CountingMemory& operator=(const CountingMemory&) = delete;

    static int& allocated()
    {
        static int n = 0;
        return n;
    }
    static int& freed()
    {
        static int n = 0;
        return n;
    }
    // Public because the tests compare a frame's deallocator with its address.
    static void Release(void* p)
    {
        ++freed();
        std::free(p);
    }

private:
    // Each allocation made through the hooks counts one.
    static void* Allocate(std::uint64_t size)
    {
        ++allocated();
        return std::malloc(size);
    }
    // Copies the bytes and always reports success; the last two arguments are ignored.
    static bool Copy(void* dst, const void* src, std::uint64_t size, std::uint64_t, std::uint64_t)
    {
        std::memcpy(dst, src, size);
        return true;
    }
};

// A 3 x 2 grey 8-bit picture whose rows differ, so that a turned frame shows.
zv::SxImageBuf Ramp()
{
    // 3 x 2, one channel of unsigned 8-bit samples; 0 from AllocBuffer means success, and the
    // caller frees the buffer.
    zv::SxImageBuf buf;
    EXPECT_EQ(
        zv::AllocBuffer(buf, 3, 2, 1, zv::eUInt8, 0, 8, zv::ePixel, false, zv::eNoCompression), 0u);
    // Sample is 10 times (row + 1) plus column: row 0 holds 10, 11, 12 and row 1 holds 20, 21, 22.
    for (int y = 0; y < buf.height; ++y)
        for (int x = 0; x < buf.width; ++x)
            buf.data[std::int64_t(y) * buf.stride + x] =
                static_cast<unsigned char>(10 * (y + 1) + x);
    return buf;
}

// The samples of a grey 8-bit image, row after row in buffer order.
std::vector<int> Samples(const zv::SxImageBuf& buf)
{
    // Empty for null pixels or anything but one-channel 8-bit data, so a comparison with a real
    // picture then fails.
    std::vector<int> samples;
    if (buf.data == nullptr || buf.channels != 1 || buf.dataType != zv::eUInt8)
        return samples;
    // Rows are stepped by stride, so padding bytes at the end of a row are skipped; the ramp gives
    // {10, 11, 12, 20, 21, 22}.
    for (int y = 0; y < buf.height; ++y)
        for (int x = 0; x < buf.width; ++x)
            samples.push_back(buf.data[std::int64_t(y) * buf.stride + x]);
    return samples;
}

// Made through the registry by class name; the registry's result is taken into the unique_ptr,
// which owns it.
std::unique_ptr<zv::IxImageDataLoader> NewImageFileLoader()
{
    return std::unique_ptr<zv::IxImageDataLoader>(
        zv::CxRtti::instance()->createInstance<zv::IxImageDataLoader>(
            QStringLiteral("zv::CxImageFileLoader")));
}

TEST(ImageFilePlugin, LoaderHandsFrameZeroOverInBufferMemory)
{
    zv::InitCore(false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ramp.png"));
    // Made and saved before any hooks are installed, so the counts below do not include it.
    zv::SxImageBuf ramp = Ramp();
    const std::vector<int> picture = Samples(ramp);
    ASSERT_TRUE(
        zv::CxImageFormatManager::saveImageToFile(path, ramp, nullptr, nullptr, false, QString()));
    // The saver turns a copy, never the caller's pixels.
    EXPECT_EQ(Samples(ramp), picture);
    zv::FreeBuffer(ramp);

    std::unique_ptr<zv::IxImageDataLoader> loader = NewImageFileLoader();
    ASSERT_NE(loader, nullptr);
    {
        // Counting covers this block only; the hooks are reset when it ends.
        CountingMemory memory;
        loader->setInputFile(path);
        EXPECT_EQ(loader->inputFile(), path);
        // Before load nothing is held and frame 0 gives null.
        EXPECT_FALSE(loader->loaded());
        EXPECT_EQ(loader->data(0), nullptr);
        ASSERT_TRUE(loader->load());
        EXPECT_TRUE(loader->loaded());
        // A single picture is a sequence of one frame, so frames 1 and -1 are out of range.
        EXPECT_EQ(loader->sequenceSize(), 1);
        EXPECT_EQ(loader->data(1), nullptr);
        EXPECT_EQ(loader->data(-1), nullptr);

        // Each request of frame 0 gives memory of its own, made and released through the hooks.
        std::unique_ptr<zv::IxData> first(loader->data(0));
        // A second request of the same frame must give separate pixel memory, checked by comparing
        // the data pointers.
        std::unique_ptr<zv::IxData> second(loader->data(0));
        const auto* a = qobject_cast<const zv::CxImageData*>(first.get());
        const auto* b = qobject_cast<const zv::CxImageData*>(second.get());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->frameNo(), 0);
        EXPECT_EQ(Samples(a->image()), picture);
        EXPECT_EQ(Samples(b->image()), picture);
        EXPECT_NE(a->image().data, b->image().data);
        // The frame's memory goes back through the release hook, so freeing it is counted.
        EXPECT_EQ(a->image().deallocator, &CountingMemory::Release);
        first.reset();
        second.reset();

        // A frame not handed out is released by unload and by the loader's end.
        ASSERT_TRUE(loader->load());
        loader->unload();
        EXPECT_FALSE(loader->loaded());
        EXPECT_EQ(loader->sequenceSize(), 0);
        EXPECT_EQ(loader->data(0), nullptr);
        // Loaded a third time, then left to the loader's destruction to release.
        ASSERT_TRUE(loader->load());
        loader.reset();
        // Every allocation made through the hooks, by loads and handed-out frames alike, has been
        // released once the loader is gone.
        EXPECT_GE(CountingMemory::allocated(), 4);
        EXPECT_EQ(CountingMemory::freed(), CountingMemory::allocated());
    }
    zv::FinishCore();
}

TEST(ImageFilePlugin, FailingFilesGiveNothing)
{
    zv::InitCore(false);
    quiltest::LogCapture log;
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Begins like a PNG file, but the rest holds no picture data.
        file.write("\x89PNG\r\n\x1a\n but nothing of a picture follows");
    }
    const QString empty = dir.filePath(QStringLiteral("empty.tif"));
    // A zero-length file: opened for writing and closed at once.
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    {
        CountingMemory memory;
        // A broken file, an empty one and a missing one must each fail the same way.
        for (const QString& path : {broken, empty, dir.filePath(QStringLiteral("missing.bmp"))}) {
            std::unique_ptr<zv::IxImageDataLoader> loader = NewImageFileLoader();
            ASSERT_NE(loader, nullptr);
            loader->setInputFile(path);
            EXPECT_FALSE(loader->load()) << path.toStdString();
            EXPECT_FALSE(loader->loaded());
            EXPECT_EQ(loader->sequenceSize(), 0);
            EXPECT_EQ(loader->data(0), nullptr);
            zv::SxImageBuf buf;
            // The format manager fails too and leaves no pixels, so there is nothing to free.
            EXPECT_FALSE(zv::CxImageFormatManager::loadImageFromFile(path, buf, nullptr));
            EXPECT_EQ(buf.data, nullptr);
        }

        // A frame without pixels and a folder that does not exist: false, no file.
        std::unique_ptr<zv::IxImageDataSaver> saver(
            zv::CxRtti::instance()->createInstance<zv::IxImageDataSaver>(
                QStringLiteral("zv::CxImageFileSaver")));
        ASSERT_NE(saver, nullptr);
        const QString out = dir.filePath(QStringLiteral("out.png"));
        saver->setOutputFile(out);
        // A frame that never received pixels.
        zv::CxImageData blank;
        EXPECT_FALSE(saver->save(&blank, 0));
        EXPECT_FALSE(QFile::exists(out));
        zv::CxImageData frame;
        // The frame takes the ramp's buffer, allocated through the hooks, so its release below is
        // counted too.
        frame.setImageShallow(Ramp(), 0, 0, QDateTime());
        saver->setOutputFile(dir.filePath(QStringLiteral("no/such/folder/out.png")));
        // The folder does not exist, so the save fails.
        EXPECT_FALSE(saver->save(&frame, 0));
        // Releases the frame's pixels; the counts then match, so nothing from the failed saves is
        // left allocated.
        frame.setNull();
        EXPECT_EQ(CountingMemory::freed(), CountingMemory::allocated());
    }
    // Finished so that later tests start from a stopped core.
    zv::FinishCore();
}

} // namespace
