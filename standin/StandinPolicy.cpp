#include "standin/StandinPolicy.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace standin {

namespace ws = WebServiceGPS;

namespace {

using P = ws::UserPrivilege;
using E = ws::ErrorCode;

// Port-type order. Reading is open to every valid ticket (what a session may
// see is narrowed by its handler: a driver sees only the vehicles open to
// him); changing the fleet needs the privilege of the window that changes it.
// Open writes: a place may be created by any user, since the place-selection
// window a host application opens offers creation whatever the privileges;
// tasks' and messages' popup flags, manual reads, device uploads, reports and
// the operation log belong to every session's ordinary work.
constexpr OperationPolicy kPolicies[] = {
    {"AddRegister", P::UPAdminVehicles, E::ErrPlateOrImeiLength},
    {"UpdateRegister", P::UPAdminVehicles, E::ErrUpdatePlate},
    {"UnRegisterPlate", P::UPAdminVehicles, E::ErrUnregisterPlate},
    {"ListPlates", P::UPNone, E::ErrReadDataBase},
    {"UpdateIcon", P::UPAdminVehicles, E::ErrUpdateIcon},
    {"SearchGPS", P::UPNone, E::ErrSearchTramas},
    {"SearchLastPosition", P::UPNone, E::ErrSearchTramas},
    {"AddTrama", P::UPNone, E::ErrSearchTramas},
    {"SyncGPSAndODB2Metrics", P::UPNone, E::ErrSearchTramas},
    {"ResetGarmin", P::UPAdminDevices, E::ErrNotFoundPlateEnabled},
    {"SendMessageToGarmin", P::UPSendMessages, E::ErrAddMsgGarmin},
    {"SearchMessagesGarmin", P::UPViewMessages, E::ErrReadDataBase},
    {"SearchMessagesFromGarmin", P::UPViewMessages, E::ErrReadDataBase},
    {"ListDestination", P::UPNone, E::ErrReadDataBase},
    {"GetDestination", P::UPNone, E::ErrReadDataBase},
    {"AddDestination", P::UPNone, E::ErrAddDestination},
    {"InsertDestination", P::UPNone, E::ErrAddDestination},
    {"DeleteDestination", P::UPAddDestination, E::ErrRemoveDestination},
    {"UpdateDestination", P::UPAddDestination, E::ErrUpdateDestination},
    {"AddRoute", P::UPAddTask, E::ErrAddRoute},
    {"UpdateRoute", P::UPAddTask, E::ErrUpdateRoute},
    {"DeleteRoute", P::UPAddTask, E::ErrRemoveRoute},
    {"SearchRoute", P::UPNone, E::ErrReadDataBase},
    // The server settings hold the customer's window designs and custom actions.
    {"SetConfig", P::UPEditCustomForms, E::ErrReadDataBase},
    {"GetConfig", P::UPNone, E::ErrReadDataBase},
    {"SearchMenus", P::UPNone, E::ErrReadDataBase},
    {"UpdateMenus", P::UPConfigureMessageList, E::ErrAddMenuForGarmin},
    {"GetLog", P::UPNone, E::ErrGetLogOperation},
    {"UpdateLog", P::UPNone, E::ErrUpdateLogOperation},
    {"UpdateUser", P::UPAdminUsersAndGroups, E::ErrReadDataBase},
    {"RemoveUsers", P::UPAdminUsersAndGroups, E::ErrReadDataBase},
    {"SearchUsers", P::UPNone, E::ErrReadDataBase},
    {"UpdateGroup", P::UPAdminUsersAndGroups, E::ErrReadDataBase},
    {"RemoveGroups", P::UPAdminUsersAndGroups, E::ErrReadDataBase},
    {"SearchGroups", P::UPNone, E::ErrReadDataBase},
    {"UserAuth", P::UPNone, E::ErrLogOn},
    {"UpdateUserSessions", P::UPNone, E::ErrLogOn},
    {"TogglePopup", P::UPNone, E::ErrReadDataBase},
    {"ExecuteSQL", P::UPNone, E::ErrExecuteSQL},
    {"UpdateReport", P::UPNone, E::ErrAddReport},
    {"DeleteReports", P::UPNone, E::ErrAddReport},
    {"SearchReports", P::UPNone, E::ErrReadDataBase},
    {"GetReport", P::UPNone, E::ErrReadDataBase},
    {"GetInstallerVersion", P::UPNone, E::ErrReadDataBase},
    {"AddFenceAlert", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"UpdateFenceAlert", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"RemoveFenceAlert", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"SearchFenceAlerts", P::UPNone, E::ErrReadDataBase},
    {"GetFenceAlert", P::UPNone, E::ErrReadDataBase},
    {"AddFenceMedia", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"DeleteFenceMedia", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"UpdateFenceMedia", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"GetFenceMediaFromGeoZone", P::UPNone, E::ErrReadDataBase},
    {"GetFenceMedia", P::UPNone, E::ErrReadDataBase},
    {"SearchGeoFencewithMedia", P::UPNone, E::ErrReadDataBase},
    {"AddFenceAlertSchedule", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"UpdateFenceAlertSchedule", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"RemoveFenceAlertSchedule", P::UPAdminAlertFences, E::ErrReadDataBase},
    {"SearchFenceAlertSchedules", P::UPNone, E::ErrReadDataBase},
    {"SearchNotices", P::UPNone, E::ErrSearchNoticesUser},
    {"UpdatePosposeNoticeUser", P::UPNone, E::ErrOperateNoticeUser},
    {"AddDevice", P::UPAdminDevices, E::ErrReadDataBase},
    {"UpdateDevice", P::UPAdminDevices, E::ErrReadDataBase},
    {"SearchDevices", P::UPNone, E::ErrReadDataBase},
    {"GetDevice", P::UPNone, E::ErrReadDataBase},
    {"GetKMLRoute", P::UPNone, E::ErrReadDataBase},
};

// Report queries read what the operations of the user's privileges read:
// vehicles, positions, places, tasks, menus, the operation log, fences,
// devices, reports and settings with any ticket (as their searches do),
// drivers' messages with the right to read them, the users of a vehicle with
// the right to administer vehicles, users and groups with the right to
// administer them (never the passwords). Sessions (live tickets), the
// sessions' activity and the demo's own tables are read by no report.
constexpr ReportTableRule kReportTables[] = {
    {"vehicles", P::UPNone, {}},
    {"vehicle_users", P::UPAdminVehicles, {}},
    {"gps_reads", P::UPNone, {}},
    {"gps_metrics", P::UPNone, {}},
    {"last_positions", P::UPNone, {}},
    {"last_reads", P::UPNone, {}},
    {"last_metrics", P::UPNone, {}},
    {"places", P::UPNone, {}},
    {"tasks", P::UPNone, {}},
    {"task_events", P::UPNone, {}},
    {"messages", P::UPViewMessages, {}},
    {"menus", P::UPNone, {}},
    {"operation_log", P::UPNone, {}},
    {"users", P::UPAdminUsersAndGroups, "password"},
    {"groups", P::UPAdminUsersAndGroups, {}},
    {"fence_alerts", P::UPNone, {}},
    {"schedules", P::UPNone, {}},
    {"fence_media", P::UPNone, {}},
    {"devices", P::UPNone, {}},
    {"reports", P::UPNone, {}},
    {"config", P::UPNone, {}},
    {"installer", P::UPNone, {}},
};

// SQLite's own functions that a report may need, lower case. Left out: the
// library's internals (fts3_tokenizer hands out an address, load_extension
// loads code), the connection's state (changes, last_insert_rowid,
// sqlite_offset, ...) and the full-text and R-tree helpers.
constexpr std::string_view kReportFunctions[] = {
    // texts and values
    "abs",
    "char",
    "coalesce",
    "format",
    "glob",
    "hex",
    "ifnull",
    "iif",
    "instr",
    "length",
    "like",
    "likelihood",
    "likely",
    "lower",
    "ltrim",
    "max",
    "min",
    "nullif",
    "printf",
    "quote",
    "random",
    "randomblob",
    "replace",
    "round",
    "rtrim",
    "sign",
    "soundex",
    "substr",
    "substring",
    "trim",
    "typeof",
    "unicode",
    "unlikely",
    "upper",
    "zeroblob",
    // dates
    "date",
    "time",
    "datetime",
    "julianday",
    "unixepoch",
    "strftime",
    "current_date",
    "current_time",
    "current_timestamp",
    // aggregates and windows
    "avg",
    "count",
    "group_concat",
    "string_agg",
    "sum",
    "total",
    "row_number",
    "rank",
    "dense_rank",
    "percent_rank",
    "cume_dist",
    "ntile",
    "lag",
    "lead",
    "first_value",
    "last_value",
    "nth_value",
    // mathematics
    "acos",
    "acosh",
    "asin",
    "asinh",
    "atan",
    "atan2",
    "atanh",
    "ceil",
    "ceiling",
    "cos",
    "cosh",
    "degrees",
    "exp",
    "floor",
    "ln",
    "log",
    "log10",
    "log2",
    "mod",
    "pi",
    "pow",
    "power",
    "radians",
    "sin",
    "sinh",
    "sqrt",
    "tan",
    "tanh",
    "trunc",
    // JSON
    "json",
    "json_array",
    "json_array_length",
    "json_extract",
    "json_insert",
    "json_object",
    "json_patch",
    "json_quote",
    "json_remove",
    "json_replace",
    "json_set",
    "json_type",
    "json_valid",
    "json_group_array",
    "json_group_object",
    "->",
    "->>",
};

struct TextLimit {
    std::string_view field; // class and member name
    qsizetype limit;        // UTF-16 units
    std::optional<E> error; // closer than the operation's own code
};

constexpr qsizetype kKiB = 1024, kMiB = 1024 * 1024;

// Names are those the users and groups windows edit (32 characters); a menu
// entry is what a navigation unit shows (47); designs, scripts, report
// layouts and voice files are whole documents. Every other text, identifiers
// and look-up keys included, stops at kDefaultTextLimit.
constexpr TextLimit kTextLimits[] = {
    {"PlateInfo.Plate", 20, E::ErrPlateOrImeiLength},
    {"PlateInfo.icon", 255, {}},
    {"PlateInfo.Description", 255, {}},
    {"UserPlateInfo.Username", 32, E::ErrVehicleSettingUsers},
    {"User.Name_", 32, {}},
    {"User.Password", 128, {}},
    {"User.Database", 64, {}},
    {"User.IMEI", 32, {}},
    {"Group.Name_", 32, {}},
    {"Destination.Description", 255, {}},
    {"Destination.Observation", 2000, {}},
    {"Destination.Clasification", 100, {}},
    {"Route.Description", 2000, {}},
    {"msgGarmin.bodytextplain", 1000, {}},
    {"msgGarminMenu.Body", 47, {}},
    {"Report.Name_", 255, {}},
    {"Report.Description", 2000, {}},
    {"Report.SQL", 64 * kKiB, {}},
    {"Report.FRF", 8 * kMiB, {}},
    {"ExecuteSQL.SQL", 64 * kKiB, {}},
    {"SetConfig.svalue", 8 * kMiB, {}},
    {"TFenceAlert.Name_", 255, {}},
    {"TFenceAlert.Body", 2000, {}},
    {"TSchedule.Name_", 255, {}},
    {"TFenceMedia.description", 255, {}},
    {"TFenceMedia.FileName", 255, {}},
    {"TFenceMedia.base64Data", 16 * kMiB, {}},
    {"NoticesUser.Body", 2000, {}},
    {"Device.Description", 255, {}},
};

const TextLimit* limitOf(std::string_view field) {
    static const auto byField = [] {
        std::map<std::string_view, const TextLimit*> m;
        for (const auto& l : kTextLimits)
            m.emplace(l.field, &l);
        return m;
    }();
    const auto it = byField.find(field);
    return it == byField.end() ? nullptr : it->second;
}

std::optional<LongText> checkText(const QString& text, const std::string& field,
                                  const TextLimit* own) {
    const qsizetype limit = own ? own->limit : kDefaultTextLimit;
    if (text.size() <= limit)
        return std::nullopt;
    return LongText{field, text.size(), limit, own ? own->error : std::nullopt};
}

std::optional<LongText> walk(const ws::ClassInfo& info, const void* object) {
    for (const auto& f : info.fields) {
        const std::string field = std::string(info.name) + "." + f.name;
        const TextLimit* own = limitOf(field);
        const void* value = f.in(object);
        std::optional<LongText> found;
        if (f.kind == ws::FieldKind::Text) {
            found = checkText(*static_cast<const QString*>(value), field, own);
        } else if (f.kind == ws::FieldKind::Object) {
            if (const void* child = f.classInfo->optionalValue(value))
                found = walk(*f.classInfo, child);
        } else if (f.kind == ws::FieldKind::Array) {
            const ws::ArrayInfo& a = *f.arrayInfo;
            if (a.itemKind != ws::FieldKind::Text && a.itemKind != ws::FieldKind::Object)
                continue;
            auto* array = const_cast<void*>(value);
            for (std::size_t i = 0, n = a.size(array); i < n && !found; ++i) {
                const void* item = a.at(array, i);
                found = a.itemKind == ws::FieldKind::Text
                            ? checkText(*static_cast<const QString*>(item), field, own)
                            : walk(*a.classInfo, item);
            }
        }
        if (found)
            return found;
    }
    return std::nullopt;
}

} // namespace

const OperationPolicy* policyOf(std::string_view operation) {
    for (const auto& p : kPolicies)
        if (p.operation == operation)
            return &p;
    return nullptr;
}

namespace {
// The longest text any field of a class, or of the objects it holds, may have.
qsizetype longestText(const ws::ClassInfo& info) {
    qsizetype longest = 0;
    for (const auto& f : info.fields) {
        const ws::ClassInfo* child =
            f.kind == ws::FieldKind::Object ? f.classInfo
            : f.kind == ws::FieldKind::Array && f.arrayInfo->itemKind == ws::FieldKind::Object
                ? f.arrayInfo->classInfo
                : nullptr;
        if (child && child != &info) {
            longest = std::max(longest, longestText(*child));
        } else if (f.kind == ws::FieldKind::Text ||
                   (f.kind == ws::FieldKind::Array &&
                    f.arrayInfo->itemKind == ws::FieldKind::Text)) {
            const TextLimit* own = limitOf(std::string(info.name) + "." + f.name);
            longest = std::max(longest, own ? own->limit : kDefaultTextLimit);
        }
    }
    return longest;
}
} // namespace

std::size_t requestBodyLimit(std::string_view operation, bool ticket) {
    constexpr std::size_t kUnticketed = std::size_t(64) << 10;
    constexpr std::size_t kLeast = std::size_t(4) << 20, kMost = std::size_t(64) << 20;
    const ws::OperationInfo* info = ws::model().findOperation(std::string(operation));
    if (!info || !ticket)
        return kUnticketed;
    return std::clamp(std::size_t(longestText(*info->request)) * 4 + kUnticketed, kLeast, kMost);
}

std::optional<LongText> findLongText(const ws::ClassInfo& info, const void* request) {
    return walk(info, request);
}

const ReportTableRule* reportTableRule(std::string_view table) {
    for (const auto& rule : kReportTables)
        if (rule.table.size() == table.size() &&
            std::equal(table.begin(), table.end(), rule.table.begin(),
                       [](char a, char b) { return std::tolower((unsigned char)a) == b; }))
            return &rule;
    return nullptr;
}

bool reportFunctionAllowed(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower((unsigned char)c));
    return std::find(std::begin(kReportFunctions), std::end(kReportFunctions), lower) !=
           std::end(kReportFunctions);
}

bool validCoordinates(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
           std::fabs(longitude) <= 180;
}

} // namespace standin
