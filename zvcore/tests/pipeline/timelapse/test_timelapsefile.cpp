/*
 * Tests for writing a timelapse set-up as XML text, DOM or file and reading it back. They check
 * the exact text layout and a round trip through a file, with xmllint as a second reader. They
 * also check UTF-8 output whatever the locale codec, and that a save failing under a file size cap
 * keeps the old file. Values are read leniently, and every refused load logs one error and changes
 * nothing. Two stray classes are registered under the other interface's name, so tests can show a
 * loader never constructs them. The Configured fixture gives each test a timelapse with its own
 * fake timing and action.
 */
#include "zvcore/tests/pipeline/timelapse/timelapsefakes.h"

#include "logcapture.h"
#include "testsupport/filesizelimit.h"
#include "zvcore/tests/core/coretest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

namespace zvtest {

// A timing class that is registered, but not as a timing.
class StrayTiming : public FakeTiming
{
    Q_OBJECT

public:
    // Counts constructions so a test can prove the class was never instantiated.
    Q_INVOKABLE StrayTiming() { ++made(); }
    // Function-local static atomic, so one count per class, shared by every test in the process.
    static std::atomic<int>& made()
    {
        static std::atomic<int> count{0};
        return count;
    }
};

class StrayAction : public FakeAction
{
    Q_OBJECT

public:
    Q_INVOKABLE StrayAction() { ++made(); }
    ~StrayAction() override { finishThread(); }
    static std::atomic<int>& made()
    {
        static std::atomic<int> count{0};
        return count;
    }
};

} // namespace zvtest

namespace {

using zv::CxTimelapse;
using zvtest::ErrorLine;
using zvtest::FakeAction;
using zvtest::FakeTiming;
using zvtest::StrayAction;
using zvtest::StrayTiming;

void RegisterOnce()
{
    zvtest::RegisterTimelapseFakesOnce();
    // Immediately invoked lambda in a static, so registration happens once per process. Each stray
    // class is registered under the opposite interface name: timing as action, action as timing.
    static const bool registered = [] {
        zv::CxRtti* registry = zv::CxRtti::instance();
        registry->registerClass(nullptr, StrayTiming::staticMetaObject,
                                QStringLiteral("IxTimelapseAction"));
        registry->registerClass(nullptr, StrayAction::staticMetaObject,
                                QStringLiteral("IxTimelapseTiming"));
        return true;
    }();
    (void)registered;
}

// Settings text that is not ASCII, to show the file keeps it whatever the locale.
const QString kTimingSettings =
    QString::fromUtf8(u8"Intervall \u00e4\u00f6\u00fc \u6642\u9593 \u2013 5 s");
const QString kActionSettings = QString::fromUtf8(u8"Ordner \u0141\u00f3d\u017a \U0001F4F7");

// A timelapse with a fake timing and action, no pipe.
struct Configured {
    Configured()
    {
        RegisterOnce();
        timing = new FakeTiming;
        action = new FakeAction;
        timelapse.setTimelapseTiming(timing);
        timelapse.setAction(action, nullptr);
    }
    CxTimelapse timelapse;
    FakeTiming* timing;
    FakeAction* action;
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // Gives an empty array when the file cannot be opened, so a missing file compares as empty
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What xmllint makes of an XPath expression on the file; its exit code in ok.
QByteArray XPath(const QString& path, const QString& expression, bool* ok = nullptr)
{
    QProcess lint;
    // Runs xmllint from a fixed path and waits up to 30 s. ok is false for a crash or any non-zero
    // exit, such as a file that does not parse.
    lint.start(QStringLiteral("/usr/bin/xmllint"), {QStringLiteral("--xpath"), expression, path});
    lint.waitForFinished(30000);
    if (ok)
        *ok = lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
    return lint.readAllStandardOutput();
}

TEST(TimelapseFile, ImmediateSetUpIsWrittenAsExpected)
{
    Configured s;
    s.timing->settings = "every 5 s";
    s.action->settings = "keep";
    zv::SxTimelapseParams params;
    // startAt is set while the start mode stays at its default. The expected text shows
    // "immediate" with no startAt, so the time is not written in that mode.
    params.startAt = QDateTime(QDate(2031, 2, 3), QTime(4, 5, 6));
    s.timelapse.setParams(params);
    const QString expected = "<!DOCTYPE Zorvane-Timelapse>\n"
                             "<timelapse>\n"
                             " <start value=\"immediate\"/>\n"
                             " <dataTriggered value=\"true\"/>\n"
                             " <timing settings=\"every 5 s\" class=\"zvtest::FakeTiming\"/>\n"
                             " <action settings=\"keep\" class=\"zvtest::FakeAction\"/>\n"
                             "</timelapse>\n";
    // Attribute order may vary, so each possible class-first order is rewritten to settings-first
    // before comparing.
    QString text = s.timelapse.saveToXml();
    // Attribute order is the document library's; compare with both orders allowed.
    text.replace("class=\"zvtest::FakeTiming\" settings=\"every 5 s\"",
                 "settings=\"every 5 s\" class=\"zvtest::FakeTiming\"");
    text.replace("class=\"zvtest::FakeAction\" settings=\"keep\"",
                 "settings=\"keep\" class=\"zvtest::FakeAction\"");
    EXPECT_EQ(text, expected);
}

TEST(TimelapseFile, ScheduledSetUpRoundTripsThroughAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("set-up.xml");
    Configured s;
    s.timing->settings = kTimingSettings;
    s.action->settings = kActionSettings;
    zv::SxTimelapseParams params;
    // Mode 1 is written as start value "schedule" with a nested startAt element; the milliseconds
    // (789) must survive.
    params.startMode = 1;
    params.startAt = QDateTime(QDate(2031, 2, 3), QTime(4, 5, 6, 789));
    params.dataTriggered = false;
    ASSERT_TRUE(s.timelapse.setParams(params));
    ASSERT_TRUE(s.timelapse.saveToFile(path));

    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("<!DOCTYPE Zorvane-Timelapse>\n<timelapse>\n <start"));
    // The file carries only the DOCTYPE line, with no XML declaration.
    EXPECT_FALSE(bytes.contains("<?xml"));
    EXPECT_TRUE(bytes.contains(kTimingSettings.toUtf8()));
    EXPECT_TRUE(bytes.contains(kActionSettings.toUtf8()));
    // The two-space indent shows startAt is a child of start, not of timelapse.
    EXPECT_TRUE(bytes.contains("\n  <startAt value=\"2031-02-03T04:05:06.789\"/>\n"));

    // An independent parser reads the same structure.
    bool ok = false;
    // First checks that xmllint can parse the whole file at all.
    XPath(path, "/timelapse", &ok);
    EXPECT_TRUE(ok);
    const std::vector<std::pair<QString, QByteArray>> expected = {
        {"string(/timelapse/start/@value)", "schedule"},
        {"string(/timelapse/start/startAt/@value)", "2031-02-03T04:05:06.789"},
        {"string(/timelapse/dataTriggered/@value)", "false"},
        {"string(/timelapse/timing/@class)", "zvtest::FakeTiming"},
        {"string(/timelapse/action/@class)", "zvtest::FakeAction"},
        {"count(/timelapse/*)", "4"},
        {"name(/timelapse/*[1])", "start"},
        {"name(/timelapse/*[4])", "action"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.first.toStdString());
        EXPECT_EQ(XPath(path, e.first, &ok).trimmed(), e.second);
        EXPECT_TRUE(ok);
    }

    Configured loaded;
    FakeTiming* oldTiming = loaded.timing;
    // Loading replaces the old timing with a new one, so the live count ends where it began: one
    // made, one destroyed.
    const int timings = FakeTiming::live();
    ASSERT_TRUE(loaded.timelapse.loadFromFile(path));
    EXPECT_EQ(FakeTiming::live(), timings);
    auto* timing = qobject_cast<FakeTiming*>(loaded.timelapse.timelapseTiming());
    auto* action = qobject_cast<FakeAction*>(loaded.timelapse.action());
    ASSERT_NE(timing, nullptr);
    ASSERT_NE(action, nullptr);
    EXPECT_NE(timing, oldTiming);
    EXPECT_EQ(timing->settings, kTimingSettings);
    EXPECT_EQ(action->settings, kActionSettings);
    // The loaded timing and action must report the loading timelapse as theirs.
    EXPECT_EQ(timing->timelapse(), &loaded.timelapse);
    EXPECT_EQ(action->timelapse(), &loaded.timelapse);
    EXPECT_EQ(loaded.timelapse.params().startMode, 1);
    EXPECT_EQ(loaded.timelapse.params().startAt, params.startAt);
    EXPECT_FALSE(loaded.timelapse.params().dataTriggered);
    // Saved again, the set-up gives the same text.
    EXPECT_EQ(loaded.timelapse.saveToXml(), s.timelapse.saveToXml());
}

TEST(TimelapseFile, FileIsUtf8WhateverTheLocaleCodec)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Configured s;
    s.timing->settings = kTimingSettings;
    s.action->settings = kActionSettings;
    // A locale whose codec cannot hold the settings.
    QTextCodec* previous = QTextCodec::codecForLocale();
    // Latin-1 cannot hold the CJK, emoji or Ł characters. The codec is restored before any
    // assertion, so a failure here cannot leave it set for later tests.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const bool saved = s.timelapse.saveToFile(dir.filePath("a.xml"));
    QTextCodec::setCodecForLocale(previous);
    ASSERT_TRUE(saved);
    const QByteArray bytes = ReadAll(dir.filePath("a.xml"));
    EXPECT_TRUE(bytes.contains(kTimingSettings.toUtf8()));
    EXPECT_TRUE(bytes.contains(kActionSettings.toUtf8()));
    Configured loaded;
    ASSERT_TRUE(loaded.timelapse.loadFromFile(dir.filePath("a.xml")));
    EXPECT_EQ(qobject_cast<FakeTiming*>(loaded.timelapse.timelapseTiming())->settings,
              kTimingSettings);
}

// A save that fails part way (files capped at a few bytes, as on a full disk) is no success
// and keeps the old set-up file as it was, with nothing left beside it.
TEST(TimelapseFile, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("set-up.xml");
    Configured s;
    s.timing->settings = "every 5 s";
    s.action->settings = "keep";
    ASSERT_TRUE(s.timelapse.saveToFile(path));
    const QByteArray saved = ReadAll(path);
    // The first save must exceed 64 bytes, so the cap below is sure to cut the next save short.
    ASSERT_GT(saved.size(), 64);

    s.timing->settings = kTimingSettings;
    s.action->settings = kActionSettings;
    {
        // Writes are capped at 64 bytes while limit is in scope; active() confirms the cap could
        // be applied.
        quiltest::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(s.timelapse.saveToFile(path));
    }
    EXPECT_EQ(ReadAll(path).toStdString(), saved.toStdString());
    // Only set-up.xml may remain, including hidden entries, so no partial or temporary file is
    // left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"set-up.xml"});
    Configured loaded;
    ASSERT_TRUE(loaded.timelapse.loadFromFile(path));
    EXPECT_EQ(qobject_cast<FakeTiming*>(loaded.timelapse.timelapseTiming())->settings,
              QStringLiteral("every 5 s"));
}

// Builds a set-up document without whitespace. Passing an empty string for a part leaves that
// element out.
QString Document(const QString& start, const QString& triggered,
                 const QString& timing = "<timing class=\"zvtest::FakeTiming\" settings=\"t\"/>",
                 const QString& action = "<action class=\"zvtest::FakeAction\" settings=\"a\"/>")
{
    return "<!DOCTYPE Zorvane-Timelapse><timelapse>" + start + triggered + timing + action +
           "</timelapse>";
}

TEST(TimelapseFile, ValuesAreReadLeniently)
{
    struct Case {
        QString start;
        QString triggered;
        int mode;
        bool dataTriggered;
    };
    const QString at = "<startAt value=\"2031-02-03T04:05:06.007\"/>";
    // Start values are trimmed and case-insensitive. dataTriggered is true only for "true" after
    // trimming and ignoring case, so "yes" and "1" read as false. A startAt under an immediate
    // start is ignored, and startAt ends up invalid.
    const std::vector<Case> cases = {
        {"<start value=\" Schedule \">" + at + "</start>", "<dataTriggered value=\"TRUE\"/>", 1,
         true},
        {"<start value=\"IMMEDIATE\"/>", "<dataTriggered value=\" true \"/>", 0, true},
        {"<start value=\"immediate\"/>", "<dataTriggered value=\"yes\"/>", 0, false},
        {"<start value=\"immediate\"/>", "<dataTriggered value=\"1\"/>", 0, false},
        {"<start value=\"immediate\">" + at + "</start>", "<dataTriggered value=\"false\"/>", 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.start + c.triggered).toStdString());
        Configured s;
        zv::SxTimelapseParams old;
        old.startMode = 1;
        old.startAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0));
        // The old dataTriggered is the opposite of each case's expectation, so a value left
        // unchanged by the load cannot pass.
        old.dataTriggered = !c.dataTriggered;
        s.timelapse.setParams(old);
        ASSERT_TRUE(s.timelapse.loadFromXml(Document(c.start, c.triggered)));
        EXPECT_EQ(s.timelapse.params().startMode, c.mode);
        EXPECT_EQ(s.timelapse.params().dataTriggered, c.dataTriggered);
        if (c.mode == 1) {
            EXPECT_EQ(s.timelapse.params().startAt,
                      QDateTime(QDate(2031, 2, 3), QTime(4, 5, 6, 7)));
        } else {
            EXPECT_FALSE(s.timelapse.params().startAt.isValid());
        }
    }
}

TEST(TimelapseFile, RefusalsLeaveTheSetUpAlone)
{
    struct Case {
        const char* name;
        QString xml;
        QString error;
    };
    const QString start = "<start value=\"immediate\"/>";
    const QString triggered = "<dataTriggered value=\"true\"/>";
    const QString goodTiming = "<timing class=\"zvtest::FakeTiming\" settings=\"t\"/>";
    // Each message must match the logged text exactly, character for character, including spacing.
    const std::vector<Case> cases = {
        {"root", "<timelapses>" + start + triggered + "</timelapses>", "Invalid root tag name."},
        {"no start", Document("", triggered), "Missing  or invalid 'start' element."},
        {"start without value", Document("<start/>", triggered),
         "Missing  or invalid 'start' element."},
        {"start nested deeper", Document("<x>" + start + "</x>", triggered),
         "Missing  or invalid 'start' element."},
        {"start value", Document("<start value=\"later\"/>", triggered),
         "Invalid 'start' element value."},
        {"no startAt", Document("<start value=\"schedule\"/>", triggered),
         "Missing or invalid 'startAt' element."},
        {"startAt outside start",
         Document("<start value=\"schedule\"/><startAt value=\"2031-02-03T04:05:06.000\"/>",
                  triggered),
         "Missing or invalid 'startAt' element."},
        {"startAt unparsable",
         Document("<start value=\"schedule\"><startAt value=\"tomorrow\"/></start>", triggered),
         "Missing or invalid 'startAt' element."},
        {"no dataTriggered", Document(start, ""), "Missing  or invalid 'dataTriggered' element."},
        {"dataTriggered without value", Document(start, "<dataTriggered/>"),
         "Missing  or invalid 'dataTriggered' element."},
        {"no timing", Document(start, triggered, ""), "Missing the 'timing' element."},
        {"timing without class", Document(start, triggered, "<timing/>"),
         "Invalid 'timing' element."},
        {"unknown timing", Document(start, triggered, "<timing class=\"zvtest::Nothing\"/>"),
         "The 'zvtest::Nothing' timing is not registerred or it is invalid."},
        {"action class as timing",
         Document(start, triggered, "<timing class=\"zvtest::FakeAction\"/>"),
         "The 'zvtest::FakeAction' timing is not registerred or it is invalid."},
        {"timing registered under another interface",
         Document(start, triggered, "<timing class=\"zvtest::StrayTiming\"/>"),
         "The 'zvtest::StrayTiming' timing is not registerred or it is invalid."},
        {"timing settings refused",
         Document(start, triggered, "<timing class=\"zvtest::FakeTiming\" settings=\"fail\"/>"),
         "Failed to load the timing from DOM."},
        {"no action", Document(start, triggered, goodTiming, ""), "Missing the 'action' element."},
        {"action without class", Document(start, triggered, goodTiming, "<action/>"),
         "Invalid 'action' element."},
        {"unknown action",
         Document(start, triggered, goodTiming, "<action class=\"zvtest::Nothing\"/>"),
         "The 'zvtest::Nothing' action is not registerred or it is invalid."},
        {"action registered under another interface",
         Document(start, triggered, goodTiming, "<action class=\"zvtest::StrayAction\"/>"),
         "The 'zvtest::StrayAction' action is not registerred or it is invalid."},
        {"action settings refused",
         Document(start, triggered, goodTiming,
                  "<action class=\"zvtest::FakeAction\" settings=\"fail\"/>"),
         "Failed to load the action from DOM."},
        {"not XML", "<timelapse><start value=\"immediate\"/>", "Invalid timelapse XML file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configured s;
        zv::SxTimelapseParams old;
        old.startMode = 1;
        old.startAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0));
        old.dataTriggered = false;
        s.timelapse.setParams(old);
        // Live counts taken before the load show that any timing or action made by a refused load
        // is destroyed again.
        const int timings = FakeTiming::live();
        const int actions = FakeAction::live();
        // Captures log output in this scope; each refusal must log exactly one error line.
        quiltest::LogCapture log;
        EXPECT_FALSE(s.timelapse.loadFromXml(c.xml));
        EXPECT_EQ(log.lines(), QStringList{ErrorLine(c.error)});
        EXPECT_EQ(s.timelapse.timelapseTiming(), s.timing);
        EXPECT_EQ(s.timelapse.action(), s.action);
        EXPECT_EQ(s.timelapse.params().startMode, 1);
        EXPECT_EQ(s.timelapse.params().startAt, old.startAt);
        EXPECT_FALSE(s.timelapse.params().dataTriggered);
        EXPECT_EQ(FakeTiming::live(), timings);
        EXPECT_EQ(FakeAction::live(), actions);
    }
    // Classes of the wrong interface were never made.
    EXPECT_EQ(StrayTiming::made(), 0);
    EXPECT_EQ(StrayAction::made(), 0);
}

TEST(TimelapseFile, RunningTimelapseIsNotReloaded)
{
    Configured s;
    zvtest::TestSource source;
    zvtest::TestEater eater;
    zvtest::TestConsumer consumer{&eater};
    zv::CxPipe pipe;
    // The pipe is neither given a data feed nor started by the test itself.
    pipe.insertAfter(&source, nullptr);
    pipe.insertAfter(&consumer, &source);
    s.timelapse.setPipe(&pipe);
    s.timing->automatic = false;
    ASSERT_TRUE(s.timelapse.start());
    // Saving is allowed while the run is going; only loading is refused.
    const QString text = s.timelapse.saveToXml();
    EXPECT_FALSE(text.isEmpty());
    quiltest::LogCapture log;
    EXPECT_FALSE(s.timelapse.loadFromXml(text));
    EXPECT_EQ(log.lines(), QStringList{ErrorLine("Cannot load timelapse while it is started.")});
    EXPECT_EQ(s.timelapse.timelapseTiming(), s.timing);
    // Stops the run so the timelapse is not destroyed while started.
    s.timelapse.stop();
}

TEST(TimelapseFile, FileAndSaveFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RegisterOnce();
    struct Case {
        const char* name;
        std::function<bool(CxTimelapse&, FakeTiming*, FakeAction*)> run;
        QStringList lines;
    };
    // The "none" directory does not exist, so this path cannot be opened for writing or reading.
    const QString missing = dir.filePath("none/set-up.xml");
    const QString garbage = dir.filePath("garbage.xml");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A truncated document, readable as a file but not parsable as XML.
        file.write("<timelapse><start");
    }
    // Each case lists its log lines in order. A save failure logs one line per layer it passes
    // through, from the inner DOM step outward.
    const std::vector<Case> cases = {
        {"incomplete",
         [&](CxTimelapse& t, FakeTiming*, FakeAction*) {
             // Clearing the action leaves the set-up incomplete, so saving fails with three lines:
             // the check, the DOM step and the file export.
             t.setAction(nullptr, nullptr);
             return t.saveToFile(dir.filePath("x.xml"));
         },
         {ErrorLine("Incomplete timelapse cannot be saved."),
          ErrorLine("Failed to dave the timelapse to DOM."),
          ErrorLine("Failed to export the timelapse to XML.")}},
        {"timing export",
         [&](CxTimelapse& t, FakeTiming* timing, FakeAction*) {
             timing->saveResult = false;
             // saveToXml reports failure as empty text, so non-empty counts as success here.
             return !t.saveToXml().isEmpty();
         },
         {ErrorLine("Failed to export the timelapse timing to DOM."),
          ErrorLine("Failed to dave the timelapse to DOM.")}},
        {"action export",
         [&](CxTimelapse& t, FakeTiming*, FakeAction* action) {
             action->saveResult = false;
             QDomDocument document;
             const bool saved = t.saveToDom(document);
             // A failed saveToDom must also leave the document with no root element; otherwise the
             // case counts as success.
             return saved || !document.documentElement().isNull();
         },
         {ErrorLine("Failed to export the timelapse action to DOM.")}},
        {"unwritable",
         [&](CxTimelapse& t, FakeTiming*, FakeAction*) { return t.saveToFile(missing); },
         {ErrorLine(QString("Failed to open the file '%1' for writing.").arg(missing))}},
        {"unreadable",
         [&](CxTimelapse& t, FakeTiming*, FakeAction*) { return t.loadFromFile(missing); },
         {ErrorLine(QString("Failed to open the file '%1' for reading.").arg(missing))}},
        {"not XML",
         [&](CxTimelapse& t, FakeTiming*, FakeAction*) { return t.loadFromFile(garbage); },
         {ErrorLine("Invalid timelapse settings file.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configured s;
        quiltest::LogCapture log;
        EXPECT_FALSE(c.run(s.timelapse, s.timing, s.action));
        EXPECT_EQ(log.lines(), c.lines);
    }
}

} // namespace

#include "test_timelapsefile.moc"
