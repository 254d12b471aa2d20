/*
 * Tests the about dialog against a sample record. It covers the texts and links the dialog shows,
 * the icon scaling, the objects, layouts and window flags of its form, translation through its own
 * context, and how it behaves as a modal box. The helpers find named children and record a failure
 * when one is missing, locate the box layout holding a widget, and run checks from inside a modal
 * event loop. A ten-second watchdog ensures that a test failing while a box is open still ends.
 */
#include "zvgui/services/aboutdlg.h"

#include "markingtranslator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <ostream>

// gtest finds this overload by argument lookup and prints QStrings in failure messages as quoted
// text rather than raw bytes.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using zv::CxAboutDlg;

// With no suffix, the 40 by 20 icon scales to 160 by 80 and the version fields give "2.0 build 39
// (64-bits)".
CxAboutDlg::AboutConf sampleConf()
{
    CxAboutDlg::AboutConf conf;
    conf.appName = QStringLiteral("Lumenstat");
    conf.rightsNotice = QStringLiteral("(c) 2019-2026 Lumen Labs");
    conf.website = QStringLiteral("lumenstat.example.org");
    conf.major = 2;
    conf.minor = 0;
    conf.build = 39;
    QPixmap icon(40, 20);
    icon.fill(Qt::darkGreen);
    conf.icon = icon;
    return conf;
}

template <class T> T* child(const QWidget& dlg, const char* name)
{
    T* w = dlg.findChild<T*>(QLatin1String(name));
    // EXPECT rather than ASSERT, so a missing child is reported with its name and the test goes
    // on; the caller gets null back.
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QString labelText(const QWidget& dlg, const char* name)
{
    const QLabel* label = child<QLabel>(dlg, name);
    // A missing label reads as empty text, so the comparison fails instead of the test crashing.
    return label ? label->text() : QString();
}

// The box layout that holds w among its items, searched below the given widget.
QBoxLayout* boxHolding(const QWidget& below, QWidget* w)
{
    // findChildren searches the whole tree below, so the first box found that holds w is returned,
    // whatever its depth.
    for (QBoxLayout* box : below.findChildren<QBoxLayout*>())
        if (box->indexOf(w) >= 0)
            return box;
    return nullptr;
}

// Closes whatever modal box is still open, so that a failing check ends the test instead of
// leaving it waiting for a click.
void closeModalBoxes()
{
    // Bounded at five closes, so a box that keeps reopening cannot hold the loop forever.
    for (int i = 0; i < 5 && QApplication::activeModalWidget(); ++i)
        QApplication::activeModalWidget()->close();
}

// Runs check on the modal box that showing opens, from inside its event loop.
void whileModal(const std::function<void()>& show, const std::function<void(QWidget*)>& check)
{
    bool reached = false;
    // A zero timer fires only once an event loop runs. Here that is the modal box's own loop
    // inside show(), so the check sees the box while it is open.
    QTimer::singleShot(0, [&] {
        reached = true;
        QWidget* modal = QApplication::activeModalWidget();
        EXPECT_NE(modal, nullptr);
        if (modal)
            check(modal);
    });
    // If the check leaves the box open, the watchdog closes it after ten seconds so show()
    // returns. It lives on the stack and cannot fire after this function ends.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "a modal box was still open";
        closeModalBoxes();
    });
    watchdog.start(10000);
    show();
    // reached stays false when show() returned without running an event loop, that is, without
    // opening a modal box.
    EXPECT_TRUE(reached);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(AboutDlg, ShowsTheApplicationsRecord)
{
    const CxAboutDlg dlg(sampleConf());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Lumenstat"));
    EXPECT_EQ(labelText(dlg, "lbApplicationName"), QStringLiteral("Lumenstat"));
    EXPECT_EQ(labelText(dlg, "lbVersion"), QStringLiteral("2.0 build 39 (64-bits)"));
    EXPECT_EQ(labelText(dlg, "lbCopyright"), QStringLiteral("(c) 2019-2026 Lumen Labs"));
    EXPECT_EQ(labelText(dlg, "lbWebsite"),
              QStringLiteral("<a href='http://lumenstat.example.org'>lumenstat.example.org</a>"));
    EXPECT_EQ(child<QPushButton>(dlg, "btAboutQt")->text(), QStringLiteral("About Qt..."));
    EXPECT_EQ(child<QPushButton>(dlg, "btClose")->text(), QStringLiteral("Close"));
}

TEST(AboutDlg, VersionTextWithAndWithoutSuffix)
{
    const struct {
        int major, minor, build;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {2, 0, 39, "", "2.0 build 39 (64-bits)"},
        {2, 0, 39, "beta", "2.0 build 39 beta (64-bits)"},
        {10, 12, 0, "rc 1", "10.12 build 0 rc 1 (64-bits)"},
        // A marker in the suffix is text, not a place for the next number.
        {1, 2, 3, "%5", "1.2 build 3 %5 (64-bits)"},
    };
    // Each case builds a new dialog from the sample record with only the version fields changed.
    // An empty suffix adds neither text nor a space.
    for (const auto& c : cases) {
        CxAboutDlg::AboutConf conf = sampleConf();
        conf.major = c.major;
        conf.minor = c.minor;
        conf.build = c.build;
        conf.versionSuffix = QString::fromUtf8(c.suffix);
        const CxAboutDlg dlg(conf);
        EXPECT_EQ(labelText(dlg, "lbVersion"), QString::fromUtf8(c.expected)) << c.suffix;
    }
}

TEST(AboutDlg, WebsiteBecomesALink)
{
    // Blanks around the address are trimmed, and a scheme already given in any case is kept as
    // written. An anchor is shown as given, and empty or blank input still gives an http link with
    // empty text.
    const struct {
        const char* website;
        const char* expected;
    } cases[] = {
        {"lumenstat.example.org",
         "<a href='http://lumenstat.example.org'>lumenstat.example.org</a>"},
        {"  lumenstat.example.org\t\n",
         "<a href='http://lumenstat.example.org'>lumenstat.example.org</a>"},
        {"HTTP://x", "<a href='HTTP://x'>HTTP://x</a>"},
        {"https://example.org/a", "<a href='https://example.org/a'>https://example.org/a</a>"},
        {" <a href='http://example.org'>Home</a> ", "<a href='http://example.org'>Home</a>"},
        {"<A HREF='http://example.org'>Home</A>", "<A HREF='http://example.org'>Home</A>"},
        {"", "<a href='http://'></a>"},
        {"   ", "<a href='http://'></a>"},
    };
    for (const auto& c : cases) {
        CxAboutDlg::AboutConf conf = sampleConf();
        conf.website = QString::fromUtf8(c.website);
        const CxAboutDlg dlg(conf);
        EXPECT_EQ(labelText(dlg, "lbWebsite"), QString::fromUtf8(c.expected)) << c.website;
    }
}

TEST(AboutDlg, IconIsScaledToHeight80)
{
    // The icon is scaled to height 80 while keeping its proportions: 40 by 20 grows fourfold to
    // 160 wide, and 200 by 400 shrinks to a fifth, 40 wide.
    const struct {
        int width, height;
        int expectedWidth;
    } cases[] = {
        {40, 20, 160},
        {200, 400, 40},
        {80, 80, 80},
    };
    for (const auto& c : cases) {
        CxAboutDlg::AboutConf conf = sampleConf();
        QPixmap icon(c.width, c.height);
        icon.fill(Qt::red);
        conf.icon = icon;
        const CxAboutDlg dlg(conf);
        const QPixmap shown = child<QLabel>(dlg, "lbAppIcon")->pixmap(Qt::ReturnByValue);
        EXPECT_EQ(shown.size(), QSize(c.expectedWidth, 80)) << c.width << "x" << c.height;
        // The centre pixel shows that the picture itself arrived, not just a label of the right
        // size.
        EXPECT_EQ(shown.toImage().pixelColor(c.expectedWidth / 2, 40), QColor(Qt::red));
    }
}

TEST(AboutDlg, NullIconLeavesTheIconLabelEmpty)
{
    CxAboutDlg::AboutConf conf = sampleConf();
    conf.icon = QPixmap();
    const CxAboutDlg dlg(conf);
    const QLabel* label = child<QLabel>(dlg, "lbAppIcon");
    EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(label->text().isEmpty());
}

TEST(AboutDlg, ShowsTheMakersLogo)
{
    // ASSERT, so that a logo resource missing from the build stops the test before the pixel
    // checks.
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/images/gui/logo.svg")));
    const CxAboutDlg dlg(sampleConf());
    const QLabel* logo = child<QLabel>(dlg, "labelLogo");
    // The logo is a 64 x 64 blue tile with rounded corners: the corner is clear, the edge blue.
    const QImage image = logo->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(5, 32), QColor(0x1f, 0x5f, 0x8b));
}

TEST(AboutDlg, FormHasEveryObjectOfItsKind)
{
    const CxAboutDlg dlg(sampleConf());
    EXPECT_EQ(dlg.objectName(), QStringLiteral("CxAboutDlg"));
    const struct {
        const char* name;
        const char* kind;
    } objects[] = {
        {"frame", "QFrame"},        {"lbApplicationName", "QLabel"}, {"lbAppIcon", "QLabel"},
        {"label", "QLabel"},        {"lbVersion", "QLabel"},         {"label_2", "QLabel"},
        {"lbCopyright", "QLabel"},  {"label_8", "QLabel"},           {"lbWebsite", "QLabel"},
        {"frame_2", "QFrame"},      {"labelLogo", "QLabel"},         {"label_5", "QLabel"},
        {"label_6", "QLabel"},      {"label_7", "QLabel"},           {"btAboutQt", "QPushButton"},
        {"btClose", "QPushButton"},
    };
    for (const auto& o : objects) {
        const QWidget* w = dlg.findChild<QWidget*>(QLatin1String(o.name));
        ASSERT_NE(w, nullptr) << o.name;
        // className must match exactly, so a subclass of the named kind fails.
        EXPECT_STREQ(w->metaObject()->className(), o.kind) << o.name;
    }

    for (const char* name : {"frame", "frame_2"}) {
        const QFrame* frame = child<QFrame>(dlg, name);
        EXPECT_EQ(frame->frameShape(), QFrame::Panel) << name;
        EXPECT_EQ(frame->frameShadow(), QFrame::Raised) << name;
    }
    EXPECT_EQ(labelText(dlg, "label"), QStringLiteral("Version:"));
    EXPECT_EQ(labelText(dlg, "label_2"), QStringLiteral("Copyright:"));
    EXPECT_EQ(labelText(dlg, "label_8"), QStringLiteral("Website:"));

    const QFont nameFont = child<QLabel>(dlg, "lbApplicationName")->font();
    EXPECT_EQ(nameFont.pointSize(), 12);
    EXPECT_TRUE(nameFont.bold());
    const QLabel* icon = child<QLabel>(dlg, "lbAppIcon");
    EXPECT_EQ(icon->minimumSize(), QSize(60, 0));
    EXPECT_EQ(icon->maximumSize(), QSize(200, 150));

    // Links open in the browser; the maker's lines are rich text.
    for (const char* name : {"lbWebsite", "label_6", "label_7"}) {
        EXPECT_TRUE(child<QLabel>(dlg, name)->openExternalLinks()) << name;
        EXPECT_EQ(child<QLabel>(dlg, name)->textFormat(), Qt::RichText) << name;
    }
    EXPECT_EQ(child<QLabel>(dlg, "label_5")->textFormat(), Qt::RichText);
    EXPECT_TRUE(labelText(dlg, "label_5").contains(QLatin1String("<b>")));
    EXPECT_TRUE(labelText(dlg, "label_6").contains(QLatin1String("mailto:")));

    // The form fixes the dialog's locale to US English, whatever the system locale is.
    EXPECT_EQ(dlg.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(dlg.isSizeGripEnabled());
}

TEST(AboutDlg, PartsSitWhereTheFormPutsThem)
{
    const CxAboutDlg dlg(sampleConf());
    const QWidget& frame = *child<QWidget>(dlg, "frame");

    // Application part: the icon above a spacer on the left, the label pairs in a form above
    // another spacer on the right.
    const QBoxLayout* iconColumn = boxHolding(frame, child<QWidget>(dlg, "lbAppIcon"));
    ASSERT_NE(iconColumn, nullptr);
    ASSERT_EQ(iconColumn->count(), 2);
    ASSERT_NE(iconColumn->itemAt(1)->spacerItem(), nullptr);
    EXPECT_TRUE(iconColumn->itemAt(1)->expandingDirections() & Qt::Vertical);

    const QFormLayout* form = frame.findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    const struct {
        const char* label;
        const char* field;
    } pairs[] = {{"label", "lbVersion"}, {"label_2", "lbCopyright"}, {"label_8", "lbWebsite"}};
    for (int row = 0; row < 3; ++row) {
        int r = -1;
        QFormLayout::ItemRole role;
        // getWidgetPosition gives row -1 for a widget that is not in the form, which fails the row
        // check.
        form->getWidgetPosition(child<QWidget>(dlg, pairs[row].label), &r, &role);
        EXPECT_EQ(r, row);
        EXPECT_EQ(role, QFormLayout::LabelRole);
        form->getWidgetPosition(child<QWidget>(dlg, pairs[row].field), &r, &role);
        EXPECT_EQ(r, row);
        EXPECT_EQ(role, QFormLayout::FieldRole);
    }
    const QBoxLayout* textColumn = nullptr;
    // Takes the last box that holds the form among its direct items; that box's final item must be
    // the vertical spacer under the form.
    for (QBoxLayout* box : frame.findChildren<QBoxLayout*>())
        for (int i = 0; i < box->count(); ++i)
            if (box->itemAt(i)->layout() == form)
                textColumn = box;
    ASSERT_NE(textColumn, nullptr);
    ASSERT_NE(textColumn->itemAt(textColumn->count() - 1)->spacerItem(), nullptr);
    EXPECT_TRUE(textColumn->itemAt(textColumn->count() - 1)->expandingDirections() & Qt::Vertical);

    // Maker part: the three lines in a column with spacing 8.
    const QBoxLayout* makerColumn =
        boxHolding(*child<QWidget>(dlg, "frame_2"), child<QWidget>(dlg, "label_5"));
    ASSERT_NE(makerColumn, nullptr);
    EXPECT_EQ(makerColumn->direction(), QBoxLayout::TopToBottom);
    EXPECT_EQ(makerColumn->spacing(), 8);
    EXPECT_EQ(makerColumn->indexOf(child<QWidget>(dlg, "label_5")), 0);
    EXPECT_EQ(makerColumn->indexOf(child<QWidget>(dlg, "label_6")), 1);
    EXPECT_EQ(makerColumn->indexOf(child<QWidget>(dlg, "label_7")), 2);

    // Bottom row: "About Qt..." left, an expanding spacer, "Close" right.
    const QBoxLayout* row = boxHolding(dlg, child<QWidget>(dlg, "btAboutQt"));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 3);
    EXPECT_EQ(row->itemAt(0)->widget(), child<QWidget>(dlg, "btAboutQt"));
    ASSERT_NE(row->itemAt(1)->spacerItem(), nullptr);
    EXPECT_TRUE(row->itemAt(1)->expandingDirections() & Qt::Horizontal);
    EXPECT_EQ(row->itemAt(2)->widget(), child<QWidget>(dlg, "btClose"));
}

TEST(AboutDlg, WindowHasNoMaximizeOrHelpButton)
{
    const CxAboutDlg dlg(sampleConf());
    const Qt::WindowFlags flags = dlg.windowFlags();
    // Fixed size on Windows, with no maximize or help button. CustomizeWindowHint turns off the
    // default title-bar hints, so only the flags set explicitly take effect.
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(flags & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::Dialog);
}

TEST(AboutDlg, TextsPassThroughTheDialogsContext)
{
    // The marking translator wraps texts looked up under the CxAboutDlg context in angle brackets,
    // as the expected values show. It is removed before it leaves scope, so only texts translated
    // while the dialog is built are marked.
    quiltest::MarkingTranslator marking("CxAboutDlg");
    QCoreApplication::installTranslator(&marking);
    CxAboutDlg::AboutConf conf = sampleConf();
    conf.versionSuffix = QStringLiteral("beta");
    const CxAboutDlg dlg(conf);
    QCoreApplication::removeTranslator(&marking);

    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("<About Lumenstat>"));
    EXPECT_EQ(child<QPushButton>(dlg, "btClose")->text(), QStringLiteral("<Close>"));
    EXPECT_EQ(child<QPushButton>(dlg, "btAboutQt")->text(), QStringLiteral("<About Qt...>"));
    EXPECT_EQ(labelText(dlg, "label"), QStringLiteral("<Version:>"));
    // The version formats stay as they are in every language.
    EXPECT_EQ(labelText(dlg, "lbVersion"), QStringLiteral("2.0 build 39 beta (64-bits)"));
}

TEST(AboutDlg, FocusIsOnCloseAndNothingIsClipped)
{
    CxAboutDlg dlg(sampleConf());
    dlg.show();
    // Under a bare X server no window manager activates the window.
    dlg.activateWindow();
    // ASSERT, since the focus check means nothing for a window that never became active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // Close holds the keyboard focus when the dialog opens, which the Enter test below relies on.
    EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(dlg, "btClose"));

    const QWidget* aboutQt = child<QWidget>(dlg, "btAboutQt");
    const QWidget* close = child<QWidget>(dlg, "btClose");
    EXPECT_LT(aboutQt->geometry().right(), close->geometry().left());
    // Close lies in the right half, with About Qt wholly to its left, matching the expanding
    // spacer between them.
    EXPECT_GT(close->geometry().left(), dlg.width() / 2);
    // Icon left of the texts, maker part below the application part.
    EXPECT_LT(child<QWidget>(dlg, "lbAppIcon")->geometry().right(),
              child<QWidget>(dlg, "lbApplicationName")->geometry().left());
    EXPECT_LT(child<QWidget>(dlg, "frame")->geometry().bottom(),
              child<QWidget>(dlg, "frame_2")->geometry().top());

    for (const QWidget* w : dlg.findChildren<QWidget*>()) {
        if (!qobject_cast<const QLabel*>(w) && !qobject_cast<const QPushButton*>(w))
            continue;
        // A label or button smaller than its minimum size hint would cut off its text.
        const QSize need = w->minimumSizeHint();
        EXPECT_GE(w->width(), need.width()) << w->objectName().toStdString();
        EXPECT_GE(w->height(), need.height()) << w->objectName().toStdString();
    }

    const QPixmap shot = dlg.grab();
    // grab() works in device pixels: a 400 by 300 dialog at ratio 2 yields 800 by 600.
    EXPECT_EQ(shot.size(), dlg.size() * dlg.devicePixelRatioF());
    // Screenshots are saved only when the variable names a folder, with one file per device pixel
    // ratio.
    const QByteArray dir = qgetenv("QUILLAINE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QStringLiteral("%1/about-%2x.png")
                                  .arg(QString::fromLocal8Bit(dir))
                                  .arg(dlg.devicePixelRatioF())));
    }
}

TEST(AboutDlg, EnterRightAfterOpeningClosesTheBox)
{
    int closeClicks = 0;
    QList<int> results;
    // showAbout runs the box modally and returns only when it closes; the check runs inside that
    // loop.
    whileModal([] { CxAboutDlg::showAbout(sampleConf()); },
               [&](QWidget* modal) {
                   auto* dlg = qobject_cast<CxAboutDlg*>(modal);
                   ASSERT_NE(dlg, nullptr);
                   ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
                   QObject::connect(child<QPushButton>(*dlg, "btClose"), &QPushButton::clicked,
                                    [&] { ++closeClicks; });
                   QObject::connect(dlg, &QDialog::finished, [&](int r) { results << r; });
                   // Sent where the keyboard goes: the focus widget of the active window.
                   QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
               });
    // Return on the focused Close button clicks it exactly once, and the box finishes once with
    // result 0.
    EXPECT_EQ(closeClicks, 1);
    EXPECT_EQ(results, QList<int>{0});
}

TEST(AboutDlg, CloseEndsTheBoxWithResultZero)
{
    CxAboutDlg::AboutConf conf = sampleConf();
    CxAboutDlg dlg(conf);
    int result = -1;
    // exec() returns the result the box ended with, so result shows what the Close click set.
    whileModal([&] { result = dlg.exec(); },
               [&](QWidget* modal) {
                   ASSERT_EQ(modal, &dlg);
                   // Anything but 0 before the click, so that the click is what sets it.
                   dlg.setResult(7);
                   QTest::mouseClick(child<QPushButton>(dlg, "btClose"), Qt::LeftButton);
               });
    EXPECT_EQ(result, 0);
}

TEST(AboutDlg, AboutQtOpensQtsOwnBox)
{
    CxAboutDlg dlg(sampleConf());
    QString title;
    // The dialog itself is not shown; the message box that About Qt opens is modal by itself and
    // blocks inside the click until the check closes it.
    whileModal([&] { QTest::mouseClick(child<QPushButton>(dlg, "btAboutQt"), Qt::LeftButton); },
               [&](QWidget* modal) {
                   EXPECT_NE(qobject_cast<QMessageBox*>(modal), nullptr);
                   title = modal->windowTitle();
                   modal->close();
               });
    // The title is read inside the loop, since the box is gone once the click returns.
    EXPECT_EQ(title, QStringLiteral("About Qt"));
}

} // namespace
