/*
 * Checks the answers the plugin base class gives when nothing is overridden, that its text version
 * is built from the overridable three-number version, and that the plugin manager singleton loads
 * and logs nothing from a folder with no matching plugin files.
 */
#include "coretest.h"
#include "logcapture.h"

#include "zvcore/core/runtime/plugin.h"
#include "zvcore/core/runtime/pluginmanager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <vector>

namespace {

// Overrides nothing but the three-number version.
class CxVersionedPlugin : public zv::CxPlugin
{
public:
    // The using declaration below keeps the base's no-argument version() visible, since declaring
    // this overload hides the others.
    void version(int& major, int& minor, int& patch) const override
    {
        major = 3;
        minor = 10;
        patch = 0;
    }
    using zv::CxPlugin::version;
};

} // namespace

TEST(Plugin, BaseDefaults)
{
    zv::CxPlugin plugin;
    EXPECT_EQ(plugin.parent(), nullptr);
    EXPECT_TRUE(plugin.init());
    EXPECT_EQ(plugin.name(), QStringLiteral("Noname Plugin"));
    EXPECT_EQ(plugin.author(), QStringLiteral("Unknown"));
    EXPECT_TRUE(plugin.description().isEmpty());
    EXPECT_TRUE(plugin.website().isEmpty());
    EXPECT_TRUE(plugin.copyrightNotice().isEmpty());
    int major = 0, minor = 0, patch = 0;
    plugin.version(major, minor, patch);
    EXPECT_EQ((std::vector<int>{major, minor, patch}), (std::vector<int>{2, 5, 18}));
    EXPECT_EQ(plugin.version(), QStringLiteral("2.5.18"));
    int dummy = 0;
    // An unknown command is refused. The settings and finish calls after it must accept null
    // without failing.
    EXPECT_FALSE(plugin.customCommand(QStringLiteral("any"), 1, 2, &dummy, nullptr));
    plugin.loadSettings(nullptr);
    plugin.saveSettings(nullptr);
    plugin.finish();
}

TEST(Plugin, TextVersionFollowsTheOverriddenNumbers)
{
    CxVersionedPlugin plugin;
    const zv::CxPlugin& base = plugin;
    // Called through a base reference, the text form picks up the overridden numbers as "3.10.0".
    EXPECT_EQ(base.version(), QStringLiteral("3.10.0"));
}

TEST(PluginManager, FolderWithoutPluginFilesLoadsAndLogsNothing)
{
    // This test program's folder holds no "zvp*.so" files.
    const QDir folder(QCoreApplication::applicationDirPath());
    // ASSERT stops the test here, since plugin files in the folder would make the empty-list
    // checks meaningless.
    ASSERT_TRUE(folder.entryList({QStringLiteral("zvp*.so")}, QDir::AllEntries).isEmpty());

    zv::CxPluginManager* manager = zv::CxPluginManager::instance();
    quiltest::LogCapture log;
    manager->loadPlugins();
    EXPECT_TRUE(manager->plugins().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    // With nothing loaded, lookups by id, by empty string and by null all return null.
    EXPECT_EQ(manager->pluginById("com.zorvane.zvapi.zvcore.CxCorePlugin"), nullptr);
    EXPECT_EQ(manager->pluginById(""), nullptr);
    EXPECT_EQ(manager->pluginById(nullptr), nullptr);
    manager->finishPlugins();
    EXPECT_TRUE(manager->plugins().isEmpty());
}
