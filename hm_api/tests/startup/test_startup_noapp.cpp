// The plug-in loader without an application object: the program's folder is unknown, and
// nothing is loaded from the working directory either (this test runs in a folder of
// plug-ins). Its own main, since the shared test main makes an application object.

#include "startuptest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

TEST(EngineStartupWithoutApplication, NothingLoads)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ASSERT_TRUE(QFile::exists(QDir::current().filePath(QStringLiteral("hm_plugin_test_good.so"))));
    hm::LoadPlugins(nullptr);
    EXPECT_TRUE(hm::LoadedPlugins().isEmpty());
    EXPECT_FALSE(hmstartuptest::Global("hmgood/init").isValid());
    EXPECT_FALSE(hmstartuptest::Global("hmnotcalc/created").isValid());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
