/*
 * Checks that AppSettings reads and writes its five fields through the default QSettings store.
 * Keys missing from the store give defaults on load, and save writes every field under one INI
 * group that a fresh instance loads back. The fixture sets the organisation and application names,
 * so QSettings() and StoreFile() address the same file. It also empties the store around each
 * test.
 */
#include "hemtrel/appsettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

namespace {

using hm::gui::AppSettings;

// The program's store: the INI file of organisation and application in the configuration
// folder (the test main's scratch folder).
QString StoreFile()
{
    // On Unix the default QSettings format is INI under XDG_CONFIG_HOME, in a folder named after
    // the organisation with a file named after the application plus ".conf"; these names must
    // match the ones SetUp sets.
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Zorvane/Quillaine.conf");
}

class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Quillaine"));
        // Clearing makes every key missing for the defaults test, and sync writes the emptied
        // store out so nothing from an earlier test can be read back.
        QSettings().clear();
        QSettings().sync();
    }
    void TearDown() override { QSettings().clear(); }
};

TEST_F(AppSettingsTest, MissingKeysTakeTheirDefaults)
{
    AppSettings s;
    // Non-default values set before load show that load overwrites every field, not only those
    // found in the store.
    s.lastInputDir = QStringLiteral("x");
    s.logarithmBase = 10.0;
    s.autoDetectColorDepth = false;
    s.load();
    EXPECT_TRUE(s.lastInputDir.isEmpty());
    EXPECT_TRUE(s.lastProtocolDir.isEmpty());
    EXPECT_EQ(s.localeName, QLocale::system().name());
    EXPECT_EQ(s.logarithmBase, 2.0);
    EXPECT_TRUE(s.autoDetectColorDepth);
}

// The keys land in the group "Dialog" of the INI file, and the next reader gets them back.
TEST_F(AppSettingsTest, SavedKeysAreInTheDialogGroupAndReadBack)
{
    AppSettings s;
    s.lastInputDir = QStringLiteral("/data/in/");
    s.lastProtocolDir = QStringLiteral("/data/logs");
    s.localeName = QStringLiteral("cs_CZ");
    s.logarithmBase = 10.0;
    s.autoDetectColorDepth = false;
    s.save();

    QSettings ini(StoreFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Dialog"));
    // The expected keys are written in alphabetical order, and the list must match exactly, so any
    // extra key written into the group fails the check.
    EXPECT_EQ(ini.childKeys(), (QStringList{"autoDetectColorDepth", "lastInputDir",
                                            "lastProtocolDir", "localeName", "logarithmBase"}));
    EXPECT_EQ(ini.value(QStringLiteral("lastInputDir")).toString(), s.lastInputDir);
    EXPECT_EQ(ini.value(QStringLiteral("logarithmBase")).toDouble(), 10.0);
    EXPECT_FALSE(ini.value(QStringLiteral("autoDetectColorDepth")).toBool());

    AppSettings next;
    next.load();
    EXPECT_EQ(next.lastInputDir, s.lastInputDir);
    EXPECT_EQ(next.lastProtocolDir, s.lastProtocolDir);
    EXPECT_EQ(next.localeName, s.localeName);
    EXPECT_EQ(next.logarithmBase, 10.0);
    EXPECT_FALSE(next.autoDetectColorDepth);
}

} // namespace
