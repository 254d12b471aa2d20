/*
 * Checks that the GUI entry points register the image-sequence loader and saver with the type
 * registry only once, and that a flag set by InitGui and cleared by FinishGui decides whether the
 * load runs. They also check that the format manager offers the sequence format, and that the
 * version and plug-in details agree. Core is initialised once for the suite, and each test calls
 * InitGui itself. The registry and plug-in manager are process-wide, so state carries from one
 * test to the next, and a count of 1 shows that repeated calls add no second entry.
 */
#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include "zvgui/viewer/sequences/guientrypoints.h"
#include "zvgui/viewer/sequences/imagesequenceloader.h"

#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/runtime/plugin.h"
#include "zvcore/core/runtime/pluginmanager.h"
#include "zvcore/core/runtime/startup.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const kGuiPluginId = "com.zorvane.zvapi.zvgui.CxGuiPlugin";

// Counts how often className appears among the classes the registry lists for the interface: 0
// means not registered, 1 means registered once, and more means duplicates.
int Registered(const QString& interfaceName, const QString& className)
{
    return zv::CxRtti::instance()->classesForInterface(interfaceName, false).count(className);
}

class GuiEntryPoints : public testing::Test
{
protected:
    // Runs once before the suite's tests, so every test starts with core up and only the GUI part
    // left to each test.
    static void SetUpTestSuite() { zv::InitCore(false); }
};

TEST_F(GuiEntryPoints, InitRegistersTheSequenceClassesOnce)
{
    // Init, init again, finish, init: a duplicate would appear if either the repeated call or the
    // reload after finish registered the classes again.
    zv::InitGui();
    zv::InitGui();
    zv::FinishGui();
    zv::InitGui();
    EXPECT_EQ(Registered("IxImageDataLoader", "zv::CxImageSequenceLoader"), 1);
    EXPECT_EQ(Registered("IxImageDataSaver", "zv::CxImageSequenceSaver"), 1);
    EXPECT_NE(zv::CxPluginManager::instance()->pluginById(kGuiPluginId), nullptr);
}

TEST_F(GuiEntryPoints, OnceFlagSkipsTheLoadUntilFinish)
{
    zv::InitGui();
    {
        // Set: nothing is loaded again.
        quiltest::LogCapture log;
        // While the flag is set, InitGui returns 0 and logs nothing, so no load was attempted.
        EXPECT_EQ(zv::InitGui(), 0u);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
    {
        // Finish twice: the second finds the flag clear and does nothing.
        quiltest::LogCapture log;
        EXPECT_EQ(zv::FinishGui(), 0u);
        EXPECT_EQ(zv::FinishGui(), 0u);
        EXPECT_TRUE(log.lines().isEmpty());
    }
    // Clear: the load runs again, and the manager skips the plug-in it holds.
    quiltest::LogCapture log;
    // Once the flag is clear the load runs again. The manager logs exactly one "already loaded"
    // line, and the registry still holds one entry.
    EXPECT_EQ(zv::InitGui(), 0u);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains("is already loaded")) << log.lines()[0].toStdString();
    EXPECT_EQ(Registered("IxImageDataLoader", "zv::CxImageSequenceLoader"), 1);
}

TEST_F(GuiEntryPoints, FormatManagerOffersTheSequenceFormat)
{
    zv::InitGui();
    zv::CxImageFormatManager* manager = zv::CxImageFormatManager::instance();
    // The loader is chosen by the ".sequence" suffix of the name; the caller owns it, hence the
    // unique_ptr.
    std::unique_ptr<zv::IxDataLoader> loader(manager->loaderForFile("/data/x.sequence"));
    ASSERT_NE(loader, nullptr);
    EXPECT_NE(qobject_cast<zv::CxImageSequenceLoader*>(loader.get()), nullptr)
        << loader->metaObject()->className();
    EXPECT_TRUE(manager->formatsForLoad(zv::CxDataFormat::eImageSequence, QString())
                    .contains("Image sequence (*.sequence)"));
    EXPECT_TRUE(manager->formatsForSave(zv::CxDataFormat::eImageSequence, QString())
                    .contains("Image sequence (*.sequence)"));
    std::unique_ptr<zv::IxDataSaver> saver(manager->saverForFormat("sequence", false));
    ASSERT_NE(saver, nullptr);
    EXPECT_TRUE(saver->isSequenceSaver());
    EXPECT_EQ(QString(saver->metaObject()->className()), "zv::CxImageSequenceSaver");
}

TEST_F(GuiEntryPoints, VersionAndPluginAnswers)
{
    zv::InitGui();
    // The version comes back through out-parameters, which are seeded with 0 so that a call
    // writing nothing fails the checks.
    int major = 0, minor = 0, build = 0;
    zv::GuiVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(build, 7);
    EXPECT_EQ(zv::GuiVersionString(), "1.2.7");
    zv::CxPlugin* plugin = zv::CxPluginManager::instance()->pluginById(kGuiPluginId);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->version(), zv::GuiVersionString());
    EXPECT_EQ(plugin->name(), "GUI Plugin");
    EXPECT_EQ(plugin->author(), "Zorvane");
    EXPECT_EQ(plugin->description(), "");
    EXPECT_FALSE(plugin->website().isEmpty());
}

} // namespace
