#pragma once
// Layers of the map against the stand-in fleet service, with dialogs that
// answer as a test says and a presenter that keeps the menus it was asked to
// open.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"

#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PlacesLayer.h"
#include "mainwindow/PopupMenus.h"
#include "mainwindow/testing/RecordingMapPage.h"

#include <QTest>

#include <deque>
#include <functional>
#include <memory>

// Answers each dialog with the next scripted answer, which may edit the
// object first; with no answer left the dialog counts as cancelled. As the
// real dialogs do, a result other than cancel goes through the commit, and
// the dialog waits for its answer in turns of the event loop: a commit that
// failed leaves the dialog open, and the user then cancels it.
class FakePlaceDialogs : public IPlaceDialogs {
public:
    int failedCommits = 0;
    // The dialog goes as soon as its commit started, before the answer.
    bool goBeforeAnswer = false;

    std::deque<std::function<int(WebServiceGPS::Destination&)>> placeAnswers;
    std::deque<std::function<int(WebServiceGPS::Route&)>> taskAnswers;
    std::vector<WebServiceGPS::Destination> placesShown;
    std::vector<WebServiceGPS::Route> tasksShown;
    std::vector<bool> deleteOffered;
    // The designs the dialogs were shown with, in the order shown.
    std::vector<std::optional<QString>> designs;
    QStringList lastPlates;
    QString lastDefaultPlate;

    // Handles events until n place (task) dialogs have been shown in all:
    // they open once their design was read away from the window.
    bool waitForPlaces(size_t n) const {
        return QTest::qWaitFor([&] { return placesShown.size() >= n; }, qevtest::kFetchWaitMs);
    }
    bool waitForTasks(size_t n) const {
        return QTest::qWaitFor([&] { return tasksShown.size() >= n; }, qevtest::kFetchWaitMs);
    }

    int showPlaceDialog(WebServiceGPS::Destination& place, bool offerDelete,
                        const std::optional<QString>& design,
                        const PlaceDialogCommit& commit) override {
        placesShown.push_back(place);
        deleteOffered.push_back(offerDelete);
        designs.push_back(design);
        if (placeAnswers.empty())
            return kPlaceDialogCancel;
        auto answer = std::move(placeAnswers.front());
        placeAnswers.pop_front();
        return committed(answer(place), commit);
    }
    int showTaskDialog(WebServiceGPS::Route& task, const QStringList& plates,
                       const QString& defaultPlate, const std::optional<QString>& design,
                       const PlaceDialogCommit& commit) override {
        tasksShown.push_back(task);
        designs.push_back(design);
        lastPlates = plates;
        lastDefaultPlate = defaultPlate;
        if (taskAnswers.empty())
            return kPlaceDialogCancel;
        auto answer = std::move(taskAnswers.front());
        taskAnswers.pop_front();
        return committed(answer(task), commit);
    }

private:
    int committed(int result, const PlaceDialogCommit& commit) {
        if (result == kPlaceDialogCancel)
            return result;
        auto dialog = std::make_unique<QObject>();
        auto ok = std::make_shared<std::optional<bool>>();
        commit(result, *dialog, [ok](bool succeeded) { *ok = succeeded; });
        if (goBeforeAnswer)
            return kPlaceDialogCancel;
        if (!QTest::qWaitFor([&] { return ok->has_value(); }, qevtest::kFetchWaitMs))
            ADD_FAILURE() << "the dialog's commit did not end in time";
        if (!ok->value_or(false)) {
            ++failedCommits;
            return kPlaceDialogCancel;
        }
        return result;
    }
};

class RecordingPresenter : public IPopupPresenter {
public:
    std::vector<PopupMenu> menus;
    std::vector<std::optional<QPoint>> points;
    void open(const PopupMenu& menu, std::optional<QPoint> at) override {
        menus.push_back(menu);
        points.push_back(at);
    }
};

class StandinLayersTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        StartStandinSession(*server_, standin::createDemoData(server_->store(), 4));
    }
    void TearDown() override {
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }
    int count(const std::string& op) const { return int(server_->requests(op).size()); }

    RetryRefusingDialogs boxes_;
    std::unique_ptr<standin::Server> server_;
    RecordingMapPage page_;
    PageScriptBatcher batcher_{page_};
};
