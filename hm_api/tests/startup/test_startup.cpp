// Engine start-up as the program runs it: this test program sits in a folder of its own
// beside the test plug-ins, which it loads as "hm_plugin_*.so" files of its application
// folder, and links the shared hm_api they link too.

#include "startuptest.h"

#include "hm_api/engine/plugins/startup.h"

#include "vek_utils/protocol.h"
#include "zvcore/core/runtime/startup.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <QStandardPaths>

namespace {

using hmstartuptest::Global;
using hmstartuptest::LoadedNames;
using hmstartuptest::Registered;

QString AppFile(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QLatin1String(name));
}

// A protocol line without its "[<time>]: " stamp.
QString Text(const QString& line) { return line.mid(line.indexOf(QStringLiteral("]: ")) + 3); }

TEST(EngineVersion, NumbersAndText)
{
    int major = -1, minor = -1, build = -1;
    QString text = QStringLiteral("kept");
    hm::Version(major, minor, build, text);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 39);
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(hm::VersionString(), QStringLiteral("2.0.39 (64bit)"));
}

TEST(EngineStartup, InitLoadsCalculatorsAndPluginsFinishLeavesPlugins)
{
    if (zv::CoreInitialized())
        GTEST_SKIP() << "needs a fresh process";
    EXPECT_TRUE(hm::LoadedPlugins().isEmpty());

    util::Protocol log;
    hm::Init(&log);
    EXPECT_TRUE(zv::CoreInitialized());
    // The utilities library registered its file classes.
    EXPECT_TRUE(zv::CxRtti::instance()
                    ->classesForInterface(QStringLiteral("IxImageDataLoader"), false)
                    .contains(QStringLiteral("matlab::CxMatlabImageLoader")));
    // The framework was started with a log file.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    EXPECT_FALSE(QDir(data + QStringLiteral("/log"))
                     .entryList({QStringLiteral("*.log")}, QDir::Files)
                     .isEmpty());

    // Only the good plug-in stays. The link to it and the folder were not loaded (its init
    // ran once); another identifier's library never ran any code; a plain library was not
    // loaded; a family object that is no calculation plug-in was made and left alone.
    EXPECT_EQ(LoadedNames(), QStringList{QStringLiteral("Good Test Plugin")});
    EXPECT_EQ(Global("hmgood/init").toInt(), 1);
    EXPECT_EQ(Global("hmgood/nullLog"), QVariant(false));
    EXPECT_EQ(Global("hmgood/cpuClasses").toInt(), 4);
    EXPECT_EQ(Global("hminitfail/init").toInt(), 1);
    EXPECT_EQ(Global("hminitfail/destroyed"), QVariant(true));
    for (const char* never :
         {"hmother/libraryLoaded", "hmother/created", "hmother/init", "hmplain/libraryLoaded"})
        EXPECT_FALSE(Global(never).isValid()) << never;
    // Still alive: asked again, its library hands out the object it made, not a new one.
    EXPECT_EQ(Global("hmnotcalc/created").toInt(), 1);
    EXPECT_NE(QPluginLoader(AppFile("hm_plugin_test_notcalc.so")).instance(), nullptr);
    EXPECT_EQ(Global("hmnotcalc/created").toInt(), 1);

    // The processor classes by calculation type; on the GPU the good plug-in's class and the
    // one the failing plug-in registered before it failed.
    EXPECT_EQ(hm::Factory::_calculators2.keys(), (QList<hm::ComputingDevice>{hm::eCPU, hm::eCUDA}));
    EXPECT_EQ(Registered(hm::eCPU), (QMap<int, QString>{{0, "hm::CPUWholeImageCalculator"},
                                                        {1, "hm::CPUCrossCalculator"},
                                                        {2, "hm::CPUEllipseCalculator"},
                                                        {3, "hm::CPURectangleCalculator"}}));
    EXPECT_EQ(Registered(hm::eCUDA),
              (QMap<int, QString>{{hm::eCross, "hmstartuptest::GoodCalculator"},
                                  {hm::eRectangle, "hmstartuptest::InitFailCalculator"}}));

    // The version line first, then the plug-ins' lines in file order without regard to case.
    QStringList lines;
    for (const QString& line : log.getProtocol())
        lines << Text(line);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("QUIL 2.0.39 (64bit)"),
                                  QStringLiteral("good test plug-in ready"),
                                  QStringLiteral("init-fail test plug-in: no device")}));

    // Shutdown stops the framework; plug-ins are neither finished nor deleted (the name is
    // read from the live object).
    hm::Finish();
    EXPECT_FALSE(zv::CoreInitialized());
    EXPECT_EQ(LoadedNames(), QStringList{QStringLiteral("Good Test Plugin")});
    EXPECT_FALSE(Global("hmgood/finish").isValid());
}

} // namespace
