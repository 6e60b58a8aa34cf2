// Any polygon text the map page may send: every point read is finite, no
// more points come out than items went in, and the points survive the trip
// back: written as the program sends them to the page and read again as the
// page would send them, they are the same single-precision values.

#include "FuzzSupport.h"

#include "mainwindow/uPolygonText.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const WebServiceGPS::TPolygon polygon = TextToPolygon(text);
    QEV_FUZZ_CHECK(polygon.Points.size() <= size_t(text.count(QLatin1Char(';')) + 1));
    QEV_FUZZ_CHECK(polygon.Type_ == WebServiceGPS::PolygonType::PTNone && polygon.Color == 0);
    QString pageForm;
    for (const WebServiceGPS::TPoint& p : polygon.Points) {
        QEV_FUZZ_CHECK(std::isfinite(p.Latitude) && std::isfinite(p.Longitude));
        pageForm += QLatin1Char('x') + QString::number(double(p.Longitude), 'g', 9) +
                    QLatin1Char('y') + QString::number(double(p.Latitude), 'g', 9) +
                    QLatin1Char(';');
    }
    QEV_FUZZ_CHECK(TextToPolygon(pageForm).Points == polygon.Points);
    // The program's form holds one "|" per point.
    const QString hostForm = PolygonToText(polygon);
    QEV_FUZZ_CHECK(hostForm.count(QLatin1Char('|')) == qsizetype(polygon.Points.size()));
    return 0;
}
