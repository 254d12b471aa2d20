// Start-up and shutdown of the framework as the program runs them: this test program sits in
// a folder of its own beside the image-file plug-in and the test plug-ins, which it loads as
// "zvp*.so" files of its application folder, and links the shared zvcore they link too.

#include "logcapture.h"

#include "zvcore/core/globals.h"
#include "zvcore/core/imageformatmanager.h"
#include "zvcore/core/plugin.h"
#include "zvcore/core/pluginmanager.h"
#include "zvcore/core/startup.h"
#include "zvcore/core/typeregistry.h"
#include "zvcore/core/units.h"
#include "zvcore/core/version.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>

namespace {

const char* const kCoreId = "com.zorvane.zvapi.zvcore.CxCorePlugin";
const char* const kRecorderId = "com.zorvane.test.Recorder";

QString AppFile(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QLatin1String(name));
}

QVariant Global(const char* name)
{
    return zv::CxGlobals::instance()->get(QLatin1String(name));
}

bool HasLine(const QStringList& lines, const QString& line) { return lines.contains(line); }

QString Error(const QString& text) { return QStringLiteral("ERROR | \"%1\"").arg(text); }

void UseScratchSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
    QSettings().clear();
}

// Runs first: shutdown before start-up does nothing.
TEST(CoreStartup, FinishWithoutInitWritesNothing)
{
    if (zv::CoreInitialized())
        GTEST_SKIP() << "needs a fresh process";
    UseScratchSettings();
    EXPECT_EQ(zv::FinishCore(), 0u);
    QSettings settings;
    EXPECT_TRUE(settings.allKeys().isEmpty());
    EXPECT_FALSE(zv::CoreInitialized());
}

TEST(CoreStartup, PluginsSettingsAndShutdown)
{
    if (zv::CoreInitialized())
        GTEST_SKIP() << "needs a fresh process";
    UseScratchSettings();
    {
        // Stored before start-up: the recorder's own value and a registry switch for its class.
        QSettings settings;
        settings.setValue(QStringLiteral("Recorder/value"), 41);
        settings.setValue(QStringLiteral("RttiSettings"),
                          QStringLiteral("<CxRtti><zvtest::CxRecordedItem enabled=\"0\"/></CxRtti>"));
    }

    quiltest::LogCapture log;
    zv::SxImageBuf buf;
    const QString png = AppFile("nothing-here.png");
    EXPECT_FALSE(zv::CxImageFormatManager::loadImageFromFile(png, buf, nullptr));
    EXPECT_TRUE(HasLine(log.lines(), Error(QStringLiteral("No loader found for %1.").arg(png))))
        << log.lines().join('\n').toStdString();

    ASSERT_EQ(zv::InitCore(false), 0u);
    EXPECT_TRUE(zv::CoreInitialized());
    const QStringList lines = log.lines();
    const auto dump = lines.join('\n').toStdString();

    // zvcore itself first; its plug-in registered the common metadata classes.
    zv::CxPluginManager* manager = zv::CxPluginManager::instance();
    zv::CxPlugin* core = manager->pluginById(kCoreId);
    ASSERT_NE(core, nullptr) << dump;
    EXPECT_EQ(manager->plugins().value(0), core);
    EXPECT_EQ(core->name(), QStringLiteral("Core Plugin"));
    EXPECT_EQ(core->author(), QStringLiteral("Zorvane"));
    EXPECT_EQ(core->version(), QStringLiteral("2.5.18"));
    zv::CxRtti* registry = zv::CxRtti::instance();
    EXPECT_EQ(registry->classesForInterface(QStringLiteral("IxMetadata"), false),
              QStringList{QStringLiteral("zv::CxCommonImageMetadata")});
    EXPECT_TRUE(registry->classesForInterface(QStringLiteral("IxImageDataLoader"), true)
                    .contains(QStringLiteral("zv::CxImageFileLoader")));

    // The recorder's two files share one identifier: one loads, the other is only noted.
    zv::CxPlugin* recorder = manager->pluginById(kRecorderId);
    ASSERT_NE(recorder, nullptr) << dump;
    EXPECT_EQ(recorder->version(), QStringLiteral("7.0.12"));
    EXPECT_EQ(Global("recorder/init").toInt(), 1);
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
    EXPECT_TRUE(Global("initfail/init").toBool());
    EXPECT_TRUE(Global("initfail/destroyed").toBool());
    EXPECT_TRUE(HasLine(lines, Error(QStringLiteral("Plugin 'org.example.Foreign' was not "
                                                    "loaded. File: %1.")
                                         .arg(AppFile("zvp_test_foreign.so")))))
        << dump;
    EXPECT_FALSE(Global("foreign/created").isValid());
    EXPECT_TRUE(HasLine(lines, Error(QStringLiteral("Plugin 'com.zorvane.test.NotAPlugin' was "
                                                    "not loaded. File: %1.")
                                         .arg(AppFile("zvp_test_notplugin.so")))))
        << dump;
    EXPECT_TRUE(HasLine(lines, Error(QStringLiteral("Plugin '' was not loaded. File: %1.")
                                         .arg(AppFile("zvp_test_plain.so")))))
        << dump;
    EXPECT_EQ(manager->plugins().size(), 3) << dump; // core, image files, recorder

    // Settings: each plug-in read its own before the registry applied its stored switches.
    EXPECT_EQ(Global("recorder/loaded").toInt(), 41);
    EXPECT_TRUE(Global("recorder/enabledAtLoad").toBool());
    EXPECT_TRUE(registry->classesForInterface(QStringLiteral("IxRecordedItem"), true).isEmpty());

    // A second start changes nothing.
    const int linesBefore = log.lines().size();
    EXPECT_EQ(zv::InitCore(true), 0u);
    EXPECT_EQ(manager->plugins().size(), 3);
    EXPECT_EQ(Global("recorder/init").toInt(), 1);
    EXPECT_EQ(log.lines().size(), linesBefore);

    // Shutdown saves the format options and the registry before the plug-ins, then finishes
    // and destroys the plug-ins; registry items no longer name a destroyed owner.
    const QList<zv::TxRttiItem> recorded = registry->itemsForPlugin(recorder);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(registry->pluginForItem(recorded.first()), recorder);
    zv::CxImageFormatManager::instance()->setFormatOptions(QStringLiteral("rec"),
                                                           {{QStringLiteral("q"), 1}});
    EXPECT_EQ(zv::FinishCore(), 0u);
    EXPECT_FALSE(zv::CoreInitialized());
    EXPECT_TRUE(Global("recorder/rttiSaved").toBool());
    EXPECT_TRUE(Global("recorder/formatSaved").toBool());
    EXPECT_EQ(Global("recorder/finish").toInt(), 1);
    EXPECT_FALSE(Global("initfail/finish").isValid());
    EXPECT_TRUE(manager->plugins().isEmpty());
    EXPECT_EQ(manager->pluginById(kCoreId), nullptr);
    EXPECT_EQ(registry->pluginForItem(recorded.first()), nullptr);
    EXPECT_EQ(zv::GlobalElapsedMsec(), 0);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Recorder/value")).toInt(), 42);
    EXPECT_TRUE(settings.contains(QStringLiteral("DataFormatOpt.rec")));
    EXPECT_TRUE(settings.contains(QStringLiteral("RttiSettings")));

    // Without a log file asked for, no log folder was made.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    EXPECT_FALSE(QDir(data + QStringLiteral("/log")).exists());
}

TEST(CoreStartup, PluginFilesMustBeOwnRegularFiles)
{
    quiltest::LogCapture log;
    zv::CxPluginManager* manager = zv::CxPluginManager::instance();
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("zvp_link.so"));
    ASSERT_TRUE(QFile::link(AppFile("zvp_test_recorder.so"), link));
    EXPECT_FALSE(manager->loadPlugin(link));
    EXPECT_FALSE(manager->loadPlugin(dir.filePath(QStringLiteral("missing.so"))));
    EXPECT_EQ(manager->pluginById(kRecorderId), nullptr);
    EXPECT_TRUE(HasLine(log.lines(), Error(QStringLiteral("Plugin 'com.zorvane.test.Recorder' "
                                                          "was not loaded. File: %1.")
                                               .arg(link))))
        << log.lines().join('\n').toStdString();
}

TEST(CoreStartup, ValueTypesStreamThroughVariants)
{
    zv::InitCore(false);
    // Registered under the short and the qualified names, with their stream forms.
    for (const char* name : {"CxLength", "zv::CxLength", "CxDuration", "zv::CxDuration",
                             "CxExposureTime", "zv::CxExposureTime", "SxImageInfo",
                             "zv::SxImageInfo", "ZV_HANDLE"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
    EXPECT_EQ(QMetaType::type("ZV_HANDLE"), int(QMetaType::ULongLong));

    zv::CxLength length;
    length.value = 2.5;
    length.unit = zv::CxUnits::eMillimeter;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant::fromValue(length);
    }
    QVariant back;
    QDataStream in(bytes);
    in >> back;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    ASSERT_TRUE(back.canConvert<zv::CxLength>());
    EXPECT_EQ(back.value<zv::CxLength>().value, 2.5);
    EXPECT_EQ(back.value<zv::CxLength>().unit, zv::CxUnits::eMillimeter);

    int major = 0, minor = 0, patch = 0;
    zv::Version(major, minor, patch);
    EXPECT_EQ(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch), zv::VersionString());
    EXPECT_EQ(zv::VersionString(), QStringLiteral("2.5.18"));
    EXPECT_GE(zv::GlobalElapsedMsec(), 0);
    zv::FinishCore();
}

} // namespace
