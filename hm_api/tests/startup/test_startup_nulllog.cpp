// Engine start-up without a protocol, in a process of its own (start-up runs once per
// process): plug-ins load all the same and get the null protocol.

#include "startuptest.h"

#include "hm_api/engine/plugins/startup.h"

#include "zvcore/core/runtime/startup.h"

#include <gtest/gtest.h>

namespace {

using hmstartuptest::Global;
using hmstartuptest::LoadedNames;
using hmstartuptest::Registered;

TEST(EngineStartupWithoutLog, PluginsLoadAndSeeNoLog)
{
    if (zv::CoreInitialized())
        GTEST_SKIP() << "needs a fresh process";
    hm::Init(nullptr);
    EXPECT_EQ(LoadedNames(), QStringList{QStringLiteral("Good Test Plugin")});
    EXPECT_EQ(Global("hmgood/init").toInt(), 1);
    EXPECT_EQ(Global("hmgood/nullLog"), QVariant(true));
    EXPECT_EQ(Global("hminitfail/destroyed"), QVariant(true));
    EXPECT_EQ(Registered(hm::eCPU).size(), 4);
    EXPECT_EQ(Registered(hm::eCUDA).size(), 2);
    hm::Finish();
}

} // namespace
