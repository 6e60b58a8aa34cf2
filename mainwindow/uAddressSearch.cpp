/*
 * Turns typed text into a request to the address search service, reads the JSON answer into
 * TOSMPlace records and puts a marker for the chosen one on the map page. SearchAddress drives the
 * flow: SearchRequestPath builds the path with UrlEncodeSearchText, a blocking HTTP get fetches
 * the answer, and ParseSearchAnswer keeps the results of accepted classes. When there are several
 * results the user picks one, and SearchMarkerHtml builds the popup that is sent through the page
 * batcher. kShownParts ties each address part's JSON key to its field, so parsing, formatting and
 * duplicate checks all walk the parts in one order.
 */
#include "mainwindow/uAddressSearch.h"

#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PageText.h"
#include "platform/HttpClient.h"
#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"
#include "session/vQEVTIXInputQueryRadioGroup.h"

#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <chrono>
#include <cmath>

namespace {

const char kNotFound[] = "No se encuentran coincidencias.";
const char kSearchCaption[] = "Búsqueda";
const char kAttention[] = "Atención";
const char kNoConnection[] =
    "No ha sido posible establecer conexión con el servidor de búsquedas.\r"
    "Para utilizar este servicio es imprescincible tener conexión a internet.\r"
    "Revise su conexión y vuelva a intentarlo.";
const char kSeveralCaption[] = "Múltiples direcciones";
const char kSeveralPrompt[] =
    "La búsqueda devuelve varias coincidencias. Seleccione una dirección:";

// The address parts in the order they are shown (and in which the service
// writes them: from the street up to the country).
struct AddressPart {
    // Key of the part inside the answer's "address" object.
    const char* name;
    // Member pointer into TOSMPlace, so that one table serves reading, formatting and comparing.
    QString TOSMPlace::*field;
};
// ParseSearchAnswer fills the parts in this order, so a value repeated under two keys stays on the
// earlier one: a town equal to its city is kept as town, because town comes before city.
const AddressPart kShownParts[] = {
    {"road", &TOSMPlace::road},
    {"suburb", &TOSMPlace::suburb},
    {"isolated_dwelling", &TOSMPlace::isolated_dwelling},
    {"hamlet", &TOSMPlace::hamlet},
    {"village", &TOSMPlace::village},
    {"locality", &TOSMPlace::locality},
    {"town", &TOSMPlace::town},
    {"city", &TOSMPlace::city},
    {"county", &TOSMPlace::county},
    {"island", &TOSMPlace::island},
    {"state", &TOSMPlace::state},
    {"postcode", &TOSMPlace::postcode},
    {"country", &TOSMPlace::country},
};

// Only the first point or comma becomes a point, so "40,5" reads as 40.5. "1,234.5" becomes
// "1.234.5", fails to parse and gives 0. A non-finite value also gives 0, and SearchAddress treats
// 0 as no location.
double ReadCoordinate(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            c = QLatin1Char('.');
            break;
        }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// Built once on first use; the comparison is exact and case-sensitive.
bool IsKeptClass(const QString& value) {
    static const QStringList kept = {QStringLiteral("place"),           QStringLiteral("highway"),
                                     QStringLiteral("traffic_calming"), QStringLiteral("service"),
                                     QStringLiteral("barrier"),         QStringLiteral("cycleway")};
    return kept.contains(value);
}

} // namespace

// "Gran Vía 1" with plusForSpace gives "gran+via+1". "ñ" is two UTF-8 bytes and gives "%C3%B1";
// the final toUpper makes the hex digits capitals.
QString UrlEncodeSearchText(const QString& text, bool plusForSpace) {
    QString out;
    for (QChar c : text) {
        // Only ASCII capitals are lowered, so a capital such as "Í" is not in the accent list and
        // is percent-encoded as it stands.
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = c.toLower();
        const char16_t u = c.unicode();
        if (u == u' ') {
            out += plusForSpace ? QStringLiteral("+") : QStringLiteral("%20");
        } else if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u',' || u == u'-' ||
                   u == u'.' || u == u'_') {
            out += c;
        } else if (const int accented = QStringView(u"áéíóú").indexOf(c); accented >= 0) {
            out += QLatin1Char("aeiou"[accented]);
        } else {
            const QByteArray bytes = QString(c).toUtf8();
            if (c.isSurrogate() || bytes.size() > 2)
                continue;
            for (const char b : bytes)
                out += QStringLiteral("%%1").arg(uchar(b), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

// For road "Calle Mayor", city "Madrid" and country "España" this gives "Calle Mayor, Madrid,
// España"; empty parts leave no extra separator.
QString FormatOSMPlace(const TOSMPlace* place) {
    if (!place)
        return {};
    QStringList parts;
    for (const AddressPart& part : kShownParts)
        if (const QString& value = place->*part.field; !value.isEmpty())
            parts << value;
    return parts.join(QStringLiteral(", "));
}

// An empty value matches any empty field, which is why ParseSearchAnswer checks for emptiness
// before calling this.
bool PlaceHasValue(const TOSMPlace& place, const QString& value) {
    if (place.class_ == value || place.type_ == value || place.region == value)
        return true;
    for (const AddressPart& part : kShownParts)
        if (place.*part.field == value)
            return true;
    return false;
}

// Invalid JSON gives a null document, which is not an array, so the result is empty; results keep
// the answer's order.
std::vector<TOSMPlace> ParseSearchAnswer(const QByteArray& json) {
    std::vector<TOSMPlace> results;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return results;
    // An item that is not an object, or whose class is missing, not a string or not kept, is
    // skipped without ending the parse.
    for (const QJsonValue item : document.array()) {
        if (!item.isObject())
            continue;
        const QJsonObject object = item.toObject();
        const QJsonValue kind = object.value(QLatin1String("class"));
        if (!kind.isString() || !IsKeptClass(kind.toString()))
            continue;
        TOSMPlace place;
        place.class_ = kind.toString();
        place.type_ = object.value(QLatin1String("type")).toString();
        // Coordinates are read only from JSON strings; a JSON number gives an empty string and
        // therefore 0.
        place.lat = ReadCoordinate(object.value(QLatin1String("lat")).toString());
        place.lon = ReadCoordinate(object.value(QLatin1String("lon")).toString());
        const QJsonObject address = object.value(QLatin1String("address")).toObject();
        // A value already held (a town named as its city) is kept once, under
        // the first of its names.
        const auto take = [&](const char* name, QString TOSMPlace::*field) {
            const QJsonValue v = address.value(QLatin1String(name));
            if (v.isString() && !v.toString().isEmpty() && !PlaceHasValue(place, v.toString()))
                place.*field = v.toString();
        };
        for (const AddressPart& part : kShownParts)
            take(part.name, part.field);
        // Region is taken last, so it is dropped when any shown part, the class or the type
        // already holds the same text.
        take("region", &TOSMPlace::region);
        results.push_back(std::move(place));
    }
    return results;
}

// "  Calle Mayor\n5 " is trimmed, its line break becomes a blank, and the result is
// "/search?q=calle+mayor+5&format=json&addressdetails=1".
QString SearchRequestPath(const QString& text) {
    QString query = text.trimmed();
    query.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("/search?q=") + UrlEncodeSearchText(query, true) +
           QStringLiteral("&format=json&addressdetails=1");
}

// Double quotes in the searched text and in the result become single quotes before HTML escaping.
QString SearchMarkerHtml(const QString& searchText, const TOSMPlace& place, bool canCreatePlace) {
    const auto shown = [](QString text) {
        return HtmlEscape(text.replace(QLatin1Char('"'), QLatin1Char('\'')));
    };
    QString html = QStringLiteral("<html><body><font color='black'><strong>Texto de búsqueda: "
                                  "</strong></font><font color='gray'>") +
                   shown(searchText) + QStringLiteral("<br /></font>");
    html += QStringLiteral("<font color='black'><strong>Resultado de la búsqueda: </strong></font>"
                           "<font color='gray'>") +
            shown(FormatOSMPlace(&place)) + QStringLiteral("</font><br /><br />");
    // The create button sends CREATE_DES followed by the marker's latitude and longitude,
    // separated by a blank, from the page.
    if (canCreatePlace)
        html += QStringLiteral(
            "<input type=\"button\" value=\"Crear aquí un nuevo lugar\"  id=\"btnCreateDest\" "
            "onClick='clearMemorizedPosition(); sendMsgToQEVTRAK(\"CREATE_DES\" + "
            "getLatOfCreateDestinationMarker() + \" \" + getLonOfCreateDestinationMarker() );' />");
    html += QStringLiteral("<input type=\"button\" value=\"Cerrar\"  id=\"btnCancelSearch\" "
                           "onClick='hideCreateDestinationMarker();' />");
    html += QStringLiteral("</body></html>");
    return html;
}

// Returns false without a request for empty text, on connection failure, on no result, on
// cancelled choice and on zero coordinates.
bool AddressSearch::SearchAddress(const QString& text, bool reportNotFound, bool canCreatePlace) {
    if (text.isEmpty())
        return false;
    const auto notFound = [] {
        MyMessageBox(QString::fromUtf8(kNotFound), QString::fromUtf8(kSearchCaption), MB_OK);
        return false;
    };

    qev::HttpResponse response;
    {
        // The wait cursor is used only under a widget application, and the scope guard restores it
        // as the block ends, before any message box and even if the request throws.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] {
            if (qobject_cast<QApplication*>(QCoreApplication::instance()))
                QApplication::restoreOverrideCursor();
        });
        // Allows 15 s to connect, 60 s in all and bodies up to 16 MiB.
        qev::HttpClient http;
        http.setConnectTimeout(std::chrono::seconds(15));
        http.setTotalTimeout(std::chrono::seconds(60));
        http.setFollowRedirects(true);
        http.setMaxBodySize(16 * 1024 * 1024);
        QString base = ReadReg(RegValues::AddressSearchURL);
        // The path begins with "/", so a base ending in "/" would otherwise give "//search".
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        response = http.get(base + SearchRequestPath(text),
                            {{"Accept", "text/html, */*"}, {"User-Agent", "Mozilla/5.0"}});
    }
    // In debug mode the box adds the HTTP status when the exchange completed, or the client's
    // error text when it did not.
    if (!response.succeeded()) {
        QString message = QString::fromUtf8(kNoConnection);
        if (IsDebugMode())
            message += QStringLiteral("\r\rError interno: ") +
                       (response.completed ? QStringLiteral("HTTP %1").arg(response.status)
                                           : response.error);
        MyMessageBox(message, QString::fromUtf8(kAttention), MB_OK);
        return false;
    }

    const std::vector<TOSMPlace> results = ParseSearchAnswer(response.body);
    // No usable result is always reported, whatever reportNotFound says.
    if (results.empty())
        return notFound();
    int chosen = 0;
    // A single result is used directly; a cancelled choice or an index outside the list returns
    // false with no box.
    if (results.size() > 1) {
        QStringList lines;
        for (const TOSMPlace& place : results)
            lines << FormatOSMPlace(&place);
        if (!InputQueryRadioGroup(QString::fromUtf8(kSeveralCaption),
                                  QString::fromUtf8(kSeveralPrompt), lines, chosen) ||
            chosen < 0 || chosen >= int(results.size()))
            return false;
    }
    const TOSMPlace& place = results[size_t(chosen)];
    // Either coordinate at 0, including unreadable ones, counts as no location.
    if (place.lat == 0 || place.lon == 0) {
        if (reportNotFound)
            notFound();
        return false;
    }
    // The current position is memorized before the marker moves; the popup's create button clears
    // it again.
    page_.run(PageCalls::memorizePosition());
    page_.run(PageCalls::moveCreateDestinationMarker(
        place.lon, place.lat, SearchMarkerHtml(text, place, canCreatePlace),
        GetIconsFolder() + QStringLiteral("pin_orange.png")));
    return true;
}
