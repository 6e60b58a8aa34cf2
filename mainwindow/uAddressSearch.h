#pragma once
// The address search of the map: the typed text goes to a Nominatim-style
// search service, the user picks among several results, and a marker with a
// popup is put on the map, from which a new place can be created there.

#include "mainwindow/uMapSettings.h"

#include <QByteArray>
#include <QString>
#include <vector>

class PageScriptBatcher;

// One result of the search.
struct TOSMPlace {
    QString class_;
    QString type_;
    double lat = 0;
    double lon = 0;
    QString country, state, region, county, city, town, village, hamlet, isolated_dwelling, suburb,
        locality, island, road, postcode;
};

// The text for the query: ASCII letters lower-cased; a blank becomes "+"
// (or "%20"); "," "-" "." "_", digits and a-z stay; á é í ó ú lose their
// accent; any other character of one or two UTF-8 bytes is written as "%XX"
// per byte, longer ones are dropped.
QString UrlEncodeSearchText(const QString& text, bool plusForSpace);

// The address's non-empty parts from the road up to the country, joined by
// ", " (the region is not shown); empty for no place.
QString FormatOSMPlace(const TOSMPlace* place);
// Whether one of the place's texts (class and type included) equals value.
bool PlaceHasValue(const TOSMPlace& place, const QString& value);

// The results of a search answer: each object of a JSON list whose "class"
// is a kept one (place, highway, traffic_calming, service, barrier,
// cycleway); "lat" and "lon" read with a point or a comma (0 when
// unreadable); each address part is kept unless one of the place's texts
// already holds its value. Anything that is not such a list gives none.
std::vector<TOSMPlace> ParseSearchAnswer(const QByteArray& json);

// The path and query asked of the service for a typed text.
QString SearchRequestPath(const QString& text);

// The popup of the search marker: the searched text, the result and the
// buttons (the create button only when a place may be created). Every text
// is escaped.
QString SearchMarkerHtml(const QString& searchText, const TOSMPlace& place, bool canCreatePlace);

class AddressSearch {
public:
    explicit AddressSearch(PageScriptBatcher& page) : page_(page) {}

    // Searches text and puts the marker of the chosen result on the map; true
    // when a marker was placed. canCreatePlace adds the create button.
    // reportNotFound also reports a result at latitude or longitude 0.
    bool SearchAddress(const QString& text, bool reportNotFound, bool canCreatePlace);

private:
    PageScriptBatcher& page_;
};
