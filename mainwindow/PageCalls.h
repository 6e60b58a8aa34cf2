#pragma once
// Every call the program makes into the map page, one builder per page
// function. Each returns the script text of one call: the function name, its
// arguments separated by ", " and ")" (no trailing ";"). Points are always
// longitude first, latitude second; numbers go through FormatPageNumber, texts
// through JsString, so no caller writes a script by hand. Pop-up HTML is
// passed as plain HTML (built with HtmlEscape around every inserted text);
// pictures are file paths, whose backslashes are written as slashes.

#include <QChar>
#include <QString>
#include <QStringList>
#include <span>

class QColor;

namespace PageCalls {

// Centres the map on a point; zoom -1 keeps the current zoom.
QString jumpTo(double lon, double lat, int zoom);
QString showScaleLine();

// Vehicles. The plate is written twice: as the marker's key and as its title.
QString clearActualPositions();
QString addActualPosition(const QString& plate, double lon, double lat, const QString& popupHtml,
                          const QString& picture);
// A large fleet's positions in runs, drawn exactly as the same reads sent one
// by one with addActualPosition after clearActualPositions: between
// beginActualPositions and endActualPositions the page gathers the runs
// aside and keeps showing the vehicles it had; the end puts the gathered
// ones in their place, so the page never shows a half-drawn fleet, however
// many scripts the runs take. A run names the pictures its vehicles use by
// index, gives the row of its first read (its place among all the reads
// gathered), and the reads as one flat array [plate, lon, lat, picture
// index, ...]. Popups are not sent: the page asks for a read's popup when it
// opens (POSI_POPUP) and receives it with setActualPositionPopup.
struct FleetPosition {
    QString plate;
    double lon = 0;
    double lat = 0;
    int picture = 0;
};
QString beginActualPositions();
QString addActualPositions(const QStringList& pictures, qsizetype firstRow,
                           std::span<const FleetPosition> positions);
QString endActualPositions();
QString setActualPositionPopup(qsizetype row, const QString& plate, const QString& popupHtml);
// An empty plate shows every vehicle again.
QString onlyVisibleThisVehicle(const QString& plate);
QString highlightPlate(const QString& plate);

// Places. The identifier travels as a quoted text.
QString clearDestinations();
QString addDestination(int id, double lon, double lat, const QString& popupHtml,
                       const QString& picture, const QString& description);
QString hideCreateDestinationMarker();

// GPS reads. The read identifier is its 64-bit timestamp, not quoted, and
// follows the picture after a comma without a blank.
QString clearGPSReads();
QString addGPSRead(const QString& plate, double lon, double lat, const QString& popupHtml,
                   const QString& picture, qint64 readId);
// A stretch of a track in one call, drawn and numbered on the page exactly as
// the same reads sent one by one with addGPSRead: the plate, the pictures the
// reads name by their index, the row of the first read in the track, and the
// reads as one flat array [lon, lat, read identifier, picture index, ...].
// Their popups are not sent: the page asks for a read's popup when it opens
// (READ_POPUP) and receives it with setGPSReadPopup.
struct TrackRead {
    double lon = 0;
    double lat = 0;
    qint64 readId = 0;
    int picture = 0;
};
QString addGPSReads(const QString& plate, const QStringList& pictures, qsizetype firstRow,
                    std::span<const TrackRead> reads);
QString setGPSReadPopup(qint64 readId, const QString& popupHtml);
QString printRouteLine();
QString gotoGPSRead(qint64 readId);
QString setCreateRouteMode(bool on);
// Fits the map to the read layer: a statement on the page's map object.
QString zoomToGpsExtent();

// Areas. The fill colour goes with "#", the border shade without.
QString defaultColorsAreas(const QColor& color);
QString createNewArea();
QString createNewPath();
QString createNewCircle();
QString cancelNewArea();
QString cancelNewPath();
QString cancelNewCircle();
QString stopNewAreaCreation();
QString stopNewPathCreation();
QString stopNewCircleCreation();
// kind: 'A' area, 'P' point with a radius (a circle), 'R' route. The polygon
// text's items are latitude "|" longitude separated by ";".
QString loadArea(const QString& alertId, const QString& polygonText, QChar kind);
// "NUEVA" names the drawing just finished.
QString removeArea(const QString& alertId);
QString removeAllAreas();
QString enableEditAreaMode();
QString disableEditAreaMode();

// Voice notes and the address search marker.
QString addVoiceNote(const QString& mediaId, double lon, double lat, const QString& popupHtml,
                     const QString& picture, const QString& title);
QString showVoiceNotes();
QString hideVoiceNotes();
QString memorizePosition();
QString moveCreateDestinationMarker(double lon, double lat, const QString& popupHtml,
                                    const QString& picture);

// Route ends.
QString clearRouteCalc();
QString moveRouteFromMarker(double lon, double lat);
QString moveRouteToMarker(double lon, double lat);

// Every function of the page that the builders above call, including the
// methods of the zoom statement ("map.zoomToExtent", "layer_GPS.getDataExtent").
QStringList functionNames();
// The functions that the HTML injected into the create-place marker's pop-up
// calls; the page must define them too.
QStringList popupFunctionNames();

} // namespace PageCalls
