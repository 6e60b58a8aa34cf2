#pragma once
// The web pages the main window opens in the desktop's browser: the user
// guide on the fleet server, the product's site, the maker's site and online
// store, and the map data's sources named in the bottom bar. Which action or
// label opens which page, and the texts of the bottom bar's labels. No widgets.

#include "session/uResourceStrings.h"

#include <QString>
#include <functional>
#include <optional>

enum class WebLink {
    UserGuide,     // the guide in the downloads of the fleet server
    ProductSite,   // the product's web site
    MakerStore,    // the maker's online store
    MakerSite,     // the maker's web site
    OpenStreetMap, // where the map data come from
    MapLicense,    // the licence of the map data
};

// The product's web site without its scheme, as the share links name it.
inline constexpr char kProductWebSite[] = "www.qevtrak.es";

// The address of a page. serverAddress is the stored server address (host
// and port, as the login stored it); only the user guide uses it, and an
// empty one leaves the guide's host empty.
QString WebLinkAddress(WebLink link, const QString& serverAddress);

// The page an action or a label of the main window opens, by object name:
// acHelp, acGOTOQEVTRAKWeb, lbVersion, acGOTOZAVEVEVU, lbFoot1, lbFoot2,
// lbFoot3. Nothing for any other name.
std::optional<WebLink> WebLinkOfControl(const QString& objectName);

// A label of the bottom bar that opens a page.
struct FooterLink {
    const char* objectName;
    const char* caption;
    WebLink link;
};
// The bottom bar's link labels, left to right.
inline constexpr FooterLink kFooterLinks[] = {
    {"lbFoot1", rsFooterMaker, WebLink::MakerSite},
    {"lbFoot2", rsFooterMapData, WebLink::OpenStreetMap},
    {"lbFoot3", rsFooterMapLicense, WebLink::MapLicense},
};

// Opens a link; true when the desktop took it. The real one hands it to the
// desktop's browser; a test records it.
using WebLinkOpener = std::function<bool(const QString& link)>;

// Opens the page of an action or label (nothing for a name that opens none)
// with the server address stored in the settings. As with every link the
// window opens, a page the desktop cannot open is not reported. True when a
// page was handed over.
bool OpenWebLinkOfControl(const QString& objectName, const WebLinkOpener& open);
