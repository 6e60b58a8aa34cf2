#pragma once
// The GPS-read history layer: the track of the selected vehicle over a period
// (searched on the service, drawn on the page as numbered reads joined by the
// route line), going to one read, clearing, and the debug-only mode in which
// clicks on the map create reads for the selected vehicle.
//
// A search runs its service call and the building of the page calls on a
// thread of its own while the window goes on handling events (the please-wait
// panel shows); a search asked for meanwhile is ignored. The track reaches the
// page as compact stretches of numbers, one call per turn of the event loop,
// so a long track never holds the window up; a read's popup is made when the
// page opens it and asks for it (READ_POPUP).

#include "mainwindow/IMapLayer.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/uGpsReads.h"
#include "webservice/WebServiceGPS.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class GpsReadsLayer : public QObject, public IMapLayer {
    Q_OBJECT
public:
    // The window's side of the layer: what it asks of the window. Each may be
    // left empty (no vehicle selected, no panel, the system clock).
    struct Host {
        std::function<QString()> selectedPlate;
        std::function<void(const QString& text)> showPleaseWait; // empty text: the default
        std::function<void()> hidePleaseWait;
        // The period of the search dialog for a plate; false when cancelled.
        std::function<bool(const QString& plate, ReadsPeriod& period)> searchDialog;
        // Local date and time now, as a day count.
        std::function<double()> now;
    };

    // How long the last search took, in milliseconds: the service call
    // (request, answer and decoding), building the page calls, and handing
    // them to the page. reads: how many were drawn.
    struct Timings {
        double searchMs = 0;
        double buildMs = 0;
        double sendMs = 0;
        qsizetype reads = 0;
    };

    explicit GpsReadsLayer(PageScriptBatcher& page, Host host = {}, QObject* parent = nullptr);
    ~GpsReadsLayer() override;

    // IMapLayer. The layer answers ZOOOOOOOOM (redraw without fitting the map),
    // CREATEGPSR and READ_POPUP; reload has nothing to fetch; redraw draws the searched
    // reads again; clear is ClearGpsReads.
    std::vector<PageCommand> pageCommands() override;
    bool reload() override { return true; }
    void redraw() override { ShowGpsReads(false); }
    void clear() override { ClearGpsReads(); }
    bool windowMessage(qev::MessageId, qev::WParam, qev::LParam) override { return false; }

    void setHost(Host host) { host_ = std::move(host); }

    // The three ways of asking for a period, for the selected vehicle.
    void SearchToday();
    void SearchDay(const QDate& day);
    void SearchWithDialog();

    // Starts a search away from the window; false when ignored (one runs).
    // searchEnded tells its end, found false when it failed or found fewer
    // than two reads; the page may then still be receiving the last slices
    // (see drawingDone). An answer refused for its size (more items than the
    // limit) is told in a box, and the track shown before is drawn again.
    bool SearchGpsReads(const WebServiceGPS::SearchGPSFilter& filter, const QString& rangeLabel);
    // Draws the searched reads (the first vehicle only), zoom fits the map.
    void ShowGpsReads(bool zoom);
    void ClearGpsReads();
    void GoToGpsRead(qint64 timestamp);

    // The creation mode: toggled by its action; the page's clicks create reads.
    void ToggleCreationMode();
    bool isCreationModeOn() const { return mode_.isOn(); }
    // Sends one read made by hand; the service's answer.
    static bool AddManualGpsRead(const ManualRead& read);

    bool isSearchIdle() const { return searchIdle_; }
    bool readsShown() const { return readsShown_; }
    const WebServiceGPS::ArrayOfPlateTramaGPS& searchedReads() const { return reads_; }
    const RangeText& rangeText() const { return range_; }
    const Timings& lastTimings() const { return timings_; }
    // True once every slice of the last drawing has reached the page.
    bool drawingDone() const { return slices_.isDone(); }

    // Reads per call sent to the page, one call per turn of the event loop.
    static constexpr qsizetype kSliceReads = 20000;
    // The page calls that draw a vehicle's reads, in slices of kSliceReads.
    static QStringList TrackCalls(const WebServiceGPS::PlateTramaGPS& vehicle,
                                  const QString& picturesFolder);

    // What a search's worker hands back.
    struct SearchOutcome;

signals:
    // The range label's caption and hint changed.
    void rangeChanged(const QString& caption, const QString& hint);
    // Reads were drawn (true) or cleared (false): the actions follow.
    void readsShownChanged(bool shown);
    // A search found reads; the task-list window shows them as a route.
    void readsFound(const WebServiceGPS::ArrayOfPlateTramaGPS& reads);
    void readsCleared();
    // The creation mode was switched (the action's caption follows).
    void creationModeChanged(bool on);
    // A click in the creation mode names the point the map's menu acts on.
    void popupPointChanged(double latitude, double longitude);
    // The last slice of a drawing reached the page.
    void drawingFinished();
    // A search ended; found: its reads are shown.
    void searchEnded(bool found);

private:
    // What a search shows: its reads, their page calls and numbers, the range.
    struct Shown {
        WebServiceGPS::ArrayOfPlateTramaGPS reads;
        QStringList calls;
        std::vector<int> numbers;
        RangeText range;
    };
    // Shows again what a search showed (nothing when it had no reads).
    void showAgain(Shown shown);
    // Takes a search's reads over and draws them; false (with the box that
    // says so) when there is no track.
    bool showFound(SearchOutcome outcome, const WebServiceGPS::SearchGPSFilter& filter,
                   const QString& rangeLabel);
    void searchPeriod(const ReadsPeriod& period);
    void setRange(const RangeText& range);
    void setReadsShown(bool shown);
    void sendCalls(QStringList calls, bool zoom);
    // Answers the page's READ_POPUP with the read's popup.
    void sendPopup(int row, qint64 readId);
    void createdRead(double latitude, double longitude, double speed, double distance, int minutes);
    QString selectedPlate() const;
    double now() const;

    PageScriptBatcher& page_;
    Host host_;
    bool searchIdle_ = true;
    bool readsShown_ = false;
    WebServiceGPS::ArrayOfPlateTramaGPS reads_;
    // The page calls of the searched reads, made once per search, and the
    // reads' numbers for their popups.
    QStringList calls_;
    std::vector<int> numbers_;
    // The current drawing on its way to the page.
    PageSlices slices_{page_};
    RangeText range_;
    // Counts the clearings: a search sees whether the reads were cleared
    // while it ran.
    quint64 clears_ = 0;
    ManualReadsMode mode_;
    Timings timings_;
};
