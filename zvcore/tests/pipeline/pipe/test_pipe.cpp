/*
 * Tests of CxPipe: how edits build and cut the item tree, which edits are refused and what they
 * log, the pipe's states and enumerations, start and stop with listeners under pull and push
 * feeds, and what a destroyed pipe leaves behind. Items supplies a fresh set of named processors,
 * a source and a consumer for each case, and Tree renders any branch as a string, so a case states
 * its expected structure as text. Most cases capture the log only around the step under test and
 * compare its lines exactly. After an edit they check that each item the pipe reaches reports that
 * pipe as its own.
 */
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace {

using zv::CxPipe;
using zv::IxPipeItem;
using zvtest::CountedData;
using zvtest::ErrorLine;
using zvtest::Listener;
using zvtest::TestConsumer;
using zvtest::TestEater;
using zvtest::TestProcessor;
using zvtest::TestSource;
using zvtest::WaitFor;

// The branch below item as "name(successor, ...)", successors in list order.
QString Tree(const IxPipeItem* item)
{
    // A null item prints as "-", so an empty pipe's tree reads "-".
    if (!item)
        return QStringLiteral("-");
    QStringList below;
    for (const IxPipeItem* successor : item->successors())
        below.append(Tree(successor));
    // A leaf prints its bare name; otherwise its successors follow in list order, depth first. For
    // example, a whose only successor x leads to b and c prints "a(x(b,c))".
    return below.isEmpty() ? item->name() : item->name() + "(" + below.join(",") + ")";
}

// Named processors a, b, c, x, y, z, a source s and a consumer k, in one pipe or loose.
struct Items {
    // The source type defaults to video; StillImagePipe passes eStaticImage.
    explicit Items(TestSource::ExSourceType type = TestSource::eVideo) : source(type)
    {
        // Six processors are keyed by one-letter name, and the tests look them up by these
        // strings.
        for (const char* name : {"a", "b", "c", "x", "y", "z"}) {
            processors[name] = std::make_unique<TestProcessor>();
            processors[name]->setName(name);
        }
        source.setName("s");
        consumer.setName("k");
    }
    // std::map::at throws for an unknown name instead of inserting an empty entry the way the
    // map's own operator[] would.
    TestProcessor* operator[](const char* name) { return processors.at(name).get(); }
    // Some cases leave an item started (the "started neighbour" case starts a), so the loops stop
    // everything before they drop the pipe.
    void stopAll()
    {
        for (auto& processor : processors)
            processor.second->stop();
        source.stop();
        consumer.stop();
    }

    // The map owns the processors. The loose-branch test releases some of them so that
    // deleteBranch can delete them itself.
    std::map<std::string, std::unique_ptr<TestProcessor>> processors;
    TestSource source;
    TestEater eater;
    // eater is declared before consumer, so it exists when the consumer is built and is destroyed
    // after it.
    TestConsumer consumer{&eater};
};

struct TopologyCase {
    const char* name;
    // Builds the pipe's starting state and runs the edit.
    std::function<bool(CxPipe&, Items&)> edit;
    bool result;
    // The exact error lines the edit logs, in order; empty when the refusal is silent.
    QStringList errors;
    // The expected Tree of the root after the edit.
    QString tree;
};

TEST(PipeTopology, EditsAndTheirRefusals)
{
    // Some refusals log and some do not: a null branchAfter logs "Cannot insert new branch.",
    // while a null insertBefore and the edits around sources and consumers return false without a
    // line.
    const std::vector<TopologyCase> cases = {
        {"first item becomes the root",
         [](CxPipe& p, Items& i) { return p.insertAfter(i["a"], nullptr); },
         true,
         {},
         "a"},
        {"second root refused",
         [](CxPipe& p, Items& i) {
             // A null target adds a root only while the pipe has none, so x is refused and the
             // tree stays "a".
             return p.insertAfter(i["a"], nullptr) && p.insertAfter(i["x"], nullptr);
         },
         false,
         {ErrorLine("Cannot insert new pipe item. The root item exists.")},
         "a"},
        {"insert after takes over the successors",
         [](CxPipe& p, Items& i) {
             // insertAfter puts x between a and a's existing successors, giving a(x(b,c)); compare
             // the next case, where branchAfter appends x beside them.
             return p.insertAfter(i["a"], nullptr) && p.branchAfter(i["b"], i["a"]) &&
                    p.branchAfter(i["c"], i["a"]) && p.insertAfter(i["x"], i["a"]);
         },
         true,
         {},
         "a(x(b,c))"},
        {"branch after adds a successor",
         [](CxPipe& p, Items& i) {
             return p.insertAfter(i["a"], nullptr) && p.branchAfter(i["b"], i["a"]) &&
                    p.branchAfter(i["c"], i["a"]) && p.branchAfter(i["x"], i["a"]);
         },
         true,
         {},
         "a(b,c,x)"},
        {"insert before the root makes a new root",
         [](CxPipe& p, Items& i) {
             return p.insertAfter(i["a"], nullptr) && p.insertAfter(i["b"], i["a"]) &&
                    p.insertBefore(i["x"], i["a"]);
         },
         true,
         {},
         "x(a(b))"},
        {"insert before a middle item",
         [](CxPipe& p, Items& i) {
             return p.insertAfter(i["a"], nullptr) && p.insertAfter(i["b"], i["a"]) &&
                    p.insertBefore(i["x"], i["b"]);
         },
         true,
         {},
         "a(x(b))"},
        {"linked item cannot be inserted",
         [](CxPipe& p, Items& i) {
             // y and z are linked by hand on both sides, outside any pipe. insertAfter takes only
             // an unlinked item.
             return p.insertAfter(i["a"], nullptr) && i["y"]->addSuccessor(i["z"]) &&
                    i["z"]->addPrecedessor(i["y"]) && p.insertAfter(i["y"], i["a"]);
         },
         false,
         {ErrorLine("The item being inserted has precedessors or successors.")},
         "a"},
        {"linked item can be branched in with its branch",
         [](CxPipe& p, Items& i) {
             // branchAfter accepts the linked y and brings its whole branch along, which the check
             // on z's pipe() proves.
             return p.insertAfter(i["a"], nullptr) && i["y"]->addSuccessor(i["z"]) &&
                    i["z"]->addPrecedessor(i["y"]) && p.branchAfter(i["y"], i["a"]) &&
                    i["z"]->pipe() == &p;
         },
         true,
         {},
         "a(y(z))"},
        {"item of a pipe is not inserted again",
         [](CxPipe& p, Items& i) {
             // a already belongs to this pipe, so it cannot be inserted a second time, not even
             // after itself.
             return p.insertAfter(i["a"], nullptr) && p.insertAfter(i["a"], i["a"]);
         },
         false,
         {ErrorLine("Cannot insert new pipe item.")},
         "a"},
        {"null branch",
         [](CxPipe& p, Items&) { return p.branchAfter(nullptr, nullptr); },
         false,
         {ErrorLine("Cannot insert new branch.")},
         "-"},
        {"null before is silent",
         [](CxPipe& p, Items&) { return p.insertBefore(nullptr, nullptr); },
         false,
         {},
         "-"},
        {"started neighbour",
         [](CxPipe& p, Items& i) {
             // With a started, adding a successor to it is refused.
             return p.insertAfter(i["a"], nullptr) && i["a"]->start() &&
                    p.insertAfter(i["x"], i["a"]);
         },
         false,
         {ErrorLine("The item being inserted has invalid state for insertation.")},
         "a"},
        {"source after a processor",
         [](CxPipe& p, Items& i) {
             // A source is never accepted as a successor.
             return p.insertAfter(i["a"], nullptr) && p.insertAfter(&i.source, i["a"]);
         },
         false,
         {ErrorLine("The item cannot be accepted as a successor.")},
         "a"},
        {"nothing before a source",
         [](CxPipe& p, Items& i) {
             // Nothing goes before a source, and the refusal logs nothing.
             return p.insertAfter(&i.source, nullptr) && p.insertBefore(i["a"], &i.source);
         },
         false,
         {},
         "s"},
        {"nothing after a consumer",
         [](CxPipe& p, Items& i) {
             // A consumer takes no successor, also without a log line.
             return p.insertAfter(&i.source, nullptr) && p.insertAfter(&i.consumer, &i.source) &&
                    p.insertAfter(i["a"], &i.consumer);
         },
         false,
         {},
         "s(k)"},
        {"source, processor, consumer",
         [](CxPipe& p, Items& i) {
             // insertBefore the consumer places a between s and k.
             return p.insertAfter(&i.source, nullptr) && p.insertAfter(&i.consumer, &i.source) &&
                    p.insertBefore(i["a"], &i.consumer);
         },
         true,
         {},
         "s(a(k))"},
    };
    for (const TopologyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set of items per case, so no links or started state carry over between cases.
        Items items;
        auto pipe = std::make_unique<CxPipe>();
        // The capture starts after setup, so it holds only what the edit logs.
        quiltest::LogCapture log;
        EXPECT_EQ(c.edit(*pipe, items), c.result);
        EXPECT_EQ(log.lines(), c.errors);
        EXPECT_EQ(Tree(pipe->rootItem()), c.tree);
        // This invariant holds for every case: each item the pipe reaches points back at it.
        for (IxPipeItem* item : pipe->allItems())
            EXPECT_EQ(item->pipe(), pipe.get()) << item->name().toStdString();
        // Items are stopped before the pipe goes. The pipe is reset while the items, declared
        // earlier, are still alive.
        items.stopAll();
        pipe.reset();
    }
}

TEST(PipeTopology, RemoveHandsBackTheCutBranches)
{
    Items i;
    CxPipe pipe;
    ASSERT_TRUE(pipe.insertAfter(i["a"], nullptr));
    ASSERT_TRUE(pipe.insertAfter(i["b"], i["a"]));
    ASSERT_TRUE(pipe.insertAfter(i["c"], i["b"]));
    ASSERT_TRUE(pipe.branchAfter(i["x"], i["b"]));
    ASSERT_TRUE(pipe.insertAfter(i["y"], i["x"]));
    ASSERT_EQ(Tree(pipe.rootItem()), "a(b(c,x(y)))");

    QSet<IxPipeItem*> cut;
    // Removing b hands back the heads of the branches that hung below it, c and x. b itself is
    // unlinked on both sides.
    ASSERT_TRUE(pipe.remove(i["b"], cut));
    EXPECT_EQ(cut, (QSet<IxPipeItem*>{i["c"], i["x"]}));
    EXPECT_EQ(Tree(pipe.rootItem()), "a");
    EXPECT_TRUE(i["b"]->successors().isEmpty());
    EXPECT_TRUE(i["b"]->precedessors().isEmpty());
    EXPECT_TRUE(i["x"]->precedessors().isEmpty());
    // The cut branches keep their own links, outside the pipe.
    EXPECT_EQ(Tree(i["x"]), "x(y)");
    for (const char* name : {"b", "c", "x", "y"})
        EXPECT_EQ(i[name]->pipe(), nullptr) << name;

    // Nothing of the cut links announces frames any more.
    EXPECT_EQ(i["a"]->announcementReceivers(), 0);
    EXPECT_EQ(i["b"]->announcementReceivers(), 0);
    EXPECT_EQ(i["x"]->announcementReceivers(), 1);

    // cut held {c, x} before this call and is empty after it, so remove replaces the set's
    // contents instead of adding to them.
    ASSERT_TRUE(pipe.remove(i["a"], cut));
    EXPECT_TRUE(cut.isEmpty());
    EXPECT_EQ(pipe.rootItem(), nullptr);
    EXPECT_EQ(i["a"]->pipe(), nullptr);

    quiltest::LogCapture log;
    // Both failures here are silent: an item outside this pipe, and a null item.
    EXPECT_FALSE(pipe.remove(i["a"], cut)); // not in this pipe
    EXPECT_FALSE(pipe.remove(nullptr, cut));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(PipeTopology, RemoveTheRootReturnsItsSuccessors)
{
    Items i;
    CxPipe pipe;
    ASSERT_TRUE(pipe.insertAfter(i["a"], nullptr));
    ASSERT_TRUE(pipe.branchAfter(i["b"], i["a"]));
    ASSERT_TRUE(pipe.branchAfter(i["c"], i["a"]));
    QSet<IxPipeItem*> cut;
    ASSERT_TRUE(pipe.remove(i["a"], cut));
    // Removing a root with two branches hands back both heads and leaves the pipe empty.
    EXPECT_EQ(cut, (QSet<IxPipeItem*>{i["b"], i["c"]}));
    EXPECT_EQ(pipe.rootItem(), nullptr);
    EXPECT_TRUE(pipe.allItems().isEmpty());
}

TEST(PipeTopology, ReplaceRootKeepsTheBranches)
{
    Items i;
    CxPipe pipe;
    // old is preset to a non-null item to show that replaceRoot overwrites it even when it fails.
    IxPipeItem* old = i["z"];
    {
        quiltest::LogCapture log;
        EXPECT_FALSE(pipe.replaceRoot(nullptr, old));
        EXPECT_EQ(old, nullptr);
        EXPECT_EQ(log.lines(), QStringList{ErrorLine("The new root item is null.")});
    }
    // An empty pipe just gets its root.
    ASSERT_TRUE(pipe.replaceRoot(i["a"], old));
    EXPECT_EQ(old, nullptr);
    ASSERT_TRUE(pipe.branchAfter(i["b"], i["a"]));
    ASSERT_TRUE(pipe.insertAfter(i["c"], i["b"]));
    ASSERT_TRUE(pipe.branchAfter(i["x"], i["a"]));

    // y takes over a's successors in their order, b(c) then x. a comes back through old, unlinked
    // and outside the pipe.
    ASSERT_TRUE(pipe.replaceRoot(i["y"], old));
    EXPECT_EQ(old, i["a"]);
    EXPECT_EQ(Tree(pipe.rootItem()), "y(b(c),x)");
    EXPECT_EQ(i["a"]->pipe(), nullptr);
    EXPECT_TRUE(i["a"]->successors().isEmpty());
    for (IxPipeItem* item : pipe.allItems())
        EXPECT_EQ(item->pipe(), &pipe);
}

// A new root that is already in a pipe is refused before anything changes.
TEST(PipeTopology, ReplaceRootRefusesAnItemOfAPipe)
{
    struct Case {
        const char* name;
        const char* newRoot;
        // Whether the refused item belongs to the second pipe rather than to this one.
        bool inOther;
    };
    const Case cases[] = {
        {"the root itself", "a", false},
        {"an item below the root", "b", false},
        {"the root of another pipe", "y", true},
        {"an item of another pipe", "z", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Items i;
        CxPipe pipe;
        CxPipe other;
        ASSERT_TRUE(pipe.insertAfter(i["a"], nullptr) && pipe.branchAfter(i["b"], i["a"]) &&
                    pipe.insertAfter(i["c"], i["b"]) && pipe.branchAfter(i["x"], i["a"]));
        ASSERT_TRUE(other.insertAfter(i["y"], nullptr) && other.insertAfter(i["z"], i["y"]));
        // A non-null preset again, so the test can see that a refusal resets old to null.
        IxPipeItem* old = i["x"];
        quiltest::LogCapture log;
        EXPECT_FALSE(pipe.replaceRoot(i[c.newRoot], old));
        EXPECT_EQ(old, nullptr);
        // Insertion of the new root is refused first, and the replacement then reports its own
        // failure.
        EXPECT_EQ(log.lines(), (QStringList{ErrorLine("Cannot insert new pipe item."),
                                            ErrorLine("Failed to set new root item.")}));
        // Neither pipe changed, and membership in both is still intact.
        EXPECT_EQ(Tree(pipe.rootItem()), "a(b(c),x)");
        EXPECT_EQ(Tree(other.rootItem()), "y(z)");
        for (const char* name : {"a", "b", "c", "x"})
            EXPECT_EQ(i[name]->pipe(), &pipe) << name;
        for (const char* name : {"y", "z"})
            EXPECT_EQ(i[name]->pipe(), &other) << name;
    }
}

// A new root that fails once the old root is out (it carries links of its own) leaves the
// pipe empty; no item keeps pointing at the pipe, which may then go.
TEST(PipeTopology, ReplaceRootFailingHalfWayLeavesNoItemPointingAtThePipe)
{
    Items i;
    auto pipe = std::make_unique<CxPipe>();
    ASSERT_TRUE(pipe->insertAfter(i["a"], nullptr));
    ASSERT_TRUE(pipe->branchAfter(i["b"], i["a"]));
    ASSERT_TRUE(pipe->insertAfter(i["c"], i["b"]));
    // A hand-made link on y makes the insertion fail only after the old root has already been
    // taken out.
    ASSERT_TRUE(i["y"]->addSuccessor(i["z"]) && i["z"]->addPrecedessor(i["y"]));
    IxPipeItem* old = nullptr;
    quiltest::LogCapture log;
    EXPECT_FALSE(pipe->replaceRoot(i["y"], old));
    EXPECT_EQ(log.lines(),
              (QStringList{ErrorLine("The item being inserted has precedessors or successors."),
                           ErrorLine("Failed to set new root item.")}));
    // old still reports a, which was removed before the failure.
    EXPECT_EQ(old, i["a"]);
    EXPECT_EQ(pipe->rootItem(), nullptr);
    // Every item already points away from the pipe, so destroying it here touches none of them.
    pipe.reset();
    for (const char* name : {"a", "b", "c", "y", "z"})
        EXPECT_EQ(i[name]->pipe(), nullptr) << name;
    EXPECT_TRUE(i["a"]->successors().isEmpty());
    // a is unlinked, but the cut branch below it keeps its own link from b to c.
    EXPECT_EQ(Tree(i["b"]), "b(c)");
}

// A started item refuses its links to change. An edit that would unlink one is refused before
// it changes anything: afterwards an item points at the pipe exactly when the pipe reaches it.
TEST(PipeTopology, EditsRefuseAStartedItemBeforeChangingAnything)
{
    struct Case {
        const char* name;
        std::function<bool(CxPipe&, Items&)> edit;
        QStringList errors;
    };
    const std::vector<Case> cases = {
        {"replace the root of a started head",
         [](CxPipe& p, Items& i) {
             // Counts as success if the replacement went through or if it handed back any old
             // root; the case expects neither.
             IxPipeItem* old = nullptr;
             return p.replaceRoot(i["y"], old) || old;
         },
         {ErrorLine("The item is started."),
          ErrorLine("Failed to disconnect the root from successor.")}},
        {"remove a started item",
         [](CxPipe& p, Items& i) {
             QSet<IxPipeItem*> cut;
             return p.remove(i["c"], cut);
         },
         {ErrorLine("The item is started."), ErrorLine("Failed to disconnect the precedessor.")}},
        {"insert after an item with a started successor",
         [](CxPipe& p, Items& i) { return p.insertAfter(i["x"], i["a"]); },
         {ErrorLine("The item is started.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Items i;
        CxPipe pipe;
        // The tree a(b,c(z)), with c started on the next line, is what every edit here must leave
        // untouched.
        ASSERT_TRUE(pipe.insertAfter(i["a"], nullptr) && pipe.branchAfter(i["b"], i["a"]) &&
                    pipe.branchAfter(i["c"], i["a"]) && pipe.insertAfter(i["z"], i["c"]));
        ASSERT_TRUE(i["c"]->start());
        {
            quiltest::LogCapture log;
            EXPECT_FALSE(c.edit(pipe, i));
            EXPECT_EQ(log.lines(), c.errors);
        }
        EXPECT_EQ(Tree(pipe.rootItem()), "a(b,c(z))");
        const QSet<IxPipeItem*> reached = pipe.allItems();
        // Items the pipe never reached, such as x and y, must not point at it either.
        for (auto& [name, item] : i.processors)
            EXPECT_EQ(item->pipe() == &pipe, reached.contains(item.get())) << name;
        // c is stopped so that teardown meets no started item; the stop itself must succeed.
        EXPECT_TRUE(i["c"]->stop());
    }
}

TEST(PipeTopology, DetachAsBranchLeavesTheRootAlone)
{
    Items i;
    CxPipe pipe;
    ASSERT_TRUE(pipe.insertAfter(i["a"], nullptr));
    ASSERT_TRUE(pipe.insertAfter(i["b"], i["a"]));
    ASSERT_TRUE(pipe.insertAfter(i["c"], i["b"]));
    // b leaves the pipe with its successor c, and a keeps nothing.
    ASSERT_TRUE(pipe.detachAsBranch(i["b"]));
    EXPECT_EQ(Tree(pipe.rootItem()), "a");
    EXPECT_EQ(i["a"]->announcementReceivers(), 0);
    EXPECT_EQ(Tree(i["b"]), "b(c)");
    EXPECT_TRUE(i["b"]->precedessors().isEmpty());
    EXPECT_EQ(i["c"]->pipe(), nullptr);
    // b is no longer in the pipe, so a second detach fails.
    EXPECT_FALSE(pipe.detachAsBranch(i["b"]));
}

TEST(PipeTopology, LooseBranchesAreDeletedOrDetachedLeavesFirst)
{
    // p -> x -> {y -> z, c}: the branch of x, p outside it.
    auto build = [](Items& i) {
        // Links must be made on both sides, successor and predecessor, as the pipe's edits would
        // make them.
        auto link = [](TestProcessor* from, TestProcessor* to) {
            return from->addSuccessor(to) && to->addPrecedessor(from);
        };
        // Builds a -> x, x -> y, y -> z and x -> c with no pipe at all.
        return link(i["a"], i["x"]) && link(i["x"], i["y"]) && link(i["y"], i["z"]) &&
               link(i["x"], i["c"]);
    };
    {
        Items i;
        ASSERT_TRUE(build(i));
        // QPointer turns null when its object is deleted, which shows that deleteBranch really
        // deleted the items.
        std::vector<QPointer<TestProcessor>> branch;
        for (const char* name : {"x", "y", "z", "c"})
            branch.emplace_back(i.processors[name].release());
        // Deleting from x takes x and everything below it, and cuts the link from a.
        EXPECT_TRUE(CxPipe::deleteBranch(branch.front()));
        for (const auto& item : branch)
            EXPECT_TRUE(item.isNull());
        EXPECT_TRUE(i["a"]->successors().isEmpty());
        EXPECT_EQ(i["a"]->announcementReceivers(), 0);
    }
    {
        Items i;
        ASSERT_TRUE(build(i));
        QSet<IxPipeItem*> detached;
        // Collects x and every item below it and unlinks each one, deleting none.
        EXPECT_TRUE(CxPipe::detachBranchItems(i["x"], detached));
        EXPECT_EQ(detached, (QSet<IxPipeItem*>{i["x"], i["y"], i["z"], i["c"]}));
        for (IxPipeItem* item : detached) {
            EXPECT_TRUE(item->successors().isEmpty());
            EXPECT_TRUE(item->precedessors().isEmpty());
        }
        EXPECT_TRUE(i["a"]->successors().isEmpty());
        // None of the former feeders still announces frames.
        for (const char* name : {"a", "x", "y"})
            EXPECT_EQ(i[name]->announcementReceivers(), 0) << name;
    }
    {
        Items i;
        CxPipe pipe;
        ASSERT_TRUE(pipe.insertAfter(i["a"], nullptr));
        QSet<IxPipeItem*> detached;
        // Refused: a null item, and an item that belongs to a pipe. detached stays empty.
        EXPECT_FALSE(CxPipe::deleteBranch(nullptr));
        EXPECT_FALSE(CxPipe::deleteBranch(i["a"]));
        EXPECT_FALSE(CxPipe::detachBranchItems(i["a"], detached));
        EXPECT_TRUE(detached.isEmpty());
    }
}

TEST(PipeState, NewPipeAndItsEnumerations)
{
    CxPipe pipe;
    EXPECT_EQ(pipe.state(), CxPipe::eStopped);
    EXPECT_TRUE(pipe.isStopped());
    EXPECT_FALSE(pipe.isStarted());
    EXPECT_EQ(pipe.dataFeed(), CxPipe::ePull);
    EXPECT_EQ(pipe.rootItem(), nullptr);
    EXPECT_TRUE(pipe.sources().isEmpty());
    EXPECT_TRUE(pipe.allItems().isEmpty());
    EXPECT_FALSE(pipe.captureMetadataEnabled());

    // Pins the numeric values of the state and feed enums: stopped 0, stopping 1, started 2,
    // starting 3, pull 0, push 1.
    const QMetaEnum state = QMetaEnum::fromType<CxPipe::ExState>();
    const QMetaEnum feed = QMetaEnum::fromType<CxPipe::ExDataFeed>();
    const std::pair<const char*, int> states[] = {
        {"eStopped", 0}, {"eStopping", 1}, {"eStarted", 2}, {"eStarting", 3}};
    for (const auto& [key, value] : states)
        EXPECT_EQ(state.keyToValue(key), value) << key;
    EXPECT_EQ(feed.keyToValue("ePull"), 0);
    EXPECT_EQ(feed.keyToValue("ePush"), 1);
    EXPECT_EQ(QMetaEnum::fromType<IxPipeItem::ExState>().keyToValue("eInvalid"), 2);

    // A processor at the root is no source.
    TestProcessor processor;
    CxPipe other;
    ASSERT_TRUE(other.insertAfter(&processor, nullptr));
    EXPECT_TRUE(other.sources().isEmpty());
}

TEST(PipeState, StoppingCountsAsStopped)
{
    Items i;
    CxPipe pipe;
    ASSERT_TRUE(pipe.setDataFeed(CxPipe::ePush));
    ASSERT_TRUE(pipe.insertAfter(&i.source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(&i.consumer, &i.source));
    ASSERT_TRUE(pipe.start());
    // Both flags start opposite to their expected values, so the checks fail if the slot never
    // runs.
    bool stoppedWhileStopping = false, startedWhileStopping = true;
    // A direct connection runs the slot inside stop(), while the pipe is still in eStopping.
    QObject::connect(
        &pipe, &CxPipe::stopping, &pipe,
        [&] {
            EXPECT_EQ(pipe.state(), CxPipe::eStopping);
            stoppedWhileStopping = pipe.isStopped();
            startedWhileStopping = pipe.isStarted();
        },
        Qt::DirectConnection);
    ASSERT_TRUE(pipe.stop());
    EXPECT_TRUE(stoppedWhileStopping);
    EXPECT_FALSE(startedWhileStopping);
}

TEST(PipeRun, StartAndStopRefusals)
{
    struct Case {
        const char* name;
        std::function<bool(CxPipe&, Items&)> run;
        bool result;
        QStringList errors;
    };
    const std::vector<Case> cases = {
        {"processor root",
         [](CxPipe& p, Items& i) {
             // A processor at the root counts as no data source, so start is refused.
             return p.insertAfter(i["a"], nullptr) && p.insertAfter(&i.consumer, i["a"]) &&
                    p.start();
         },
         false,
         {ErrorLine("The pipe has no data source.")}},
        {"no consumer",
         [](CxPipe& p, Items& i) {
             return p.insertAfter(&i.source, nullptr) && p.insertAfter(i["a"], &i.source) &&
                    p.start();
         },
         false,
         {ErrorLine("The pipe has no data consumer.")}},
        {"empty stop",
         [](CxPipe& p, Items&) { return p.stop(); },
         false,
         {ErrorLine("The pipe has no items.")}},
        {"stopped stop",
         [](CxPipe& p, Items& i) { return p.insertAfter(&i.source, nullptr) && p.stop(); },
         false,
         {ErrorLine("The pipe is already stopped.")}},
        {"second start",
         [](CxPipe& p, Items& i) {
             return p.insertAfter(&i.source, nullptr) && p.insertAfter(&i.consumer, &i.source) &&
                    p.start() && p.start();
         },
         false,
         {ErrorLine("The pipe is already started.")}},
        {"edits while started",
         [](CxPipe& p, Items& i) {
             QSet<IxPipeItem*> cut;
             IxPipeItem* old = nullptr;
             // The || chain stops at the first edit that succeeds, so all eight run only while
             // each one is refused. Eight refusals give five log lines, because some are silent.
             return p.insertAfter(&i.source, nullptr) && p.insertAfter(&i.consumer, &i.source) &&
                    p.start() &&
                    !(p.insertAfter(i["a"], &i.source) || p.branchAfter(i["b"], &i.source) ||
                      p.insertBefore(i["c"], &i.consumer) || p.remove(&i.consumer, cut) ||
                      p.replaceRoot(i["x"], old) || p.destroyAllItems() ||
                      p.setDataFeed(CxPipe::ePush) ||
                      p.setConsumersNotRequestDataInPullMode(false));
         },
         true,
         {ErrorLine("Cannot insert new pipe item."), ErrorLine("Cannot insert new branch."),
          ErrorLine("The pipe is not stopped."), ErrorLine("The pipe is not stopped."),
          ErrorLine("The pipe is not stopped.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Items items;
        auto pipe = std::make_unique<CxPipe>();
        quiltest::LogCapture log;
        EXPECT_EQ(c.run(*pipe, items), c.result);
        EXPECT_EQ(log.lines(), c.errors);
        // The pipe goes before the items it holds.
        pipe.reset();
    }
}

TEST(PipeRun, SignalsStatesAndListeners)
{
    Items i;
    Listener view;
    CxPipe pipe;
    QStringList signalLog;
    // Each signal appends its name, so the order in which they fire can be compared.
    for (auto [signal, text] :
         {std::pair{&CxPipe::starting, "starting"}, std::pair{&CxPipe::started, "started"},
          std::pair{&CxPipe::stopping, "stopping"}, std::pair{&CxPipe::stopped, "stopped"}})
        QObject::connect(
            &pipe, signal, &pipe, [&signalLog, text = QString(text)] { signalLog << text; },
            Qt::DirectConnection);
    ASSERT_TRUE(pipe.insertAfter(&i.source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(i["a"], &i.source));
    // b is not in the pipe, and a null receiver is refused; neither is wired.
    EXPECT_FALSE(pipe.connectNonPipeItemObject(i["b"], &view, SLOT(onDataAvailable(int))));
    EXPECT_FALSE(pipe.connectNonPipeItemObject(i["a"], nullptr, SLOT(onDataAvailable(int))));
    ASSERT_TRUE(pipe.connectNonPipeItemObject(i["a"], &view, SLOT(onDataAvailable(int))));
    // The consumer is branched beside a, straight under the source.
    ASSERT_TRUE(pipe.branchAfter(&i.consumer, &i.source));

    EXPECT_EQ(pipe.nonPipeItemListeners(), QSet<QObject*>{&view});
    EXPECT_EQ(pipe.consumers(), QSet<zv::IxDataConsumer*>{&i.consumer});
    EXPECT_EQ(pipe.allDataListeners(), (QSet<QObject*>{&view, &i.consumer}));
    // hasItem by string matches the item's class name, qualified by its namespace, not the item's
    // name "a".
    EXPECT_TRUE(pipe.hasItem(QStringLiteral("zvtest::TestProcessor")));
    EXPECT_FALSE(pipe.hasItem(QStringLiteral("a")));
    EXPECT_TRUE(pipe.hasItem(i["a"]));
    EXPECT_FALSE(pipe.hasItem(i["b"]));

    // Pull feed: the listeners are the source's requestors while the pipe runs.
    pipe.setCaptureMetadataEnabled(true);
    EXPECT_FALSE(i.source.captureMetadataEnabled());
    ASSERT_TRUE(pipe.start());
    EXPECT_TRUE(i.source.captureMetadataEnabled());
    pipe.setCaptureMetadataEnabled(false);
    EXPECT_FALSE(i.source.captureMetadataEnabled());
    // Under pull feed both the view and the consumer are connected to the source as requestors,
    // and only while the pipe runs.
    EXPECT_TRUE(i.source.isRequestorConnected(&view));
    EXPECT_TRUE(i.source.isRequestorConnected(&i.consumer));
    EXPECT_TRUE(i["a"]->isStarted());
    ASSERT_TRUE(pipe.stop());
    EXPECT_FALSE(i.source.isRequestorConnected(&view));
    EXPECT_FALSE(i.source.isRequestorConnected(&i.consumer));
    EXPECT_TRUE(i["a"]->isStopped());
    EXPECT_EQ(signalLog, (QStringList{"starting", "started", "stopping", "stopped"}));

    // Push feed wires nothing.
    ASSERT_TRUE(pipe.setDataFeed(CxPipe::ePush));
    ASSERT_TRUE(pipe.start());
    EXPECT_FALSE(i.source.isRequestorConnected(&view));
    ASSERT_TRUE(pipe.stop());

    EXPECT_TRUE(pipe.disconnectNonPipeItemObject(i["a"], &view, SLOT(onDataAvailable(int))));
    EXPECT_TRUE(pipe.nonPipeItemListeners().isEmpty());
}

TEST(PipeRun, ConsumersRequestSwitchTakesTheArgumentAsItIs)
{
    Items i;
    CxPipe pipe;
    ASSERT_TRUE(pipe.insertAfter(&i.source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(&i.consumer, &i.source));
    for (bool request : {false, true}) {
        // The consumer's flag ends up equal to the argument in both cases, false and true alike.
        EXPECT_TRUE(pipe.setConsumersNotRequestDataInPullMode(request));
        EXPECT_EQ(i.consumer.emitRequestDataInPullMode(), request);
    }
}

// Waits until every call queued to item's thread so far has run.
void Flush(QObject* item)
{
    std::atomic<bool> done{false};
    // The lambda runs on item's thread only after the calls queued there before it, so done marks
    // that the queue has drained.
    QMetaObject::invokeMethod(
        item, [&] { done = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
}

// Each listener of a pull pipe over a still-image source asks once when the pipe has started.
void ExpectOneRequestPerListener(Items& i)
{
    // Waits for the two expected requests, one from the consumer and one from the view. Two rounds
    // of flushing then let any late duplicate arrive; a listener wired twice would push the count
    // above two.
    ASSERT_TRUE(WaitFor([&] { return i.source.requests >= 2; }));
    for (int round = 0; round < 2; ++round) {
        Flush(&i.consumer);
        Flush(&i.source);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(i.source.requests, 2);
}

struct StillImagePipe {
    StillImagePipe() : items(TestSource::eStaticImage)
    {
        EXPECT_TRUE(pipe->insertAfter(&items.source, nullptr));
        EXPECT_TRUE(pipe->insertAfter(&items.consumer, &items.source));
        // The view listens on the source without being a pipe item.
        EXPECT_TRUE(
            pipe->connectNonPipeItemObject(&items.source, &view, SLOT(onDataAvailable(int))));
    }
    ~StillImagePipe()
    {
        // Stops the pipe if a test left it running, then drops it while the view and items still
        // exist.
        if (!pipe->isStopped())
            pipe->stop();
        pipe.reset();
        // Resets the live-data count for the next test.
        CountedData::live() = 0;
    }
    Items items;
    Listener view;
    std::unique_ptr<CxPipe> pipe = std::make_unique<CxPipe>();
};

TEST(PipeRun, StartAfterAFailedRootStartWiresEachListenerOnce)
{
    StillImagePipe p;
    // The source's first start fails.
    p.items.source.startFailures = 1;
    {
        quiltest::LogCapture log;
        EXPECT_FALSE(p.pipe->start());
        // The pipe stops the tree it failed to start, which warns about s and k because neither
        // had started.
        EXPECT_EQ(p.pipe->state(), CxPipe::eStopped);
        // The pipe stops the tree it failed to start.
        EXPECT_EQ(log.lines(),
                  (QStringList{ErrorLine("Failed to initialize the pipe item 's'."),
                               zvtest::WarningLine("The pipe item 's' is already stopped."),
                               zvtest::WarningLine("The pipe item 'k' is already stopped.")}));
    }
    // The retry must wire each listener once, not once more on top of the failed attempt.
    ASSERT_TRUE(p.pipe->start());
    ExpectOneRequestPerListener(p.items);
}

TEST(PipeRun, StopAfterAFailedWiringAndStartAgain)
{
    StillImagePipe p;
    // A started source refuses requestors.
    ASSERT_TRUE(p.items.source.start());
    {
        quiltest::LogCapture log;
        EXPECT_FALSE(p.pipe->start());
        EXPECT_EQ(p.pipe->state(), CxPipe::eStarting);
        EXPECT_EQ(log.lines(), (QStringList{ErrorLine("Failed to connect the object."),
                                            ErrorLine("Failed to connect the object."),
                                            ErrorLine("Failed to connect data requestors.")}));
    }
    // stop works from eStarting and also stops the source that was started by hand.
    ASSERT_TRUE(p.pipe->stop());
    EXPECT_EQ(p.pipe->state(), CxPipe::eStopped);
    EXPECT_TRUE(p.items.source.isStopped());
    ASSERT_TRUE(p.pipe->start());
    ExpectOneRequestPerListener(p.items);
}

TEST(PipeLifetime, DestroyedPipeStopsAndReleasesItsItems)
{
    CountedData::live() = 0;
    Items i;
    auto pipe = std::make_unique<CxPipe>();
    ASSERT_TRUE(pipe->setDataFeed(CxPipe::ePush));
    ASSERT_TRUE(pipe->insertAfter(&i.source, nullptr));
    ASSERT_TRUE(pipe->insertAfter(i["a"], &i.source));
    ASSERT_TRUE(pipe->insertAfter(&i.consumer, i["a"]));
    ASSERT_TRUE(pipe->start());
    // Frame 1 is pushed, and the pipe is destroyed straight away while the frame may still be in
    // flight.
    ASSERT_TRUE(i.source.add(1));
    // Destroying the pipe stops every item and clears each item's pipe pointer.
    pipe.reset();
    for (IxPipeItem* item : std::initializer_list<IxPipeItem*>{&i.source, i["a"], &i.consumer}) {
        EXPECT_EQ(item->pipe(), nullptr) << item->name().toStdString();
        EXPECT_TRUE(item->isStopped()) << item->name().toStdString();
    }
    // Every data object, including frame 1, has been freed.
    EXPECT_TRUE(WaitFor([] { return CountedData::live() == 0; }));
    // Frame 1 may have reached the eater before the pipe went, never after.
    std::vector<int> eaten = i.eater.eaten.frames();
    ASSERT_TRUE(eaten.empty() || eaten == std::vector<int>{1});

    // The items serve a new pipe.
    CxPipe next;
    ASSERT_TRUE(next.setDataFeed(CxPipe::ePush));
    // The items are still linked among themselves, so branching in the source brings all three of
    // them into the new pipe.
    ASSERT_TRUE(next.branchAfter(&i.source, nullptr));
    EXPECT_EQ(next.allItems().size(), 3);
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(i.source.add(2));
    // Frame 2 must follow whatever the old pipe delivered.
    eaten.push_back(2);
    EXPECT_TRUE(WaitFor([&] { return i.eater.eaten.frames() == eaten; }));
    ASSERT_TRUE(next.stop());
}

TEST(PipeLifetime, DestroyAllItemsOnlyWhenNotStarted)
{
    // Created with new, because destroyAllItems deletes them; the QPointers observe that deletion.
    auto source = new TestSource;
    TestEater eater;
    auto consumer = new TestConsumer(&eater);
    QPointer<TestSource> watchSource(source);
    QPointer<TestConsumer> watchConsumer(consumer);
    CxPipe pipe;
    ASSERT_TRUE(pipe.insertAfter(source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(consumer, source));
    ASSERT_TRUE(pipe.start());
    // Refused while the pipe runs.
    EXPECT_FALSE(pipe.destroyAllItems());
    ASSERT_TRUE(pipe.stop());
    // Once the pipe is stopped, both items are deleted and the root is cleared.
    EXPECT_TRUE(pipe.destroyAllItems());
    EXPECT_EQ(pipe.rootItem(), nullptr);
    EXPECT_TRUE(watchSource.isNull());
    EXPECT_TRUE(watchConsumer.isNull());
}

} // namespace
