// Test main of every test program: settings, data and home folders point into a scratch
// folder that is removed afterwards, so no test reads or writes the user's own. Built twice:
// with QUILLAINE_GUI_TESTS the program runs a QApplication on the offscreen platform, or on
// the one QUILLAINE_GUI_PLATFORM names (xcb under Xvfb, where pixels matter).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#ifdef QUILLAINE_GUI_TESTS
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <cstdlib>

#ifdef QUILLAINE_GUI_TESTS
// Qt's offscreen platform never frees its screen objects. Whole allocation stacks let the
// leak checker tell them from leaks of ours.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
#endif

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 2;
    const QByteArray root = QFile::encodeName(scratch.path());
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
#ifdef QUILLAINE_GUI_TESTS
    const char* platform = getenv("QUILLAINE_GUI_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    QApplication app(argc, argv);
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
