// The GPU plug-in without a GPU: discovery and selection against played platform answers,
// the sysfs display query on a folder tree made here, the settings and their page, and the
// real plug-in file as the engine's loader would meet it.

#include "hm_plugin_CUDA/cudaconf.h"
#include "hm_plugin_CUDA/cudadevices.h"
#include "hm_plugin_CUDA/cudadevices_p.h"
#include "hm_plugin_CUDA/cudaplatform.h"
#include "hm_plugin_CUDA/cudaplatform_p.h"
#include "hm_plugin_CUDA/plugincuda.h"

#include "hm_api/engine/calculators/factory.h"
#include "hm_api/engine/plugins/hmplugin.h"
#include "testsupport/markingtranslator.h"
#include "vek_utils/protocol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace hm::plugins {
namespace {

// Builds a device record as the runtime would report it. The struct is zeroed and at most size-1
// bytes are copied, so the name stays terminated even when a long name is cut. The bus is the PCI
// bus number that discovery later matches against the display query's GPUs.
cudaDeviceProp Device(const char* name, int major, int minor, int bus)
{
    cudaDeviceProp p = {};
    std::strncpy(p.name, name, sizeof(p.name) - 1);
    p.major = major;
    p.minor = minor;
    p.pciBusID = bus;
    // A fixed 8 << 30 bytes, so DisplayDeviceIsListedButNotCalculatedOn can check that the memory
    // field reaches the table unchanged.
    p.totalGlobalMem = 8ull << 30;
    return p;
}

// Plays the CUDA runtime's answers. Each call returns 0 on success or the configured error code,
// and init calls are counted so the cached second discovery can be checked.
class FakeFacts final : public CudaFacts
{
public:
    int init() override
    {
        ++initCalls;
        return initResult;
    }
    int deviceCount(int* count) override
    {
        // A nonzero countResult is returned without writing *count, so discovery has to stop at
        // this step rather than read a count.
        if (countResult != 0)
            return countResult;
        *count = int(devices.size());
        return 0;
    }
    int deviceProperties(cudaDeviceProp* properties, int device) override
    {
        // Devices listed in failing report their error instead of properties. Any other index must
        // lie inside devices, because at() requires it.
        if (failing.contains(device))
            return failing.value(device);
        *properties = devices.at(device);
        return 0;
    }

    int initResult = 0;
    int countResult = 0;
    QVector<cudaDeviceProp> devices;
    QMap<int, int> failing; // device index -> runtime error
    int initCalls = 0;
};

// One physical GPU as the display query sees it: its bus and how many displays it drives, with
// flags that make either read fail.
struct FakeGpu {
    int bus;
    int displays;
    bool busFails = false;
    bool displaysFail = false;
};

// Plays the display query. gpus is indexed in physical GPU order, which need not match the CUDA
// device order; only the bus ties the two together.
class FakeDisplays final : public GpuDisplayQuery
{
public:
    bool initialize() override { return initializes; }
    bool enumerate(int* count) override
    {
        *count = int(gpus.size());
        return enumerates;
    }
    bool busNumber(int gpu, int* bus) override
    {
        if (gpus.at(gpu).busFails)
            return false;
        *bus = gpus.at(gpu).bus;
        return true;
    }
    bool displayCount(int gpu, int* displays) override
    {
        if (gpus.at(gpu).displaysFail)
            return false;
        *displays = gpus.at(gpu).displays;
        return true;
    }

    bool initializes = true;
    bool enumerates = true;
    QVector<FakeGpu> gpus;
};

// The protocol's lines without their time stamps.
QStringList Messages(util::Protocol& log)
{
    QStringList out;
    for (const QString& line : log.getProtocol())
        out.append(line.mid(line.indexOf(QLatin1String("]: ")) + 3));
    return out;
}

// Keys come in ascending device index, so these lists show exactly which indices a table kept.
QList<int> Keys(const CudaDeviceTable& table) { return table.keys(); }

class PluginCudaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Discovery keeps its tables between calls and answers from them once they are filled (see
        // SecondDiscoveryAnswersAtOnceAndSilently). They are emptied first, or a table left by an
        // earlier test would be returned unchanged.
        SetCudaDeviceTables({}, {});
        SetCudaFacts(&facts);
        SetGpuDisplayQuery(&displays);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The fakes die with the fixture, so the hooks are cleared first to leave no dangling
        // pointer for the next test.
        SetCudaFacts(nullptr);
        SetGpuDisplayQuery(nullptr);
        SetCudaDeviceTables({}, {});
    }

    // Gives the plug-in its two settings the way the program does: through a stored file.
    void Configure(PluginCUDA& plugin, bool automatic, int device)
    {
        // The same file is rewritten on each call, and only these two keys matter. The asserts
        // confirm that loadSettings took both values before a test relies on them.
        QSettings settings(dir.filePath(QStringLiteral("select.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Plugin CUDA/autoSelectDevice"), automatic);
        settings.setValue(QStringLiteral("Plugin CUDA/deviceIdx"), device);
        plugin.loadSettings(&settings);
        ASSERT_EQ(plugin.autoSelectDevice(), automatic);
        ASSERT_EQ(plugin.deviceIdx(), device);
    }

    FakeFacts facts;
    FakeDisplays displays;
    util::Protocol log;
    QTemporaryDir dir;
};

// Logged once after each device whose capability is below 7.5, right after that device's
// capability line.
const QString kMinimum = QStringLiteral("CUDA: the minimum compute capability is 7.5");

TEST_F(PluginCudaTest, FailedDiscoveryReportsItsStepAndInitFails)
{
    struct Case {
        const char* what;
        int initResult;
        int countResult;
        QVector<cudaDeviceProp> devices;
        bool displaysInitialize;
        bool displaysEnumerate;
        QStringList expected;
    };
    // Each case fails at a different step. The expected lines show that discovery logs every step
    // up to the failing one and nothing after it, and in every case init returns false and all
    // tables stay empty.
    const QList<Case> cases = {
        {"no driver",
         100,
         0,
         {Device("A", 8, 6, 1)},
         true,
         true,
         {"cuInit() failed with error: 100"}},
        {"no count", 0, 3, {Device("A", 8, 6, 1)}, true, true, {"No CUDA device count."}},
        {"no device", 0, 0, {}, true, true, {"CUDA devices count: 0."}},
        {"only old devices",
         0,
         0,
         {Device("Old One", 6, 1, 1), Device("Old Two", 7, 0, 2)},
         true,
         true,
         {"CUDA devices count: 2.", "CUDA device[0] name: Old One",
          "CUDA device[0] compute capability: 6.1", kMinimum, "CUDA device[1] name: Old Two",
          "CUDA device[1] compute capability: 7.0", kMinimum}},
        {"no display query",
         0,
         0,
         {Device("Card", 7, 5, 1)},
         false,
         true,
         {"CUDA devices count: 1.", "CUDA device[0] name: Card",
          "CUDA device[0] compute capability: 7.5", "CUDA: NvAPI_Initialize() failed."}},
        {"no GPU list",
         0,
         0,
         {Device("Card", 7, 5, 1)},
         true,
         false,
         {"CUDA devices count: 1.", "CUDA device[0] name: Card",
          "CUDA device[0] compute capability: 7.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCudaDeviceTables({}, {});
        log.reset();
        facts.initResult = c.initResult;
        facts.countResult = c.countResult;
        facts.devices = c.devices;
        displays.initializes = c.displaysInitialize;
        displays.enumerates = c.displaysEnumerate;
        // One GPU on bus 1 is offered in every case, so each failure comes from the step under
        // test rather than from a missing bus match.
        displays.gpus = {{1, 0}};

        PluginCUDA plugin;
        EXPECT_FALSE(plugin.init(&log));
        EXPECT_EQ(Messages(log), c.expected);
        EXPECT_TRUE(CudaDevices().isEmpty());
        EXPECT_TRUE(CalcCudaDevices().isEmpty());
        EXPECT_EQ(CudaDeviceCount(), 0);
    }
}

TEST_F(PluginCudaTest, DiscoveryMessagesAreTranslatedAndANullLogIsSilent)
{
    facts.initResult = 100;
    // Texts translated in the PluginCUDA context come back in angle brackets, as the expected line
    // shows, which proves the message passes through translation.
    quiltest::MarkingTranslator marking("PluginCUDA");
    QCoreApplication::installTranslator(&marking);
    EXPECT_FALSE(DiscoverCudaDevices(&log));
    // The translator can be removed right after the call because the marked text is already in the
    // protocol.
    QCoreApplication::removeTranslator(&marking);
    EXPECT_EQ(Messages(log), QStringList{"<cuInit() failed with error: 100>"});

    facts.initResult = 0;
    facts.devices = {Device("Card", 7, 5, 4)};
    displays.gpus = {{4, 0}};
    // A null log still lets discovery run and fill the table; its messages simply go nowhere.
    EXPECT_TRUE(DiscoverCudaDevices(nullptr));
    EXPECT_EQ(Keys(CudaDevices()), QList<int>{0});
}

TEST_F(PluginCudaTest, OnlyComputeCapability75AndAboveIsUsable)
{
    // Buses follow the device indices; no GPU drives a display.
    facts.devices = {Device("d0", 7, 4, 10), Device("d1", 7, 5, 11),  Device("d2", 8, 0, 12),
                     Device("d3", 6, 9, 13), Device("d4", 12, 0, 14), Device("d5", 5, 2, 15)};
    for (int bus = 10; bus <= 15; ++bus)
        displays.gpus.append({bus, 0});

    EXPECT_TRUE(DiscoverCudaDevices(&log));
    EXPECT_EQ(Keys(CudaDevices()), (QList<int>{1, 2, 4}));
    EXPECT_EQ(Keys(CalcCudaDevices()), (QList<int>{1, 2, 4}));
    // One kMinimum line for each of the three rejected devices.
    EXPECT_EQ(Messages(log).count(kMinimum), 3);
    EXPECT_TRUE(Messages(log).contains(QStringLiteral("CUDA device[4] compute capability: 12.0")));
}

TEST_F(PluginCudaTest, DisplayDeviceIsListedButNotCalculatedOn)
{
    // Tracing the buses: physical GPU 0 is on bus 5 with no display, which is device 1; GPU 1 is
    // on bus 3 with two displays, which is device 0. So only Alpha GPU gets the display line and
    // is dropped from the calculation table.
    facts.devices = {Device("Alpha GPU", 7, 5, 3), Device("Beta GPU", 8, 6, 5)};
    // Physical GPUs come in their own order, matched to devices by bus only.
    displays.gpus = {{5, 0}, {3, 2}};

    PluginCUDA plugin;
    ASSERT_TRUE(plugin.init(&log));
    // The GPU cross calculator serves device 1 from now on.
    EXPECT_EQ(hm::Factory::availableCalculators(hm::eCross, hm::eHistogram).value(hm::eCUDA),
              QStringLiteral("Cross Calculator"));
    const QStringList expected = {"CUDA devices count: 2.",
                                  "CUDA device[0] name: Alpha GPU",
                                  "CUDA device[0] compute capability: 7.5",
                                  "CUDA device[1] name: Beta GPU",
                                  "CUDA device[1] compute capability: 8.6",
                                  "CUDA physical GPU count: 2.",
                                  "CUDA device Alpha GPU is connected to a display."};
    EXPECT_EQ(Messages(log), expected);
    EXPECT_EQ(Keys(CudaDevices()), (QList<int>{0, 1}));
    EXPECT_EQ(Keys(CalcCudaDevices()), QList<int>{1});
    // CudaDeviceCount counts the full table, display devices included.
    EXPECT_EQ(CudaDeviceCount(), 2);
    EXPECT_STREQ(CudaDevices().value(1).name, "Beta GPU");
    EXPECT_EQ(CudaDevices().value(1).totalGlobalMem, 8ull << 30);

    log.reset();
    // With automatic selection the free function picks device 1, the only key in the calculation
    // table.
    EXPECT_EQ(SelectCudaDevice(&log), 1);
    EXPECT_EQ(Messages(log), QStringList{"GPU device selected for calculation: Beta GPU"});

    // SelectCudaDevice takes no plug-in argument, yet it follows the settings loaded here, so
    // loadSettings has to store them where that function reads them.
    Configure(plugin, false, 0);
    log.reset();
    EXPECT_EQ(SelectCudaDevice(&log), 0);
    EXPECT_EQ(Messages(log), QStringList{"GPU device selected for calculation: Alpha GPU"});
    // A manual choice of a display device only selects it; the calculation table stays as
    // discovery left it.
    EXPECT_EQ(Keys(CalcCudaDevices()), QList<int>{1});
}

TEST_F(PluginCudaTest, EveryDeviceDrivingADisplayLeavesNoneSelected)
{
    facts.devices = {Device("Left", 7, 5, 1), Device("Right", 7, 5, 2)};
    displays.gpus = {{1, 1}, {2, 3}};

    PluginCUDA plugin;
    // init still succeeds because both devices are listed; only the calculation table is empty.
    EXPECT_TRUE(plugin.init(&log));
    EXPECT_EQ(Keys(CudaDevices()), (QList<int>{0, 1}));
    EXPECT_TRUE(CalcCudaDevices().isEmpty());
    log.reset();
    EXPECT_EQ(SelectCudaDevice(&log), -1);
    EXPECT_EQ(Messages(log), QStringList{"No GPU device selected for calculation."});
    // A null log gives the same answer without writing anything.
    EXPECT_EQ(SelectCudaDevice(nullptr), -1);
}

TEST_F(PluginCudaTest, ManualChoiceHoldsOnlyForAListedDevice)
{
    // The tables are set directly, skipping discovery. The gaps at 1 and 3 supply indices that are
    // not keys.
    CudaDeviceTable all = {
        {0, Device("Zero", 7, 5, 1)}, {2, Device("Two", 7, 5, 2)}, {4, Device("Four", 7, 5, 3)}};
    CudaDeviceTable calc = {{2, all.value(2)}, {4, all.value(4)}};
    SetCudaDeviceTables(all, calc);

    struct Case {
        bool automatic;
        int device;
        int expected;
        const char* name;
    };
    // Automatic mode, or a stored index that is not a key of the full table, falls back to device
    // 2, the first key of the calculation table. A manual index counts whenever it is a key of the
    // full table, even one missing from the calculation table.
    const Case cases[] = {
        {true, 4, 2, "Two"},   // automatic ignores the stored device
        {false, -1, 2, "Two"}, // nothing chosen
        {false, 7, 2, "Two"},  // not a device of this machine
        {false, 1, 2, "Two"},  // an index between the listed ones
        {false, 4, 4, "Four"}, // chosen and calculating
        {false, 0, 0, "Zero"}, // chosen although it drives a display
    };
    PluginCUDA plugin;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.automatic << " " << c.device);
        Configure(plugin, c.automatic, c.device);
        log.reset();
        EXPECT_EQ(SelectCudaDevice(&log), c.expected);
        EXPECT_EQ(Messages(log),
                  QStringList{QStringLiteral("GPU device selected for calculation: %1")
                                  .arg(QLatin1String(c.name))});
        // Selection reads the tables but never changes them, whichever case ran.
        EXPECT_EQ(Keys(CudaDevices()), (QList<int>{0, 2, 4}));
        EXPECT_EQ(Keys(CalcCudaDevices()), (QList<int>{2, 4}));
    }
}

TEST_F(PluginCudaTest, SecondDiscoveryAnswersAtOnceAndSilently)
{
    facts.devices = {Device("Only", 7, 5, 7)};
    displays.gpus = {{7, 0}};
    ASSERT_TRUE(DiscoverCudaDevices(&log));
    // initCalls records that the runtime was asked exactly once.
    ASSERT_EQ(facts.initCalls, 1);

    log.reset();
    facts.initResult = 100; // would fail if it were asked again
    EXPECT_TRUE(DiscoverCudaDevices(&log));
    // A cached answer writes nothing to the log.
    EXPECT_TRUE(Messages(log).isEmpty());
    EXPECT_EQ(facts.initCalls, 1);
    EXPECT_EQ(Keys(CudaDevices()), QList<int>{0});
}

TEST_F(PluginCudaTest, UnreadableDeviceIsLeftOut)
{
    facts.devices = {Device("First", 7, 5, 1), Device("Broken", 7, 5, 2), Device("Third", 7, 5, 3)};
    // Device 1 answers with runtime error 2 instead of properties.
    facts.failing = {{1, 2}};
    displays.gpus = {{1, 0}, {2, 0}, {3, 0}};

    EXPECT_TRUE(DiscoverCudaDevices(&log));
    const QStringList messages = Messages(log);
    // Only the first four lines are pinned; later lines concern device 2 and the display step.
    EXPECT_EQ(messages.mid(0, 4),
              (QStringList{"CUDA devices count: 3.", "CUDA device[0] name: First",
                           "CUDA device[0] compute capability: 7.5",
                           "CUDA device[1]: cudaGetDeviceProperties() failed. Error: 2"}));
    EXPECT_FALSE(messages.join('\n').contains(QLatin1String("device[1] name")));
    // The failing index is skipped without renumbering, so device 2 keeps its index in both
    // tables.
    EXPECT_EQ(Keys(CudaDevices()), (QList<int>{0, 2}));
    EXPECT_EQ(Keys(CalcCudaDevices()), (QList<int>{0, 2}));
}

TEST_F(PluginCudaTest, GpusWithoutAUsableDeviceArePassedOver)
{
    // A device enters the full table only through a GPU whose bus and display count were both
    // read. The first device on that bus is taken, and it joins the calculation table only if that
    // GPU drives no display. So in "bus unreadable" device 2 comes from the second GPU but drives
    // one display, and B1, B2 and the twin are never listed.
    struct Case {
        const char* what;
        QVector<FakeGpu> gpus;
        QList<int> all;
        QList<int> calc;
    };
    // Devices 0..2 sit on buses 1, 2, 3; device 3 shares bus 3 with device 2.
    const QList<Case> cases = {
        {"no device on the bus", {{9, 0}, {3, 0}}, {2}, {2}},
        {"bus unreadable", {{1, 0, true}, {3, 1}}, {2}, {}},
        {"displays unreadable", {{2, 0, false, true}, {1, 0}}, {0}, {0}},
        {"first device of a shared bus", {{3, 0}}, {2}, {2}},
        {"nothing matched", {{9, 1}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCudaDeviceTables({}, {});
        log.reset();
        facts.devices = {Device("B1", 7, 5, 1), Device("B2", 7, 5, 2), Device("B3", 7, 5, 3),
                         Device("B3 twin", 7, 5, 3)};
        displays.gpus = c.gpus;

        PluginCUDA plugin;
        // init returns true exactly when the full table is not empty.
        EXPECT_EQ(plugin.init(&log), !c.all.isEmpty());
        EXPECT_EQ(Keys(CudaDevices()), c.all);
        EXPECT_EQ(Keys(CalcCudaDevices()), c.calc);
        // The physical GPU count is logged before matching, whatever the matches turn out to be.
        EXPECT_TRUE(Messages(log).contains(
            QStringLiteral("CUDA physical GPU count: %1.").arg(c.gpus.size())));
        // Discovery itself succeeded; only an empty table fails init.
        SetCudaDeviceTables({}, {});
        EXPECT_TRUE(DiscoverCudaDevices(nullptr));
    }
}

TEST_F(PluginCudaTest, SettingsRoundTrip)
{
    const QString path = dir.filePath(QStringLiteral("settings.conf"));
    {
        // An empty file yields the defaults: automatic selection on and no device (-1).
        QSettings empty(path, QSettings::IniFormat);
        PluginCUDA plugin;
        plugin.loadSettings(&empty);
        EXPECT_TRUE(plugin.autoSelectDevice());
        EXPECT_EQ(plugin.deviceIdx(), -1);
        // loadSettings leaves the QSettings outside any group, so a caller's later keys land where
        // the caller expects.
        EXPECT_TRUE(empty.group().isEmpty());
        // Both calls must accept null settings; the test only requires that they return.
        plugin.loadSettings(nullptr);
        plugin.saveSettings(nullptr);
    }
    struct Case {
        bool automatic;
        int device;
    };
    for (const Case c : {Case{false, 3}, Case{true, 0}, Case{false, -1}}) {
        PluginCUDA source;
        Configure(source, c.automatic, c.device);
        {
            // The writer lives in its own block, so it is destroyed and its values written to the
            // file before a fresh QSettings reads the same path.
            QSettings settings(path, QSettings::IniFormat);
            source.saveSettings(&settings);
            EXPECT_TRUE(settings.group().isEmpty());
        }
        QSettings settings(path, QSettings::IniFormat);
        // The keys are read from the file directly, which pins the stored names and not just the
        // round trip.
        EXPECT_EQ(settings.value(QStringLiteral("Plugin CUDA/autoSelectDevice")).toBool(),
                  c.automatic);
        EXPECT_EQ(settings.value(QStringLiteral("Plugin CUDA/deviceIdx")).toInt(), c.device);
        PluginCUDA target;
        target.loadSettings(&settings);
        EXPECT_EQ(target.autoSelectDevice(), c.automatic);
        EXPECT_EQ(target.deviceIdx(), c.device);
    }
}

TEST_F(PluginCudaTest, PageListsTheDevicesAndShowsTheChosenOne)
{
    struct Case {
        const char* what;
        QList<int> devices;
        bool automatic;
        int device;
        int currentItem;
        int selected;
    };
    // A stored device that is a listed key selects its item. An unlisted one (0 or 2, with items 1
    // and 3) falls to the first item, so selectedDeviceIdx gives 1. With no devices the list stays
    // empty, currentIndex is -1 and selectedDeviceIdx returns 0.
    const QList<Case> cases = {
        {"device 0", {0, 1}, true, 0, 0, 0},
        {"device 3 of 1 and 3", {1, 3}, false, 3, 1, 3},
        {"device 0 not listed", {1, 3}, false, 0, 0, 1},
        {"unknown device", {1, 3}, false, 2, 0, 1},
        {"automatic", {0, 1, 2}, true, -1, 0, 0},
        {"no device", {}, false, 3, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CudaDeviceTable all;
        for (int key : c.devices)
            all.insert(key,
                       Device(QByteArray("Device ").append(QByteArray::number(key)).constData(), 7,
                              5, key));
        // Both tables get the same devices here; ApplyingTakesAChangedItemAndIgnoresOtherWidgets
        // shows which table the page lists.
        SetCudaDeviceTables(all, all);
        PluginCUDA plugin;
        Configure(plugin, c.automatic, c.device);

        // The page comes back without a parent, so the caller owns it, and unique_ptr deletes it
        // at the end of each case.
        std::unique_ptr<QWidget> widget(plugin.createSettingsWidget());
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parent(), nullptr);
        auto* page = qobject_cast<CudaConf*>(widget.get());
        ASSERT_NE(page, nullptr);
        auto* combo = page->findChild<QComboBox*>(QStringLiteral("cbDevice"));
        auto* check = page->findChild<QCheckBox*>(QStringLiteral("chkAutoselect"));
        ASSERT_NE(combo, nullptr);
        ASSERT_NE(check, nullptr);
        ASSERT_EQ(combo->count(), c.devices.size());
        for (int i = 0; i < combo->count(); ++i) {
            EXPECT_EQ(combo->itemText(i), QStringLiteral("Device %1").arg(c.devices[i]));
            EXPECT_EQ(combo->itemData(i).toInt(), c.devices[i]);
            EXPECT_TRUE(combo->itemIcon(i).isNull());
        }
        EXPECT_EQ(combo->currentIndex(), c.currentItem);
        EXPECT_EQ(page->selectedDeviceIdx(), c.selected);
        EXPECT_EQ(page->autoSelect(), c.automatic);
        EXPECT_EQ(check->isChecked(), c.automatic);

        // Applying takes the page's state, whatever the plug-in held before.
        check->setChecked(!c.automatic);
        plugin.applySettingsWidget(page);
        EXPECT_EQ(plugin.autoSelectDevice(), !c.automatic);
        // deviceIdx comes from the page's current item, even when the stored index was not listed.
        EXPECT_EQ(plugin.deviceIdx(), c.selected);
    }
}

TEST_F(PluginCudaTest, ApplyingTakesAChangedItemAndIgnoresOtherWidgets)
{
    // The full table holds devices 2 and 5 while the calculation table is empty, yet item 1 yields
    // 5, so the page lists the full table.
    SetCudaDeviceTables({{2, Device("Two", 7, 5, 2)}, {5, Device("Five", 7, 5, 5)}}, {});
    PluginCUDA plugin;
    Configure(plugin, true, -1);
    CudaConf page;
    page.findChild<QComboBox*>(QStringLiteral("cbDevice"))->setCurrentIndex(1);
    page.findChild<QCheckBox*>(QStringLiteral("chkAutoselect"))->setChecked(false);

    QLabel other;
    // A widget that is not a CudaConf, or a null one, leaves both settings untouched.
    plugin.applySettingsWidget(&other);
    plugin.applySettingsWidget(nullptr);
    EXPECT_TRUE(plugin.autoSelectDevice());
    EXPECT_EQ(plugin.deviceIdx(), -1);

    plugin.applySettingsWidget(&page);
    EXPECT_FALSE(plugin.autoSelectDevice());
    EXPECT_EQ(plugin.deviceIdx(), 5);
}

TEST_F(PluginCudaTest, PageFormHasItsNamesTextsAndSize)
{
    SetCudaDeviceTables({{0, Device("Test card", 7, 5, 1)}}, {});
    // Marking the CudaConf context shows which texts of the form pass through translation.
    quiltest::MarkingTranslator marking("CudaConf");
    QCoreApplication::installTranslator(&marking);
    CudaConf marked;
    QCoreApplication::removeTranslator(&marking);
    EXPECT_EQ(marked.findChild<QCheckBox*>(QStringLiteral("chkAutoselect"))->text(),
              QStringLiteral("<Autoselect CUDA device for calculation>"));
    EXPECT_EQ(marked.findChild<QLabel*>(QStringLiteral("label"))->text(),
              QStringLiteral("<Device:>"));

    CudaConf page;
    EXPECT_EQ(page.objectName(), QStringLiteral("CudaConf"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Form"));
    // The size, title and layout names are those the form sets; the tests pin them so a changed
    // form is noticed.
    EXPECT_EQ(page.size(), QSize(317, 163));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Device:"));
    EXPECT_EQ(page.findChild<QCheckBox*>(QStringLiteral("chkAutoselect"))->text(),
              QStringLiteral("Autoselect CUDA device for calculation"));
    EXPECT_NE(page.findChild<QObject*>(QStringLiteral("formLayout")), nullptr);
    EXPECT_NE(page.findChild<QObject*>(QStringLiteral("verticalLayout")), nullptr);
    // No slot ties the check box to the list.
    page.findChild<QCheckBox*>(QStringLiteral("chkAutoselect"))->setChecked(true);
    EXPECT_TRUE(page.findChild<QComboBox*>(QStringLiteral("cbDevice"))->isEnabled());
}

// A sysfs DRM tree: card<n> links to its PCI device folder, which holds the vendor and the
// connector folders with their status.
class DrmTree
{
public:
    // Creates class/drm under the base folder; cards are added later by card().
    explicit DrmTree(const QString& base) : base(base)
    {
        QDir(base).mkpath(QStringLiteral("class/drm"));
    }
    QString root() const { return base + QStringLiteral("/class/drm"); }

    // Builds one card: the device folder at devices/<address> with its vendor file, the card
    // folder inside it with a device link back, a class/drm/<name> link to the card, and one
    // folder per connector named <name>-<connector>, each with a status file and its own class/drm
    // link.
    void card(const QString& name, const QString& address, const QString& vendor,
              const QMap<QString, QString>& connectors)
    {
        const QString device = base + QStringLiteral("/devices/") + address;
        const QString cardDir = device + QStringLiteral("/drm/") + name;
        QDir().mkpath(cardDir);
        // Values end with a newline, as sysfs files do, so the reader has to trim it.
        write(device + QStringLiteral("/vendor"), vendor + QLatin1Char('\n'));
        QFile::link(device, cardDir + QStringLiteral("/device"));
        QFile::link(cardDir, root() + QLatin1Char('/') + name);
        for (auto it = connectors.cbegin(); it != connectors.cend(); ++it) {
            const QString connector =
                cardDir + QLatin1Char('/') + name + QLatin1Char('-') + it.key();
            QDir().mkpath(connector);
            write(connector + QStringLiteral("/status"), it.value() + QLatin1Char('\n'));
            QFile::link(connector, root() + QLatin1Char('/') + name + QLatin1Char('-') + it.key());
        }
    }

private:
    // A failed ASSERT here returns from write alone; the failure is recorded and the test goes on.
    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toLatin1());
    }
    QString base;
};

TEST_F(PluginCudaTest, DrmQueryReadsNvidiaCardsBusesAndConnectors)
{
    DrmTree tree(dir.path());
    // card0 carries a vendor unlike the other three and is not counted despite its connected
    // connector. renderD128 is not a card and is not counted either.
    tree.card("card0", "0000:00:02.0", "0x8086", {{"eDP-1", "connected"}});
    tree.card("card1", "0000:65:00.0", "0x10de",
              {{"DP-1", "connected"}, {"HDMI-A-1", "disconnected"}, {"DP-2", "connected"}});
    tree.card("card10", "0000:b3:00.0", "0x10de", {});
    tree.card("card2", "0000:0a:00.0", "0x10de", {{"DP-3", "disconnected"}});
    QDir(tree.root()).mkpath(QStringLiteral("renderD128"));

    DrmGpuDisplays query(tree.root());
    ASSERT_TRUE(query.initialize());
    // The -1 starting values show that the calls actually write their outputs.
    int count = -1;
    ASSERT_TRUE(query.enumerate(&count));
    ASSERT_EQ(count, 3);
    // Ordering by card number, not by name, puts card10 after card2. The bus is the second field
    // of the PCI address read as hex, so 0000:65:00.0 gives 0x65.
    struct Expected {
        int bus;
        int displays;
    };
    // In card-number order: card1, card2, card10.
    const Expected expected[] = {{0x65, 2}, {0x0a, 0}, {0xb3, 0}};
    for (int gpu = 0; gpu < 3; ++gpu) {
        SCOPED_TRACE(gpu);
        int bus = -1;
        int displaysConnected = -1;
        ASSERT_TRUE(query.busNumber(gpu, &bus));
        ASSERT_TRUE(query.displayCount(gpu, &displaysConnected));
        EXPECT_EQ(bus, expected[gpu].bus);
        // card1 has two connectors with status "connected" and one "disconnected", which gives 2.
        EXPECT_EQ(displaysConnected, expected[gpu].displays);
    }
    int unused = 0;
    // Indices past the end or below zero return false.
    EXPECT_FALSE(query.busNumber(3, &unused));
    EXPECT_FALSE(query.displayCount(-1, &unused));

    // Discovery through it: the card on bus 0x65 drives displays.
    facts.devices = {Device("Wide", 8, 9, 0x65), Device("Narrow", 7, 5, 0x0a)};
    SetGpuDisplayQuery(&query);
    EXPECT_TRUE(DiscoverCudaDevices(&log));
    EXPECT_EQ(Keys(CudaDevices()), (QList<int>{0, 1}));
    EXPECT_EQ(Keys(CalcCudaDevices()), QList<int>{1});
    EXPECT_TRUE(
        Messages(log).contains(QStringLiteral("CUDA device Wide is connected to a display.")));

    // A root that does not exist fails initialize.
    DrmGpuDisplays missing(dir.filePath(QStringLiteral("nowhere")));
    EXPECT_FALSE(missing.initialize());
}

TEST(PluginCudaFile, LoadsAsAPluginAndFailsCleanlyWithoutADriver)
{
    // The built plug-in file is loaded through QPluginLoader, and its metadata is read before any
    // instance is made.
    QPluginLoader loader(QStringLiteral(HM_PLUGIN_CUDA_FILE));
    EXPECT_EQ(loader.metaData().value(QStringLiteral("IID")).toString(),
              QStringLiteral("com.quillaine.hm.PluginCUDA"));
    EXPECT_EQ(loader.metaData().value(QStringLiteral("className")).toString(),
              QStringLiteral("PluginCUDA"));
    QObject* root = loader.instance();
    // If loading fails, the loader's own reason is printed.
    ASSERT_NE(root, nullptr) << loader.errorString().toStdString();
    auto* plugin = qobject_cast<hm::CxHMPlugin*>(root);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->name(), QStringLiteral("Plugin CUDA"));
    EXPECT_TRUE(plugin->hasSettingsWidget());

    util::Protocol log;
    // No fakes are installed in this test, so init meets whatever CUDA driver the machine has.
    const bool ok = plugin->init(&log);
    const QStringList messages = Messages(log);
    // init logs at least one line on either path.
    ASSERT_FALSE(messages.isEmpty());
    // Probing the driver library decides which outcome to expect. It is closed at once, since only
    // its presence matters.
    void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        EXPECT_FALSE(ok);
        // A missing driver answers as the driver's "not found".
        EXPECT_EQ(messages, QStringList{"cuInit() failed with error: 500"});
    } else {
        dlclose(driver);
        // With a driver present, any of the first three steps may end discovery depending on the
        // hardware, so only the form of the first line is checked, not ok.
        static const QRegularExpression first(
            QStringLiteral("^(cuInit\\(\\) failed with error: \\d+|No CUDA device count\\.|"
                           "CUDA devices count: \\d+\\.)$"));
        EXPECT_TRUE(first.match(messages.first()).hasMatch()) << messages.first().toStdString();
    }
}

} // namespace
} // namespace hm::plugins
