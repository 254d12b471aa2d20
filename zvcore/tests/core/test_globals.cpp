/*
 * Exercises the core services: the cancellation token, the process-wide globals table, application
 * interface registration and the progress updater. SignalCounter counts emissions through a direct
 * lambda, so the tests can check that signals fire only on real state changes and that receivers
 * can read state back during emission. The globals tests all share one instance, so their entries
 * stay in the table from test to test until DeletingTheInstanceEmptiesTheTable deletes it.
 * FirstRegistrationStays expects no interface to be registered when it starts, and it registers
 * one for good, so it can pass only once per process.
 */
#include "coretest.h"

#include "zvcore/core/services/appinterface.h"
#include "zvcore/core/services/cancellationtoken.h"
#include "zvcore/core/services/globals.h"
#include "zvcore/core/services/progressupdater.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

// A value that reads the globals when it goes away, as one holding a framework object may.
struct SxReadsGlobalsWhenDestroyed {
    // Atomic and static because the destructor may run on the replacer thread; the reentrancy test
    // compares this count before and after a replacement.
    static inline std::atomic<int> reads{0};
    // Every destroyed copy, temporaries included, calls back into the globals; if this happens
    // while the table holds its lock, a non-recursive lock would deadlock.
    ~SxReadsGlobalsWhenDestroyed()
    {
        (void)zv::CxGlobals::instance()->isSet(QStringLiteral("Reentrant"));
        ++reads;
    }
};

} // namespace

// Registers the struct with the meta-type system so QVariant::fromValue can store it in the
// globals table.
Q_DECLARE_METATYPE(SxReadsGlobalsWhenDestroyed)

namespace {

using zv::CxCancellationToken;
using zv::CxGlobals;
using zv::CxProgressUpdater;

// Counts emissions of a signal; the lambda has no context object, so it runs directly in
// the emitting thread.
template <class Sender, class Signal> class SignalCounter
{
public:
    // The template arguments are deduced from the constructor, e.g. SignalCounter counter(&token,
    // &CxCancellationToken::cancelled).
    SignalCounter(Sender* sender, Signal signal)
    {
        m_connection = QObject::connect(sender, signal, [this] { ++m_count; });
    }
    // Disconnecting here stops a later emission from running the lambda against a destroyed
    // counter.
    ~SignalCounter() { QObject::disconnect(m_connection); }
    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    // Atomic because emissions may come from several threads, as in the cross-thread cancel test.
    std::atomic<int> m_count{0};
};

// The signal fires only when the flag goes from false to true. Cancelling a fresh token gives 0,
// reset then two cancels gives 1, and two resets then one cancel gives 2.
TEST(CancellationToken, StartsCancelledAndSignalsEachChangeToCancelled)
{
    CxCancellationToken token;
    SignalCounter counter(&token, &CxCancellationToken::cancelled);
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(token.parent(), nullptr);

    token.cancel(); // already cancelled
    EXPECT_EQ(counter.count(), 0);

    token.reset();
    EXPECT_FALSE(token.isCancelled());
    EXPECT_EQ(counter.count(), 0);

    token.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(counter.count(), 1);

    token.reset();
    token.reset();
    token.cancel();
    EXPECT_EQ(counter.count(), 2);
}

TEST(CancellationToken, ReceiverMayReadTheFlag)
{
    // The flag's mutex is not recursive: this would hang if the signal came under the lock.
    CxCancellationToken token;
    // A fresh token is already cancelled, so it must be reset for cancel to emit.
    token.reset();
    bool seen = false;
    // The lambda runs inside cancel, so it reads the flag during emission.
    QObject::connect(&token, &CxCancellationToken::cancelled, [&] { seen = token.isCancelled(); });
    token.cancel();
    EXPECT_TRUE(seen);
}

TEST(CancellationToken, CancelFromAnotherThreadStopsAPollingWorker)
{
    CxCancellationToken token;
    SignalCounter counter(&token, &CxCancellationToken::cancelled);
    // Twenty rounds repeat the race so that an ordering problem is more likely to show up.
    for (int round = 0; round < 20; ++round) {
        token.reset();
        // The canceller threads wait until the worker is running, so the cancel lands while the
        // worker is polling.
        std::atomic<bool> started{false};
        std::thread worker([&] {
            started = true;
            while (!token.isCancelled())
                std::this_thread::yield();
        });
        while (!started)
            std::this_thread::yield();
        std::vector<std::thread> cancellers;
        for (int i = 0; i < 3; ++i)
            cancellers.emplace_back([&] { token.cancel(); });
        for (std::thread& t : cancellers)
            t.join();
        worker.join();
        EXPECT_TRUE(token.isCancelled());
        // Three threads raced to cancel; only the one that changed the flag signalled.
        EXPECT_EQ(counter.count(), round + 1);
    }
}

TEST(Globals, UnsetNamesReadAsNothing)
{
    CxGlobals* globals = CxGlobals::instance();
    ASSERT_NE(globals, nullptr);
    // Repeated calls return the same object.
    EXPECT_EQ(CxGlobals::instance(), globals);

    const QString name = QStringLiteral("never.set");
    EXPECT_FALSE(globals->isSet(name));
    EXPECT_FALSE(globals->get(name).isValid());
    EXPECT_TRUE(globals->getString(name).isEmpty());
    // Unset names read as the type's empty value, and none of these reads inserts a name.
    EXPECT_EQ(globals->getInt32(name), 0);
    EXPECT_EQ(globals->getUInt64(name), 0u);
    EXPECT_FALSE(globals->getBool(name));
    EXPECT_EQ(globals->getQObject(name), nullptr);
    EXPECT_FALSE(globals->isSet(name)); // reading creates no entry
}

TEST(Globals, SetReplacesAndConvertsAsVariants)
{
    CxGlobals* globals = CxGlobals::instance();
    const QString name = QStringLiteral("Limit");
    globals->set(name, QVariant(qint64(-5)), true);
    EXPECT_TRUE(globals->isSet(name));
    EXPECT_EQ(globals->getInt64(name), -5);
    EXPECT_EQ(globals->getInt32(name), -5);
    // Reads convert as QVariant does: -5 gives the string "-5", and any nonzero number reads as
    // true.
    EXPECT_EQ(globals->getString(name), QStringLiteral("-5"));
    EXPECT_TRUE(globals->getBool(name));

    // 4000000000 is above the int32 maximum of 2147483647 but below the uint32 maximum of
    // 4294967295, so the unsigned reads keep it whole.
    globals->set(name, QStringLiteral("4000000000"), false);
    EXPECT_TRUE(globals->isSet(name));
    EXPECT_EQ(globals->get(name), QVariant(QStringLiteral("4000000000")));
    EXPECT_EQ(globals->getUInt32(name), 4000000000u);
    EXPECT_EQ(globals->getUInt64(name), 4000000000u);

    // Names are exact.
    EXPECT_FALSE(globals->isSet(QStringLiteral("limit")));

    // An invalid value still makes an entry.
    globals->set(QStringLiteral("Empty"), QVariant(), false);
    EXPECT_TRUE(globals->isSet(QStringLiteral("Empty")));
}

TEST(Globals, ObjectsTravelAsNumbers)
{
    QObject object;
    // The address is stored as a plain number; getPtr returns that number and getQObject turns it
    // back into the same pointer.
    const quint64 number = quint64(reinterpret_cast<quintptr>(&object));
    CxGlobals::instance()->set(QStringLiteral("App"), QVariant::fromValue(number), false);
    EXPECT_EQ(CxGlobals::instance()->getPtr(QStringLiteral("App")), number);
    EXPECT_EQ(CxGlobals::instance()->getQObject(QStringLiteral("App")), &object);
}

TEST(Globals, SettingsPassThroughWithoutChanges)
{
    CxGlobals* globals = CxGlobals::instance();
    globals->set(QStringLiteral("Kept"), 3, true);
    // With a null argument, loading and saving leave existing entries as they were.
    globals->loadSettings(nullptr);
    globals->saveSettings(nullptr);
    EXPECT_EQ(globals->getInt32(QStringLiteral("Kept")), 3);
}

TEST(Globals, ThreadsShareTheTable)
{
    CxGlobals* globals = CxGlobals::instance();
    std::vector<std::thread> threads;
    // Each thread writes 300 names of its own and overwrites "shared" on every pass; the last of
    // its own names holds 299.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([globals, t] {
            for (int i = 0; i < 300; ++i) {
                globals->set(QStringLiteral("thread%1.%2").arg(t).arg(i), i, false);
                globals->set(QStringLiteral("shared"), t, false);
                (void)globals->getInt32(QStringLiteral("shared"));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(globals->getInt32(QStringLiteral("thread%1.299").arg(t)), 299);
    EXPECT_TRUE(globals->isSet(QStringLiteral("shared")));
}

TEST(Globals, OperationsMayRunInsideAnother)
{
    // Stores a value whose destruction reads the globals, so the next replacement of this entry
    // calls back into the table.
    CxGlobals::instance()->set(QStringLiteral("Reentrant"),
                               QVariant::fromValue(SxReadsGlobalsWhenDestroyed()), false);
    // The baseline is taken here because the temporaries from the set above have already counted
    // their reads.
    const int readsBefore = SxReadsGlobalsWhenDestroyed::reads;
    // Replacing the value destroys the last copy inside set, under the lock; a lock that
    // cannot be taken twice by one thread would hang here.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // Runs on another thread with a 20-second wait, so a deadlock becomes a test failure and not a
    // hung run.
    std::thread replacer([&done] {
        CxGlobals::instance()->set(QStringLiteral("Reentrant"), 1, false);
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A std::thread still joinable when destroyed calls std::terminate; detaching lets FAIL
        // return normally.
        replacer.detach();
        FAIL() << "set did not return";
    }
    replacer.join();
    // Exactly one more read: the stored copy destroyed on replacement.
    EXPECT_EQ(SxReadsGlobalsWhenDestroyed::reads, readsBefore + 1);
    EXPECT_EQ(CxGlobals::instance()->getInt32(QStringLiteral("Reentrant")), 1);
}

TEST(Globals, DeletingTheInstanceEmptiesTheTable)
{
    CxGlobals::instance()->set(QStringLiteral("Gone"), 1, false);
    delete CxGlobals::instance();
    // After the delete, instance() makes a new, empty table.
    CxGlobals* fresh = CxGlobals::instance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isSet(QStringLiteral("Gone")));
}

class TestApp : public zv::IxAppInterface
{
};

TEST(AppInterface, FirstRegistrationStays)
{
    // Registered objects must outlive the process's readers.
    static TestApp first;
    // Static storage keeps both objects alive until the process exits.
    static TestApp second;
    EXPECT_EQ(zv::IxAppInterface::instance(), nullptr);
    // Passing nullptr while nothing is registered succeeds and changes nothing; once an object is
    // registered, both another object and nullptr are refused.
    EXPECT_TRUE(zv::IxAppInterface::setInstance(nullptr));
    EXPECT_EQ(zv::IxAppInterface::instance(), nullptr);
    EXPECT_TRUE(zv::IxAppInterface::setInstance(&first));
    EXPECT_FALSE(zv::IxAppInterface::setInstance(&second));
    EXPECT_FALSE(zv::IxAppInterface::setInstance(nullptr));
    EXPECT_EQ(zv::IxAppInterface::instance(), &first);
}

// The default range is 0 to 100. A value within the range that differs from the current one emits
// when the flag is true: 50 gives 1 emission; a repeated 50, 150 and -0.5 are dropped; 100 gives
// 2. With the flag false, 0 is stored silently. notifyProgressChanged always emits.
TEST(ProgressUpdater, ValuesWithinTheRangeSignalOnce)
{
    CxProgressUpdater progress;
    SignalCounter counter(&progress, &CxProgressUpdater::progressChanged);
    EXPECT_EQ(progress.minimum(), 0);
    EXPECT_EQ(progress.maximum(), 100);
    EXPECT_EQ(progress.value(), 0);
    EXPECT_EQ(progress.parent(), nullptr);

    progress.setValue(50, true);
    EXPECT_EQ(counter.count(), 1);
    EXPECT_DOUBLE_EQ(progress.valuePercent(), 50);

    progress.setValue(50, true); // unchanged
    progress.setValue(150, true);
    progress.setValue(-0.5, true);
    EXPECT_EQ(counter.count(), 1);
    EXPECT_EQ(progress.value(), 50);

    progress.setValue(100, true); // both ends belong to the range
    EXPECT_EQ(counter.count(), 2);
    progress.setValue(0, false);
    EXPECT_EQ(counter.count(), 2);
    EXPECT_EQ(progress.value(), 0);

    progress.notifyProgressChanged();
    EXPECT_EQ(counter.count(), 3);
}

TEST(ProgressUpdater, RangeMustBeIncreasing)
{
    CxProgressUpdater progress;
    progress.setValue(50, false);
    // Ranges whose minimum is not below the maximum are ignored.
    progress.setRange(10, 10);
    progress.setRange(20, 10);
    EXPECT_EQ(progress.minimum(), 0);
    EXPECT_EQ(progress.maximum(), 100);

    progress.setRange(0, 200);
    EXPECT_EQ(progress.maximum(), 200);
    // The percent is (value - min) / (max - min) * 100: 50 / 200 gives 25, and (50 - 60) / (80 -
    // 60) gives -50.
    EXPECT_DOUBLE_EQ(progress.valuePercent(), 25);

    // The value is not moved into a new range.
    progress.setRange(60, 80);
    EXPECT_EQ(progress.value(), 50);
    EXPECT_DOUBLE_EQ(progress.valuePercent(), -50);
}

TEST(ProgressUpdater, RangeFromTheConstructorIsUnchecked)
{
    // The constructor sets the value to the minimum. The empty range 5..5 reads as 0 percent
    // instead of dividing by zero, and the reversed bounds are kept as given.
    const CxProgressUpdater ranged(10, 20);
    EXPECT_EQ(ranged.value(), 10);
    EXPECT_EQ(ranged.valuePercent(), 0);

    const CxProgressUpdater empty(5, 5);
    EXPECT_EQ(empty.value(), 5);
    EXPECT_EQ(empty.valuePercent(), 0);

    const CxProgressUpdater reversed(30, 10);
    EXPECT_EQ(reversed.minimum(), 30);
    EXPECT_EQ(reversed.maximum(), 10);
}

TEST(ProgressUpdater, ReceiverMayReadTheValue)
{
    CxProgressUpdater progress;
    double seen = -1;
    QObject::connect(&progress, &CxProgressUpdater::progressChanged,
                     [&] { seen = progress.value(); });
    // The new value is already stored when the signal reaches the receiver.
    progress.setValue(12.5, true);
    EXPECT_EQ(seen, 12.5);
}

} // namespace
