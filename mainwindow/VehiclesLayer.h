#pragma once
// The vehicles layer: the vehicle list, the last positions the map shows, the
// selected vehicle and the periodic refresh's hand-over. The window shows the
// list and the selection in its widgets, following the signals.

#include "mainwindow/IMapLayer.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/thActualPositions.h"
#include "mainwindow/uVehicles.h"
#include "webservice/WebServiceGPS.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>

// Told below an answer refused for its size: the vehicles stay where they were.
inline const QString kPositionsKeptText =
    QStringLiteral("El mapa sigue mostrando las últimas posiciones leídas.");

class VehiclesLayer : public QObject, public IMapLayer {
    Q_OBJECT
public:
    explicit VehiclesLayer(PageScriptBatcher& page, QObject* parent = nullptr);
    ~VehiclesLayer() override;

    // IMapLayer. reload starts fetching the vehicle list away from the window
    // (see FetchAwayFromTheWindow) and returns; platesLoaded tells its end.
    // Asked for again meanwhile, the list is fetched once more when that
    // fetch ends, and platesLoaded comes once, after it. redraw draws the stored last
    // positions; the layer answers SELE_PLATE, POPUP_VEHI, POSI_POPUP,
    // WM_GOTOPLATE and WM_RELOADPLATES.
    std::vector<PageCommand> pageCommands() override;
    bool reload() override;
    void redraw() override;
    void clear() override;
    bool windowMessage(qev::MessageId message, qev::WParam wParam, qev::LParam lParam) override;

    // The lists, read by the window and the other layers.
    const WebServiceGPS::ArrayOfPlateInfo& plates() const { return *list_.plates; }
    const WebServiceGPS::ArrayOfPlateTramaGPS& lastPositions() const { return *lastPositions_; }
    const QString& selectedPlate() const { return selectedPlate_; }
    // The vehicle list's entries ("plate :: description"), in list order.
    const QStringList& plateEntries() const { return list_.entries; }
    // The icon file of each listed vehicle (see GetPlateIconFile) as the
    // list was loaded, in list order, and the list picture of each file.
    const QStringList& plateIconFiles() const { return list_.iconFiles; }
    const QHash<QString, QImage>& plateListIcons() const { return list_.listIcons; }
    // The entry showing the selection; -1 when the selected plate is not listed.
    int selectedEntry() const;
    // The description of the listed vehicle with exactly that plate (see
    // ::GetPlateDescription); its icon file, empty when it has none.
    QString GetPlateDescription(const QString& plate, bool keepLineBreaks) const;
    QString GetPlateIconFile(const QString& plate) const;

    // Asks for the vehicles' positions: the last hours (LASTPOSHOURS), or with
    // a plate every vehicle shown plus that one, however old. The map is
    // cleared first; a failed search leaves it without vehicles, but an
    // answer refused for its size is told in a box and the positions shown
    // before are drawn again. The search
    // and the script that draws its answer are made away from the window;
    // lastPositionsLoaded tells when the answer was taken over (or the
    // search failed), and what is to follow the search follows that.
    void LoadLastPositions(const QString& plate);
    // Redraws from a set of positions, which becomes the stored one, as one
    // script (a large fleet in runs, see VehicleDrawingScripts).
    void ShowLastPositions(WebServiceGPS::ArrayOfPlateTramaGPS positions);
    // Selects a vehicle (an empty plate clears the selection and shows every
    // vehicle again).
    void SelectPlate(const QString& plate, bool animate);
    // Centres the map on the vehicle's last position, or offers to fetch it.
    void CenterOnPlate(const QString& plate);
    // The selected vehicle is highlighted, then shown alone or with the others.
    void HighlightSelected();
    // Every vehicle on the map, or only the selected one.
    bool showsOnlySelected() const { return onlySelected_; }
    void setShowOnlySelected(bool only);

    // ---- The periodic refresh -------------------------------------------------
    // Starts a refresh on its own thread; false (nothing started) while one runs.
    bool startRefresh();
    bool isRefreshRunning() const { return refreshRunning_; }
    // Marks a refresh as in flight without a thread (the window's close waits for it).
    void setRefreshRunning(bool running) { refreshRunning_ = running; }
    // Takes a refresh's result over: its events are told (messageEvent), its
    // positions drawn; the scripts the worker prepared serve while nothing
    // they were made from changed and no outer batch collects calls. A
    // search whose answer was refused for its size (more items than the
    // limit) keeps the positions drawn and is told in a box, once while the
    // refreshes that follow are refused alike.
    void takeOver(const RefreshResult& result);

    // What drawing the stored last positions depends on, as it stands now.
    VehicleDrawing drawing(bool keepLineBreaks) const;
    // True once the last drawing's scripts have all reached the page.
    bool drawingSent() const { return slices_.isDone(); }

signals:
    // The vehicle list was replaced.
    void platesChanged();
    // A reload ended; ok false when its last fetch failed (the list shown stays).
    void platesLoaded(bool ok);
    // A LoadLastPositions ended; ok false when its search failed.
    void lastPositionsLoaded(bool ok);
    // A vehicle was selected (plate empty: none), possibly with the icon's flight.
    void plateSelected(const QString& plate, bool animate);
    // A driver-message event came with positions; shown as a desktop alert.
    void messageEvent(const WebServiceGPS::msgGarmin& message);
    // The user asked for the settings (to look for the vehicle's reads there).
    void settingsWanted();
    // The vehicle's popup menu at a page position.
    void vehicleMenuWanted(int x, int y);
    // A refresh thread ended and was reaped; takeOver the result.
    void refreshEnded(const RefreshResult& result);
    // A log line for the debug panel.
    void logLine(const QString& line);

private:
    // Takes a vehicle list over.
    void setPlates(PlateList list);
    void fetchPlates();
    // Takes over what a LoadLastPositions found. scriptDrawing: what the
    // scripts were made from (nullptr: none were made); cleared: the
    // generation the map was cleared at.
    void showFoundPositions(WebServiceGPS::ArrayOfPlateTramaGPS reads,
                            const WebServiceGPS::ArrayOfMsgGarmin& sent,
                            const WebServiceGPS::ArrayOfMsgGarmin& received, QStringList scripts,
                            const VehicleDrawing* scriptDrawing, quint64 cleared);
    // Tells in a box that an answer was refused for its size and the map
    // keeps its positions: always, or only when not told since a refresh last
    // ended otherwise. reason: the refusal's own text.
    void tellSizeRefusal(const QString& reason, bool always);
    // Replaces the stored last positions (each replacement counted).
    void setLastPositions(PositionsPtr positions);
    // The first listed vehicle with exactly that plate; nullptr when none.
    const WebServiceGPS::PlateInfo* vehicle(const QString& plate) const;
    // The plate of the entry showing the selection; empty when none does.
    QString shownPlate() const;
    void drawMarkers(bool keepLineBreaks);
    // Draws the stored positions (after clearing the markers when
    // clearFirst) as one script (a large fleet in runs), or into the open
    // batch.
    void drawAsOneScript(bool keepLineBreaks, bool clearFirst);
    // Hands a drawing's scripts to the page; a drawing not yet sent whole is
    // dropped. lineBreaks: how its popups are made when the page asks.
    void sendDrawing(QStringList scripts, bool lineBreaks);
    // Any other call on the vehicle markers: the drawing not yet sent whole
    // is dropped first, so that it cannot bring back what the call changes.
    void runVehicleCall(const QString& call);
    // Shows only that vehicle (an empty plate: every vehicle).
    void showOnly(const QString& plate);
    // Answers the page's POSI_POPUP with the popup of the read at that row.
    void sendPositionPopup(int row, const QString& plate);
    void goToPlate();
    void onRefreshed(const RefreshResult& result);

    PageScriptBatcher& page_;
    PageSlices slices_{page_};
    // Whether the popups of the fleet drawn keep line breaks.
    bool drawnLineBreaks_ = true;
    PlateList list_;
    // A vehicle list is being fetched; asked for again meanwhile.
    bool loadingPlates_ = false;
    bool platesAgain_ = false;
    // Shared with the refresh result it came from: a large fleet's reads are
    // handed over without a copy. Never null.
    PositionsPtr lastPositions_ = std::make_shared<const WebServiceGPS::ArrayOfPlateTramaGPS>();
    // How many times the stored last positions were replaced: a search sees,
    // when its answer comes, whether others were drawn meanwhile.
    quint64 positionsGeneration_ = 0;
    QString selectedPlate_;
    bool onlySelected_ = false;
    bool refreshRunning_ = false;
    // The operator was told of an answer refused for its size, and no
    // refresh has ended otherwise since.
    bool sizeRefusalTold_ = false;
    std::unique_ptr<TGetActualPositions> thread_;
};
