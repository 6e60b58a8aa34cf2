#include "mainwindow/uVehicles.h"

#include "mainwindow/PageCalls.h"
#include "mainwindow/PageText.h"
#include "session/uCommonFunctions.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>

#include <cmath>

namespace ws = WebServiceGPS;

namespace {

// The PNG text entry naming the bitmap state a PNG was made from.
const QString kSourceKey = QStringLiteral("QevSource");
constexpr int kListIconSize = 20;
constexpr int kFlightStep = 20;

// What identifies a version of a bitmap file: its size and modification time.
QString SourceStamp(const QFileInfo& bitmap) {
    return QStringLiteral("%1:%2")
        .arg(bitmap.size())
        .arg(bitmap.lastModified().toMSecsSinceEpoch());
}

// Popup pieces: a black caption and a grey value followed by a blank line.
QString CaptionAndValue(const QString& caption, const QString& valueHtml) {
    return QStringLiteral("<font color='black'>") + caption + QStringLiteral("</font>") +
           QStringLiteral("<font color='gray'>") + valueHtml + QStringLiteral("<br /><br />") +
           QStringLiteral("</font>");
}

// An ARGB copy of the picture with every pixel of that colour transparent.
QImage WithTransparentColour(const QImage& picture, QRgb colour) {
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    colour |= 0xff000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == colour)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

} // namespace

const ws::PlateInfo* FindPlateInfo(const ws::ArrayOfPlateInfo& plates, const QString& plate) {
    for (const ws::PlateInfo& p : plates)
        if (p.Plate == plate)
            return &p;
    return nullptr;
}

QString DescriptionHtml(const QString& description, bool keepLineBreaks) {
    QString text = description;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QChar(8), QLatin1Char(' '));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = HtmlEscape(line);
    return lines.join(keepLineBreaks ? QStringLiteral("<br />") : QStringLiteral(" "));
}

QString FormatSpeed(double speed) {
    QString text = FormatPageNumber(speed);
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString LocalDateText(const std::optional<ws::TXSDateTime>& utc,
                      const qev::TimeZoneRuleSource* rules) {
    if (!utc)
        return {};
    const double local = rules ? qev::UTCToLocalDateTime(utc->toDayCount(), *rules)
                               : qev::UTCToLocalDateTime(utc->toDayCount());
    // The day count holds the local clock reading; shown as it stands.
    return ws::TXSDateTime::fromDayCount(local).toQDateTime().toString(
        QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

QString VehiclePopupHtml(const QString& plate, const QString& description, bool keepLineBreaks,
                         const ws::msgGps& read, const qev::TimeZoneRuleSource* rules) {
    QString html = QStringLiteral("<html><body><p class='popupFont' style='width:350px;'>"
                                  "<font color='black'><strong>") +
                   HtmlEscape(plate) + QStringLiteral("</strong><br /><br />") +
                   QStringLiteral("</font>");
    html += CaptionAndValue(QStringLiteral("Descripción: "),
                            DescriptionHtml(description, keepLineBreaks));
    html += CaptionAndValue(
        QStringLiteral("Posición actual: "),
        HtmlEscape(GetJsonStringValue(read.Address, QStringLiteral("display_name"))));
    html += CaptionAndValue(QStringLiteral("Velocidad actual: "),
                            HtmlEscape(FormatSpeed(read.Speed)) + QStringLiteral(" km/h"));
    html += CaptionAndValue(QStringLiteral("Última lectura recibida: "),
                            LocalDateText(read.dateGPS, rules));
    for (const ws::OBD2Metric& metric : read.ODB2Detail)
        html += CaptionAndValue(HtmlEscape(ObdFieldCaption(metric.MetricType)),
                                HtmlEscape(metric.MetricValue));
    html += QStringLiteral("</p></body></html>");
    return html;
}

QString GetPlateIconFile(const ws::ArrayOfPlateInfo& plates, const QString& plate,
                         const QString& iconsFolder) {
    const ws::PlateInfo* info = FindPlateInfo(plates, plate);
    return info ? PlateIconFile(*info, iconsFolder) : QString();
}

QString PlateIconFile(const ws::PlateInfo& vehicle, const QString& iconsFolder) {
    if (vehicle.icon.isEmpty())
        return {};
    const QString file = iconsFolder + vehicle.icon;
    return QFileInfo(file).isFile() ? file : QString();
}

QString BitmapFileToPng(const QString& fileName, const QString& tempFolder) {
    const QFileInfo source(fileName);
    if (!source.isFile())
        return {};
    const QString target = tempFolder + source.completeBaseName() + QStringLiteral(".png");
    const QString stamp = SourceStamp(source);
    // An earlier conversion of the same bitmap serves as it stands.
    {
        QImageReader existing(target, "png");
        if (existing.canRead() && existing.text(kSourceKey) == stamp)
            return target;
    }
    QImage bitmap;
    if (!bitmap.load(fileName))
        return {};
    // Read as 24-bit colour: whatever alpha the file had is dropped, and the
    // colour of the top-left pixel is the one made transparent.
    bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
    QImage png = WithTransparentColour(bitmap, bitmap.pixel(0, 0));
    png.setText(kSourceKey, stamp);
    return png.save(target, "png") ? target : QString();
}

QImage PlateListIcon(const QString& fileName) {
    QImage bitmap;
    if (fileName.isEmpty() || !bitmap.load(fileName))
        return {};
    const QImage icon =
        bitmap.convertToFormat(QImage::Format_RGB32)
            .scaled(kListIconSize, kListIconSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return WithTransparentColour(icon, qRgb(0, 0, 0));
}

VehiclePictures::VehiclePictures(const ws::ArrayOfPlateInfo& plates, QString iconsFolder,
                                 QString tempFolder)
    : iconsFolder_(std::move(iconsFolder)), tempFolder_(std::move(tempFolder)) {
    byPlate_.reserve(static_cast<qsizetype>(plates.size()));
    for (const ws::PlateInfo& p : plates)
        if (!byPlate_.contains(p.Plate))
            byPlate_.insert(p.Plate, &p); // the first vehicle with a plate wins
}

const ws::PlateInfo* VehiclePictures::info(const QString& plate) const {
    return byPlate_.value(plate, nullptr);
}

QString VehiclePictures::pictureFor(const QString& plate) {
    const ws::PlateInfo* vehicle = info(plate);
    if (!vehicle || vehicle->icon.isEmpty() || tempFolder_.isEmpty())
        return QStringLiteral("qev.jpg");
    const QString iconFile = iconsFolder_ + vehicle->icon;
    auto it = converted_.find(iconFile);
    if (it == converted_.end())
        it = converted_.insert(iconFile, QFileInfo(iconFile).isFile()
                                             ? BitmapFileToPng(iconFile, tempFolder_)
                                             : QString());
    return it->isEmpty() ? QStringLiteral("qev.jpg") : *it;
}

QStringList VehicleMarkerCalls(const ws::ArrayOfPlateTramaGPS& positions, bool keepLineBreaks,
                               VehiclePictures& pictures, bool onlySelectedPlate,
                               const QString& selectedPlate) {
    QStringList calls;
    // One zone look-up for the whole set, not one per read.
    const qev::MemoTimeZoneRules rules(qev::currentTimeZoneRules());
    for (const ws::PlateTramaGPS& entry : positions) {
        const ws::PlateInfo* info = pictures.info(entry.Plate);
        const QString description = info ? info->Description : QString();
        const QString picture = pictures.pictureFor(entry.Plate);
        for (const ws::msgGps& read : entry.trama)
            calls.append(PageCalls::addActualPosition(
                entry.Plate, read.Longitude, read.Latitude,
                VehiclePopupHtml(entry.Plate, description, keepLineBreaks, read, &rules), picture));
    }
    if (onlySelectedPlate)
        calls.append(PageCalls::onlyVisibleThisVehicle(selectedPlate));
    return calls;
}

bool SameDrawing(const VehicleDrawing& a, const VehicleDrawing& b) {
    if (a.iconsFolder != b.iconsFolder || a.tempFolder != b.tempFolder ||
        a.keepLineBreaks != b.keepLineBreaks || a.onlySelectedPlate != b.onlySelectedPlate ||
        a.selectedPlate != b.selectedPlate || a.plates.size() != b.plates.size())
        return false;
    for (std::size_t i = 0; i < a.plates.size(); ++i) {
        const ws::PlateInfo& x = a.plates[i];
        const ws::PlateInfo& y = b.plates[i];
        if (x.Plate != y.Plate || x.Description != y.Description || x.icon != y.icon)
            return false;
    }
    return true;
}

QStringList LastPositionsCalls(const ws::ArrayOfPlateTramaGPS& positions,
                               const VehicleDrawing& drawing) {
    VehiclePictures pictures(drawing.plates, drawing.iconsFolder, drawing.tempFolder);
    QStringList calls{PageCalls::clearActualPositions()};
    calls += VehicleMarkerCalls(positions, drawing.keepLineBreaks, pictures,
                                drawing.onlySelectedPlate, drawing.selectedPlate);
    return calls;
}

QList<QPoint> IconFlightPath(const QPoint& pointer, int labelWidth) {
    const int a = labelWidth + 60;
    const double x = pointer.x() - a;
    const double y = pointer.y();
    const int distance = qRound(std::hypot(x, y));
    QList<QPoint> path;
    if (distance == 0)
        return path;
    for (int i = 1; i <= distance / kFlightStep; ++i) {
        const double rest = distance - kFlightStep * i;
        path.append(QPoint(qRound(rest * x / distance + a), qRound(rest * y / distance)));
    }
    return path;
}
