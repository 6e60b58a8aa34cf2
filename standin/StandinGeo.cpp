/*
 * Provides the demo's geography: fixed roads and named places around Madrid, great-circle distance
 * and bearing helpers, and two JSON producers. A Road is a polyline or, when closed, a loop.
 * length sums its segments and at turns a distance along it into a point and a segment bearing,
 * which the demo uses to place vehicles. roadAddressJson labels a point with its road and the area
 * of the nearest named place. searchJson answers a free-text query from those places and the
 * store's places table with a geocoder-style JSON array.
 */
#include "standin/StandinGeo.h"

#include "standin/StandinText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace standin {

namespace {
// Mean Earth radius in metres; with it, 0.01 degrees of latitude comes to about 1112 m.
constexpr double kEarthRadius = 6371000.0;
constexpr double kRad = std::numbers::pi / 180.0;

// Lays points evenly around an ellipse whose radii are given in degrees per axis, starting due
// east of the centre and turning north, and marks the road closed so it wraps. The larger
// longitude radius roughly evens out degrees that are shorter east-west at this latitude.
Road ring(const char* name, GeoPoint centre, double latRadius, double lonRadius, int points) {
    Road r{name, {}, true};
    for (int i = 0; i < points; ++i) {
        const double a = 2 * std::numbers::pi * i / points;
        r.points.push_back({centre.latitude + latRadius * std::sin(a),
                            centre.longitude + lonRadius * std::cos(a)});
    }
    return r;
}

// Lower case without accents, for matching Spanish names typed either way.
std::string fold(const std::string& s) {
    static const std::pair<const char*, char> accents[] = {
        {"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'}, {"ü", 'u'}, {"ñ", 'n'},
        {"Á", 'a'}, {"É", 'e'}, {"Í", 'i'}, {"Ó", 'o'}, {"Ú", 'u'}, {"Ü", 'u'}, {"Ñ", 'n'},
    };
    std::string out;
    // The multi-byte accented letters are tested before a single byte is lowercased, so "Alcalá"
    // folds to "alcala". Any other byte goes through tolower alone.
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& [from, to] : accents) {
            const size_t n = std::char_traits<char>::length(from);
            if (s.compare(i, n, from) == 0) {
                out += to;
                i += n;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
    }
    return out;
}

// True when every query word appears somewhere in the folded text, in any order. An empty word
// list counts as a match.
bool matches(const std::string& folded, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return folded.find(w) != std::string::npos; });
}

// Seven decimals, e.g. 40.4169 becomes "40.4169000", for the coordinate strings in searchJson.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7f", v);
    return buf;
}
} // namespace

// Haversine formula. Capping the square root at 1 keeps asin inside its domain when rounding
// pushes it just over.
double distanceMetres(GeoPoint a, GeoPoint b) {
    const double dlat = (b.latitude - a.latitude) * kRad, dlon = (b.longitude - a.longitude) * kRad;
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(a.latitude * kRad) * std::cos(b.latitude * kRad) *
                         std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// Initial bearing in degrees clockwise from north. atan2 gives -180 to 180, so negative results
// are shifted up, e.g. -90 becomes 270.
double bearingDegrees(GeoPoint from, GeoPoint to) {
    const double y =
        std::sin((to.longitude - from.longitude) * kRad) * std::cos(to.latitude * kRad);
    const double x = std::cos(from.latitude * kRad) * std::sin(to.latitude * kRad) -
                     std::sin(from.latitude * kRad) * std::cos(to.latitude * kRad) *
                         std::cos((to.longitude - from.longitude) * kRad);
    const double deg = std::atan2(y, x) / kRad;
    return deg < 0 ? deg + 360 : deg;
}

// Sums the great-circle lengths of consecutive points, plus the closing segment for a closed road.
// It is recomputed on every call, including once for each at().
double Road::length() const {
    double total = 0;
    const size_t n = points.size();
    for (size_t i = 0; i + 1 < n; ++i)
        total += distanceMetres(points[i], points[i + 1]);
    if (closed && n > 1)
        total += distanceMetres(points.back(), points.front());
    return total;
}

GeoPoint Road::at(double metres, double* course) const {
    const double total = length();
    // The double fmod wraps negative distances too: with a total of 1000, -250 gives -250, then
    // 750, then 750.
    if (closed)
        metres = std::fmod(std::fmod(metres, total) + total, total);
    else
        metres = std::clamp(metres, 0.0, total);
    const size_t segments = closed ? points.size() : points.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
        const GeoPoint a = points[i], b = points[(i + 1) % points.size()];
        const double len = distanceMetres(a, b);
        // The last segment takes whatever distance remains, and the clamp on t keeps the point on
        // the segment.
        if (metres <= len || i + 1 == segments) {
            const double t = len > 0 ? std::clamp(metres / len, 0.0, 1.0) : 0.0;
            // The course is the bearing of the whole segment the point lies on, not the direction
            // between the two nearest points.
            if (course)
                *course = bearingDegrees(a, b);
            // Interpolates linearly in degrees, which is close enough over the short segments
            // here.
            return {a.latitude + (b.latitude - a.latitude) * t,
                    a.longitude + (b.longitude - a.longitude) * t};
        }
        metres -= len;
    }
    return points.front();
}

const std::vector<Road>& madridRoads() {
    // Built once on first use; function-local static initialisation runs only once even with
    // several threads.
    static const std::vector<Road> roads = [] {
        std::vector<Road> r = {
            {"A-1",
             {{40.4530, -3.6883},
              {40.4900, -3.6800},
              {40.5150, -3.6600},
              {40.5400, -3.6380},
              {40.5800, -3.6150},
              {40.6500, -3.5900}}},
            {"A-2",
             {{40.4400, -3.6600},
              {40.4450, -3.6200},
              {40.4550, -3.5800},
              {40.4700, -3.5300},
              {40.4800, -3.4800},
              {40.4900, -3.4300}}},
            {"A-3",
             {{40.4000, -3.6700},
              {40.3950, -3.6400},
              {40.3900, -3.6200},
              {40.3750, -3.5600},
              {40.3500, -3.5000}}},
            {"A-4",
             {{40.3900, -3.6950},
              {40.3750, -3.6970},
              {40.3600, -3.6950},
              {40.3200, -3.6900},
              {40.2700, -3.6800}}},
            {"A-5",
             {{40.4000, -3.7200},
              {40.3900, -3.7450},
              {40.3850, -3.7600},
              {40.3650, -3.8200},
              {40.3500, -3.8700}}},
            {"A-6",
             {{40.4350, -3.7200},
              {40.4450, -3.7450},
              {40.4500, -3.7600},
              {40.4750, -3.8100},
              {40.5100, -3.8600}}},
            {"Paseo de la Castellana",
             {{40.3950, -3.6950},
              {40.4100, -3.6930},
              {40.4250, -3.6900},
              {40.4450, -3.6920},
              {40.4650, -3.6890},
              {40.4800, -3.6870}}},
            {"Calle de Alcalá",
             {{40.4169, -3.7035},
              {40.4190, -3.6950},
              {40.4210, -3.6880},
              {40.4230, -3.6800},
              {40.4300, -3.6600},
              {40.4380, -3.6350}}},
        };
        // The two rings share a centre, and the second has about twice the radii of the first.
        r.push_back(ring("M-30", {40.4168, -3.7038}, 0.035, 0.045, 32));
        r.push_back(ring("M-40", {40.4168, -3.7038}, 0.070, 0.090, 48));
        return r;
    }();
    return roads;
}

const std::vector<NamedPlace>& madridPlaces() {
    static const std::vector<NamedPlace> places = {
        {"Puerta del Sol", "Centro, Madrid", 40.4169, -3.7035, "square"},
        {"Plaza Mayor", "Centro, Madrid", 40.4155, -3.7074, "square"},
        {"Estación de Atocha", "Arganzuela, Madrid", 40.4066, -3.6892, "station"},
        {"Estación de Chamartín", "Chamartín, Madrid", 40.4722, -3.6825, "station"},
        {"Aeropuerto Adolfo Suárez Madrid-Barajas", "Barajas, Madrid", 40.4983, -3.5676,
         "aerodrome"},
        {"Mercamadrid", "Villa de Vallecas, Madrid", 40.3700, -3.6540, "marketplace"},
        {"IFEMA", "Barajas, Madrid", 40.4637, -3.6162, "exhibition_centre"},
        {"Hospital Universitario La Paz", "Fuencarral-El Pardo, Madrid", 40.4814, -3.6873,
         "hospital"},
        {"Estadio Santiago Bernabéu", "Chamartín, Madrid", 40.4531, -3.6883, "stadium"},
        {"Plaza de Castilla", "Tetuán, Madrid", 40.4667, -3.6890, "square"},
        {"Calle Gran Vía", "Centro, Madrid", 40.4200, -3.7058, "primary"},
        {"Calle de Alcalá", "Salamanca, Madrid", 40.4230, -3.6800, "primary"},
        {"Paseo de la Castellana", "Chamartín, Madrid", 40.4450, -3.6920, "primary"},
        {"Polígono Industrial de Coslada", "Coslada", 40.4330, -3.5450, "industrial"},
        {"Polígono Industrial Los Olivos", "Getafe", 40.3200, -3.7100, "industrial"},
        {"Polígono Cobo Calleja", "Fuenlabrada", 40.2500, -3.7600, "industrial"},
        {"Parque Empresarial de Alcobendas", "Alcobendas", 40.5350, -3.6450, "commercial"},
        {"Centro Comercial La Vaguada", "Fuencarral-El Pardo, Madrid", 40.4790, -3.7090, "mall"},
        {"Universidad Complutense", "Moncloa-Aravaca, Madrid", 40.4480, -3.7280, "university"},
        {"Parque del Retiro", "Retiro, Madrid", 40.4153, -3.6845, "park"},
        {"Móstoles", "Comunidad de Madrid", 40.3223, -3.8649, "town"},
        {"Alcalá de Henares", "Comunidad de Madrid", 40.4818, -3.3635, "town"},
        {"Las Rozas de Madrid", "Comunidad de Madrid", 40.4929, -3.8737, "town"},
        {"San Sebastián de los Reyes", "Comunidad de Madrid", 40.5474, -3.6260, "town"},
    };
    return places;
}

// Scans every named place for the nearest one, e.g. a point near Atocha on the Castellana yields
// "Paseo de la Castellana, Arganzuela, Madrid, España".
std::string roadAddressJson(const Road& road, GeoPoint point) {
    const NamedPlace* nearest = nullptr;
    double best = 0;
    for (const auto& place : madridPlaces()) {
        const double d = distanceMetres(point, {place.latitude, place.longitude});
        if (!nearest || d < best) {
            nearest = &place;
            best = d;
        }
    }
    std::string name = road.name;
    if (nearest)
        name += std::string(", ") + nearest->area;
    name += ", España";
    return "{\"display_name\":" + jsonString(name) + "}";
}

// Folds the query, splits it on whitespace and drops commas, so "Gran Vía, Madrid" becomes the
// words gran, via and madrid.
std::string searchJson(Store& store, const std::string& query, int limit) {
    std::vector<std::string> words;
    std::istringstream in(fold(query));
    for (std::string w; in >> w;) {
        w.erase(std::remove(w.begin(), w.end(), ','), w.end());
        if (!w.empty())
            words.push_back(w);
    }
    struct Hit {
        std::string name;
        double latitude, longitude;
        std::string cls, type;
        long long id;
        std::string road, suburb; // the address details of a gazetteer place
    };
    std::vector<Hit> hits;
    if (!words.empty()) {
        // Named places get ids 100001 onward in list order. The counter rises even for places that
        // do not match, so each place keeps the same id across queries.
        long long id = 100000;
        for (const auto& p : madridPlaces()) {
            const std::string display = std::string(p.name) + ", " + p.area + ", España";
            ++id;
            if (matches(fold(display), words))
                // The district alone: the city follows as a part of its own.
                hits.push_back({display, p.latitude, p.longitude, "place", p.kind, id, p.name,
                                std::string(p.area).substr(0, std::string(p.area).find(','))});
        }
        // The database lock is held while the store's places are stepped. Their observation is
        // part of the matched text, and their ids are offset by 200000 so they never meet the
        // named-place range.
        auto guard = store.db().lock();
        auto st = store.db().prepare(
            "SELECT id, description, latitude, longitude, observation FROM places ORDER BY id");
        while (st.step()) {
            const std::string display =
                st.text(1) + (st.text(4).empty() ? "" : ", " + st.text(4)) + ", Madrid, España";
            if (matches(fold(display), words))
                hits.push_back({display,
                                st.real(2),
                                st.real(3),
                                "amenity",
                                "place",
                                200000 + st.integer(0),
                                {},
                                {}});
        }
    }
    std::string out = "[";
    // Named-place hits come first, then store places, cut at limit; a limit of 0 or less yields
    // "[]".
    for (int i = 0; i < static_cast<int>(hits.size()) && i < limit; ++i) {
        const Hit& h = hits[static_cast<size_t>(i)];
        if (i)
            out += ",";
        // The bounding box spans ±0.001 degrees around the point, and coordinates are written as
        // strings. Importance falls by 0.01 per rank from 0.6, so the third hit gets 0.58.
        out +=
            "{\"place_id\":" + std::to_string(h.id) +
            ",\"licence\":\"Data © OpenStreetMap contributors, ODbL 1.0. "
            "https://osm.org/copyright\""
            ",\"osm_type\":\"node\",\"osm_id\":" +
            std::to_string(h.id) + ",\"boundingbox\":[" + jsonString(number(h.latitude - 0.001)) +
            "," + jsonString(number(h.latitude + 0.001)) + "," +
            jsonString(number(h.longitude - 0.001)) + "," +
            jsonString(number(h.longitude + 0.001)) +
            "],\"lat\":" + jsonString(number(h.latitude)) +
            ",\"lon\":" + jsonString(number(h.longitude)) +
            ",\"display_name\":" + jsonString(h.name) + ",\"class\":" + jsonString(h.cls) +
            ",\"type\":" + jsonString(h.type) + ",\"importance\":" + std::to_string(0.6 - i * 0.01);
        // The address details, as the service gives them with addressdetails=1.
        if (!h.road.empty())
            out += ",\"address\":{\"road\":" + jsonString(h.road) +
                   ",\"suburb\":" + jsonString(h.suburb) +
                   ",\"city\":\"Madrid\",\"state\":\"Comunidad de Madrid\","
                   "\"country\":\"España\",\"country_code\":\"es\"}";
        // Only named places carry an address block, because store places leave road empty.
        out += "}";
    }
    return out + "]";
}

} // namespace standin
