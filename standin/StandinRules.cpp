/*
 * Describes, in compact text tables, the SOAP messages of each listed operation (data classes,
 * enumerations, and each operation's request and response elements) and checks XML elements
 * against them. The tables are parsed once, into function-local statics, on first use: classes()
 * and enums() from their source strings, and messages() from kOperations, which also adds the
 * ticket rule, the result kind and a leading '<op>Result' element. checkRequest and checkResponse
 * look up the operation's fields, then a Checker walks the element tree and requires each child's
 * namespace, order, presence and value form to match. The Checker stops at the first mismatch and
 * returns its Spanish message, or an empty string when everything fits. The name helpers and
 * alwaysWrittenOutputs read the same tables.
 */
#include "standin/StandinRules.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace standin {
namespace {

// Field kinds: s text, i int32, l int64, f float32, b boolean, d date-time,
// e:Enum, o:Class, [Item] an array whose items are a class, "string" or e:Enum.
// A trailing "?" marks a number, boolean or enumeration that only one variant
// of the client writes, so it may be missing.
struct Field {
    // The element's local name, compared with localName() of each child, so prefixes play no part.
    std::string name;
    // The kind code from the legend above, with any trailing '?' already removed, so 'b?' is
    // stored as 'b'. Arrays keep their brackets, as in '[string]'.
    std::string kind;
    // Set by parseFields for numbers, booleans and enumerations not marked '?'. Text, dates,
    // objects and arrays may always be absent. Checker::fields fails when a required element is
    // missing, and alwaysWrittenOutputs writes a default for each required output.
    bool required = false;
};
using Fields = std::vector<Field>;

// Splits a space-separated list of name:kind items at the first colon only, so 'Fence:o:TPolygon'
// yields name 'Fence' and kind 'o:TPolygon'. Order is kept because Checker::fields takes the field
// order as the order the XML elements must follow. An empty text gives no fields.
Fields parseFields(std::string_view text) {
    Fields out;
    std::istringstream in{std::string(text)};
    std::string item;
    while (in >> item) {
        const auto colon = item.find(':');
        Field f;
        f.name = item.substr(0, colon);
        f.kind = item.substr(colon + 1);
        bool optional = false;
        if (!f.kind.empty() && f.kind.back() == '?') {
            optional = true;
            f.kind.pop_back();
        }
        // An empty kind is treated as text, which is never required.
        const char k = f.kind.empty() ? 's' : f.kind.front();
        // Worked: 'Id:i' and 'Enabled:b' are required. 'Name:s', 'dateGPS:d',
        // 'Users:[UserPlateInfo]' and 'Fence:o:TPolygon' are not. 'typeUserSearch_:e:TypeUserGPS?'
        // is not required because of its '?'.
        f.required = !optional &&
                     (k == 'i' || k == 'l' || k == 'f' || k == 'b' || f.kind.rfind("e:", 0) == 0);
        out.push_back(std::move(f));
    }
    return out;
}

// Data classes by name, each with its fields in element order. The transparent std::less<>
// comparator lets find take a string_view without building a std::string. The names that follow
// 'o:' or sit inside '[...]' in other entries and in kOperations are looked up here.
const std::map<std::string, Fields, std::less<>>& classes() {
    static const auto table = [] {
        const std::pair<const char*, const char*> src[] = {
            {"PlateInfo", "Plate:s IMEI:l Enabled:b icon:s Description:s Users:[UserPlateInfo]"},
            {"UserPlateInfo", "UserId:s Username:s"},
            {"ResultError", "ErrorCodeInfo_:o:ErrorCodeInfo ErrorsCount:i"},
            {"ErrorCodeInfo", "TypeError:e:ErrorCode MessageError:s MessageExtraError:s"},
            {"SearchGPSFilter",
             "FromDate:s ToDate:s Plates:[string] TypeRoute_:e:TypeRoute RouteId:s"},
            {"PlateTramaGPS", "Plate:s trama:[msgGps] Details_:[msgGpsDetails]"},
            {"msgGps",
             "Timestamp:l Latitude:f Longitude:f Altitude:f Speed:f Course:f Distance:f Status:i "
             "dateGPS:d vehicleStatus:e:GPSVehicleStatus Address:s ODB2Detail:[OBD2Metric]"},
            {"OBD2Metric", "MetricDate:d MetricType:e:OBD2MetricTypes MetricValue:s"},
            {"msgGpsDetails", "IdRoute:s Action_:e:MenuAction textMessage:s ActivateDate:d"},
            {"msgGarmin",
             "Id:s Plate:s creation_date:d typemsggarmin_:e:TypeMessageGarmin bodytextplain:s "
             "SendTo_date:d ResponseGarmin_:o:ResponseGarmin"},
            {"ResponseGarmin",
             "ReadMessage_Date:d ResponseMessage_Date:d "
             "status_response:e:TypeMessageGarminClientToServer IsDeletedMessageForClient:b"},
            {"TOperationResult", "Errors:[TErrorCodeInfo] ServerProcessingTime:f ErrorsCount:i"},
            {"TErrorCodeInfo",
             "Id:s Code:i Priority:e:ErrorPriority DB:s DNS:s UserId:s DateTime:s UserMessage:s "
             "ExtraMessage:s ExceptionMessage:s StackTrace:s FileName:s LineNumber:i Method:s"},
            {"SearchFilter", "FromDate:s ToDate:s Plate:s typeMessage_:e:TypeMessageGarmin "
                             "SearchFilterStatus_:[e:TypeMessageGarminClientToServer] "
                             "IsDeleted:e:T_Boolean Popup:b"},
            {"Destination",
             "Id:i Description:s Latitude:f Longitude:f Observation:s Clasification:s"},
            {"Route", "Id:s Plate:s destination_:o:Destination DatePending:d ForwardId:s "
                      "DateFinish:d Description:s"},
            {"msgGarminMenu", "Id:s Plate:s Order:i Body:s Action:e:MenuAction RouteId:s"},
            {"LogOperation",
             "Id:s typeOperation_:e:TypeOperation IdRoute:s Plate:s Destination:i "
             "statusOperation_:e:StatusOperation IdSendGarminToBase:s bodyMessageGarminToBase:s "
             "dateMessageGarminToBase:d menuAction_:e:MenuAction"},
            {"User",
             "Id:s Name:s Password:s Database:s Group_:o:Group isDriver:b? IMEI:s dateActivity:s"},
            {"Group", "Id:s Name:s Privileges:[e:UserPrivilege]"},
            {"UserSession", "Date:s Operation:e:TypeUserActivity UserName:s"},
            {"Report", "Id:s Name:s Description:s SQL:s FRF:s Version:i"},
            {"TFenceAlert",
             "Id:s Name:s Active:b Fence:o:TPolygon Radius:i Plates:[string] OnEnterEvent:b? "
             "OnExitEvent:b? Events:[e:FenceEvent] ActivationTimeInterval:o:TSchedule "
             "UserIds:[string] Body:s FenceMedia_:[TFenceMedia]"},
            {"TPolygon", "Points:[TPoint] Color:i Type:e:PolygonType DestinationId:i"},
            {"TPoint", "Idx:i? Latitude:f Longitude:f"},
            {"TSchedule", "Id:s Name:s Intervals:[TTimeInterval]"},
            {"TTimeInterval", "Day:e:WeekDay StartHour:i FinishHour:i"},
            {"TFenceMedia",
             "Id:s description:s type_:e:TypeFenceData FileName:s sizedata:i base64Data:s "
             "datacreation:s idUserCreator:s idGeoFence:s"},
            {"FilterSearch", "UserId:s dateFrom:s dateTo:s TypeSearchNotices_:e:TypeSearchNotices"},
            {"NoticesUser", "IdNotice:s IdRecipient:s IdUser:s IdAlert:s Body:s creationDate:d "
                            "DiscardedFlag:e:TypeFlag DeletedFlag:e:TypeFlag "
                            "PosposeFlag:e:TypeFlag specificDate:d"},
            {"Device", "IMEI:s Description:s State:e:GPSLicDeviceState"},
            {"DeviceList", "Devices:[Device]"},
        };
        // Entries are added with emplace, so a repeated class name would keep its first
        // definition.
        std::map<std::string, Fields, std::less<>> m;
        for (const auto& [name, fields] : src)
            m.emplace(name, parseFields(fields));
        return m;
    }();
    return table;
}

// Enumerations by name, each with its values in the order written. alwaysWrittenOutputs takes the
// first value as an enumeration's default, so reordering a list changes that default.
// Checker::value matches values exactly, letter case included.
const std::map<std::string, std::vector<std::string>, std::less<>>& enums() {
    static const auto table = [] {
        const std::pair<const char*, const char*> src[] = {
            {"ErrorCode",
             "ErrNone ErrPlateOrImeiLength ErrConexionBD ErrExistsEnabledImeiPlate ErrReadDataBase "
             "ErrDisabledImeiPlate ErrEnabledImeiPlate ErrUnregisterPlate ErrUpdateIcon "
             "ErrSearchTramas "
             "ErrAddMsgGarmin ErrNotFoundPlateEnabled ErrAddDestination ErrRemoveDestination "
             "ErrUpdateDestination ErrAddRoute ErrRemoveRoute ErrUpdateRoute ErrModemDisabled "
             "ErrNameDestinationExists ErrSendMessageToGarmin ErrTypeMessageGarminIncorrect "
             "ErrDeleteMenuForGarmin ErrAddMenuForGarmin ErrFRF ErrGetLogOperation "
             "ErrUpdateLogOperation ErrRemoveDestinationInUse ErrAddReport ErrExecuteSQL "
             "ErrUpdatePlate ErrTicketInvalid ErrCretateNotice ErrSearchNoticesUser "
             "ErrOperateNoticeUser ErrUnregisterApplication ErrLogOn ErrLogOff "
             "ErrVehicleSettingUsers ErrVehicleGet"},
            {"ErrorPriority", "EPNone EPDebug EPInfo EPWarning EPError EPFatal"},
            {"GPSLicDeviceState", "LUSNone LUSInactive LUSActive LUSPending"},
            {"GPSVehicleStatus", "GPSVSNone GPSVSStarted GPSVSStopped"},
            {"MenuAction", "MANone MALoad MAUnload MAIncident MAFuelAndKm MASetGPSRoute"},
            {"OBD2MetricTypes",
             "NONE ENGINE_LOAD ENGINE_RPM SPEED THROTTLE_POS FUEL_LEVEL FUEL_TYPE "
             "FUEL_CONSUMPTION FUEL_ECONOMY"},
            {"PolygonType", "PTNone PTPoint PTRoute PTArea PTDestination"},
            {"StatusOperation", "status_NONE status_PROCCESS"},
            {"T_Boolean", "TBoolean_All TBooleanTrue TBooleanFalse"},
            {"TypeComunciationRemoting",
             "TypeComunicationRemotingSendMsg TypeComunicationRemotingResetGarmin "
             "TypeComunciationRemotingResetModem"},
            {"TypeFenceData", "TFD_NONE TFD_VOICE"},
            {"TypeFlag", "TF_NONE TF_TRUE TF_FALSE"},
            {"TypeMessageGarmin",
             "GarminNone Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_TRUE "
             "Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_FALSE "
             "Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO "
             "Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT Garmin_TEXT_MESSAGE_STATUS "
             "Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER "
             "Garmin_TEXT_MESSAGE_ACK Garmin_TEXT_MESSAGE_RECEIPT_A604_OPEN_SERVER_TO_CLIENT "
             "Garmin_CANNED_DELETED "
             "Garmin_CANNED_RESPONSE Garmin_STOP_DELETE_ALL Garmin_STOP_ADD_ROUTE "
             "Garmin_STOP_STATUS_ACK "
             "Garmin_STOP_ETA_ACK"},
            {"TypeMessageGarminClientToServer",
             "GarminClientToServerNone GarminClientToServerYes GarminClientToServerNo "
             "GarminClientToServerOk "
             "GarminClientToServerError GarminClientToServerUnRead GarminClientToServerRead "
             "GarminClientToServerNotFoudOrDeleted GarminClientToServerPending"},
            {"TypeOperation",
             "Op_NONE Op_AddRoute Op_DeleteRoute Op_UpdateRoute Op_NewSendGarminToBase "
             "Op_UnregisterPlate"},
            {"TypeRoute", "TypeRouteALL TypeRoutePending TypeRouteFinish"},
            {"TypeSearchNotices", "TSN_None TSN_Today"},
            {"TypeUserActivity", "TUA_NONE TUA_LOGON TUA_LOGOFF"},
            {"TypeUserGPS", "TUGPS_ALL TUGPS_DRIVERS TUGPS_NODRIVERS"},
            {"UserPrivilege",
             "UPNone UPAdminVehicles UPAddTask UPAdminUsersAndGroups UPAddDestination "
             "UPSendMessages UPViewMessages UPConfigureMessageList UPAdminDevices "
             "UPEditCustomForms UPAdminAlertFences UPAdminLicenses"},
            {"WeekDay", "WDMonday WDTuesday WDWednesday WDThursday WDFriday WDSaturday WDSunday"},
            {"FenceEvent", "FENone FEOnEnter FEOnExit"},
        };
        std::map<std::string, std::vector<std::string>, std::less<>> m;
        for (const auto& [name, values] : src) {
            std::istringstream in(values);
            std::vector<std::string> v;
            // Values are split on whitespace, so each concatenated literal piece must end or begin
            // with a space, or two names would fuse into one.
            for (std::string s; in >> s;)
                v.push_back(s);
            m.emplace(name, std::move(v));
        }
        return m;
    }();
    return table;
}

// One row per operation: its name and two field lists in the parseFields syntax, one for the
// request elements and one for the response outputs. messages() turns each row into an
// OperationRule plus its request and response field lists.
struct OperationMessages {
    const char* name;
    const char* request;  // fields after the ticket is named in the text
    const char* response; // outputs after the result record
};

// Port-type order. The request column starts with the ticket element where
// the operation carries one.
constexpr OperationMessages kOperations[] = {
    {"AddRegister", "Ticket_:s Plate_:o:PlateInfo", ""},
    {"UpdateRegister", "Ticket_:s Plate_:o:PlateInfo", ""},
    {"UnRegisterPlate", "Ticket_:s PLATE:s", ""},
    {"ListPlates", "Ticket_:s", "ListPlates_:[PlateInfo]"},
    {"UpdateIcon", "Ticket_:s PLATE:s ICON:s", ""},
    {"SearchGPS", "Ticket_:s Filter:o:SearchGPSFilter", "SearchResults:[PlateTramaGPS]"},
    {"SearchLastPosition", "Ticket_:s LastHours:i Plates:[string]",
     "SearchResults:[PlateTramaGPS] receivedMessages:[msgGarmin] sendMessages:[msgGarmin]"},
    {"AddTrama",
     "Ticket_:s plate:s dategps:s latitude:f longitude:f speed:f distance:f "
     "vehicleStatus:e:GPSVehicleStatus",
     ""},
    {"SyncGPSAndODB2Metrics", "Ticket:s IMEI:s Metrics:[msgGps]", "SyncCount:i"},
    {"ResetGarmin", "Ticket_:s PLATE:s typeReset_:e:TypeComunciationRemoting", ""},
    {"SendMessageToGarmin", "Ticket_:s Message:o:msgGarmin", ""},
    {"SearchMessagesGarmin", "Ticket_:s Filter_:o:SearchFilter", "SearchResults:[msgGarmin]"},
    {"SearchMessagesFromGarmin", "Ticket_:s Filter_:o:SearchFilter", "SearchResults:[msgGarmin]"},
    {"ListDestination", "Ticket_:s description:s clasification:[string]",
     "ListDestination_:[Destination]"},
    {"GetDestination", "Ticket_:s Id:i", "Dest:o:Destination"},
    {"AddDestination", "Ticket_:s AddDestination_:[Destination]", ""},
    {"InsertDestination", "Ticket_:s AddDestination_:o:Destination", "IdDestination:i"},
    {"DeleteDestination", "Ticket_:s IdDestinations:[string]", ""},
    {"UpdateDestination", "Ticket_:s UpdateDestination_:[Destination]", ""},
    {"AddRoute", "Ticket_:s AddRoute_:[Route]", ""},
    {"UpdateRoute", "Ticket_:s UpdateRoute_:[Route]", ""},
    {"DeleteRoute", "Ticket_:s IdRoute:[string]", ""},
    {"SearchRoute", "Ticket_:s Filter:o:SearchGPSFilter", "ListRoute_:[Route]"},
    {"SetConfig", "Ticket_:s svalue:s skey:s", ""},
    {"GetConfig", "Ticket_:s skey:s", "svalue:s"},
    {"SearchMenus", "Ticket_:s PLATE:s", "Menu_:[msgGarminMenu]"},
    {"UpdateMenus", "Ticket_:s PLATE:s Menu_:[msgGarminMenu]", ""},
    {"GetLog", "Ticket_:s", "SearchResults:[LogOperation]"},
    {"UpdateLog", "Ticket_:s IdLogs_:[string]", ""},
    {"UpdateUser", "Ticket_:s OldUser:o:User UpdatedUser:o:User", ""},
    {"RemoveUsers", "Ticket_:s UserIds:[string]", "removedUserIds:[string]"},
    {"SearchUsers", "Ticket_:s typeUserSearch_:e:TypeUserGPS?", "Users:[User]"},
    {"UpdateGroup", "Ticket_:s OldGroup:o:Group UpdatedGroup:o:Group", ""},
    {"RemoveGroups", "Ticket_:s GroupIds:[string]", "removedGroupIds:[string]"},
    {"SearchGroups", "Ticket_:s", "Groups:[Group]"},
    {"UserAuth", "U:o:User", "Privileges:[e:UserPrivilege] Ticket:s UserId:s"},
    {"UpdateUserSessions", "Ticket_:s Sessions:[UserSession] IMEI:l", "UpdatedSessionCount:i"},
    {"TogglePopup", "Ticket_:s ReceivedMessages:[string] SendMessages:[string]", ""},
    {"ExecuteSQL", "Ticket_:s SQL:s", "result:s"},
    {"UpdateReport", "Ticket_:s reportData:o:Report", ""},
    {"DeleteReports", "Ticket_:s reportIds:[string]", ""},
    {"SearchReports", "Ticket_:s", "reports:[Report]"},
    {"GetReport", "Ticket_:s reportId:s", "reportData:o:Report"},
    {"GetInstallerVersion", "", "Version:s Path:s"},
    {"AddFenceAlert", "Ticket:s FenceAlert:o:TFenceAlert", ""},
    {"UpdateFenceAlert", "Ticket:s FenceAlert:o:TFenceAlert", ""},
    {"RemoveFenceAlert", "Ticket:s Id:s", ""},
    {"SearchFenceAlerts", "Ticket:s", "FenceAlerts:[TFenceAlert]"},
    {"GetFenceAlert", "Ticket:s Id:s", "FenceAlert:o:TFenceAlert"},
    {"AddFenceMedia", "Ticket:s FenceMedia_:o:TFenceMedia", ""},
    {"DeleteFenceMedia", "Ticket:s IdFenceMedia:s", ""},
    {"UpdateFenceMedia", "Ticket:s FenceMedia_:o:TFenceMedia", ""},
    {"GetFenceMediaFromGeoZone", "Ticket:s idGeoFence:s", "FenceMedia_:[TFenceMedia]"},
    {"GetFenceMedia", "Ticket:s idFenceMedia:s", "FenceMedia_:o:TFenceMedia"},
    {"SearchGeoFencewithMedia", "Ticket:s latitude:f longitude:f radius:i",
     "DeletedIds:[string] GeoFences_:[TFenceAlert]"},
    {"AddFenceAlertSchedule", "Ticket:s Schedule:o:TSchedule", ""},
    {"UpdateFenceAlertSchedule", "Ticket:s Schedule:o:TSchedule", ""},
    {"RemoveFenceAlertSchedule", "Ticket:s Id:s", ""},
    {"SearchFenceAlertSchedules", "Ticket:s", "Schedules:[TSchedule]"},
    {"SearchNotices", "Ticket_:s FilterSearch_:o:FilterSearch", "NoticesUser_:[NoticesUser]"},
    {"UpdatePosposeNoticeUser", "Ticket_:s Notice_:o:NoticesUser", ""},
    {"AddDevice", "Ticket:s device:o:Device", ""},
    {"UpdateDevice", "Ticket:s device:o:Device", ""},
    {"SearchDevices", "Ticket:s", "devices:o:DeviceList"},
    {"GetDevice", "Ticket:s IMEI:s", "device:o:Device"},
    {"GetKMLRoute", "", ""},
};

// The parsed kOperations. rules keeps port-type order for operationRules and findOperation.
// requests and responses map each operation name to the children of its request element and of its
// response element.
struct Messages {
    std::vector<OperationRule> rules;
    std::map<std::string, Fields, std::less<>> requests;
    std::map<std::string, Fields, std::less<>> responses;
};

// Built once, on the first call. For each operation it reads the ticket from the first request
// field, picks the result record and puts that record before the outputs. For example, ListPlates
// gets the response fields ListPlatesResult:o:ResultError and then ListPlates_:[PlateInfo].
const Messages& messages() {
    static const Messages m = [] {
        Messages out;
        for (const auto& op : kOperations) {
            OperationRule rule;
            rule.name = op.name;
            Fields request = parseFields(op.request);
            // A ticket counts only as the first request field, and only when its name starts with
            // 'Ticket', which covers both 'Ticket_' and 'Ticket'. UserAuth (first field 'U') and
            // GetInstallerVersion (no fields) have no ticket.
            rule.hasTicket = !request.empty() && request.front().name.rfind("Ticket", 0) == 0;
            rule.ticketElement = rule.hasTicket ? request.front().name : std::string();
            // GetKMLRoute has no result record. Operations whose ticket element is exactly
            // 'Ticket' answer with TOperationResult. All the others, those with 'Ticket_' and
            // those without a ticket, answer with ResultError.
            if (rule.name == "GetKMLRoute")
                rule.result = ResultKind::None;
            else if (rule.ticketElement == "Ticket")
                rule.result = ResultKind::OperationResult;
            else
                rule.result = ResultKind::ResultError;
            Fields response;
            // The result element is named after the operation, as in 'AddRegisterResult', and
            // comes before the outputs, so its order index is 0 in Checker::fields. It is an
            // object, so it is not required.
            if (rule.result != ResultKind::None) {
                Field result;
                result.name = rule.name + "Result";
                result.kind = rule.result == ResultKind::OperationResult ? "o:TOperationResult"
                                                                         : "o:ResultError";
                response.push_back(result);
            }
            for (auto& f : parseFields(op.response))
                response.push_back(std::move(f));
            out.requests.emplace(rule.name, std::move(request));
            out.responses.emplace(rule.name, std::move(response));
            out.rules.push_back(std::move(rule));
        }
        return out;
    }();
    return m;
}

// Returns true for an empty string too. Used so that whitespace between child elements is not
// taken as text.
bool isBlank(const char* s) {
    for (; *s; ++s)
        if (!std::strchr(" \t\r\n", *s))
            return false;
    return true;
}

// Integer check for an XML text: base 10, the whole text consumed, and the value inside [low,
// high].
bool parseInteger(const char* text, long long low, long long high) {
    // strtoll returns 0 with no error for an empty text, so an empty text is refused first.
    if (!*text)
        return false;
    char* end = nullptr;
    // errno is cleared so that an ERANGE from this call alone marks an overflow of long long.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // strtoll skips leading whitespace, so the first character is tested separately, and any
    // trailing character leaves end short of the terminator. Worked: '2147483648' parses but
    // exceeds INT32_MAX, so it fails as an 'i'; ' 5' and '5 ' both fail.
    return errno == 0 && *end == '\0' && v >= low && v <= high && !std::strchr(" \t\r\n", *text);
}

// Float check for the lexical forms of xsd:float.
bool parseFloat(const char* text) {
    // The XML Schema spellings of the infinities and of not-a-number are accepted as written.
    // Other spellings, such as 'inf', 'nan' or '+INF', reach the character test below and fail
    // there.
    if (!std::strcmp(text, "INF") || !std::strcmp(text, "-INF") || !std::strcmp(text, "NaN"))
        return true;
    if (!*text || std::strchr(" \t\r\n", *text))
        return false;
    // Only digits, signs, '.' and the exponent letters pass, which keeps out hexadecimal and word
    // forms that strtod would accept, such as '0x1p3'.
    for (const char* p = text; *p; ++p)
        if (!std::strchr("0123456789+-.eE", *p))
            return false;
    // strtod must then consume the whole text. '1.2.3' stops at the second '.', '1e' stops before
    // the 'e', and '-' converts nothing, so all three fail.
    char* end = nullptr;
    std::strtod(text, &end);
    return *end == '\0';
}

// xsd:dateTime: yyyy-mm-ddThh:mm:ss with optional fraction and zone.
bool parseDateTime(const char* t) {
    // Checks the shape only. The first 19 characters must follow the pattern: each 'd' position
    // takes any digit and every other character must match exactly; the values of the digits are
    // not compared.
    const std::string_view s(t);
    if (s.size() < 19)
        return false;
    const char* pattern = "dddd-dd-ddTdd:dd:dd";
    for (size_t i = 0; i < 19; ++i) {
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i]))
                              : s[i] != pattern[i])
            return false;
    }
    size_t i = 19;
    // A fraction is optional, but once its '.' is present it needs at least one digit, so seconds
    // followed by a bare '.' fail.
    if (i < s.size() && s[i] == '.') {
        ++i;
        const size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        if (i == start)
            return false;
    }
    // After the seconds and the fraction, only three endings are accepted: nothing, a final 'Z',
    // or an offset of exactly six characters such as '+01:00'. Anything else, like '+0100', fails.
    if (i == s.size())
        return true;
    if (s[i] == 'Z')
        return i + 1 == s.size();
    if ((s[i] == '+' || s[i] == '-') && s.size() == i + 6)
        return std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isdigit(static_cast<unsigned char>(s[i + 2])) && s[i + 3] == ':' &&
               std::isdigit(static_cast<unsigned char>(s[i + 4])) &&
               std::isdigit(static_cast<unsigned char>(s[i + 5]));
    return false;
}

// Validates one element tree against the field tables. Each check method calls fail() and returns
// false at the first mismatch, and callers return at once, so error holds only that first message.
// ns_ is the single namespace that every checked element must resolve to.
class Checker {
public:
    explicit Checker(std::string_view ns) : ns_(ns) {}

    // Empty while nothing has failed; check() returns it as its result.
    std::string error;

    // Checks an element whose children are the given fields. There must be no stray text, and each
    // child element must be in ns_, known, in increasing field order and hold a valid value. Every
    // required field must be present. where is the element path used in messages.
    bool fields(const pugi::xml_node& element, const Fields& fields, const std::string& where) {
        if (!noText(element, where))
            return false;
        // Order index of the last matched field. Each child must have a higher index, so the
        // fields form a sequence in which each appears at most once. Worked with PlateInfo (Plate,
        // IMEI, Enabled, ...): Enabled then IMEI gives index 1 after 2 and fails as out of order,
        // and two Plate elements fail the same way.
        int last = -1;
        std::vector<bool> seen(fields.size(), false);
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            // Text nodes were already checked by noText, and comments and processing instructions
            // are skipped.
            if (child.type() != pugi::node_element)
                continue;
            const std::string name = localName(child);
            const std::string path = where + "/" + name;
            if (!inNamespace(child, path))
                return false;
            // Linear search by local name. The prefix has been stripped; the namespace was checked
            // just above.
            int index = -1;
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i].name == name)
                    index = static_cast<int>(i);
            if (index < 0)
                return fail("elemento desconocido " + path);
            if (index <= last)
                return fail("elemento fuera de orden o repetido: " + path);
            last = index;
            seen[static_cast<size_t>(index)] = true;
            if (!value(child, fields[static_cast<size_t>(index)].kind, path))
                return false;
        }
        // Missing required fields can be found only once all children have been seen. A left-out
        // object, array, text or date field is accepted because it is never required.
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !seen[i])
                return fail("falta el elemento " + where + "/" + fields[i].name);
        return true;
    }

    // Checks one node against a kind. An array kind '[X]' needs every child to be named after X.
    // '[string]' wants <string> children checked as text, '[e:UserPrivilege]' wants
    // <UserPrivilege> children checked against that enumeration, and '[Route]' wants <Route>
    // children checked as class Route. Any number of items passes, none included.
    bool value(const pugi::xml_node& node, const std::string& kind, const std::string& where) {
        if (kind.front() == '[') {
            // Strips the brackets, so '[e:UserPrivilege]' becomes 'e:UserPrivilege'.
            const std::string item = kind.substr(1, kind.size() - 2);
            const bool isEnum = item.rfind("e:", 0) == 0;
            const std::string itemElement = isEnum ? item.substr(2) : item;
            const std::string itemKind = item == "string" ? "s" : isEnum ? item : "o:" + item;
            if (!noText(node, where))
                return false;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element)
                    continue;
                const std::string path = where + "/" + localName(child);
                if (localName(child) != itemElement)
                    return fail("elemento de lista desconocido " + path);
                if (!inNamespace(child, path) || !value(child, itemKind, path))
                    return false;
            }
            return true;
        }
        // An object kind recurses into fields() with the field list of the named class.
        if (kind.rfind("o:", 0) == 0) {
            const auto it = classes().find(kind.substr(2));
            return fields(node, it->second, where);
        }
        // A simple value may hold only text; any element inside it fails before its text is read.
        if (node.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; }))
            return fail("elemento dentro de un valor simple: " + where);
        // child_value gives the text of the first text child, or an empty string for an empty
        // element. So an empty <Id/> passes as text but fails as any number, boolean, date or
        // enumeration.
        const char* text = node.child_value();
        bool ok = true;
        switch (kind.front()) {
        case 's':
            break;
        // Integers are range-checked as xsd:int here and as xsd:long below.
        case 'i':
            ok = parseInteger(text, INT32_MIN, INT32_MAX);
            break;
        case 'l':
            ok = parseInteger(text, INT64_MIN, INT64_MAX);
            break;
        case 'f':
            ok = parseFloat(text);
            break;
        // The four xsd:boolean forms, matched exactly and with case.
        case 'b':
            ok = !std::strcmp(text, "true") || !std::strcmp(text, "false") ||
                 !std::strcmp(text, "1") || !std::strcmp(text, "0");
            break;
        case 'd':
            ok = parseDateTime(text);
            break;
        // An exact, case-sensitive match against the enumeration's values. An unknown enumeration
        // yields an empty list, so every value fails.
        case 'e': {
            const auto& values = enumValues(std::string_view(kind).substr(2));
            ok = false;
            for (const auto& v : values)
                ok = ok || v == text;
            break;
        }
        // Any other leading letter is refused as a value kind.
        default:
            ok = false;
        }
        // The message quotes the text as received and the full element path, for example valor no
        // válido "abc" en AddTrama/latitude.
        if (!ok)
            return fail("valor no válido \"" + std::string(text) + "\" en " + where);
        return true;
    }

private:
    // Stores the message and returns false, so a check can fail in one statement.
    bool fail(std::string text) {
        error = std::move(text);
        return false;
    }
    // Fails when a structured element holds non-blank text or CDATA beside its child elements.
    // Whitespace and line breaks between child elements are allowed.
    bool noText(const pugi::xml_node& element, const std::string& where) {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) &&
                !isBlank(child.value()))
                return fail("texto dentro de un elemento estructurado: " + where);
        }
        return true;
    }
    // Compares the namespace resolved from the node's own prefix with ns_. An element with a
    // different prefix still passes if that prefix is bound to the same URI.
    bool inNamespace(const pugi::xml_node& n, const std::string& where) {
        if (namespaceOf(n) != ns_)
            return fail("elemento en otro espacio de nombres: " + where);
        return true;
    }
    std::string ns_;
};

// Shared body of checkRequest and checkResponse. It picks the request or response table, checks
// the top element's local name and namespace, then checks its children. It returns an empty string
// when everything fits, otherwise the first message.
std::string check(const pugi::xml_node& element, std::string_view op, std::string_view ns,
                  bool request) {
    const auto& table = request ? messages().requests : messages().responses;
    const auto it = table.find(op);
    if (it == table.end())
        return "operación desconocida " + std::string(op);
    // Worked: op 'ListPlates' expects an element named 'ListPlates' as a request and
    // 'ListPlatesResponse' as a response.
    const std::string expected = std::string(op) + (request ? "" : "Response");
    // The mismatch message shows the received qualified name, prefix included, as element.name()
    // gives it.
    if (localName(element) != expected)
        return "se esperaba el elemento " + expected + " y llegó " + element.name();
    Checker checker(ns);
    if (namespaceOf(element) != ns)
        return "elemento en otro espacio de nombres: " + expected;
    checker.fields(element, it->second, expected);
    return checker.error;
}

} // namespace

// Drops any prefix up to the first colon. 'tns:ListPlates' gives 'ListPlates', and a name with no
// colon is returned whole.
std::string localName(const pugi::xml_node& element) {
    const std::string_view name = element.name();
    const auto colon = name.find(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Resolves the element's prefix through the nearest declaration. It looks for xmlns:prefix (or
// xmlns when there is no prefix) on the element, then on each ancestor in turn. It returns an
// empty string when none declares it, which matches only an empty expected namespace.
std::string namespaceOf(const pugi::xml_node& element) {
    const std::string_view name = element.name();
    const auto colon = name.find(':');
    const std::string attr = colon == std::string_view::npos
                                 ? std::string("xmlns")
                                 : "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node p = element; p; p = p.parent())
        if (const pugi::xml_attribute a = p.attribute(attr.c_str()))
            return a.value();
    return {};
}

// Returns the first element child with that local name, whatever its prefix or namespace, or a
// null node, which tests false, when none matches.
pugi::xml_node childNamed(const pugi::xml_node& parent, std::string_view name) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == name)
            return c;
    return {};
}

// The rules in kOperations order, one per row.
const std::vector<OperationRule>& operationRules() {
    return messages().rules;
}

// Linear, case-sensitive search that returns null for a name not in kOperations.
const OperationRule* findOperation(std::string_view name) {
    for (const auto& r : messages().rules)
        if (r.name == name)
            return &r;
    return nullptr;
}

namespace {
// Field names of a table entry in element order, or an empty list for an unknown key.
std::vector<std::string> names(const std::map<std::string, Fields, std::less<>>& table,
                               std::string_view key) {
    std::vector<std::string> out;
    const auto it = table.find(key);
    if (it != table.end())
        for (const auto& f : it->second)
            out.push_back(f.name);
    return out;
}
} // namespace

// Request children of the operation, with the ticket element first where there is one.
std::vector<std::string> requestElementNames(std::string_view op) {
    return names(messages().requests, op);
}

// Response children, starting with the '<op>Result' element for every operation except
// GetKMLRoute.
std::vector<std::string> responseElementNames(std::string_view op) {
    return names(messages().responses, op);
}

// Element names of a data class, in the order Checker::fields requires.
std::vector<std::string> classElementNames(std::string_view dataClass) {
    return names(classes(), dataClass);
}

std::string checkRequest(const pugi::xml_node& element, std::string_view op, std::string_view ns) {
    return check(element, op, ns, true);
}

std::string checkResponse(const pugi::xml_node& element, std::string_view op, std::string_view ns) {
    return check(element, op, ns, false);
}

// Gives a default text for each required response output: the first value of its enumeration,
// 'false' for a boolean, or '0' for any number. Worked: SyncGPSAndODB2Metrics gives (SyncCount, 0)
// and InsertDestination gives (IdDestination, 0). The result record is an object, so it is never
// among them. An unknown operation gives an empty list.
std::vector<std::pair<std::string, std::string>> alwaysWrittenOutputs(std::string_view op) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto it = messages().responses.find(op);
    if (it == messages().responses.end())
        return out;
    for (const auto& f : it->second) {
        if (!f.required)
            continue;
        if (f.kind.rfind("e:", 0) == 0)
            out.emplace_back(f.name, enumValues(std::string_view(f.kind).substr(2)).front());
        else
            out.emplace_back(f.name, f.kind == "b" ? "false" : "0");
    }
    return out;
}

// The values of an enumeration in declared order. The static empty list lets an unknown name
// return a reference that stays valid.
const std::vector<std::string>& enumValues(std::string_view enumeration) {
    static const std::vector<std::string> none;
    const auto it = enums().find(enumeration);
    return it == enums().end() ? none : it->second;
}

} // namespace standin
