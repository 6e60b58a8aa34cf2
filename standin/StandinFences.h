#pragma once
// Fence alerts and schedules put straight into the stand-in's store, as the
// service stores them (demo data, tests): media and all, which the program's
// own calls never send.

#include "standin/StandinStore.h"
#include "webservice/WebServiceGPS.h"

#include <pugixml.hpp>
#include <string>

namespace standin {

// The stored form of an object the service only keeps and gives back: its
// fields under an element of the service's namespace.
template <class T>
std::string StoredObjectXml(const T& object) {
    pugi::xml_document doc;
    auto el = doc.append_child("Item");
    el.append_attribute("xmlns").set_value(WebServiceGPS::kTargetNamespace);
    WebServiceGPS::writeFields(el, object);
    return WebServiceGPS::xmlText(el);
}

void addFenceAlert(Store& store, const WebServiceGPS::TFenceAlert& alert);
void addFenceAlertSchedule(Store& store, const WebServiceGPS::TSchedule& schedule);

} // namespace standin
