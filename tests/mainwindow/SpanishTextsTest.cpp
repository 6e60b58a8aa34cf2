// Every window of the program, opened as the program opens it (Spanish
// standard texts and locale installed), shows no English text of Qt's own:
// not in its widgets, its context menus, its calendars or its date edits.

#include "tests/mainwindow/EnglishDefaults.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"

#include "fleet/uFenceEditor.h"
#include "fleet/vFence.h"
#include "fleet/vGarminMessage.h"
#include "fleet/vGroups.h"
#include "fleet/vMenu.h"
#include "fleet/vMessages.h"
#include "fleet/vPlate.h"
#include "fleet/vPlates.h"
#include "fleet/vSchedule.h"
#include "fleet/vUsers.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/vConfig.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "mainwindow/vScripts.h"
#include "mainwindow/vSearch.h"
#include "mainwindow/vUserReport.h"
#include "reports/vDestination.h"
#include "reports/vInspector.h"
#include "reports/vReports.h"
#include "reports/vRoute.h"
#include "session/dTranslate.h"
#include "session/vLogin.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

#include <functional>
#include <memory>

namespace ws = WebServiceGPS;

namespace {

// Appends the text of each action in `menu`, in menu order. A null menu adds nothing, which is
// what a tool button without a drop-down gives.
void AddMenu(QStringList& out, QMenu* menu) {
    if (!menu)
        return;
    for (QAction* a : menu->actions())
        out << a->text();
}

// Reads a calendar the way a user meets it: the text, tooltip and drop-down menu of every tool
// button inside it, then the first row of its day table.
void AddCalendar(QStringList& out, QCalendarWidget* calendar) {
    // The search is recursive, so it reaches every tool button in the calendar, whatever its
    // nesting.
    for (QToolButton* b : calendar->findChildren<QToolButton*>()) {
        out << b->text() << b->toolTip();
        AddMenu(out, b->menu());
    }
    // The day table is looked up by its object name. If no child has that name, only the buttons
    // are read.
    if (auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview")))
        for (int column = 0; column < days->model()->columnCount(); ++column)
            out << days->model()->index(0, column).data().toString();
}

// The texts a user can meet in the window: captions, hints, items, headers,
// the standard context menus of its text fields and its calendars.
QStringList TextsOf(QWidget* window) {
    // The title comes first. `findChildren` is recursive, so every widget at any depth follows.
    QStringList out{window->windowTitle()};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // The checks below are separate `if`s, not `else if`. A widget of several kinds gives the
        // texts of each kind, and every widget gives its tooltip.
        out << w->toolTip();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            out << g->title();
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                out << t->tabText(i);
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            out << e->placeholderText();
            // The standard menu is a new object handed to the caller. The `unique_ptr` deletes it
            // once its actions are read, so no menu is left behind for each field.
            std::unique_ptr<QMenu> menu(e->createStandardContextMenu());
            AddMenu(out, menu.get());
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            std::unique_ptr<QMenu> menu(e->createStandardContextMenu());
            AddMenu(out, menu.get());
        }
        if (auto* e = qobject_cast<QTextEdit*>(w)) {
            std::unique_ptr<QMenu> menu(e->createStandardContextMenu());
            AddMenu(out, menu.get());
        }
        // The shown text is the date formatted by the installed locale, so an English month or day
        // name in it is caught.
        if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
            out << d->text();
            // Only an edit that pops up a calendar has that calendar read. The null check keeps
            // `AddCalendar` from dereferencing a missing widget.
            if (d->calendarPopup() && d->calendarWidget())
                AddCalendar(out, d->calendarWidget());
        }
        if (auto* c = qobject_cast<QCalendarWidget*>(w))
            AddCalendar(out, c);
        // This also matches inner views, such as a calendar's day table. Any view with a model
        // gives its horizontal header labels.
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model())
            for (int column = 0; column < v->model()->columnCount(); ++column)
                out << v->model()->headerData(column, Qt::Horizontal).toString();
    }
    // Actions are not widgets, so they are collected apart. Menu bar and toolbar entries anywhere
    // under the window are reached this way.
    for (QAction* a : window->findChildren<QAction*>())
        out << a->text() << a->toolTip();
    return out;
}

class SpanishTextsTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        StartStandinSession(*server_, standin::createDemoData(server_->store(), 3));
        CreateDmTranslate();
    }
    void TearDown() override {
        // Teardown runs in the reverse order of setup: translations first, then the server, then
        // the session's address, ticket and privileges.
        FreeDmTranslate();
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }

    // This is declared first, so it is built before the server and destroyed last. `retriesLeft`
    // stays 0, so any retry box a window raises is answered No instead of waiting.
    RetryRefusingDialogs dialogs_;
    std::unique_ptr<standin::Server> server_;
    // The recording page is handed to the main window in place of a real map page.
    RecordingMapPage page_;
};

TEST_F(SpanishTextsTest, NoWindowShowsQtsEnglishDefaults) {
    // The fence editor takes a polygon of area type; the other fields keep their defaults.
    ws::TPolygon area;
    area.Type_ = ws::PolygonType::PTArea;
    // Each entry pairs a trace name with a factory. Windows are built one at a time inside the
    // loop, not all up front.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> windows = {
        {"main window", [this] { return new TfMainQEVTRAK({}, &page_); }},
        {"login", [] { return new TfLogin; }},
        {"vehicles", [] { return new TfPlates; }},
        {"vehicle", [] { return new TfPlate; }},
        {"users", [] { return new TfUsers; }},
        {"groups", [] { return new TfGroups; }},
        {"messages", [] { return new TfMessages; }},
        {"message", [] { return new TfGarminMessage(QStringLiteral("1234ABC")); }},
        {"menus", [] { return new TfMenu; }},
        {"schedule", [] { return new TfSchedule; }},
        {"fence",
         [area] { return new TfFence(std::make_unique<FenceEditor>(area, QColor(Qt::red))); }},
        {"settings", [] { return new TfConfig; }},
        {"custom actions", [] { return new TfScripts; }},
        {"read search", [] { return new TfSearch(QStringLiteral("1234ABC")); }},
        {"report", [] { return new TfUserReport; }},
        {"share", [] { return new TfrmShareTixTo; }},
        {"task list", [] { return new qev::reports::TfInspector; }},
        {"place", [] { return new qev::reports::TfDestination(nullptr); }},
        {"task", [] { return new qev::reports::TfRoute(nullptr); }},
        {"reports", [] { return new qev::reports::TfReports; }},
    };
    for (const auto& [name, make] : windows) {
        // Any failure inside the loop names the window it came from.
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> window(make());
        // Showing the window and then processing events lets the work queued on show run before
        // the texts are read.
        window->show();
        QApplication::processEvents();
        // `FoundIn` returns the English default found in the text, or an empty string if there is
        // none. The failure message prints it with the whole text.
        for (const QString& text : TextsOf(window.get()))
            EXPECT_TRUE(englishdefaults::FoundIn(text).isEmpty())
                << englishdefaults::FoundIn(text).toStdString() << " in \"" << text.toStdString()
                << "\"";
        // The window is hidden before the `unique_ptr` deletes it at the end of the iteration.
        window->hide();
    }
}

} // namespace
