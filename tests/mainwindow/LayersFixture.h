#pragma once
// Layers of the map against the stand-in fleet service, with dialogs that
// answer as a test says and a presenter that keeps the menus it was asked to
// open.

#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"

#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PlacesLayer.h"
#include "mainwindow/PopupMenus.h"
#include "mainwindow/testing/RecordingMapPage.h"

#include <deque>
#include <functional>
#include <memory>

// Answers each dialog with the next scripted answer, which may edit the
// object first; with no answer left the dialog counts as cancelled.
class FakePlaceDialogs : public IPlaceDialogs {
public:
    std::deque<std::function<int(WebServiceGPS::Destination&)>> placeAnswers;
    std::deque<std::function<int(WebServiceGPS::Route&)>> taskAnswers;
    std::vector<WebServiceGPS::Destination> placesShown;
    std::vector<WebServiceGPS::Route> tasksShown;
    std::vector<bool> deleteOffered;
    QStringList lastPlates;
    QString lastDefaultPlate;

    int showPlaceDialog(WebServiceGPS::Destination& place, bool offerDelete) override {
        placesShown.push_back(place);
        deleteOffered.push_back(offerDelete);
        if (placeAnswers.empty())
            return 2;
        auto answer = std::move(placeAnswers.front());
        placeAnswers.pop_front();
        return answer(place);
    }
    int showTaskDialog(WebServiceGPS::Route& task, const QStringList& plates,
                       const QString& defaultPlate) override {
        tasksShown.push_back(task);
        lastPlates = plates;
        lastDefaultPlate = defaultPlate;
        if (taskAnswers.empty())
            return 2;
        auto answer = std::move(taskAnswers.front());
        taskAnswers.pop_front();
        return answer(task);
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
