/*
 * Tests how CxLocalizationManager scans a folder for compiled translation files, groups them by a
 * locale taken from each file name, and installs or removes them on the application. Each test
 * writes .ts sources into a scratch folder and compiles them with lrelease. It then loads the
 * folder into a manager and checks localeNames, translators and what QCoreApplication::translate
 * returns under one shared context. After each load the fixture collects every translator the
 * manager reports, so it can delete them at teardown. Tests uninstall what they install, so later
 * tests start untranslated.
 */
#include "zvgui/services/localizationmanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>

#include <utility>
#include <vector>

namespace {

// Context shared by the generated .ts sources and by translated(); a text is only translated when
// both use the same context.
const char* const textContext = "LocalizationTest";

// Returns the source unchanged when no installed translator has it, which is how the tests see
// that nothing is installed.
QString translated(const QString& source)
{
    return QCoreApplication::translate(textContext, source.toUtf8().constData());
}

// Builds expected locale lists, written in the ascending order the manager is expected to report.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result << QString::fromUtf8(name);
    return result;
}

// Translation files compiled by lrelease from small sources written by the test.
class LocalizationManagerTest : public ::testing::Test
{
protected:
    // The manager never deletes its translators; the test does once it is done with them.
    void TearDown() override { qDeleteAll(made); }

    // Collects into a set. Calling keep again after a second load, or on a copy sharing
    // translators, therefore adds each pointer once, and TearDown deletes each once.
    void keep(const zv::CxLocalizationManager& manager)
    {
        for (const QString& locale : manager.localeNames())
            for (QTranslator* translator : manager.translators(locale))
                made.insert(translator);
    }

    // A new empty folder below the scratch folder.
    QString folder(const QString& name)
    {
        const QString path = root.filePath(name);
        // mkpath also succeeds when the folder already exists.
        EXPECT_TRUE(QDir().mkpath(path)) << qPrintable(path);
        return path;
    }

    // Compiles a translation of one text of the test's context into the file at path.
    [[nodiscard]] bool makeQm(const QString& path, const QString& source,
                              const QString& translation)
    {
        // The counter gives each source a distinct name: source-1.ts, source-2.ts and so on.
        const QString ts = root.filePath(QStringLiteral("source-%1.ts").arg(++sourceCount));
        QFile file(ts);
        if (!file.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write " << qPrintable(ts);
            return false;
        }
        // The texts are HTML-escaped so that characters such as < or & keep the XML valid.
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                  "<!DOCTYPE TS>\n<TS version=\"2.1\">\n<context>\n"
                                  "<name>%1</name>\n<message>\n<source>%2</source>\n"
                                  "<translation>%3</translation>\n</message>\n</context>\n</TS>\n")
                       .arg(QString::fromUtf8(textContext), source.toHtmlEscaped(),
                            translation.toHtmlEscaped())
                       .toUtf8());
        file.close();

        QProcess lrelease;
        // QStringLiteral accepts only a string literal, so LRELEASE must expand to the lrelease
        // program's path as a literal when this file is compiled.
        lrelease.start(QStringLiteral(LRELEASE),
                       {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), path});
        // Success needs a normal exit within 60 seconds, exit code 0 and the .qm file actually
        // present. The error output of lrelease goes into the failure message.
        if (!lrelease.waitForFinished(60000) || lrelease.exitStatus() != QProcess::NormalExit ||
            lrelease.exitCode() != 0 || !QFileInfo(path).isFile()) {
            ADD_FAILURE() << "lrelease failed for " << qPrintable(path) << ": "
                          << lrelease.readAllStandardError().constData();
            return false;
        }
        return true;
    }

    [[nodiscard]] bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        // A short write fails just as a failed open does.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            ADD_FAILURE() << "cannot write " << qPrintable(path);
            return false;
        }
        return true;
    }

    // Scratch folder for sources and .qm files; it is removed with everything below it when the
    // fixture is destroyed.
    QTemporaryDir root;
    QSet<QTranslator*> made;
    int sourceCount = 0;
};

TEST_F(LocalizationManagerTest, LocaleFollowsLastDashOfNameBeforeFirstDot)
{
    const struct {
        const char* fileName;
        const char* locale; // empty: the file is left out
    } cases[] = {
        {"app-de_DE.qm", "de_DE"},
        {"my-tool-cs_CZ.qm", "cs_CZ"},
        {"app-cs_CZ.old.qm", "cs_CZ"},
        {"plugin-en_US.v2.1.qm", "en_US"},
        {"-fr_FR.qm", "fr_FR"},
        {"plain.qm", ""},
        {"app.de-DE.qm", ""},
        {"core_de_DE.qm", ""},
        // Not translation files of the folder: other suffixes and a sub-folder.
        {"app-it_IT.ts", ""},
        {"app-it_IT.qm.bak", ""},
        {"app-es_ES.qm/app-pt_BR.qm", ""},
    };
    const QString dir = folder(QStringLiteral("names"));
    // A folder named like a translation file and holding one: neither may be loaded, which is why
    // es_ES and pt_BR never appear.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("app-es_ES.qm")));
    // Each file translates its own "text i" into its file name, so a translation shows exactly
    // which file answered.
    for (size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(makeQm(dir + QLatin1Char('/') + QLatin1String(cases[i].fileName),
                           QStringLiteral("text %1").arg(i), QString::fromUtf8(cases[i].fileName)));

    zv::CxLocalizationManager manager;
    // Files without a locale are skipped, not treated as errors, so load still succeeds.
    EXPECT_TRUE(manager.load(dir));
    keep(manager);
    EXPECT_EQ(manager.localeNames(), names({"cs_CZ", "de_DE", "en_US", "fr_FR"}));
    // cs_CZ comes from two files, my-tool-cs_CZ.qm and app-cs_CZ.old.qm.
    EXPECT_EQ(manager.translators(QStringLiteral("cs_CZ")).size(), 2);

    // Each file's text is translated exactly while its own locale is installed.
    for (const QString& locale : manager.localeNames()) {
        ASSERT_TRUE(manager.install(qApp, locale)) << qPrintable(locale);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const QString source = QStringLiteral("text %1").arg(i);
            const QString expected = locale == QLatin1String(cases[i].locale)
                                         ? QString::fromUtf8(cases[i].fileName)
                                         : source;
            EXPECT_EQ(translated(source), expected)
                << cases[i].fileName << " with " << qPrintable(locale);
        }
        // Uninstalling before the next locale keeps one locale active at a time, so another
        // locale's translations cannot leak into the expectation.
        EXPECT_TRUE(manager.uninstall(qApp, locale));
    }
    // With every locale removed again, all texts are back to their sources.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(translated(QStringLiteral("text %1").arg(i)), QStringLiteral("text %1").arg(i));
}

// A name with no dash is skipped and load still succeeds. After a dash, anything other than five
// characters with the underscore third makes load return false. So does a file QTranslator cannot
// load. In every row the four good files are still loaded: three for de_DE and one for cs_CZ.
TEST_F(LocalizationManagerTest, LoadFailsForBadFilesAndKeepsTheGoodOnes)
{
    enum Content { Compiled, Garbage, Empty };
    const struct {
        const char* what;
        const char* fileName; // null: only the good files
        Content content;
        bool ok;
    } cases[] = {
        {"good files only", nullptr, Compiled, true},
        {"plain name", "plain.qm", Compiled, true},
        {"word as locale", "app-english.qm", Compiled, false},
        {"four characters", "app-deDE.qm", Compiled, false},
        {"six characters", "app-deu_DE.qm", Compiled, false},
        {"underscore at index 1", "app-d_EDE.qm", Compiled, false},
        {"dash inside the locale", "app-de-DE.qm", Compiled, false},
        {"dot inside the locale", "app-de.DE.qm", Compiled, false},
        {"nothing after the dash", "app-.qm", Compiled, false},
        {"not a translation file", "broken-fr_FR.qm", Garbage, false},
        {"empty file", "empty-fr_FR.qm", Empty, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own folder, so one row's bad file cannot affect another.
        const QString dir = folder(QString::fromUtf8(c.what));
        for (const char* good : {"a-de_DE.qm", "b-de_DE.qm", "c-de_DE.qm", "d-cs_CZ.qm"})
            ASSERT_TRUE(makeQm(dir + QLatin1Char('/') + QLatin1String(good), QStringLiteral("Open"),
                               QString::fromUtf8(good)));
        if (c.fileName) {
            const QString path = dir + QLatin1Char('/') + QLatin1String(c.fileName);
            switch (c.content) {
            case Compiled:
                ASSERT_TRUE(makeQm(path, QStringLiteral("Open"), QStringLiteral("bad")));
                break;
            case Garbage:
                // 360 bytes of text: not empty, yet not a compiled translation.
                ASSERT_TRUE(writeFile(path, QByteArray("not a translation\n").repeated(20)));
                break;
            case Empty:
                ASSERT_TRUE(writeFile(path, QByteArray()));
                break;
            }
        }

        zv::CxLocalizationManager manager;
        EXPECT_EQ(manager.load(dir), c.ok);
        keep(manager);
        EXPECT_EQ(manager.localeNames(), names({"cs_CZ", "de_DE"}));
        EXPECT_EQ(manager.translators(QStringLiteral("de_DE")).size(), 3);
        EXPECT_EQ(manager.translators(QStringLiteral("cs_CZ")).size(), 1);
    }
}

// QTranslator looks for "<name>.qm" before "<name>": a file beside it with the suffix twice
// must not stand in for the file listed.
TEST_F(LocalizationManagerTest, LoadsEachListedFileItself)
{
    const QString dir = folder(QStringLiteral("double"));
    ASSERT_TRUE(makeQm(dir + QStringLiteral("/a-de_DE.qm"), QStringLiteral("Open"),
                       QStringLiteral("Öffnen")));
    // a-de_DE.qm.qm also ends in .qm and has de_DE before its first dot, so both files belong to
    // de_DE.
    ASSERT_TRUE(makeQm(dir + QStringLiteral("/a-de_DE.qm.qm"), QStringLiteral("Close"),
                       QStringLiteral("Schließen")));

    zv::CxLocalizationManager manager;
    EXPECT_TRUE(manager.load(dir));
    keep(manager);
    ASSERT_TRUE(manager.install(qApp, QStringLiteral("de_DE")));
    // Open comes only from a-de_DE.qm, and Close only from a-de_DE.qm.qm. If the listed a-de_DE.qm
    // were opened through the lookup of its name plus .qm, Open would stay untranslated.
    EXPECT_EQ(translated(QStringLiteral("Open")), QStringLiteral("Öffnen"));
    EXPECT_EQ(translated(QStringLiteral("Close")), QStringLiteral("Schließen"));
    EXPECT_TRUE(manager.uninstall(qApp, QStringLiteral("de_DE")));
}

TEST_F(LocalizationManagerTest, ModulesOfOneLocaleAreInstalledAndRemovedTogether)
{
    const QString dir = folder(QStringLiteral("modules"));
    ASSERT_TRUE(makeQm(dir + QStringLiteral("/core-de_DE.qm"), QStringLiteral("Open"),
                       QStringLiteral("Öffnen")));
    ASSERT_TRUE(makeQm(dir + QStringLiteral("/gui-de_DE.qm"), QStringLiteral("Close"),
                       QStringLiteral("Schließen")));
    ASSERT_TRUE(makeQm(dir + QStringLiteral("/gui-cs_CZ.qm"), QStringLiteral("Close"),
                       QStringLiteral("Zavřít")));

    zv::CxLocalizationManager manager;
    ASSERT_TRUE(manager.load(dir));
    keep(manager);
    const QList<QTranslator*> german = manager.translators(QStringLiteral("de_DE"));
    // core and gui each give one translator for de_DE.
    ASSERT_EQ(german.size(), 2);

    // One install covers both modules: texts from each file are translated.
    EXPECT_TRUE(manager.install(qApp, QStringLiteral("de_DE")));
    EXPECT_EQ(translated(QStringLiteral("Open")), QStringLiteral("Öffnen"));
    EXPECT_EQ(translated(QStringLiteral("Close")), QStringLiteral("Schließen"));
    // Installing leaves the translators the manager holds unchanged.
    EXPECT_EQ(manager.translators(QStringLiteral("de_DE")), german);

    EXPECT_TRUE(manager.uninstall(qApp, QStringLiteral("de_DE")));
    EXPECT_EQ(translated(QStringLiteral("Open")), QStringLiteral("Open"));
    EXPECT_EQ(translated(QStringLiteral("Close")), QStringLiteral("Close"));
    // Uninstalling keeps the loaded locales, ready to be installed again.
    EXPECT_EQ(manager.localeNames(), names({"cs_CZ", "de_DE"}));
}

TEST_F(LocalizationManagerTest, InstallAndUninstallRefuseNullApplicationAndUnknownLocale)
{
    const QString dir = folder(QStringLiteral("refuse"));
    ASSERT_TRUE(makeQm(dir + QStringLiteral("/app-de_DE.qm"), QStringLiteral("Open"),
                       QStringLiteral("Öffnen")));
    zv::CxLocalizationManager manager;
    ASSERT_TRUE(manager.load(dir));
    keep(manager);

    const struct {
        bool withApplication;
        const char* locale;
    } cases[] = {
        {false, "de_DE"}, {true, "fr_FR"}, {true, ""}, {true, "de"}, {true, "de_DE.qm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        QApplication* application = c.withApplication ? qApp : nullptr;
        const QString locale = QString::fromUtf8(c.locale);
        EXPECT_FALSE(manager.install(application, locale));
        // A refused install leaves the text untranslated.
        EXPECT_EQ(translated(QStringLiteral("Open")), QStringLiteral("Open"));
        EXPECT_FALSE(manager.uninstall(application, locale));
    }
    // An unknown locale gives an empty list.
    EXPECT_TRUE(manager.translators(QStringLiteral("fr_FR")).isEmpty());
}

TEST_F(LocalizationManagerTest, FolderTextWithOrWithoutTrailingSlash)
{
    // A backslash is an ordinary file-name character: "back\" is a folder of its own.
    const QString plain = folder(QStringLiteral("plain"));
    const QString back = folder(QStringLiteral("back\\"));
    ASSERT_TRUE(makeQm(plain + QStringLiteral("/app-de_DE.qm"), QStringLiteral("Open"),
                       QStringLiteral("Öffnen")));
    ASSERT_TRUE(makeQm(back + QStringLiteral("/app-cs_CZ.qm"), QStringLiteral("Open"),
                       QStringLiteral("Otevřít")));
    // Trailing slash on the root, so each row's text is appended directly to it.
    const QString base = root.path() + QLatin1Char('/');

    const struct {
        const char* dir;
        bool ok;
        QStringList locales;
    } cases[] = {
        {"plain", true, names({"de_DE"})},
        {"plain/", true, names({"de_DE"})},
        {"back\\", true, names({"cs_CZ"})},
        {"back\\/", true, names({"cs_CZ"})},
        {"plain\\", false, {}},
        {"missing", false, {}},
        {"missing/", false, {}},
        {"plain/app-de_DE.qm", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        zv::CxLocalizationManager manager;
        EXPECT_EQ(manager.load(base + QString::fromUtf8(c.dir)), c.ok);
        keep(manager);
        EXPECT_EQ(manager.localeNames(), c.locales);
        for (const QString& locale : c.locales)
            EXPECT_EQ(manager.translators(locale).size(), 1);
    }
}

TEST_F(LocalizationManagerTest, LocaleNamesAscendAndLoadingAgainAddsTranslators)
{
    const QString dir = folder(QStringLiteral("sorted"));
    for (const char* name : {"app-en_US.qm", "app-cs_CZ.qm", "app-de_DE.qm"})
        ASSERT_TRUE(makeQm(dir + QLatin1Char('/') + QLatin1String(name), QStringLiteral("Open"),
                           QString::fromUtf8(name)));

    zv::CxLocalizationManager manager;
    ASSERT_TRUE(manager.load(dir));
    keep(manager);
    const QStringList sorted = names({"cs_CZ", "de_DE", "en_US"});
    EXPECT_EQ(manager.localeNames(), sorted);
    const QList<QTranslator*> first = manager.translators(QStringLiteral("de_DE"));
    ASSERT_EQ(first.size(), 1);

    // The trailing slash names the same folder, so a second load adds another translator for every
    // locale instead of replacing the first.
    ASSERT_TRUE(manager.load(dir + QLatin1Char('/')));
    // The set ignores translators collected before.
    keep(manager);
    EXPECT_EQ(manager.localeNames(), sorted);
    for (const QString& locale : sorted)
        EXPECT_EQ(manager.translators(locale).size(), 2) << qPrintable(locale);
    const QList<QTranslator*> both = manager.translators(QStringLiteral("de_DE"));
    // The earlier translator stays first and the new one is appended after it.
    EXPECT_EQ(both.first(), first.first());
    EXPECT_NE(both.last(), first.first());
}

TEST_F(LocalizationManagerTest, CopiesShareTranslators)
{
    const QString german = folder(QStringLiteral("german"));
    const QString czech = folder(QStringLiteral("czech"));
    ASSERT_TRUE(makeQm(german + QStringLiteral("/app-de_DE.qm"), QStringLiteral("Open"),
                       QStringLiteral("Öffnen")));
    ASSERT_TRUE(makeQm(czech + QStringLiteral("/app-cs_CZ.qm"), QStringLiteral("Open"),
                       QStringLiteral("Otevřít")));
    zv::CxLocalizationManager original;
    ASSERT_TRUE(original.load(german));
    keep(original);
    const QList<QTranslator*> translators = original.translators(QStringLiteral("de_DE"));

    // The copy holds the same translator pointers, not new translators.
    zv::CxLocalizationManager copied(original);
    EXPECT_EQ(copied.localeNames(), names({"de_DE"}));
    EXPECT_EQ(copied.translators(QStringLiteral("de_DE")), translators);

    zv::CxLocalizationManager assigned;
    ASSERT_TRUE(assigned.load(czech));
    keep(assigned);
    // Assignment replaces the Czech contents with the original's. keep collected the Czech
    // translators, so the fixture still deletes them.
    assigned = original;
    EXPECT_EQ(assigned.localeNames(), names({"de_DE"}));
    EXPECT_EQ(assigned.translators(QStringLiteral("de_DE")), translators);

    // A copy installs the same objects that the original removes.
    ASSERT_TRUE(copied.install(qApp, QStringLiteral("de_DE")));
    EXPECT_EQ(translated(QStringLiteral("Open")), QStringLiteral("Öffnen"));
    // Removing through the original works because it refers to the very translators the copy
    // installed.
    ASSERT_TRUE(original.uninstall(qApp, QStringLiteral("de_DE")));
    EXPECT_EQ(translated(QStringLiteral("Open")), QStringLiteral("Open"));

    // Loading into a copy leaves the original as it was.
    ASSERT_TRUE(copied.load(czech));
    keep(copied);
    EXPECT_EQ(copied.localeNames(), names({"cs_CZ", "de_DE"}));
    EXPECT_EQ(original.localeNames(), names({"de_DE"}));
}

TEST_F(LocalizationManagerTest, MovingEmptiesTheSource)
{
    const QString dir = folder(QStringLiteral("move"));
    ASSERT_TRUE(makeQm(dir + QStringLiteral("/app-de_DE.qm"), QStringLiteral("Open"),
                       QStringLiteral("Öffnen")));
    zv::CxLocalizationManager source;
    ASSERT_TRUE(source.load(dir));
    keep(source);
    const QList<QTranslator*> translators = source.translators(QStringLiteral("de_DE"));
    ASSERT_EQ(translators.size(), 1);

    // Move construction hands the translators over and leaves the source with no locales, so
    // installing through it fails.
    zv::CxLocalizationManager constructed(std::move(source));
    EXPECT_EQ(constructed.translators(QStringLiteral("de_DE")), translators);
    EXPECT_TRUE(source.localeNames().isEmpty());
    EXPECT_TRUE(source.translators(QStringLiteral("de_DE")).isEmpty());
    EXPECT_FALSE(source.install(qApp, QStringLiteral("de_DE")));

    zv::CxLocalizationManager assigned;
    ASSERT_TRUE(assigned.load(dir));
    keep(assigned);
    // Move assignment replaces what assigned had loaded; keep collected those earlier translators
    // for deletion.
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.localeNames(), names({"de_DE"}));
    EXPECT_EQ(assigned.translators(QStringLiteral("de_DE")), translators);
    // The moved-from manager is left empty in the same way.
    EXPECT_TRUE(constructed.localeNames().isEmpty());
    EXPECT_TRUE(constructed.translators(QStringLiteral("de_DE")).isEmpty());
}

} // namespace
