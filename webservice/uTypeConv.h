#pragma once
// Conversions between the service's values and what the windows show: the
// service's date text, UTC and local time (uTimeZoneRule.h), lists of texts
// joined and split, the Spanish captions of three enumerations and the names
// of the privilege enumeration; and RouteWithAdditionalInfo, a task with the
// extra texts that the task list attaches to it.

#include "webservice/WebServiceGPS.h"
#include "webservice/uTimeZoneRule.h"

#include <QString>
#include <QStringView>

namespace qev {

// The service's date text "dd.mm.yyyy,hh:nn", optionally followed by ":ss",
// read by position (day at characters 1-2, month 4-5, year 7-10, hour 12-13,
// minute 15-16, second 18-19; the characters between them may be anything).
// -1 for any text that cannot be read that way: shorter than 8 characters, a
// "/" anywhere, a piece missing, not made of digits or out of range.
double WSTextToDateTime(QStringView text);

// The identifiers of UserPrivilege in order, separated by "," without blanks.
QString UserPrivilegeNames();

// Spanish captions for the message-menu editor and the driver-message windows;
// empty for the values that have none.
QString MenuActionCaption(WebServiceGPS::MenuAction action);
QString TypeMessageGarminCaption(WebServiceGPS::TypeMessageGarmin kind);
QString GarminAnswerCaption(WebServiceGPS::TypeMessageGarminClientToServer state);

// The items in order with the separator between consecutive ones.
QString JoinArrayOfString(const WebServiceGPS::ArrayOfString& items, QStringView separator);

// The pieces of the text between separators, found left to right without
// overlaps and compared exactly: "a;;b;" with ";" gives "a", "" and "b" (an
// empty last piece is dropped); ";a" gives "" and "a"; an empty text gives no
// item; an empty separator gives one item per character.
WebServiceGPS::ArrayOfString SplitToArrayOfString(QStringView text, QStringView separator);

// A task with the extra texts that the task list attaches to it. The texts
// are the client's own: they are not part of the task on the wire.
struct RouteWithAdditionalInfo : WebServiceGPS::Route {
    WebServiceGPS::ArrayOfString additionalInfo;

    RouteWithAdditionalInfo() = default;
    explicit RouteWithAdditionalInfo(const WebServiceGPS::Route& route) : Route(route) {}

    bool operator==(const RouteWithAdditionalInfo&) const = default;
};

using ArrayOfRouteWithAdditionalInfo = std::vector<RouteWithAdditionalInfo>;

} // namespace qev
