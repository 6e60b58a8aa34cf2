#include "mainwindow/WebLinks.h"

#include "session/uMyRegistry.h"

namespace {

// The guide's place in the downloads of the fleet server.
const char kUserGuidePath[] = "/downloads/guias/qevtrak_guia_usuario.pdf";
// The maker's own domain (the one its web-service namespace is on).
const char kMakerSite[] = "http://www.qevtrak.net";
const char kMakerStore[] = "http://tienda.qevtrak.net";
const char kOpenStreetMap[] = "https://www.openstreetmap.org";
const char kCreativeCommons[] = "https://creativecommons.org";
const char kMapLicensePath[] = "/licenses/by-sa/2.0/";

const struct {
    const char* objectName;
    WebLink link;
} kControls[] = {
    {"acHelp", WebLink::UserGuide},      {"acGOTOQEVTRAKWeb", WebLink::ProductSite},
    {"lbVersion", WebLink::ProductSite}, {"acGOTOZAVEVEVU", WebLink::MakerStore},
    {"lbFoot1", WebLink::MakerSite},     {"lbFoot2", WebLink::OpenStreetMap},
    {"lbFoot3", WebLink::MapLicense},
};

} // namespace

QString WebLinkAddress(WebLink link, const QString& serverAddress) {
    switch (link) {
    case WebLink::UserGuide:
        return QStringLiteral("http://") + serverAddress + QLatin1String(kUserGuidePath);
    case WebLink::ProductSite:
        return QStringLiteral("http://") + QLatin1String(kProductWebSite);
    case WebLink::MakerStore:
        return QLatin1String(kMakerStore);
    case WebLink::MakerSite:
        return QLatin1String(kMakerSite);
    case WebLink::OpenStreetMap:
        return QLatin1String(kOpenStreetMap);
    case WebLink::MapLicense:
        return QLatin1String(kCreativeCommons) + QLatin1String(kMapLicensePath);
    }
    return {};
}

std::optional<WebLink> WebLinkOfControl(const QString& objectName) {
    for (const auto& c : kControls)
        if (objectName == QLatin1String(c.objectName))
            return c.link;
    return std::nullopt;
}

bool OpenWebLinkOfControl(const QString& objectName, const WebLinkOpener& open) {
    const std::optional<WebLink> link = WebLinkOfControl(objectName);
    if (!link || !open)
        return false;
    // The address is read when the page is asked for: a new login may have
    // stored another server since the window was made.
    const QString server = *link == WebLink::UserGuide ? ReadReg(RegValues::ServerIP) : QString();
    return open(WebLinkAddress(*link, server));
}
