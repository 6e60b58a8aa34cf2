#pragma once
// Geography of the stand-in: roads around Madrid that the demo vehicles drive
// along, a small gazetteer, and the address search that answers in the JSON
// form of Nominatim's search.

#include "standin/StandinStore.h"

#include <string>
#include <vector>

namespace standin {

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
};

double distanceMetres(GeoPoint a, GeoPoint b);
double bearingDegrees(GeoPoint from, GeoPoint to); // 0 = north, clockwise

// A road as a polyline; a ring road is closed (its last point joins its first).
struct Road {
    std::string name;
    std::vector<GeoPoint> points;
    bool closed = false;

    double length() const;
    // The point `metres` along the road (wrapped on a ring, clamped on an open
    // road) and the course there.
    GeoPoint at(double metres, double* course = nullptr) const;
};

const std::vector<Road>& madridRoads();

struct NamedPlace {
    const char* name;
    const char* area; // district or town
    double latitude;
    double longitude;
    const char* kind; // Nominatim's type: "industrial", "station", ...
};

const std::vector<NamedPlace>& madridPlaces();

// The address of a point on a road, as a read's `Address` holds it: a JSON
// object whose "display_name" is the road, the district or town of the
// nearest gazetteer place, and "España" ({"display_name":"A-2, Barajas,
// Madrid, España"}).
std::string roadAddressJson(const Road& road, GeoPoint point);

// Nominatim's search form: a JSON array of matches with "place_id",
// "display_name", "lat" and "lon" (texts), "boundingbox", "class", "type" and
// "importance", and for a gazetteer place its "address" details. A match holds every word of the
// query, letter case and accents aside, in the gazetteer or in the stored places.
std::string searchJson(Store& store, const std::string& query, int limit);

} // namespace standin
