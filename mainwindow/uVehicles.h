#pragma once
// The vehicle layer's rules that need no window: the marker popup, the
// pictures of the vehicles (icon bitmaps turned into PNG files the page can
// show), the page calls that draw a set of last positions, and the flight
// path of the icon that flies to the vehicle list on a selection.

#include "webservice/WebServiceGPS.h"
#include "webservice/uTimeZoneRule.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

// The first vehicle of the list with exactly that plate; nullptr when none.
const WebServiceGPS::PlateInfo* FindPlateInfo(const WebServiceGPS::ArrayOfPlateInfo& plates,
                                              const QString& plate);

// A vehicle description as popup HTML: carriage returns and backspaces become
// blanks, the text is escaped, and line feeds become "<br />"
// (keepLineBreaks) or blanks.
QString DescriptionHtml(const QString& description, bool keepLineBreaks);

// The speed as the user reads it: at most five decimals, no thousands
// separator, the current locale's decimal separator.
QString FormatSpeed(double speed);

// A service date (UTC) as local "dd/MM/yyyy hh:mm:ss"; empty without a date.
// rules: the zone's rules to convert with; the current ones when not given.
QString LocalDateText(const std::optional<WebServiceGPS::TXSDateTime>& utc,
                      const qev::TimeZoneRuleSource* rules = nullptr);
void AppendLocalDateText(QString& out, const std::optional<WebServiceGPS::TXSDateTime>& utc,
                         const qev::TimeZoneRuleSource* rules = nullptr);

// The HTML of a vehicle marker's popup for one read. description is the
// vehicle's raw description; every server text is escaped.
QString VehiclePopupHtml(const QString& plate, const QString& description, bool keepLineBreaks,
                         const WebServiceGPS::msgGps& read,
                         const qev::TimeZoneRuleSource* rules = nullptr);

// The icon file of a vehicle: iconsFolder + icon, when the vehicle names one
// and the file exists; else empty.
QString PlateIconFile(const WebServiceGPS::PlateInfo& vehicle, const QString& iconsFolder);
// The icon file of the first vehicle with that plate (PlateIconFile); empty
// when none has it.
QString GetPlateIconFile(const WebServiceGPS::ArrayOfPlateInfo& plates, const QString& plate,
                         const QString& iconsFolder);

// Converts an icon bitmap into a PNG in tempFolder named after the bitmap
// (extension ".png"), with every pixel of the colour at (0, 0) transparent,
// and returns the PNG's path. The PNG remembers the size and modification
// time of the bitmap it was made from and is written again only when these
// changed. Empty when the bitmap cannot be read or the PNG not written.
QString BitmapFileToPng(const QString& fileName, const QString& tempFolder);

// The picture of a vehicle-list entry: the icon bitmap stretched to 20 x 20
// with black transparent; a null image when the file cannot be read.
QImage PlateListIcon(const QString& fileName);

// A vehicle list, shared by the list shown and every drawing made from it:
// a large fleet's list is not copied for each. Never null.
using PlatesPtr = std::shared_ptr<const WebServiceGPS::ArrayOfPlateInfo>;

// A vehicle list with what the window shows of it, made in one pass (so a
// large fleet's list is ready in linear time) and free of widgets (so it can
// be made on a worker).
struct PlateList {
    PlatesPtr plates = std::make_shared<const WebServiceGPS::ArrayOfPlateInfo>();
    // Position in plates of the first vehicle of each plate.
    QHash<QString, qsizetype> byPlate;
    // The list entries ("plate :: description"), in list order.
    QStringList entries;
    // The icon file of each vehicle (PlateIconFile), in list order.
    QStringList iconFiles;
    // The list picture (PlateListIcon) of each icon file that has one, made
    // once however many vehicles share the file.
    QHash<QString, QImage> listIcons;
};
PlateList MakePlateList(WebServiceGPS::ArrayOfPlateInfo plates, const QString& iconsFolder);

// The picture each vehicle's marker shows: the PNG of its icon, or the page's
// own "qev.jpg" when it has none (or it cannot be converted, or there is no
// temporary folder: tempFolder empty). Converts each icon file once for as
// long as it lives.
class VehiclePictures {
public:
    VehiclePictures(const WebServiceGPS::ArrayOfPlateInfo& plates, QString iconsFolder,
                    QString tempFolder);
    QString pictureFor(const QString& plate);
    // The first vehicle with exactly that plate, found through an index made
    // once, so drawing a large fleet stays linear.
    const WebServiceGPS::PlateInfo* info(const QString& plate) const;

private:
    QHash<QString, const WebServiceGPS::PlateInfo*> byPlate_;
    QString iconsFolder_;
    QString tempFolder_;
    QHash<QString, QString> converted_; // icon name -> PNG path (empty: missing or failed)
};

// The page calls that draw the vehicles after the markers were cleared: one
// addActualPosition per read of each entry, in order, then, with
// onlySelectedPlate set, onlyVisibleThisVehicle(selectedPlate).
QStringList VehicleMarkerCalls(const WebServiceGPS::ArrayOfPlateTramaGPS& positions,
                               bool keepLineBreaks, VehiclePictures& pictures,
                               bool onlySelectedPlate, const QString& selectedPlate);

// Everything drawing a set of last positions depends on besides the reads,
// as values, so it can be taken on the GUI thread and used on another.
struct VehicleDrawing {
    PlatesPtr plates = std::make_shared<const WebServiceGPS::ArrayOfPlateInfo>();
    QString iconsFolder;
    QString tempFolder; // empty: the page's own picture for every vehicle
    bool keepLineBreaks = false;
    bool onlySelectedPlate = false;
    QString selectedPlate;
};

// Whether both draw the same: same options and, vehicle by vehicle, the same
// plate, description and icon (at once when they share their list).
bool SameDrawing(const VehicleDrawing& a, const VehicleDrawing& b);

// The page calls of a whole redraw: clearActualPositions, then the marker
// calls of the reads.
QStringList LastPositionsCalls(const WebServiceGPS::ArrayOfPlateTramaGPS& positions,
                               const VehicleDrawing& drawing);

// The script of the vehicle calls of a redraw (clearActualPositions first
// when clearFirst), exactly as a batch of those calls is joined
// (PageScriptBatcher::join; empty for no call), written in one pass into one
// buffer.
QString VehicleCallsScript(const WebServiceGPS::ArrayOfPlateTramaGPS& positions,
                           const VehicleDrawing& drawing, bool clearFirst);

// How many reads a set of last positions holds, over all its entries.
qsizetype CountReads(const WebServiceGPS::ArrayOfPlateTramaGPS& positions);

// A fleet of more reads than this is drawn in runs (VehicleSliceScripts):
// its popups are made when opened, and no script is larger than a run.
constexpr qsizetype kSlicedFleetReads = 2000;
// Reads per run of a fleet drawn in runs.
constexpr qsizetype kFleetSliceReads = 5000;

// Writes the runs of VehicleSliceScripts one at a time, so that a redraw on
// the GUI thread makes each run as it goes instead of all of them at once.
// Keeps the positions it was given alive, and its own copy of the drawing.
class VehicleSliceWriter {
public:
    VehicleSliceWriter(std::shared_ptr<const WebServiceGPS::ArrayOfPlateTramaGPS> positions,
                       VehicleDrawing drawing, qsizetype sliceReads);
    VehicleSliceWriter(const VehicleSliceWriter&) = delete;
    VehicleSliceWriter& operator=(const VehicleSliceWriter&) = delete;
    // The next run's script; a null string once every run was written.
    QString next();

private:
    std::shared_ptr<const WebServiceGPS::ArrayOfPlateTramaGPS> positions_;
    const VehicleDrawing drawing_;
    VehiclePictures pictures_; // points into drawing_'s list
    qsizetype sliceReads_;
    std::size_t entry_ = 0; // the entry, and the read in it, the next run starts at
    std::size_t read_ = 0;
    qsizetype row_ = 0;
    bool begun_ = false;
};

// The scripts that draw a set of last positions in runs of sliceReads reads
// (PageCalls::addActualPositions): the first begins the gathering, the last
// ends it and, with onlySelectedPlate, shows only the selected vehicle. The
// page shows the same as after the calls of LastPositionsCalls. Empty when
// there is no read.
QStringList VehicleSliceScripts(const WebServiceGPS::ArrayOfPlateTramaGPS& positions,
                                const VehicleDrawing& drawing, qsizetype sliceReads);

// The scripts of a redraw as they go to the page: for a fleet of more than
// kSlicedFleetReads reads its runs (VehicleSliceScripts, which always start
// afresh), else VehicleCallsScript as one script (none when it is empty).
QStringList VehicleDrawingScripts(const WebServiceGPS::ArrayOfPlateTramaGPS& positions,
                                  const VehicleDrawing& drawing, bool clearFirst);

// The read of a set of last positions at a row (reads counted in order over
// the entries, as a drawing numbers them), with its entry's plate; nullptr
// when there is no such row or its vehicle has another plate.
const WebServiceGPS::msgGps* ReadAtRow(const WebServiceGPS::ArrayOfPlateTramaGPS& positions,
                                       qsizetype row, const QString& plate);

// The top-left corners, in window coordinates, of the icon flying from the
// pointer (window coordinates) to the vehicle list, whose label is
// labelWidth wide: one step per 20 pixels of the distance.
QList<QPoint> IconFlightPath(const QPoint& pointer, int labelWidth);
