/*
 * Converts an area's points from the page's "x…y…" text into a polygon, and writes a polygon back
 * as the "lat|lon" text the page reads. Decimals are read through ParsePageDecimal and written
 * with QString::number. A polygon's type is mapped separately to the one-letter kind the page
 * draws.
 */
#include "mainwindow/uPolygonText.h"

#include "mainwindow/PageMessages.h"

#include <cmath>
#include <limits>

namespace ws = WebServiceGPS;

namespace {

// A decimal of the page text as a single-precision coordinate, or nothing
// when it is not a number or too large for one.
std::optional<float> ReadCoordinate(const QString& text) {
    const std::optional<double> value = ParsePageDecimal(text);
    // Converting a double outside float's range to float is undefined, so such values are refused
    // before the narrowing.
    if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(*value);
}

} // namespace

ws::TPolygon TextToPolygon(const QString& text) {
    ws::TPolygon polygon;
    // Trace: "x-3.7y40.4;x1y2" gives two points, longitude -3.7 with latitude 40.4, then longitude
    // 1 with latitude 2; the longitude lies between the "x" and the first "y".
    for (const QStringView item : QStringView(text).split(QLatin1Char(';'))) {
        if (item.size() <= 3 || item.front() != QLatin1Char('x'))
            continue;
        const qsizetype y = item.indexOf(QLatin1Char('y'));
        if (y < 0)
            continue;
        const std::optional<float> lon = ReadCoordinate(item.mid(1, y - 1).toString());
        const std::optional<float> lat = ReadCoordinate(item.mid(y + 1).toString());
        if (!lon || !lat)
            continue;
        ws::TPoint point;
        point.Latitude = *lat;
        point.Longitude = *lon;
        polygon.Points.push_back(point);
    }
    return polygon;
}

QString PolygonToText(const ws::TPolygon& polygon) {
    QString text;
    for (const ws::TPoint& p : polygon.Points) {
        if (!text.isEmpty())
            text += QLatin1Char(';');
        // QString::number never uses the locale: the separator is a point.
        text += QString::number(double(p.Latitude), 'g', 15) + QLatin1Char('|') +
                QString::number(double(p.Longitude), 'g', 15);
    }
    return text;
}

QChar PolygonKindLetter(ws::PolygonType type) {
    switch (type) {
    case ws::PolygonType::PTArea:
        return QLatin1Char('A');
    case ws::PolygonType::PTPoint:
        return QLatin1Char('P');
    // Every type other than an area or a point with a radius is drawn as a route.
    default:
        return QLatin1Char('R');
    }
}
