/*
 * Checks CxMetadata, a list that owns IxMetadataItem objects: adding, removing and deleting items,
 * deep copies and moves, lookup by class name, and writing to and reading from XML. Reading and
 * writing find their handlers in the CxRtti registry by the interface names IxMetadataSaver and
 * IxMetadataLoader, and items are registered under IxMetadata. The test classes are therefore
 * registered once per process in a fixed mix: a note item with two loaders and a saver, an item
 * without handlers, one whose saver refuses, one registered under another interface, and a plain
 * QObject registered as loader and saver. Live counters on CxNote and CxNotAHandler let TearDown
 * check that every item, and every handler created during lookups, was deleted. Errors are read
 * back through quiltest::LogCapture.
 */
#include "coretest.h"
#include "logcapture.h"

#include "zvcore/core/metadata/metadata.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace zvtest {

// A metadata item of one text, counting its live objects.
class CxNote : public zv::IxMetadataItem
{
    Q_OBJECT

public:
    // Q_INVOKABLE constructors let the class be created from its QMetaObject.
    Q_INVOKABLE CxNote() { ++live; }
    explicit CxNote(const QString& t) : text(t) { ++live; }
    // QObject cannot be copied, so the base is built fresh and only the text is copied; the count
    // rises as in the other constructors.
    CxNote(const CxNote& other) : zv::IxMetadataItem(), text(other.text) { ++live; }
    ~CxNote() override { --live; }
    zv::IxMetadataItem* clone() const override { return new CxNote(*this); }

    QString text;
    // Constructions minus destructions across all tests; TearDown expects zero after each test.
    static inline int live = 0;
};

class CxNoteSaver : public zv::IxMetadataSaver
{
    Q_OBJECT

public:
    Q_INVOKABLE CxNoteSaver() = default;
    // The cast holds for the class named in supportedMetadataClasses; the text is stored as a
    // "text" child element.
    bool save(QDomDocument& doc, QDomElement& element, const zv::IxMetadataItem* item) override
    {
        QDomElement text = doc.createElement("text");
        text.appendChild(doc.createTextNode(static_cast<const CxNote*>(item)->text));
        element.appendChild(text);
        return true;
    }
    QStringList supportedMetadataClasses() override { return {"zvtest::CxNote"}; }
};

// Reads notes; fails when the element has no "text" child. It also claims a class that is
// registered under another interface than "IxMetadata".
class CxNoteLoader : public zv::IxMetadataLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxNoteLoader() = default;
    // Returns false on an element without a "text" child, which the reading test expects to end
    // with the new item deleted.
    bool load(const QDomElement& element, zv::IxMetadataItem* item) override
    {
        const QDomElement text = element.firstChildElement("text");
        if (text.isNull())
            return false;
        static_cast<CxNote*>(item)->text = text.text();
        return true;
    }
    QStringList supportedMetadataClasses() override
    {
        // zvtest::CxStranger is registered under IxImageDataLoader, so this claim has to end in a
        // failed instantiation, not in a new object.
        return {"zvtest::CxNote", "zvtest::CxStranger"};
    }
};

// A second loader of notes, registered after the first; marks what it read.
class CxNoteLoaderSecond : public zv::IxMetadataLoader
{
    Q_OBJECT

public:
    Q_INVOKABLE CxNoteLoaderSecond() = default;
    bool load(const QDomElement& element, zv::IxMetadataItem* item) override
    {
        // There is no check for a "text" child; the "second:" prefix lets the tests tell which
        // loader ran.
        static_cast<CxNote*>(item)->text = "second:" + element.firstChildElement("text").text();
        return true;
    }
    QStringList supportedMetadataClasses() override { return {"zvtest::CxNote"}; }
};

// An item without saver or loader.
class CxOrphan : public zv::IxMetadataItem
{
    Q_OBJECT

public:
    Q_INVOKABLE CxOrphan() = default;
    zv::IxMetadataItem* clone() const override { return new CxOrphan; }
};

// An item whose saver always fails.
class CxRefused : public zv::IxMetadataItem
{
    Q_OBJECT

public:
    Q_INVOKABLE CxRefused() = default;
    zv::IxMetadataItem* clone() const override { return new CxRefused; }
};

class CxRefusingSaver : public zv::IxMetadataSaver
{
    Q_OBJECT

public:
    Q_INVOKABLE CxRefusingSaver() = default;
    bool save(QDomDocument&, QDomElement&, const zv::IxMetadataItem*) override { return false; }
    QStringList supportedMetadataClasses() override { return {"zvtest::CxRefused"}; }
};

// An item class registered under another interface: a metadata file must not create it.
class CxStranger : public zv::IxMetadataItem
{
    Q_OBJECT

public:
    Q_INVOKABLE CxStranger() { ++made; }
    zv::IxMetadataItem* clone() const override { return new CxStranger; }
    // Never decreased, so a single construction anywhere fails the check for zero after the
    // reading test.
    static inline int made = 0;
};

// Registered as loader and saver without being one.
class CxNotAHandler : public QObject
{
    Q_OBJECT

public:
    // Counts live objects for TearDown, and all constructions to show that lookups created some.
    Q_INVOKABLE CxNotAHandler()
    {
        ++live;
        ++made;
    }
    ~CxNotAHandler() override { --live; }
    static inline int live = 0;
    static inline int made = 0;
};

} // namespace zvtest

namespace {

using namespace zvtest;
using zv::CxMetadata;
using zv::IxMetadataItem;

void RegisterTestClassesOnce()
{
    // The static initialiser runs the lambda only once, however many tests call this function.
    static const bool registered = [] {
        zv::CxRtti* r = zv::CxRtti::instance();
        // Registered under both handler interfaces, so lookups create these objects and have to
        // discard them.
        r->registerClass(nullptr, CxNotAHandler::staticMetaObject, "IxMetadataLoader");
        r->registerClass(nullptr, CxNotAHandler::staticMetaObject, "IxMetadataSaver");
        r->registerClass(nullptr, CxNoteLoader::staticMetaObject, "IxMetadataLoader");
        r->registerClass(nullptr, CxNoteLoaderSecond::staticMetaObject, "IxMetadataLoader");
        r->registerClass(nullptr, CxNoteSaver::staticMetaObject, "IxMetadataSaver");
        r->registerClass(nullptr, CxRefusingSaver::staticMetaObject, "IxMetadataSaver");
        r->registerClass(nullptr, CxNote::staticMetaObject, "IxMetadata");
        r->registerClass(nullptr, CxOrphan::staticMetaObject, "IxMetadata");
        r->registerClass(nullptr, CxRefused::staticMetaObject, "IxMetadata");
        r->registerClass(nullptr, CxStranger::staticMetaObject, "IxImageDataLoader");
        return true;
    }();
    (void)registered;
}

class MetadataList : public ::testing::Test
{
protected:
    void SetUp() override { RegisterTestClassesOnce(); }
    // CxNotAHandler objects created while searching for handlers must be gone, like every note.
    void TearDown() override
    {
        EXPECT_EQ(CxNote::live, 0);
        EXPECT_EQ(CxNotAHandler::live, 0);
    }

    // Every item must be a CxNote.
    static QStringList Texts(const CxMetadata& list)
    {
        QStringList texts;
        for (const IxMetadataItem* item : list.metadata())
            texts.append(static_cast<const CxNote*>(item)->text);
        return texts;
    }
};

// The registry's handle of an enabled class: the item whose switching off removes it.
zv::TxRttiItem ItemOfClass(const QString& interfaceName, const QString& className)
{
    // Switches each enabled item of the interface off in turn and switches it back on at once; the
    // item whose switch-off drops className from the enabled classes is returned, and 0 if none
    // does.
    zv::CxRtti* registry = zv::CxRtti::instance();
    for (zv::TxRttiItem item : registry->itemsByInterface().value(interfaceName)) {
        if (!registry->itemEnabled(item))
            continue;
        registry->setItemEnabled(item, false);
        const bool found = !registry->classesForInterface(interfaceName, true).contains(className);
        registry->setItemEnabled(item, true);
        if (found)
            return item;
    }
    return 0;
}

// The opening and closing lines of saveToXml(2) output, around items indented by two spaces per
// level.
const QString kHeadA = "<zv_metadata_list>\n";
const QString kTail = "</zv_metadata_list>\n";

QString NoteXml(const QString& text)
{
    return "<zv_metadata class=\"zvtest::CxNote\"><text>" + text + "</text></zv_metadata>";
}

// No line breaks or indentation, which the reader accepts as well.
QString ListXml(const QString& body) { return "<zv_metadata_list>" + body + "</zv_metadata_list>"; }

} // namespace

TEST_F(MetadataList, OwnsItsItemsAndHoldsEachOnce)
{
    CxMetadata list;
    EXPECT_TRUE(list.isEmpty());
    auto* a = new CxNote("a");
    list.addMetadata(a);
    list.addMetadata(a); // already held: a second entry would be deleted twice
    // A null pointer is ignored.
    list.addMetadata(static_cast<IxMetadataItem*>(nullptr));
    const CxNote b("b");
    list.addMetadata(b); // a clone
    EXPECT_EQ(Texts(list), (QStringList{"a", "b"}));
    EXPECT_NE(list.metadata()[1], &b);
    // a, b, and the clone of b held by the list.
    EXPECT_EQ(CxNote::live, 3);

    // Taking an item out hands it back; deleting one that is not held leaves it alone.
    list.removeMetadata(a);
    EXPECT_EQ(Texts(list), QStringList{"b"});
    CxNote outside("x");
    // Not held, so not deleted: outside keeps its text.
    list.deleteMetadata(&outside);
    list.deleteMetadata(nullptr);
    EXPECT_EQ(outside.text, "x");
    list.addMetadata(a);
    // a is held again, so this call deletes it.
    list.deleteMetadata(a);
    EXPECT_EQ(Texts(list), QStringList{"b"});
    EXPECT_EQ(CxNote::live, 3); // b, outside and the clone in the list

    // clear deletes the clone; b and outside die at the end of the scope.
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(CxNote::live, 2);
}

TEST_F(MetadataList, CopiesAreDeepAndMovesHandOver)
{
    QObject parent;
    auto* original = new CxMetadata;
    original->setParent(&parent);
    original->addMetadata(new CxNote("one"));
    original->addMetadata(new CxNote("two"));
    const QList<IxMetadataItem*> items = original->metadata();
    {
        CxMetadata copy(*original);
        // The copy takes the original's QObject parent, unlike the list built from items below.
        EXPECT_EQ(copy.parent(), &parent);
        copy.setParent(nullptr);
        EXPECT_EQ(Texts(copy), (QStringList{"one", "two"}));
        // Deep copy: the copy holds new items, not the original's.
        EXPECT_NE(copy.metadata()[0], items[0]);
    }
    // The copy's items died with it; the original's are alive.
    EXPECT_EQ(Texts(*original), (QStringList{"one", "two"}));
    EXPECT_EQ(CxNote::live, 2);

    CxMetadata fromItems(items);
    EXPECT_EQ(Texts(fromItems), (QStringList{"one", "two"}));
    EXPECT_EQ(fromItems.parent(), nullptr);

    CxMetadata moved(std::move(fromItems));
    // A moved-from list is left empty.
    EXPECT_TRUE(fromItems.isEmpty());
    EXPECT_EQ(Texts(moved), (QStringList{"one", "two"}));

    CxMetadata target;
    target.addMetadata(new CxNote("old"));
    // The moved items take the place of "old".
    target = std::move(moved);
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(Texts(target), (QStringList{"one", "two"}));

    target = *original;
    EXPECT_EQ(Texts(target), (QStringList{"one", "two"}));
    // Four means the original's two and target's two, with no room left for "old" or for the items
    // target held before the copy.
    EXPECT_EQ(CxNote::live, 4);
}

TEST_F(MetadataList, SelfAssignmentAndOwnItemsKeepTheContent)
{
    CxMetadata list;
    list.addMetadata(new CxNote("p"));
    list.addMetadata(new CxNote("q"));
    // Passing the list its own items must not delete them before they are kept.
    list.setMetadata(list.metadata());
    EXPECT_EQ(Texts(list), (QStringList{"p", "q"}));
    CxMetadata& same = list;
    list = same;
    EXPECT_EQ(Texts(list), (QStringList{"p", "q"}));
    list = std::move(same);
    EXPECT_EQ(Texts(list), (QStringList{"p", "q"}));
    // No note was deleted or cloned along the way.
    EXPECT_EQ(CxNote::live, 2);
}

TEST_F(MetadataList, FindsItemsByQualifiedClassName)
{
    zvtest::RegisterCommonMetadataOnce();
    CxMetadata list;
    list.addMetadata(new CxNote("n"));
    list.addMetadata(new zv::CxCommonImageMetadata);
    // Two items of one class: the lookup returns the first one, at index 1.
    list.addMetadata(new zv::CxCommonImageMetadata);
    const CxMetadata& constList = list;
    // Only the namespace-qualified name matches, and case matters.
    EXPECT_EQ(list.findMetadataByClassName("CxCommonImageMetadata"), nullptr);
    EXPECT_EQ(list.findMetadataByClassName("zv::cxcommonimagemetadata"), nullptr);
    EXPECT_EQ(list.findMetadataByClassName("zv::CxCommonImageMetadata"), list.metadata()[1]);
    EXPECT_EQ(constList.findMetadataByClassName("zvtest::CxNote"), list.metadata()[0]);
}

TEST_F(MetadataList, WritesItemsInOrderAndLeavesOutWhatCannotBeWritten)
{
    CxMetadata list;
    list.addMetadata(new CxNote("a & <b>"));
    list.addMetadata(new CxOrphan);
    list.addMetadata(new CxRefused);
    list.addMetadata(new CxNote(QString::fromUtf8("Zoë")));
    quiltest::LogCapture log;
    // 2 is the indentation per level.
    const QString xml = list.saveToXml(2);
    // "&" and "<" are escaped while ">" stays as it is, and the two items that produced no output
    // leave nothing between the notes.
    EXPECT_EQ(xml, kHeadA +
                       "  <zv_metadata class=\"zvtest::CxNote\">\n"
                       "    <text>a &amp; &lt;b></text>\n"
                       "  </zv_metadata>\n"
                       "  <zv_metadata class=\"zvtest::CxNote\">\n" +
                       QString::fromUtf8("    <text>Zoë</text>\n") + "  </zv_metadata>\n" + kTail);
    // One error per skipped item, naming the saver when the saver refused.
    EXPECT_EQ(
        log.lines(),
        (QStringList{ErrorLine("No metadata saver found for metadata 'zvtest::CxOrphan'."),
                     ErrorLine("Failed to save metadata for class 'zvtest::CxRefused'. Saver: "
                               "'zvtest::CxRefusingSaver'.")}));
    // Lookups created the registered non-savers and deleted them.
    EXPECT_GT(CxNotAHandler::made, 0);
}

TEST_F(MetadataList, EmptyListWritesAnEmptyRootAndReadsBack)
{
    const CxMetadata empty;
    const QDomDocument doc = empty.saveToDom();
    EXPECT_EQ(doc.documentElement().tagName(), "zv_metadata_list");
    EXPECT_FALSE(doc.documentElement().hasChildNodes());
    // The document starts with the root element, with no XML declaration before it.
    EXPECT_TRUE(doc.firstChild().isElement()); // no declaration

    CxMetadata list;
    list.addMetadata(new CxNote("gone"));
    quiltest::LogCapture log;
    // Reading an empty list empties a full one, reports success and logs nothing.
    EXPECT_TRUE(list.loadFromXml(empty.saveToXml(2)));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(MetadataList, ReadsWhatItWrote)
{
    CxMetadata list;
    list.addMetadata(new CxNote("first"));
    // Quotes, "<" and "&" must survive the round trip through text; the DOM path is checked the
    // same way.
    list.addMetadata(new CxNote("x < y & \"z\""));
    CxMetadata read;
    EXPECT_TRUE(read.loadFromXml(list.saveToXml(2)));
    EXPECT_EQ(Texts(read), Texts(list));
    QDomDocument doc = list.saveToDom();
    CxMetadata fromDom;
    EXPECT_TRUE(fromDom.loadFromDom(doc));
    EXPECT_EQ(Texts(fromDom), Texts(list));
}

TEST_F(MetadataList, ReadingReportsEveryBadNodeAndKeepsTheGoodOnes)
{
    struct Case {
        QString xml;
        QStringList texts;
        QStringList errors;
    };
    const QString allFailed = "Failed to load all the metadata.";
    // Each case gives the notes expected after loading and the errors in order, and every failing
    // case ends with allFailed.
    const Case cases[] = {
        {"<other>" + NoteXml("a") + "</other>", {}, {"Invalid metadata format.", allFailed}},
        {ListXml(NoteXml("a") +
                 "<zv_metadata class=\"zvtest::Unregistered\"><text>u</text></zv_metadata>" +
                 NoteXml("b")),
         {"a", "b"},
         {"No metadata loader found for class 'zvtest::Unregistered'.", allFailed}},
        {ListXml("<zv_metadata><text>u</text></zv_metadata>" + NoteXml("a")),
         {"a"},
         {"Invalid metadata format. Missing the attribute 'class'.", allFailed}},
        {ListXml("<!-- remark -->" + NoteXml("a") + "<note>n</note>"),
         {"a"},
         {"Invalid metadata format. Unexpected node '#comment'.",
          "Invalid metadata format. Unexpected node 'note'.", allFailed}},
        // The loader fails on an element without text: the new item is deleted.
        {ListXml("<zv_metadata class=\"zvtest::CxNote\"/>" + NoteXml("a")),
         {"a"},
         {"Failed to load metadata for class 'zvtest::CxNote'.", allFailed}},
        // A loader claims a class that is not registered as metadata: it is never created.
        {ListXml("<zv_metadata class=\"zvtest::CxStranger\"><text>s</text></zv_metadata>"),
         {},
         {"Failed to instantiate the class 'zvtest::CxStranger'.", allFailed}},
    };
    for (const Case& c : cases) {
        CxMetadata list;
        // No case expects "before", so a load replaces the list's content even when it fails.
        list.addMetadata(new CxNote("before"));
        quiltest::LogCapture log;
        EXPECT_FALSE(list.loadFromXml(c.xml)) << c.xml.toStdString();
        EXPECT_EQ(Texts(list), c.texts) << c.xml.toStdString();
        QStringList expected;
        for (const QString& e : c.errors)
            expected.append(ErrorLine(e));
        EXPECT_EQ(log.lines(), expected) << c.xml.toStdString();
        // Items whose load failed were deleted, because the count matches only the kept notes.
        EXPECT_EQ(CxNote::live, int(c.texts.size()));
    }
    // made is never reset, so zero means no CxStranger was created in any case.
    EXPECT_EQ(CxStranger::made, 0);
}

TEST_F(MetadataList, TextThatIsNotXmlLeavesTheListAlone)
{
    CxMetadata list;
    list.addMetadata(new CxNote("kept"));
    quiltest::LogCapture log;
    // Unclosed tags are not XML; unlike the failures above, nothing is replaced and "kept"
    // survives.
    EXPECT_FALSE(list.loadFromXml("<zv_metadata_list><zv_metadata>"));
    EXPECT_EQ(Texts(list), QStringList{"kept"});
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("ERROR | \"Invalid XML. Error: "));
    // The message gives the parser's position in the text.
    EXPECT_TRUE(log.lines()[0].contains(", line: 1, column: "));
}

TEST_F(MetadataList, FirstEnabledLoaderInRegistryOrderReads)
{
    zv::CxRtti* registry = zv::CxRtti::instance();
    const QStringList loaders = registry->classesForInterface("IxMetadataLoader", true);
    const int first = int(loaders.indexOf("zvtest::CxNoteLoader"));
    const int second = int(loaders.indexOf("zvtest::CxNoteLoaderSecond"));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // The expected text depends on which loader the registry lists first; that order is read here,
    // not assumed.
    const QString expected = first < second ? "n" : "second:n";

    CxMetadata list;
    EXPECT_TRUE(list.loadFromXml(ListXml(NoteXml("n"))));
    EXPECT_EQ(Texts(list), QStringList{expected});

    // With the first switched off, the other one reads; a disabled loader is never used.
    const QString firstName =
        first < second ? "zvtest::CxNoteLoader" : "zvtest::CxNoteLoaderSecond";
    // The registry handle that switches the first loader off.
    const zv::TxRttiItem firstItem = ItemOfClass("IxMetadataLoader", firstName);
    ASSERT_NE(firstItem, 0u);
    registry->setItemEnabled(firstItem, false);
    // Switches the loader back on when the test ends, even after an early ASSERT return, so later
    // tests see both loaders.
    struct Restore {
        zv::TxRttiItem item;
        ~Restore() { zv::CxRtti::instance()->setItemEnabled(item, true); }
    } restore{firstItem};
    EXPECT_FALSE(registry->classesForInterface("IxMetadataLoader", true).contains(firstName));
    EXPECT_TRUE(list.loadFromXml(ListXml(NoteXml("n"))));
    EXPECT_EQ(Texts(list), QStringList{first < second ? "second:n" : "n"});
}

#include "test_metadata.moc"
