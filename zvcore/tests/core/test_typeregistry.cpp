/*
 * Tests CxRtti, a registry that records QObject classes by meta-object under an interface name and
 * gives each registration a numeric handle. It keeps an enabled flag per item and emits
 * itemEnableStateChanged when the flag changes. Names and IDs come from Q_CLASSINFO, instances are
 * made through an invokable default constructor, and the enabled flags are saved to and loaded
 * from QSettings as one XML text. The three test classes are one with class info, one that counts
 * its live instances and one with no invokable constructor. TestRegistry gives each test its own
 * registry with the protected lookups in reach, SignalLog records the emitted signals, and
 * ProgramSettings opens the program's settings store after checking that it lies in a scratch
 * folder.
 */
#include "coretest.h"

#include "zvcore/core/runtime/plugin.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <memory>
#include <utility>
#include <vector>

namespace zvtest {

// Its Q_CLASSINFO supplies the CustomName that itemName and customNameForClass return, and the
// UniqueID that classForUniqueId matches exactly.
class CxNamedLoader : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Named Loader")
    Q_CLASSINFO("UniqueID", "{4f1c-named}")

public:
    // Q_INVOKABLE makes the default constructor reachable through the meta-object, which creation
    // through the registry needs.
    Q_INVOKABLE CxNamedLoader() = default;
};

// Counts its live objects, so a test can see whether the registry deleted an object it did not
// hand out.
class CxPlainClass : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE CxPlainClass() { ++live; }
    ~CxPlainClass() override { --live; }
    // Shared count of existing objects. Being inline static, it needs no out-of-class definition.
    static inline int live = 0;
};

// Has no invokable constructor, so it can be registered but the registry cannot create it.
class CxWithoutConstructor : public QObject
{
    Q_OBJECT
};

} // namespace zvtest

namespace {

using zv::TxRttiItem;
using zvtest::CxNamedLoader;
using zvtest::CxPlainClass;
using zvtest::CxWithoutConstructor;

// A registry of its own for each test, with the protected operations in reach.
class TestRegistry : public zv::CxRtti
{
public:
    using CxRtti::createInstanceOfClass;
    using CxRtti::nameFromMetadataForClass;

    // Handle of the only item registered under interfaceName.
    TxRttiItem only(const QString& interfaceName) const
    {
        // value returns an empty list for an unknown interface, and value(0) then a default
        // handle, so a missing registration fails the size check instead of crashing.
        const QList<TxRttiItem> items = itemsByInterface().value(interfaceName);
        EXPECT_EQ(items.size(), 1);
        return items.value(0);
    }
};

// The enable-state signals a registry emitted.
struct SignalLog {
    explicit SignalLog(zv::CxRtti& registry)
    {
        // The lambda captures this, so the log must stay in place while the registry can still
        // emit. Only signals sent after construction are recorded, which is why tests create the
        // log after their set-up.
        QObject::connect(
            &registry, &zv::CxRtti::itemEnableStateChanged,
            [this](TxRttiItem item, bool enabled) { calls.emplace_back(item, enabled); });
    }
    std::vector<std::pair<TxRttiItem, bool>> calls;
};

// The settings store of the program, inside the scratch folder of the test main.
std::unique_ptr<QSettings> ProgramSettings()
{
    // The organization and application names place the file at Zorvane/Quillaine.conf under the
    // config folder.
    auto settings =
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                    QStringLiteral("Zorvane"), QStringLiteral("Quillaine"));
    // These checks require the test main to have pointed XDG_CONFIG_HOME at a scratch folder, away
    // from the home folder's .config, so saving does not write into the user's own settings.
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    EXPECT_FALSE(config.isEmpty());
    EXPECT_EQ(settings->fileName(), config + QStringLiteral("/Zorvane/Quillaine.conf"));
    EXPECT_NE(config, QDir::homePath() + QStringLiteral("/.config"));
    return settings;
}

} // namespace

TEST(TypeRegistry, InstanceIsOneProcessWideObject)
{
    // instance returns one shared, parentless registry, apart from the TestRegistry objects the
    // other tests build.
    EXPECT_NE(zv::CxRtti::instance(), nullptr);
    EXPECT_EQ(zv::CxRtti::instance(), zv::CxRtti::instance());
    EXPECT_EQ(zv::CxRtti::instance()->parent(), nullptr);
}

TEST(TypeRegistry, RegisteringTwiceMakesTwoItemsWithUniqueHandles)
{
    TestRegistry r;
    zv::CxPlugin plugin;
    r.registerClass(&plugin, CxPlainClass::staticMetaObject, "IxDataLoader");
    // Registering the same class again, with another plug-in or none, adds a second item rather
    // than replacing the first.
    r.registerClass(nullptr, CxPlainClass::staticMetaObject, "IxDataLoader");
    r.registerClass(nullptr, CxNamedLoader::staticMetaObject, "IxMetadata");

    const auto byInterface = r.itemsByInterface();
    EXPECT_EQ(byInterface.keys(), (QStringList{"IxDataLoader", "IxMetadata"}));
    const QList<TxRttiItem> loaders = byInterface.value("IxDataLoader");
    ASSERT_EQ(loaders.size(), 2);
    // Handles differ from each other and from 0; itemName(0) elsewhere gives an empty answer.
    EXPECT_NE(loaders[0], loaders[1]);
    EXPECT_NE(loaders[0], 0u);
    EXPECT_NE(loaders[1], 0u);
    // A class is listed once per item, so the duplicate shows. With false, disabled items are
    // included too.
    EXPECT_EQ(r.classesForInterface("IxDataLoader", false),
              (QStringList{"zvtest::CxPlainClass", "zvtest::CxPlainClass"}));

    // The plug-in of each item is kept as given.
    const QList<TxRttiItem> ofPlugin = r.itemsForPlugin(&plugin);
    ASSERT_EQ(ofPlugin.size(), 1);
    EXPECT_EQ(r.pluginForItem(ofPlugin[0]), &plugin);
    EXPECT_EQ(r.interfaceForItem(ofPlugin[0]), "IxDataLoader");
    // Items registered with a null plug-in are found under nullptr, here the two registered
    // without one.
    EXPECT_EQ(r.itemsForPlugin(nullptr).size(), 2);
}

TEST(TypeRegistry, ItemsOutliveTheirPluginWithoutNamingIt)
{
    TestRegistry r;
    auto plugin = std::make_unique<zv::CxPlugin>();
    const zv::CxPlugin* gone = plugin.get();
    r.registerClass(plugin.get(), CxNamedLoader::staticMetaObject, "IxDataLoader");
    const TxRttiItem item = r.only("IxDataLoader");
    // The plug-in is destroyed after registering, and the registry is not told about it.
    plugin.reset();

    // The item stays, but a destroyed plug-in is never handed out.
    EXPECT_EQ(r.interfaceForItem(item), "IxDataLoader");
    EXPECT_TRUE(r.itemEnabled(item));
    // Once its plug-in is destroyed, an item reports no plug-in, and the old address finds no
    // items.
    EXPECT_EQ(r.pluginForItem(item), nullptr);
    EXPECT_TRUE(r.itemsForPlugin(gone).isEmpty());
}

TEST(TypeRegistry, UnknownHandlesGiveEmptyAnswers)
{
    TestRegistry r;
    r.registerClass(nullptr, CxNamedLoader::staticMetaObject, "IxDataLoader");
    // A handle 1000 past the only real one belongs to no item.
    const TxRttiItem unknown = r.only("IxDataLoader") + 1000;
    SignalLog log(r);
    EXPECT_EQ(r.interfaceForItem(unknown), QString());
    EXPECT_EQ(r.pluginForItem(unknown), nullptr);
    EXPECT_FALSE(r.itemEnabled(unknown));
    EXPECT_EQ(r.itemName(unknown), QString());
    EXPECT_EQ(r.itemName(0), QString());
    // Changing the flag of an unknown item is ignored and emits nothing.
    r.setItemEnabled(unknown, false);
    EXPECT_TRUE(log.calls.empty());
}

TEST(TypeRegistry, EnablingEmitsOnlyOnChange)
{
    TestRegistry r;
    r.registerClass(nullptr, CxNamedLoader::staticMetaObject, "IxImageDataLoader");
    r.registerClass(nullptr, CxPlainClass::staticMetaObject, "IxImageDataLoader");
    const QList<TxRttiItem> items = r.itemsByInterface().value("IxImageDataLoader");
    ASSERT_EQ(items.size(), 2);
    // The order of the two items is not relied on; the named one is picked by its class-info name.
    const TxRttiItem named = r.itemName(items[0]) == "Named Loader" ? items[0] : items[1];
    SignalLog log(r);

    EXPECT_TRUE(r.itemEnabled(named));
    // Items start enabled, so setting true again emits nothing.
    r.setItemEnabled(named, true);
    EXPECT_TRUE(log.calls.empty());

    // A real change emits exactly once, carrying the handle and the new flag.
    r.setItemEnabled(named, false);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(named, false));
    EXPECT_FALSE(r.itemEnabled(named));
    r.setItemEnabled(named, false);
    EXPECT_EQ(log.calls.size(), 1u);

    // With true only enabled items are listed; with false the disabled one is included as well.
    EXPECT_EQ(r.classesForInterface("IxImageDataLoader", true),
              QStringList{"zvtest::CxPlainClass"});
    EXPECT_EQ(r.classesForInterface("IxImageDataLoader", false).size(), 2);

    r.setItemEnabled(named, true);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1], std::make_pair(named, true));
}

TEST(TypeRegistry, ItemNamesComeFromClassInfoOrTheInterface)
{
    struct Case {
        const QMetaObject& metaObject;
        QString interfaceName;
        QString expected;
    };
    // Without a CustomName, the name is built from the interface: loaders and savers get "Unknown
    // Data Loader" or "Unknown Data Saver", and other interfaces, even IxImageDataLoader, get
    // "Unknown object". A CustomName wins whatever the interface.
    const Case cases[] = {
        {CxNamedLoader::staticMetaObject, "IxDataSaver", "Named Loader"},
        {CxPlainClass::staticMetaObject, "IxDataLoader", "Unknown Data Loader"},
        {CxPlainClass::staticMetaObject, "IxDataSaver", "Unknown Data Saver"},
        {CxPlainClass::staticMetaObject, "IxMetadata", "Unknown object"},
        {CxPlainClass::staticMetaObject, "IxImageDataLoader", "Unknown object"},
    };
    for (const Case& c : cases) {
        // A fresh registry per case keeps exactly one item under the interface, as only() expects.
        TestRegistry r;
        r.registerClass(nullptr, c.metaObject, c.interfaceName);
        EXPECT_EQ(r.itemName(r.only(c.interfaceName)), c.expected) << c.interfaceName.toStdString();
    }
}

TEST(TypeRegistry, LookupsByClassNameAreExact)
{
    TestRegistry empty;
    EXPECT_EQ(empty.classForUniqueId("{4f1c-named}"), QString());
    EXPECT_EQ(empty.classForUniqueId(QString()), QString());
    EXPECT_TRUE(empty.classesForInterface("IxDataLoader", false).isEmpty());
    // An empty registry finds nothing and creates nothing.
    EXPECT_EQ(empty.createInstanceOfClass("zvtest::CxPlainClass"), nullptr);

    TestRegistry r;
    r.registerClass(nullptr, CxNamedLoader::staticMetaObject, "IxDataLoader");
    r.registerClass(nullptr, CxPlainClass::staticMetaObject, "IxMetadata");

    EXPECT_EQ(r.interfaceForClass("zvtest::CxNamedLoader"), "IxDataLoader");
    EXPECT_EQ(r.interfaceForClass("zvtest::CxPlainClass"), "IxMetadata");
    // Class names are the full meta-object names, namespace included, and they are compared
    // case-sensitively.
    EXPECT_EQ(r.interfaceForClass("CxNamedLoader"), QString());
    EXPECT_EQ(r.interfaceForClass("zvtest::cxnamedloader"), QString());
    EXPECT_TRUE(r.isClassRegistered("zvtest::CxNamedLoader"));
    // Only classes passed to registerClass on this registry count; CxWithoutConstructor was not.
    EXPECT_FALSE(r.isClassRegistered("zvtest::CxWithoutConstructor"));

    EXPECT_EQ(r.classForUniqueId("{4f1c-named}"), "zvtest::CxNamedLoader");
    // Unique IDs are matched case-sensitively too.
    EXPECT_EQ(r.classForUniqueId("{4F1C-NAMED}"), QString());
    EXPECT_EQ(r.uniqueIdForClass("zvtest::CxNamedLoader"), "{4f1c-named}");
    EXPECT_EQ(r.uniqueIdForClass("zvtest::CxPlainClass"), QString());
    EXPECT_EQ(r.uniqueIdForClass("zvtest::Missing"), QString());
    EXPECT_EQ(r.customNameForClass("zvtest::CxNamedLoader"), "Named Loader");
    EXPECT_EQ(r.customNameForClass("zvtest::CxPlainClass"), QString());
    // nameFromMetadataForClass reads any Q_CLASSINFO key by name, here the same UniqueID.
    EXPECT_EQ(r.nameFromMetadataForClass("zvtest::CxNamedLoader", "UniqueID"), "{4f1c-named}");
}

TEST(TypeRegistry, CreationNeedsAnInvokableDefaultConstructorAndTheRightType)
{
    TestRegistry r;
    r.registerClass(nullptr, CxPlainClass::staticMetaObject, "IxDataLoader");
    r.registerClass(nullptr, CxWithoutConstructor::staticMetaObject, "IxDataLoader");

    // The object is made without a parent, so the caller owns it and unique_ptr deletes it.
    std::unique_ptr<QObject> made(r.createInstanceOfClass("zvtest::CxPlainClass"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->metaObject()->className(), "zvtest::CxPlainClass");
    EXPECT_EQ(made->parent(), nullptr);
    made.reset();

    // A registered class without an invokable constructor and an unregistered name both give null.
    EXPECT_EQ(r.createInstanceOfClass("zvtest::CxWithoutConstructor"), nullptr);
    EXPECT_EQ(r.createInstanceOfClass("zvtest::Missing"), nullptr);

    std::unique_ptr<CxPlainClass> typed(r.createInstance<CxPlainClass>("zvtest::CxPlainClass"));
    EXPECT_NE(typed, nullptr);
    // live is 1 here, so creating the typed instance left no extra object behind.
    EXPECT_EQ(CxPlainClass::live, 1);
    typed.reset();

    // An object of another type than asked for is deleted, not handed out or leaked.
    EXPECT_EQ(r.createInstance<CxNamedLoader>("zvtest::CxPlainClass"), nullptr);
    // The count back at 0 shows that the object of the wrong type was destroyed.
    EXPECT_EQ(CxPlainClass::live, 0);
}

TEST(TypeRegistry, SettingsRoundTripThroughTheSettingsStore)
{
    {
        TestRegistry r;
        r.registerClass(nullptr, CxNamedLoader::staticMetaObject, "IxDataLoader");
        r.registerClass(nullptr, CxPlainClass::staticMetaObject, "IxDataSaver");
        r.registerClass(nullptr, CxWithoutConstructor::staticMetaObject, "IxMetadata");
        r.setItemEnabled(r.only("IxDataLoader"), false);
        r.setItemEnabled(r.only("IxMetadata"), false);
        // A null store is accepted and writes nothing.
        r.saveSettings(nullptr);
        auto settings = ProgramSettings();
        // The flags of every registered class go into the single RttiSettings key as XML, with one
        // empty element per class, named after it, carrying enabled as 0 or 1.
        r.saveSettings(settings.get());
        EXPECT_EQ(settings->childKeys(), QStringList{"RttiSettings"});
        EXPECT_EQ(settings->value("RttiSettings").toString(),
                  "<CxRtti><zvtest::CxNamedLoader enabled=\"0\"/>"
                  "<zvtest::CxPlainClass enabled=\"1\"/>"
                  "<zvtest::CxWithoutConstructor enabled=\"0\"/></CxRtti>");
    }

    // A new registry with the same classes starts all enabled, so loading changes two of them.
    TestRegistry fresh;
    fresh.registerClass(nullptr, CxNamedLoader::staticMetaObject, "IxDataLoader");
    fresh.registerClass(nullptr, CxPlainClass::staticMetaObject, "IxDataSaver");
    fresh.registerClass(nullptr, CxWithoutConstructor::staticMetaObject, "IxMetadata");
    SignalLog log(fresh);
    const auto settings = ProgramSettings();
    fresh.loadSettings(settings.get());
    EXPECT_FALSE(fresh.itemEnabled(fresh.only("IxDataLoader")));
    EXPECT_TRUE(fresh.itemEnabled(fresh.only("IxDataSaver")));
    EXPECT_FALSE(fresh.itemEnabled(fresh.only("IxMetadata")));
    // Signals come only for the two items whose flag changed, and in this order.
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0], std::make_pair(fresh.only("IxDataLoader"), false));
    EXPECT_EQ(log.calls[1], std::make_pair(fresh.only("IxMetadata"), false));

    // A store without the key changes nothing.
    QSettings other(QSettings::NativeFormat, QSettings::UserScope, "Zorvane", "Other");
    fresh.loadSettings(&other);
    fresh.loadSettings(nullptr);
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST(TypeRegistry, StoredTextsAreReadLeniently)
{
    struct Case {
        QString text;
        bool expected; // flag of the class after loading; it starts disabled
    };
    // Each case starts the class disabled, so true shows the text enabled it. "yes" and "1" do,
    // while "false" in any letter case does not. The cases expecting false cannot tell skipping
    // from reading false. Text that is not well-formed applies nothing, not even the element
    // opened before the error, and the root element's name is not checked.
    const Case cases[] = {
        {"<CxRtti><zvtest::CxPlainClass enabled=\"yes\"/></CxRtti>", true},
        {"<CxRtti><zvtest::CxPlainClass enabled=\"1\"/></CxRtti>", true},
        {"<CxRtti><zvtest::CxPlainClass enabled=\"false\"/></CxRtti>", false},
        {"<CxRtti><zvtest::CxPlainClass enabled=\"FaLsE\"/></CxRtti>", false},
        {"<CxRtti><zvtest::CxPlainClass enabled=\"\"/><zvtest::Other enabled=\"1\"/></CxRtti>",
         false},
        // Unknown classes, elements without the attribute, other nodes: skipped.
        {"<CxRtti><!--x--><zvtest::Missing enabled=\"1\"/>"
         "<zvtest::CxPlainClass/>text</CxRtti>",
         false},
        {"<CxRtti><zvtest::CxPlainClass enabled=\"1\"></CxRtti>", false}, // not well-formed
        {"<Other><zvtest::CxPlainClass enabled=\"1\"/></Other>", true},   // root name unused
    };
    // One store is reused, and each case overwrites RttiSettings before loading it.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Zorvane", "RttiCases");
    for (const Case& c : cases) {
        TestRegistry r;
        r.registerClass(nullptr, CxPlainClass::staticMetaObject, "IxDataLoader");
        const TxRttiItem item = r.only("IxDataLoader");
        r.setItemEnabled(item, false);
        settings.setValue("RttiSettings", c.text);
        r.loadSettings(&settings);
        EXPECT_EQ(r.itemEnabled(item), c.expected) << c.text.toStdString();
    }
}

#include "test_typeregistry.moc"
