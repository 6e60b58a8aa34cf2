/*
 * Answers the operations of a GPS fleet web service from a SQLite store. Service::handle checks
 * the operation's policy and the session's privilege, then runs the handler that Impl::on
 * registered under the operation's name; an operation with no handler gets an empty success
 * answer. Each handler reads its request from the XML element and refuses over-long texts. It then
 * runs under the database lock unless registered without it, and OpError and DatabaseError become
 * error answers before the response is wrapped in an envelope. The two position searches write
 * their XML straight from rows into a shell cut from the empty response, and ExecuteSQL runs
 * report queries on a reader connection bounded by an authorizer, a deadline, bounded string
 * functions and limits on memory, value and answer size.
 */
#include "standin/StandinService.h"
#include "standin/StandinFences.h"

#include "standin/StandinGeo.h"
#include "standin/StandinPolicy.h"
#include "standin/StandinText.h"

#include "webservice/WebServiceGPS.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <malloc.h>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace standin {

namespace ws = WebServiceGPS;

namespace {

// A refusal of the server: the result record reports it and the call ends.
struct OpError {
    // The handlers' catch turns these three into errorAnswer's arguments in this order: code to
    // the result record, message for the user, extra as the detail.
    ws::ErrorCode code;
    std::string message;
    std::string extra;
};

// The length is passed with the pointer because a string_view need not end in a NUL, and bytes
// past its size must not be read.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
// The inverse of q: every text from a request goes through here before it is bound to a statement
// or compared with a column.
std::string str(const QString& s) {
    return s.toStdString();
}

// A NULL column read through optionalInteger stays nullopt, so an unset date in the store gives an
// unset date in the response object.
std::optional<ws::TXSDateTime> date(std::optional<std::int64_t> ms) {
    if (!ms)
        return std::nullopt;
    return ws::TXSDateTime::fromUtcMSecs(*ms);
}

// Used to bind optional dates: nullopt binds as NULL, a date as its milliseconds since 1970 in
// UTC.
std::optional<std::int64_t> ms(const std::optional<ws::TXSDateTime>& d) {
    if (!d)
        return std::nullopt;
    return d->utcMSecs();
}

// A task's end: the program sends its empty date (day 0, 30 December 1899)
// for a task that has not ended, which keeps it pending.
std::optional<std::int64_t> finishMs(const std::optional<ws::TXSDateTime>& d) {
    // A day count of zero or less (the empty date and anything before it) stores NULL, which
    // SearchRoute, UnRegisterPlate and DeleteDestination read with "date_finish IS NULL" as a
    // pending task.
    if (!d || d->toDayCount() <= 0)
        return std::nullopt;
    return d->utcMSecs();
}

// Enumerations go to the database, to privilege checks and to error codes as their underlying
// integer.
template <class E>
int ord(E value) {
    return static_cast<int>(value);
}

// Milliseconds since 1970 of a UTC date and time.
std::int64_t utcMs(int y, int m, int d, int h, int n, int s) {
    // Zero-initialised so fields not set below (day of week, day of year, DST flag) carry no
    // garbage into timegm.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = n;
    tm.tm_sec = s;
    // timegm reads the fields as UTC whatever the local zone, and carries fields out of range over
    // into the next ones; its seconds are scaled to milliseconds.
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// "dd.mm.yyyy,hh:nn" in UTC, the filters' date text; also an xs:dateTime,
// "dd/mm/yyyy hh:nn:ss", as manual reads may carry, and yyyymmddThhnnss.
// nullopt when empty or unreadable.
std::optional<std::int64_t> parseDateText(const std::string& text) {
    // An empty text is no date at all: callers then leave the bound out (searches) or refuse the
    // request (AddTrama).
    if (text.empty())
        return std::nullopt;
    // The xs:dateTime form is tried first, so a text that form reads never reaches the sscanf
    // patterns below.
    if (const auto x = ws::TXSDateTime::fromXml(text))
        return x->utcMSecs();
    // Zeroed so a date with no time part has midnight and the range checks below see defined
    // values.
    int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0;
    // The basic form yyyymmddThhnnss, in which the companion library sends
    // its GPS reads.
    if (text.size() == 15 && text[8] == 'T' &&
        std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d", &y, &m, &d, &h, &n, &s) == 6) {
        // The basic form checks each field's range; hours, minutes and seconds need no lower bound
        // here since %2d after fixed digits gives none negative in this 15-character form.
        if (m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || n > 59 || s > 59)
            return std::nullopt;
        return utcMs(y, m, d, h, n, s);
    }
    char sep1 = 0, sep2 = 0;
    // Day, separator, month, separator, year, then %*[, T] skips one or more commas, spaces or T's
    // before h:n:s. Example: "05.03.2024,14:30" sets d=5, m=3, y=2024, h=14, n=30 and stops at the
    // missing ":ss", so got is 7 and the seconds are 0.
    const int got = std::sscanf(text.c_str(), "%d%c%d%c%d%*[, T]%d:%d:%d", &d, &sep1, &m, &sep2, &y,
                                &h, &n, &s);
    // Fewer than 5 fields means no full date; both separators must be the same one of '.', '/',
    // '-', so "05.03/2024" is refused. Hours to seconds are checked for negatives because %d
    // accepts a sign.
    if (got < 5 || sep1 != sep2 || (sep1 != '.' && sep1 != '/' && sep1 != '-') || m < 1 || m > 12 ||
        d < 1 || d > 31 || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
        return std::nullopt;
    // Time parts sscanf did not reach count as zero: "05/03/2024" gives midnight of 5 March 2024
    // UTC.
    return utcMs(y, m, d, got >= 6 ? h : 0, got >= 7 ? n : 0, got >= 8 ? s : 0);
}

// Each byte is cast to unsigned char before tolower, which is undefined for negative values other
// than EOF; used for substring matching in ListDestination and for table names in the report
// authorizer.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// XML text of a data object, as the stand-in keeps the objects it only stores
// and gives back (fence alerts, schedules, media, devices).
template <class T>
std::string objectXml(const T& obj) {
    // Stored objects are kept whole as XML text in an xml column; objectFromXml reads them back.
    return StoredObjectXml(obj);
}

template <class T>
T objectFromXml(const std::string& text) {
    // A text that does not parse gives a value-initialised T instead of an error, so a damaged row
    // reads as an empty object.
    pugi::xml_document doc;
    ws::SoapError error;
    T obj{};
    if (ws::parseXml(doc, text, &error))
        ws::readFields(doc.document_element(), obj);
    return obj;
}

// The companion library sends the events of a fence alert as an `Events` array
// of `FenceEvent` names; the program sends two booleans. Both reach the store
// as the booleans. Answers carry the program's form only: the library never
// reads fence alerts, and an answer with both forms is valid in neither.
void readLibraryEvents(const pugi::xml_node& alertElement, ws::TFenceAlert& alert) {
    // Without an Events element the two booleans are left as the request's own fields set them.
    const auto events = childNamed(alertElement, "Events");
    if (!events)
        return;
    // Both are cleared first so the array alone decides: an array naming neither event, or only
    // unknown names, stores both as false.
    alert.OnEnterEvent = alert.OnExitEvent = false;
    for (auto e = events.first_child(); e; e = e.next_sibling()) {
        const std::string_view v = e.child_value();
        // Accumulated with OR, so a name repeated or given in any order sets its flag once.
        alert.OnEnterEvent = alert.OnEnterEvent || v == "FEOnEnter";
        alert.OnExitEvent = alert.OnExitEvent || v == "FEOnExit";
    }
}

} // namespace

namespace {

// Megabytes as the user reads them.
std::string megabytes(std::int64_t bytes) {
    // Whole mebibytes, rounded down by the shift: 1.5 MiB reads as "1 MB".
    return std::to_string(bytes >> 20) + " MB";
}

// Seconds as the operator reads them: "20", or "0,5" for a part of one.
std::string secondsText(std::chrono::milliseconds ms) {
    // Whole seconds print bare; otherwise one decimal with a comma, truncated: 20000 ms gives
    // "20", 1500 gives "1,5", 1550 also "1,5".
    if (ms.count() % 1000 == 0)
        return std::to_string(ms.count() / 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%lld,%lld", static_cast<long long>(ms.count() / 1000),
                  static_cast<long long>(ms.count() % 1000 / 100));
    return text;
}

// What a report query's authorizer refused first, told in Spanish.
struct ReportGuard {
    // The session whose privileges decide which tables a report may read; the guard is shared by
    // reportAuthorizer and BoundedFunctions through pointers and references.
    const SessionInfo& session;
    // The names of the database's tables, lower case: a name read that is
    // none of them is a common table expression's.
    std::set<std::string, std::less<>> tables;
    // Only the first refusal is kept; runReportQuery's failed() prefers it to SQLite's own
    // message, which after a denied statement only says that access was not authorized.
    std::string refusal;
};

// Report queries only read: a SELECT (with recursive common table
// expressions) of the tables open to the session's privileges, calling the
// functions a report needs. Everything else (PRAGMA, ATTACH, BEGIN, writes,
// ...) is refused when the statement is prepared.
int reportAuthorizer(void* context, int action, const char* arg1, const char* arg2,
                     const char* database, const char*) {
    // SQLite passes back the ReportGuard given to sqlite3_set_authorizer. refuse records the first
    // reason and returns SQLITE_DENY, which makes sqlite3_prepare_v2 fail for the whole statement.
    auto& guard = *static_cast<ReportGuard*>(context);
    const auto refuse = [&](std::string text) {
        if (guard.refusal.empty())
            guard.refusal = std::move(text);
        return SQLITE_DENY;
    };
    switch (action) {
    // Plain SELECTs and recursive common table expressions need no check; what they read arrives
    // as SQLITE_READ and what they call as SQLITE_FUNCTION.
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        // For SQLITE_FUNCTION SQLite gives the function's name in the second argument; only names
        // reportFunctionAllowed accepts may be called.
        if (arg2 && reportFunctionAllowed(arg2))
            return SQLITE_OK;
        return refuse("La función " + std::string(arg2 ? arg2 : "") +
                      " no está permitida en las consultas de informes.");
    // A read arrives once per column with the table in arg1, the column in arg2 and the schema
    // name in database.
    case SQLITE_READ: {
        const std::string table = arg1 ? arg1 : "";
        // A common table expression's own rows (its tables are read apart).
        if (!database && !guard.tables.contains(lower(table)))
            return SQLITE_OK;
        // A table with no rule is refused outright, whatever the session's privileges.
        const ReportTableRule* rule = reportTableRule(table);
        if (!rule)
            return refuse("Las consultas de informes no pueden leer la tabla " + table + ".");
        // UPNone needs no privilege; any other privilege must be held by the session.
        if (rule->privilege != ws::UserPrivilege::UPNone &&
            !guard.session.has(ord(rule->privilege)))
            return refuse("Su usuario no tiene permiso para leer la tabla " + table + ".");
        // Compared without regard to case, as SQLite names columns. SQLITE_IGNORE makes SQLite
        // read that column as NULL instead of failing the query, so SELECT * still works on the
        // table.
        if (arg2 && !rule->hiddenColumn.empty() &&
            sqlite3_stricmp(arg2, rule->hiddenColumn.data()) == 0)
            return SQLITE_IGNORE;
        return SQLITE_OK;
    }
    default:
        return refuse("Las consultas de informes solo pueden leer datos (SELECT).");
    }
}

// Interrupts a report query at its deadline, also in the middle of one
// costly step, and again every tenth of a second after it until the query
// ends (SQLite forgets an interrupt that comes between two statements).
class Deadline {
public:
    // The deadline is fixed before the thread starts. The thread sleeps until it or until the
    // destructor sets done_; on timeout it interrupts, then repeats every 100 ms so an interrupt
    // landing between two statements of a multi-statement query is not lost.
    Deadline(sqlite3* handle, std::chrono::milliseconds limit)
        : at_(std::chrono::steady_clock::now() + limit) {
        try {
            thread_ = std::thread([this, handle] {
                std::unique_lock lock(mutex_);
                // True when the destructor set done_ first: the query ended in time and the thread
                // leaves without interrupting.
                if (ended_.wait_until(lock, at_, [this] { return done_; }))
                    return;
                do
                    sqlite3_interrupt(handle);
                while (!ended_.wait_for(lock, std::chrono::milliseconds(100),
                                        [this] { return done_; }));
            });
        } catch (const std::system_error&) {
            // Without a thread of its own, the progress handler alone stops it.
        }
    }
    // done_ is set under the mutex so the waiting thread cannot test the predicate, miss the
    // change and then sleep through the notify.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        // Not joinable when the thread could not be created; the destructor then only sets the
        // flag.
        if (thread_.joinable())
            thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Read both by the progress handler and by failed(), which reports a passed deadline as a
    // timeout even when SQLite's error code is another.
    bool passed() const { return std::chrono::steady_clock::now() >= at_; }

    // SQLite's progress handler: stops the query once the deadline passed.
    static int check(void* deadline) { return static_cast<const Deadline*>(deadline)->passed(); }

private:
    const std::chrono::steady_clock::time_point at_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    // Declared last so at_, mutex_, ended_ and done_ are built before the thread that reads them
    // starts, and destroyed only after the destructor joins it.
    std::thread thread_;
};

// SQLite's virtual machine steps between two looks at the deadline.
constexpr int kStepsBetweenLooks = 1000;

// Whether a text is UTF-8 that XML 1.0 carries as it is: no NUL nor other
// control character than tab, line feed and carriage return, no surrogate, no
// U+FFFE or U+FFFF, and no malformed sequence.
bool xmlCarries(std::string_view text) {
    // Walks the text one code point at a time; the first byte of a multibyte sequence says how
    // many continuation bytes follow.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            // Of the characters below 0x20, only tab, line feed and carriage return are allowed.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++p;
            continue;
        }
        // n is the count of continuation bytes: 0xF0 and above take 3, 0xE0 and above 2, 0xC2 and
        // above 1. Bytes 0x80 to 0xC1 are a stray continuation byte or a lead that could only
        // start an overlong two-byte form, so they get -1.
        int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        // Leads above 0xF4 would encode past U+10FFFF; end - p <= n means the sequence is cut
        // short by the end of the text.
        if (n < 0 || c > 0xF4 || end - p <= n)
            return false;
        // The lead byte keeps 0x3F >> n of its bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, "é".
        char32_t cp = c & (0x3F >> n);
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // The smallest code point each length may carry: E0 80 80 decodes to 0, below 0x800, and
        // is refused as an overlong form.
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Surrogates and the two noncharacters U+FFFE and U+FFFF are not characters XML 1.0
        // allows.
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
            cp == 0xFFFF)
            return false;
        p += n + 1;
    }
    return true;
}

// The answer of a report query as it is built: plain, or escaped as the
// text of an XML element; bounded by the bytes it may reach.
class ReportAnswer {
public:
    // The limit counts only bytes added after construction: in XML mode out already holds the
    // envelope's start, which start_ records and limit_ adds to.
    ReportAnswer(std::string& out, bool xml, std::size_t limit)
        : out_(out), xml_(xml), limit_(out.size() + limit) {}

    // Plain mode copies as is; XML mode copies runs of ordinary bytes in one append and replaces
    // each special byte by its entity.
    void append(std::string_view text) {
        if (!xml_) {
            out_ += text;
        } else {
            const char* run = text.data();
            for (const char* p = run; p != text.data() + text.size(); ++p) {
                // Quotes need no entity in element text. A carriage return goes as &#13; because
                // an XML parser turns a literal one into a line feed.
                const char* entity = *p == '&'    ? "&amp;"
                                     : *p == '<'  ? "&lt;"
                                     : *p == '>'  ? "&gt;"
                                     : *p == '\r' ? "&#13;"
                                                  : nullptr;
                if (!entity)
                    continue;
                out_.append(run, p);
                out_ += entity;
                run = p + 1;
            }
            out_.append(run, text.data() + text.size());
        }
        // Checked after appending, so out may pass the limit by the length of one append before
        // the throw. The user text shows the limit in MB and the detail in bytes: an
        // 8,388,608-byte limit reads "8 MB".
        if (out_.size() > limit_)
            throw ReportError("El resultado de la consulta supera el tamaño máximo de " +
                                  megabytes(std::int64_t(limit_ - start_)) +
                                  ". Acote el periodo o los vehículos.",
                              "la respuesta pasa de " + std::to_string(limit_ - start_) + " bytes");
    }

private:
    std::string& out_;
    const bool xml_;
    // Initialised from out_ before limit_ by declaration order, so limit_ - start_ is always the
    // limit the caller gave.
    const std::size_t start_ = out_.size();
    const std::size_t limit_;
};

// Uppercase hex, two digits per byte: 0xAB gives "AB". The buffer of 512 characters holds 256
// bytes, so a long blob reaches ReportAnswer's size check every 256 bytes instead of once at its
// end.
void appendHex(ReportAnswer& answer, const unsigned char* bytes, int size) {
    static const char digits[] = "0123456789ABCDEF";
    char buf[512];
    for (int i = 0; i < size;) {
        int n = 0;
        for (; i < size && n < int(sizeof buf); ++i) {
            buf[n++] = digits[bytes[i] >> 4];
            buf[n++] = digits[bytes[i] & 15];
        }
        answer.append(std::string_view(buf, std::size_t(n)));
    }
}

// The work one call of a function whose cost grows with the product of its
// texts' lengths may do: a second or so.
constexpr std::int64_t kFunctionWork = std::int64_t(1) << 30;

// SQLite's functions whose one call may take longer than the whole query
// may (a search of a long text in a long text, a printf() that repeats a
// character a billion times), taken over on the report connection: a call
// within bounds is run by SQLite's own function on a connection of plain
// functions; one past them fails the query. No interrupt stops a call
// midway, so its cost is bounded before it starts.
class BoundedFunctions {
public:
    // Opens an in-memory connection of its own whose built-in functions run the real work, then
    // registers a replacement of each listed function on the report connection. SQLite calls
    // call() with the Bound as user data; the LIKE and GLOB operators go through these functions
    // too.
    BoundedFunctions(sqlite3* report, ReportGuard& guard, int valueBytes)
        : guard_(guard), valueBytes_(valueBytes) {
        // NOMUTEX because the connection is only used from the thread stepping the report query.
        if (sqlite3_open_v2(":memory:", &plain_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // sqlite3_open_v2 may give a handle even when it fails, and that handle must still be
            // closed.
            sqlite3_close(plain_);
            throw DatabaseError("cannot open a connection for the report's functions");
        }
        // The same length limit as the report connection, so a result past it fails inside the
        // plain connection with SQLITE_TOOBIG.
        sqlite3_limit(plain_, SQLITE_LIMIT_LENGTH, valueBytes);
        const struct {
            const char* name;
            int args;
            Cost cost;
        } functions[] = {
            {"instr", 2, Cost::Product},   {"replace", 3, Cost::Product},
            {"like", 2, Cost::Product},    {"like", 3, Cost::Product},
            {"glob", 2, Cost::Product},    {"trim", 2, Cost::Product},
            {"ltrim", 2, Cost::Product},   {"rtrim", 2, Cost::Product},
            {"printf", -1, Cost::Printed}, {"format", -1, Cost::Printed},
        };
        for (const auto& f : functions) {
            // Pushed before registering so the user data pointer is the element's final address; a
            // deque never moves elements on push_back.
            bound_.push_back(Bound{this, f.name, f.cost, {}});
            sqlite3_create_function_v2(report, f.name, f.args, SQLITE_UTF8, &bound_.back(), call,
                                       nullptr, nullptr, nullptr);
        }
    }
    // Every cached statement is finalized before the connection closes, since sqlite3_close
    // refuses with SQLITE_BUSY while statements remain.
    ~BoundedFunctions() {
        for (auto& b : bound_)
            for (auto& [args, stmt] : b.statements)
                sqlite3_finalize(stmt);
        sqlite3_close(plain_);
    }
    BoundedFunctions(const BoundedFunctions&) = delete;
    BoundedFunctions& operator=(const BoundedFunctions&) = delete;

private:
    // Product bounds search and replace style functions by the product of their first two
    // arguments' byte lengths; Printed bounds printf by the widths and precisions its format asks
    // for.
    enum class Cost {
        Product, // the first two arguments' lengths multiplied
        Printed, // the widths and precisions of a printf() format
    };
    // owner leads back from SQLite's user data to the BoundedFunctions; statements caches one
    // prepared call per argument count, since printf and format take any number.
    struct Bound {
        BoundedFunctions* owner;
        std::string name;
        Cost cost;
        std::map<int, sqlite3_stmt*> statements; // by number of arguments
    };

    // The characters a printf() format (SQLite's) writes at least for its
    // widths and precisions, given its arguments; a '*' takes the next one.
    static std::int64_t printedWidths(int argc, sqlite3_value** argv) {
        // A NULL format gives a null pointer, which the loop test p && *p turns into a total of 0.
        // next indexes the arguments after the format, which '*' and each conversion consume in
        // order.
        const auto* f = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        int next = 1;
        // A '*' takes the next argument; a negative one counts by its size, as printf reads it as
        // a left-justified width. Digits are capped at INT32_MAX so a long run of them cannot
        // overflow.
        const auto number = [&](const char*& p) -> std::int64_t {
            if (*p == '*') {
                ++p;
                const std::int64_t v = next < argc ? sqlite3_value_int64(argv[next]) : 0;
                ++next;
                return v < 0 ? -(v + 1) + 1 : v;
            }
            std::int64_t v = 0;
            while (*p >= '0' && *p <= '9')
                v = std::min<std::int64_t>(v * 10 + (*p++ - '0'), INT32_MAX);
            return v;
        };
        std::int64_t total = 0;
        // Example: "%*d%5s" with arguments 7, 1, 'a': '*' reads 7 (next 2), d consumes argument 2
        // (next 3), %5s adds 5 and consumes 3; the total is 12.
        for (const char* p = f; p && *p; ++p) {
            if (*p != '%')
                continue;
            ++p;
            // "%%" prints one percent sign and consumes no argument.
            if (*p == '%')
                continue;
            while (*p && std::strchr("-+ #0!,", *p))
                ++p;
            total += number(p);
            if (*p == '.')
                total += number(++p);
            while (*p == 'l')
                ++p;
            // A format ending in the middle of a conversion adds nothing more.
            if (!*p)
                break;
            ++next; // the value converted
        }
        return total;
    }

    static void call(sqlite3_context* context, int argc, sqlite3_value** argv) {
        auto& b = *static_cast<Bound*>(sqlite3_user_data(context));
        BoundedFunctions& self = *b.owner;
        // The refusal goes into the guard shared with reportAuthorizer, so failed() reports it
        // instead of the bare "too costly" error SQLite gives.
        const auto refuse = [&](std::string text) {
            if (self.guard_.refusal.empty())
                self.guard_.refusal = std::move(text);
            sqlite3_result_error(context, "too costly", -1);
        };
        // The +1 keeps an empty argument from making the product zero. Example: two texts of
        // 40,000 bytes give 1.6e9, past 2^30 (about 1.07e9), and are refused; two of 30,000 bytes
        // give 9.0e8 and run.
        if (b.cost == Cost::Product && argc >= 2) {
            const std::int64_t work = std::int64_t(sqlite3_value_bytes(argv[0]) + 1) *
                                      std::int64_t(sqlite3_value_bytes(argv[1]) + 1);
            if (work > kFunctionWork)
                return refuse("La función " + b.name +
                              " recibe textos demasiado largos para una consulta de informes.");
        } else if (b.cost == Cost::Printed && argc >= 1 &&
                   printedWidths(argc, argv) > self.valueBytes_) {
            return refuse("Un valor de la consulta supera el tamaño máximo de " +
                          megabytes(self.valueBytes_) + ".");
        }
        // Prepared on first use of this argument count: replace with 3 arguments gives "SELECT
        // replace(?1, ?2, ?3)". A statement that failed to prepare stays null and is tried again
        // next call.
        sqlite3_stmt*& stmt = b.statements[argc];
        if (!stmt) {
            std::string sql = "SELECT " + b.name + "(";
            for (int i = 1; i <= argc; ++i)
                sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
            sql += ")";
            if (sqlite3_prepare_v2(self.plain_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                sqlite3_result_error(context, sqlite3_errmsg(self.plain_), -1);
                return;
            }
        }
        // Each argument is bound to the parameter one higher, since SQL parameters count from 1.
        for (int i = 0; i < argc; ++i)
            sqlite3_bind_value(stmt, i + 1, argv[i]);
        // The result is copied into the caller's context before the reset below, since the column
        // value lasts only until the statement is reset. TOOBIG and NOMEM keep their codes so
        // failed() reports them as size and memory limits.
        if (sqlite3_step(stmt) == SQLITE_ROW)
            sqlite3_result_value(context, sqlite3_column_value(stmt, 0));
        else if (sqlite3_errcode(self.plain_) == SQLITE_TOOBIG)
            sqlite3_result_error_toobig(context);
        else if (sqlite3_errcode(self.plain_) == SQLITE_NOMEM)
            sqlite3_result_error_nomem(context);
        else
            sqlite3_result_error(context, sqlite3_errmsg(self.plain_), -1);
        // Reset and cleared so the cached statement is ready for the next call and holds no
        // reference to this call's arguments.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    ReportGuard& guard_;
    const int valueBytes_;
    sqlite3* plain_ = nullptr;
    std::deque<Bound> bound_; // stable addresses: SQLite holds them
};

// Runs a report query into answer (see executeSqlText); peak gets the most
// memory SQLite took for it at once.
void runReportQuery(Database& db, const std::string& sql, const SessionInfo& session,
                    const ReportLimits& limits, ReportAnswer& answer, std::int64_t& peak) {
    // Held for the whole query, destroyed last. Peak is declared after it, so Peak's destructor
    // reads the bound's peak before it goes, on a normal return and on a throw alike.
    const Database::MemoryBound bound(limits.memoryBytes);
    const struct Peak {
        const Database::MemoryBound& bound;
        std::int64_t& out;
        ~Peak() { out = bound.peak(); }
    } keepPeak{bound, peak};
    // A reader connection of its own, so a report runs without the service's database lock.
    const Database::Reader reader = db.openReader();
    sqlite3* const handle = reader.get();
    // No string or blob on this connection may pass valueBytes; longer ones fail with
    // SQLITE_TOOBIG.
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, limits.valueBytes);
    // Sorts and temporary tables stay in the connection's bounded memory,
    // never in files.
    if (sqlite3_exec(handle, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DatabaseError(sqlite3_errmsg(handle));
    // The table names are read before the authorizer is installed, so this read of sqlite_schema
    // is not checked against the report rules.
    ReportGuard guard{session, {}, {}};
    {
        Statement tables(handle, "SELECT lower(name) FROM sqlite_schema WHERE type = 'table'");
        while (tables.step())
            guard.tables.emplace(tables.text(0));
    }
    // Declared after the guard and before the deadline: destruction runs in reverse, so the
    // deadline thread is joined first and the functions' connection is closed before the guard and
    // the reader go.
    const BoundedFunctions bounded(handle, guard, limits.valueBytes);
    sqlite3_set_authorizer(handle, reportAuthorizer, &guard);
    const Deadline deadline(handle, limits.time);
    // The handler runs every 1000 virtual machine steps, so even without the deadline thread a
    // query stops soon after its time passes.
    sqlite3_progress_handler(handle, kStepsBetweenLooks, Deadline::check,
                             const_cast<Deadline*>(&deadline));
    // Always throws. A timeout is checked first because an interrupted query reports no other
    // useful cause; then the first refusal by the authorizer or a bounded function; then memory,
    // value size, and last SQLite's own message.
    const auto failed = [&] {
        const int code = sqlite3_errcode(handle);
        const std::string detail = sqlite3_errmsg(handle);
        if (code == SQLITE_INTERRUPT || deadline.passed())
            throw ReportError("La consulta ha superado el tiempo máximo de " +
                                  secondsText(limits.time) +
                                  " segundos y se ha detenido. Acote el periodo o los vehículos.",
                              "detenida a los " + std::to_string(limits.time.count()) + " ms");
        if (!guard.refusal.empty())
            throw ReportError(guard.refusal, guard.refusal);
        if (code == SQLITE_NOMEM)
            throw ReportError("La consulta necesita más memoria de la permitida (" +
                                  megabytes(limits.memoryBytes) +
                                  "). Acote el periodo o los vehículos.",
                              detail);
        if (code == SQLITE_TOOBIG)
            throw ReportError("Un valor de la consulta supera el tamaño máximo de " +
                                  megabytes(limits.valueBytes) + ".",
                              detail);
        throw ReportError("Error al ejecutar la consulta: " + detail, detail);
    };
    // A query of several statements writes several result sets; every one after the first starts
    // with #DATASET#.
    bool firstSet = true;
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    // Each pass prepares the next statement of the text; next points past it, so the loop ends
    // when the whole text has been consumed.
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(handle, tail, static_cast<int>(end - tail), &raw, &next) !=
            SQLITE_OK)
            failed();
        // Finalized on every path, including the throws from failed() inside this pass.
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
        tail = next;
        // A null statement with SQLITE_OK is text with nothing to run: whitespace or a comment.
        if (!raw)
            continue; // blanks or a comment after the last statement
        // Checked besides the authorizer: a statement SQLite itself marks as writing is refused
        // before it is stepped.
        if (!sqlite3_stmt_readonly(raw))
            throw ReportError("Las consultas de informes solo pueden leer datos (SELECT).",
                              "una sentencia que escribe");
        // A statement with no columns writes nothing and is skipped without being stepped.
        const int columns = sqlite3_column_count(raw);
        if (columns == 0)
            continue;
        if (!firstSet)
            answer.append("#DATASET#");
        firstSet = false;
        // The header lists column names joined by #COLUMN#. Example: columns a and b with one row
        // (1, 'x') give "a#COLUMN#b#ROW#1#COLUMN#x".
        for (int c = 0; c < columns; ++c) {
            if (c)
                answer.append("#COLUMN#");
            const char* name = sqlite3_column_name(raw, c);
            const std::string_view text = name ? name : "";
            // Checked in both modes: a name that XML could not carry is refused instead of being
            // sent.
            if (!xmlCarries(text))
                throw ReportError("El nombre de la columna " + std::to_string(c + 1) +
                                      " tiene caracteres que no pueden enviarse.",
                                  "un nombre de columna que XML no admite");
            answer.append(text);
        }
        int rc;
        std::int64_t row = 0;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            ++row;
            answer.append("#ROW#");
            for (int c = 0; c < columns; ++c) {
                if (c)
                    answer.append("#COLUMN#");
                // NULL writes nothing between its separators; integers and texts go as SQLite's
                // text of them.
                switch (sqlite3_column_type(raw, c)) {
                case SQLITE_NULL:
                    break;
                case SQLITE_FLOAT: {
                    // %.15g prints 0.1 as "0.1" and 1e20 as "1e+20", the shortest form for up to
                    // 15 significant digits.
                    char buf[40];
                    const int n =
                        std::snprintf(buf, sizeof buf, "%.15g", sqlite3_column_double(raw, c));
                    answer.append(std::string_view(buf, std::size_t(n)));
                    break;
                }
                // Blobs go as hex, so any bytes reach the answer as text XML can carry.
                case SQLITE_BLOB:
                    appendHex(answer,
                              static_cast<const unsigned char*>(sqlite3_column_blob(raw, c)),
                              sqlite3_column_bytes(raw, c));
                    break;
                default: {
                    const auto* t = sqlite3_column_text(raw, c);
                    // A null pointer means either an empty value or a failed allocation; the
                    // connection's error code tells which.
                    if (!t && sqlite3_errcode(handle) == SQLITE_NOMEM)
                        failed();
                    const std::string_view text(reinterpret_cast<const char*>(t),
                                                t ? std::size_t(sqlite3_column_bytes(raw, c)) : 0);
                    // A text XML cannot carry fails the whole query, naming the column and the
                    // 1-based row so the user can read it with hex().
                    if (!xmlCarries(text))
                        throw ReportError(
                            "El valor de la columna " + std::string(sqlite3_column_name(raw, c)) +
                                " en la fila " + std::to_string(row) +
                                " tiene caracteres que no pueden enviarse (un carácter nulo o de "
                                "control). Léalo con hex().",
                            "un texto que XML no admite");
                    answer.append(text);
                }
                }
            }
        }
        // Any code other than SQLITE_DONE ends the query through failed(), which turns it into the
        // matching ReportError.
        if (rc != SQLITE_DONE)
            failed();
    }
}

} // namespace

// The plain form of a report query: no escaping, the answer bounded by answerBytes, and the memory
// peak measured but discarded.
std::string executeSqlText(Database& db, const std::string& sql, const SessionInfo& session,
                           const ReportLimits& limits) {
    std::string out;
    ReportAnswer answer(out, false, limits.answerBytes);
    std::int64_t peak = 0;
    runReportQuery(db, sql, session, limits, answer, peak);
    return out;
}

struct Service::Impl {
    // Answers longer than this (1 MiB) have their response objects freed on a detached thread.
    static constexpr std::size_t kLargeAnswerBytes = std::size_t(1) << 20;

    using Handler = std::function<std::string(const pugi::xml_node&, const SessionInfo*)>;

    // The store gives the database; the reference to both must outlive the Impl.
    Store& store;
    Database& db;
    // Keyed by operation name; std::less<> lets handle() look up op.name without building a
    // std::string.
    std::map<std::string, Handler, std::less<>> handlers;

    const ReportLimits reportLimits;
    // Counts report queries in progress, refused ones included until they leave; ExecuteSQL raises
    // and lowers it.
    std::atomic<int> reportsRunning{0};
    // A report whose memory peak or answer passes 16 MiB triggers malloc_trim when it ends.
    static constexpr std::int64_t kTrimmedReportBytes = std::int64_t(16) << 20;

    // Every handler is registered here, so the map is complete before the first request.
    Impl(Store& s, ReportLimits limits) : store(s), db(s.db()), reportLimits(limits) {
        registerAll();
    }

    // Registers the handler of the operation whose request is Req. The handler
    // fills the response; a result record it leaves unset answers success. A
    // handler that returns a text writes the whole answer itself. It
    // runs with the database locked unless lockDb is false (then it locks
    // around its own units of work).
    template <class Req, class F>
    void on(F f, bool lockDb = true) {
        using Resp = typename ws::OperationTraits<Req>::Response;
        // Captured by value in the handler so the operation's name is looked up again in errors
        // and policies on each call.
        const std::string name = ws::OperationTraits<Req>::info().name;
        handlers[name] = [this, f, name, lockDb](const pugi::xml_node& element,
                                                 const SessionInfo* session) {
            // A request that does not parse becomes a SOAP fault instead of an error answer, since
            // no request fields could be read.
            Req req{};
            try {
                ws::readFields(element, req);
            } catch (const ws::SoapException& e) {
                throw ServiceFault(std::string("Petición ilegible: ") + e.what());
            }
            const OperationRule& op = *findOperation(name);
            // Every text field is checked against its limit before the handler runs; the refusal
            // uses the text's own error code, else the operation policy's.
            if (const auto text = findLongText(ws::classInfo<Req>(), &req))
                return errorAnswer(
                    op, ws::kTargetNamespace, ord(text->error.value_or(policyOf(name)->error)),
                    "Un texto supera la longitud permitida (" + std::to_string(text->limit) +
                        " caracteres como máximo).",
                    text->field + ": " + std::to_string(text->length) + " caracteres");
            Resp resp{};
            try {
                // An empty lock when lockDb is false. It ends with the try block, so the envelope
                // below is built after the database is released.
                std::unique_lock<std::recursive_mutex> guard;
                if (lockDb)
                    guard = db.lock();
                // The handler's signature chooses how it is called. One returning a std::string
                // writes the whole answer itself, which is returned as is, skipping envelope and
                // the freeing below; the others fill resp.
                if constexpr (std::is_invocable_r_v<std::string, F, Req&, Resp&,
                                                    const SessionInfo&>)
                    return f(req, resp, *session); // the whole answer's text
                else if constexpr (std::is_invocable_v<F, Req&, Resp&, const SessionInfo&,
                                                       const pugi::xml_node&>)
                    f(req, resp, *session, element);
                else if constexpr (std::is_invocable_v<F, Req&, Resp&, const SessionInfo&>)
                    f(req, resp, *session);
                else
                    f(req, resp);
            } catch (const OpError& e) {
                // The handler's own refusal; its code is the operation's error code as an integer.
                return errorAnswer(op, ws::kTargetNamespace, ord(e.code), e.message, e.extra);
            } catch (const DatabaseError& e) {
                // Any database failure answers with the read error code, a generic message for the
                // user and the library's text as detail.
                return errorAnswer(op, ws::kTargetNamespace, ord(ws::ErrorCode::ErrReadDataBase),
                                   "Error de acceso a la base de datos.", e.what());
            }
            std::string text = envelope(resp);
            // The objects of a large answer (a large fleet's positions) are
            // freed on a thread of their own while the answer goes out (here,
            // should no thread be had).
            if (text.size() > kLargeAnswerBytes) {
                try {
                    // The response is moved into the lambda before the thread is made; if the
                    // thread cannot be made, the lambda and the response are destroyed right here.
                    std::thread([freed = std::move(resp)] {}).detach();
                } catch (const std::system_error&) {
                }
            }
            return text;
        };
    }

    // The response's first field, when it is an object, is its result record. One left unset is
    // emplaced with default values, which answer success, before the response is serialised.
    template <class Resp>
    static std::string envelope(Resp& resp) {
        const ws::ClassInfo& info = ws::classInfo<Resp>();
        if (!info.fields.empty() && info.fields[0].kind == ws::FieldKind::Object) {
            const auto& result = info.fields[0];
            if (!result.classInfo->optionalValue(result.in(&resp)))
                result.classInfo->optionalEmplace(result.in(&resp));
        }
        return ws::makeResponseEnvelope(resp);
    }

    // An answer without its results, for a handler that writes them itself
    // right after the result record (whose end tag is resultEnd).
    class AnswerShell {
    public:
        // The shell is the envelope of the response with its results empty; results are spliced in
        // right after the first occurrence of the result record's end tag.
        AnswerShell(std::string text, std::string_view resultEnd) : text_(std::move(text)) {
            const std::size_t at = text_.find(resultEnd);
            if (at == std::string::npos)
                throw DatabaseError("the answer has no result record");
            resultsAt_ = at + resultEnd.size();
        }
        // Starts the answer in out, room made for about `results` bytes.
        void begin(std::string& out, std::size_t results) {
            // Room for the shell, the results estimate and 64 bytes for the wrapping tags, so a
            // large answer is written without growing the buffer.
            out.reserve(text_.size() + results + 64);
            out.append(text_, 0, resultsAt_);
            resultsStart_ = out.size();
            out += "<SearchResults>";
        }
        // Ends it; an empty array is not written at all.
        void end(std::string& out, bool any) {
            // Example: with results, out becomes the shell up to </SearchGPSResult>, then
            // <SearchResults>, the rows, </SearchResults>, then the rest of the shell; with none,
            // the opening tag is cut off and only the shell remains.
            if (any)
                out += "</SearchResults>";
            else
                out.resize(resultsStart_);
            out.append(text_, resultsAt_);
        }

    private:
        std::string text_;
        std::size_t resultsAt_ = 0;
        std::size_t resultsStart_ = 0;
    };

    // An answer of an operation that has no handler of its own: its result
    // record reports success and every output is empty.
    static std::string emptyAnswer(const std::string& op) {
        // The response is built through the model by name: created, its result record emplaced
        // with success defaults, serialised and destroyed in that order.
        const ws::OperationInfo* info = ws::model().findOperation(op);
        // An operation the model does not know is a SOAP fault, not an error answer.
        if (!info)
            throw ServiceFault("Operación desconocida: " + op);
        void* obj = info->response->create();
        if (!info->response->fields.empty() &&
            info->response->fields[0].kind == ws::FieldKind::Object) {
            const auto& result = info->response->fields[0];
            result.classInfo->optionalEmplace(result.in(obj));
        }
        std::string text = ws::makeEnvelope(*info->response, obj);
        info->response->destroy(obj);
        return text;
    }

    // ---- shared reads ----

    // Plates, looked up by any text.
    using PlateSet = std::set<std::string, std::less<>>;

    // Whether a session sees the vehicle v: ?1 whether it sees every vehicle,
    // ?2 its user's id (bound by bindVisibility).
    static constexpr const char* kVisibleVehicle =
        "(?1 OR NOT EXISTS(SELECT 1 FROM vehicle_users u WHERE u.plate = v.plate) OR "
        "EXISTS(SELECT 1 FROM vehicle_users u WHERE u.plate = v.plate AND u.user_id = ?2))";

    // ?1 is 1 for a session with UPAdminVehicles. Example: a user "u7" without it sees a vehicle
    // with no user list and one whose list has u7, but not one listing only u3.
    static void bindVisibility(Statement& st, const SessionInfo& s) {
        st.bind(1, s.has(ord(ws::UserPrivilege::UPAdminVehicles)) ? 1 : 0).bind(2, s.userId);
    }

    // The rows come sorted by plate, and SQLite's byte-wise order matches std::string's, so each
    // insert at end() with the hint costs no search.
    PlateSet visiblePlates(const SessionInfo& s) {
        PlateSet out;
        auto st = db.prepare(std::string("SELECT v.plate FROM vehicles v WHERE ") +
                             kVisibleVehicle + " ORDER BY v.plate");
        bindVisibility(st, s);
        // In order, each goes in at the end.
        while (st.step())
            out.emplace_hint(out.end(), st.view(0));
        return out;
    }

    // The plates a request names that the session may see, or all it may see
    // when it names none.
    PlateSet platesOf(const ws::ArrayOfString& asked, const SessionInfo& s) {
        // Plates asked for that the session cannot see, or that do not match a visible plate
        // exactly, are dropped without a refusal. Asking only for unseen plates gives an empty
        // set, not all plates.
        auto visible = visiblePlates(s);
        if (asked.empty())
            return visible;
        PlateSet out;
        for (const auto& p : asked)
            if (visible.count(str(p)))
                out.insert(str(p));
        return out;
    }

    // The plate of the registered vehicle that a plate asked names, whatever
    // its case (as registration refuses a plate another vehicle has in
    // another case, and the companion library compares them; SQLite's NOCASE
    // folds a to z only, as the library does); nullopt when none has it.
    std::optional<std::string> registeredPlate(const std::string& asked, bool* enabled = nullptr) {
        // An exact match is tried first so it wins over one differing in case. Example: "abc123"
        // with "ABC123" registered misses the first query and finds "ABC123" in the second, which
        // is returned as stored. enabled is written only when a vehicle is found.
        for (const char* sql : {"SELECT plate, enabled FROM vehicles WHERE plate = ?",
                                "SELECT plate, enabled FROM vehicles WHERE plate = ? COLLATE "
                                "NOCASE"}) {
            auto st = db.prepare(sql);
            st.with(asked);
            if (st.step()) {
                if (enabled)
                    *enabled = st.integer(1) != 0;
                return st.text(0);
            }
        }
        return std::nullopt;
    }

    // The registered plate, or the refusal with code.
    std::string requirePlate(const std::string& asked, ws::ErrorCode code,
                             bool* enabled = nullptr) {
        // Callers work with the stored spelling from here on, so later statements match the plate
        // exactly.
        if (auto plate = registeredPlate(asked, enabled))
            return std::move(*plate);
        // The refusal carries the code the calling operation reports.
        throw OpError{code, "La matrícula " + asked + " no está registrada.", {}};
    }

    // appendReadStart reads these by position: 2 time, 3 to 8 latitude to distance, 9 status, 10
    // vehicle status, 11 address; lastPositionsAnswer's query lists the same columns in the same
    // order.
    static constexpr const char* kReadColumns =
        "r.id, r.plate, r.time, r.latitude, r.longitude, r.altitude, r.speed, r.course, "
        "r.distance, r.status, "
        "r.vehicle_status, r.address";

    // messageFrom reads these by position, 0 to 9.
    static constexpr const char* kMessageColumns =
        "id, plate, created, type, body, sent, read_time, response_time, response, deleted";

    // NULL send, read and response times leave the matching dates unset; the type and response
    // codes are stored as the enumerations' integers.
    static ws::msgGarmin messageFrom(const Statement& st) {
        ws::msgGarmin m;
        m.Id = q(st.text(0));
        m.Plate = q(st.text(1));
        m.creation_date = date(st.optionalInteger(2));
        m.typemsggarmin_ = static_cast<ws::TypeMessageGarmin>(st.integer(3));
        m.bodytextplain = q(st.text(4));
        m.SendTo_date = date(st.optionalInteger(5));
        ws::ResponseGarmin r;
        r.ReadMessage_Date = date(st.optionalInteger(6));
        r.ResponseMessage_Date = date(st.optionalInteger(7));
        r.status_response = static_cast<ws::TypeMessageGarminClientToServer>(st.integer(8));
        r.IsDeletedMessageForClient = st.integer(9) != 0;
        m.ResponseGarmin_ = r;
        return m;
    }

    // Filters are added only when present, each under its own numbered parameter so binding by
    // number stays the same whatever the mix. Unreadable dates leave that bound out.
    std::vector<ws::msgGarmin> searchMessages(const ws::SearchFilter& f, bool fromVehicle,
                                              const SessionInfo& s) {
        const auto plates = visiblePlates(s);
        std::string sql =
            std::string("SELECT ") + kMessageColumns + " FROM messages WHERE from_vehicle = ?1";
        const auto from = parseDateText(str(f.FromDate));
        const auto to = parseDateText(str(f.ToDate));
        if (from)
            sql += " AND created >= ?2";
        if (to)
            sql += " AND created <= ?3";
        if (!f.Plate.isEmpty())
            sql += " AND plate = ?4";
        if (f.typeMessage_ != ws::TypeMessageGarmin::GarminNone)
            sql += " AND type = ?5";
        // IsDeleted is three-valued: true and false filter, any other value takes both.
        if (f.IsDeleted == ws::T_Boolean::TBooleanTrue)
            sql += " AND deleted = 1";
        else if (f.IsDeleted == ws::T_Boolean::TBooleanFalse)
            sql += " AND deleted = 0";
        if (f.Popup)
            sql += " AND popup = 1";
        // Status codes are written into the SQL as integers. Example: statuses 1 and 3 give "AND
        // response IN (1,3)".
        if (!f.SearchFilterStatus_.empty()) {
            sql += " AND response IN (";
            for (size_t i = 0; i < f.SearchFilterStatus_.size(); ++i)
                sql += (i ? "," : "") + std::to_string(ord(f.SearchFilterStatus_[i]));
            sql += ")";
        }
        sql += " ORDER BY created";
        auto st = db.prepare(sql);
        st.bind(1, fromVehicle ? 1 : 0);
        if (from)
            st.bind(2, *from);
        if (to)
            st.bind(3, *to);
        st.bind(4, str(f.Plate)).bind(5, ord(f.typeMessage_));
        std::vector<ws::msgGarmin> out;
        // Messages of plates the session cannot see are dropped after reading, in creation order.
        while (st.step())
            if (plates.count(st.text(1)))
                out.push_back(messageFrom(st));
        return out;
    }

    // first is the column of the place's id; routeFrom passes 6 because its place columns follow
    // the task's.
    ws::Destination placeFrom(const Statement& st, int first = 0) {
        ws::Destination d;
        d.Id = static_cast<int>(st.integer(first));
        d.Description = q(st.text(first + 1));
        d.Latitude = static_cast<float>(st.real(first + 2));
        d.Longitude = static_cast<float>(st.real(first + 3));
        d.Observation = q(st.text(first + 4));
        d.Clasification = q(st.text(first + 5));
        return d;
    }

    // Compared through SQL lower(), so "Depot" and "depot" are the same name. insertPlace passes
    // -1 as exceptId; UpdateDestination passes the place's own id so it may keep its name.
    bool placeNameTaken(const QString& name, int exceptId) {
        auto st =
            db.prepare("SELECT 1 FROM places WHERE lower(description) = lower(?) AND id <> ?");
        st.with(str(name), exceptId);
        return st.step();
    }

    // Refuses a place or a read off the globe.
    static void requireCoordinates(double latitude, double longitude, ws::ErrorCode code) {
        // validCoordinates decides; the detail carries both numbers as std::to_string writes them.
        if (!validCoordinates(latitude, longitude))
            throw OpError{code,
                          "Coordenadas no válidas: la latitud va de -90 a 90 grados y la longitud "
                          "de -180 a 180.",
                          std::to_string(latitude) + " " + std::to_string(longitude)};
    }

    // Checks in order: a name that is not blank, coordinates on the globe, a name no other place
    // has. The new row's id is returned.
    int insertPlace(const ws::Destination& d) {
        if (d.Description.trimmed().isEmpty())
            throw OpError{ws::ErrorCode::ErrAddDestination, "El lugar debe tener un nombre.", {}};
        requireCoordinates(d.Latitude, d.Longitude, ws::ErrorCode::ErrAddDestination);
        if (placeNameTaken(d.Description, -1))
            throw OpError{ws::ErrorCode::ErrNameDestinationExists,
                          "Ya existe un lugar con ese nombre.", str(d.Description)};
        db.prepare(
              "INSERT INTO places(description, latitude, longitude, observation, clasification) "
              "VALUES(?, ?, ?, ?, ?)")
            .with(str(d.Description), static_cast<double>(d.Latitude),
                  static_cast<double>(d.Longitude), str(d.Observation), str(d.Clasification))
            .run();
        return static_cast<int>(db.lastInsertId());
    }

    // The task's place is set only when the LEFT JOIN found one, i.e. the place id column is not
    // NULL.
    ws::Route routeFrom(const Statement& st) {
        // id, plate, date_pending, forward_id, date_finish, description, place columns...
        ws::Route r;
        r.Id = q(st.text(0));
        r.Plate = q(st.text(1));
        r.DatePending = date(st.optionalInteger(2));
        r.ForwardId = q(st.text(3));
        r.DateFinish = date(st.optionalInteger(4));
        r.Description = q(st.text(5));
        if (!st.isNull(6))
            r.destination_ = placeFrom(st, 6);
        return r;
    }

    // Adding refuses an id that exists and changing one that does not. The row is written whole
    // with INSERT OR REPLACE, so fields the request leaves out are stored empty or NULL, also on a
    // change.
    void saveRoute(const ws::Route& r, bool insert) {
        const ws::ErrorCode code =
            insert ? ws::ErrorCode::ErrAddRoute : ws::ErrorCode::ErrUpdateRoute;
        if (r.Id.isEmpty())
            throw OpError{code, "La tarea no tiene identificador.", {}};
        // A task without a plate is one not assigned yet.
        std::string plate;
        // The plate is stored in its registered spelling; an empty plate is stored as the empty
        // text, which SearchRoute lists as unassigned.
        if (!r.Plate.isEmpty()) {
            const auto registered = registeredPlate(str(r.Plate));
            if (!registered)
                throw OpError{code, "No existe el vehículo " + str(r.Plate) + ".", {}};
            plate = *registered;
        }
        std::optional<std::int64_t> place;
        // A destination id of 0 means no place; any other id must exist.
        if (r.destination_ && r.destination_->Id != 0) {
            auto st = db.prepare("SELECT 1 FROM places WHERE id = ?");
            st.with(r.destination_->Id);
            if (!st.step())
                throw OpError{code, "No existe el lugar de la tarea.",
                              std::to_string(r.destination_->Id)};
            place = r.destination_->Id;
        }
        auto exists = db.prepare("SELECT 1 FROM tasks WHERE id = ?");
        exists.with(str(r.Id));
        const bool found = exists.step();
        if (insert && found)
            throw OpError{code, "Ya existe una tarea con ese identificador.", str(r.Id)};
        if (!insert && !found)
            throw OpError{code, "No existe la tarea.", str(r.Id)};
        db.prepare("INSERT OR REPLACE INTO tasks(id, plate, place_id, date_pending, forward_id, "
                   "date_finish, description) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?)")
            .with(str(r.Id), plate, place, ms(r.DatePending), str(r.ForwardId),
                  finishMs(r.DateFinish), str(r.Description))
            .run();
        // Logged with the place id, or 0 without a place, under the insert or update operation
        // type.
        store.addLogEntry(
            ord(insert ? ws::TypeOperation::Op_AddRoute : ws::TypeOperation::Op_UpdateRoute),
            str(r.Id), plate, place ? static_cast<int>(*place) : 0);
    }

    // A group that does not exist gives a Group whose Id is empty; UpdateUser tests that to refuse
    // an unknown group.
    ws::Group groupById(const std::string& id) {
        ws::Group g;
        auto st = db.prepare("SELECT id, name, privileges FROM groups WHERE id = ?");
        st.with(id);
        if (st.step())
            g = groupFrom(st);
        return g;
    }

    // Privileges are stored as comma-separated integers: "3,7" gives two privileges with values 3
    // and 7; an empty text gives none.
    static ws::Group groupFrom(const Statement& st) {
        ws::Group g;
        g.Id = q(st.text(0));
        g.Name_ = q(st.text(1));
        for (const auto& p : QString::fromStdString(st.text(2)).split(',', Qt::SkipEmptyParts))
            g.Privileges.push_back(static_cast<ws::UserPrivilege>(p.toInt()));
        return g;
    }

    // The inverse of groupFrom's parse: privileges with values 3 and 7 give "3,7".
    static std::string privilegesText(const ws::ArrayOfUserPrivilege& list) {
        std::string out;
        for (const auto p : list)
            out += (out.empty() ? "" : ",") + std::to_string(ord(p));
        return out;
    }

    // Refuses a change of a row that does not exist and an addition of one
    // that does.
    void requireRow(const char* table, const char* keyColumn, const std::string& key, bool change,
                    const char* what) {
        // Table and column names are joined into the SQL, so callers pass literals only; the key
        // is bound.
        auto st =
            db.prepare(std::string("SELECT 1 FROM ") + table + " WHERE " + keyColumn + " = ?");
        st.with(key);
        const bool found = st.step();
        if (change && !found)
            throw OpError{ws::ErrorCode::ErrReadDataBase, std::string("No existe ") + what + ".",
                          key};
        if (!change && found)
            throw OpError{ws::ErrorCode::ErrReadDataBase,
                          std::string("Ya existe ") + what + " con ese identificador.", key};
    }

    // The row an add-or-change operation works on: the old object's when the
    // request has one (a change), else the new object's identifier or a fresh
    // one (an addition).
    std::string updateTarget(const char* table, const QString* oldId, const QString& newId,
                             const char* what) {
        // A change works on the old object's id; an addition uses the new object's id, or
        // Store::newId() when it has none. requireRow then checks the row exists for a change and
        // does not for an addition.
        const std::string id = str(oldId && !oldId->isEmpty() ? *oldId
                                   : newId.isEmpty()          ? q(Store::newId())
                                                              : newId);
        requireRow(table, "id", id, oldId != nullptr, what);
        return id;
    }

    // The whole object is kept as its XML text under its key; adding refuses a key that exists and
    // changing one that does not.
    template <class T>
    void storeObject(const char* table, const char* keyColumn, const QString& key, const T& obj,
                     bool insert, const char* what) {
        requireRow(table, keyColumn, str(key), !insert, what);
        db.prepare(std::string("INSERT OR REPLACE INTO ") + table + "(" + keyColumn +
                   ", xml) VALUES(?, ?)")
            .with(str(key), objectXml(obj))
            .run();
    }

    // nullopt when no row has the key; a row whose XML does not parse gives a default object.
    template <class T>
    std::optional<T> loadObject(const char* table, const char* keyColumn, const QString& key) {
        auto st =
            db.prepare(std::string("SELECT xml FROM ") + table + " WHERE " + keyColumn + " = ?");
        st.with(str(key));
        if (!st.step())
            return std::nullopt;
        return objectFromXml<T>(st.text(0));
    }

    // Rows come in rowid order; where, when given, is joined into the SQL as written.
    template <class T>
    std::vector<T> loadObjects(const char* table, const std::string& where = {}) {
        std::vector<T> out;
        auto st = db.prepare(std::string("SELECT xml FROM ") + table +
                             (where.empty() ? "" : " WHERE " + where) + " ORDER BY rowid");
        while (st.step())
            out.push_back(objectFromXml<T>(st.text(0)));
        return out;
    }

    // changes() after the DELETE tells whether any row had the key; none is a refusal.
    void removeObject(const char* table, const char* keyColumn, const QString& key,
                      const char* what) {
        db.prepare(std::string("DELETE FROM ") + table + " WHERE " + keyColumn + " = ?")
            .with(str(key))
            .run();
        if (db.changes() == 0)
            throw OpError{ws::ErrorCode::ErrReadDataBase, std::string("No existe ") + what + ".",
                          str(key)};
    }

    std::string lastPositionsAnswer(const ws::SearchLastPosition& r,
                                    ws::SearchLastPositionResponse& resp, const SessionInfo& s);
    std::string gpsReadsAnswer(const ws::SearchGPS& r, ws::SearchGPSResponse& resp,
                               const SessionInfo& s);

    void registerAll();
    void registerVehicles();
    void registerPlacesAndTasks();
    void registerMessages();
    void registerUsers();
    void registerReportsAndSettings();
    void registerFences();
};

namespace {

// The value is narrowed to the enumeration's byte first, as the model stores it. A byte with no
// name writes the first name: with five names, a value of 7 is written as values[0].
template <class E>
void appendEnumElement(std::string& out, std::string_view name, std::int64_t value) {
    // As the model holds it: the enumeration's byte, an unknown one written as the first name.
    const auto ordinal = static_cast<std::uint8_t>(static_cast<E>(value));
    const ws::EnumInfo& info = ws::enumInfo<E>();
    const char* text = info.nameOf(ordinal);
    out += '<';
    out += name;
    out += '>';
    out += text ? text : info.values[0];
    out += "</";
    out += name;
    out += '>';
}

// The number's text lies between begin and end, as the xsd writers return the end of what they
// wrote.
void appendNumberElement(std::string& out, std::string_view name, const char* begin,
                         const char* end) {
    out += '<';
    out += name;
    out += '>';
    out.append(begin, end);
    out += "</";
    out += name;
    out += '>';
}

// Narrowed to float before it is written, so the text matches what a float field of the response
// objects would give.
void appendFloatElement(std::string& out, std::string_view name, double value) {
    char buf[40];
    appendNumberElement(out, name, buf, ws::xsd::writeFloat(buf, static_cast<float>(value)));
}

void appendIntElement(std::string& out, std::string_view name, std::int64_t value) {
    char buf[40];
    appendNumberElement(out, name, buf, ws::xsd::writeInt(buf, value));
}

// A read's element up to its engine readings, from a row whose first columns
// are the read's (kReadColumns); `date` gets the read's date as written.
void appendReadStart(std::string& out, const Statement& st, std::string& date) {
    // Timestamp is in seconds, the stored time divided by 1000 rounding toward zero: 1700000000999
    // ms gives 1700000000.
    out += "<msgGps>";
    const std::int64_t time = st.integer(2);
    appendIntElement(out, "Timestamp", time / 1000);
    appendFloatElement(out, "Latitude", st.real(3));
    appendFloatElement(out, "Longitude", st.real(4));
    appendFloatElement(out, "Altitude", st.real(5));
    appendFloatElement(out, "Speed", st.real(6));
    appendFloatElement(out, "Course", st.real(7));
    appendFloatElement(out, "Distance", st.real(8));
    appendIntElement(out, "Status", static_cast<int>(st.integer(9)));
    // The read's date is kept for the engine readings that follow, which are all dated as their
    // read.
    date = ws::TXSDateTime::fromUtcMSecs(time).toXml();
    out += "<dateGPS>";
    out += date;
    out += "</dateGPS>";
    appendEnumElement<ws::GPSVehicleStatus>(out, "vehicleStatus", st.integer(10));
    ws::appendTextElement(out, "Address", st.view(11));
}

// An engine reading of the read whose date is `date`; the first of a read
// opens the read's list.
void appendMetric(std::string& out, std::int64_t type, std::string_view value,
                  const std::string& date, bool& listOpen) {
    // listOpen starts false for each read; the first reading opens the list and tells
    // appendReadEnd to close it.
    if (!listOpen) {
        listOpen = true;
        out += "<ODB2Detail>";
    }
    // Dated as their read.
    out += "<OBD2Metric><MetricDate>";
    out += date;
    out += "</MetricDate>";
    appendEnumElement<ws::OBD2MetricTypes>(out, "MetricType", type);
    ws::appendTextElement(out, "MetricValue", value);
    out += "</OBD2Metric>";
}

// Ends a read begun by appendReadStart.
void appendReadEnd(std::string& out, bool metrics) {
    // metrics is the listOpen flag appendMetric left, so a read without readings writes no empty
    // ODB2Detail.
    if (metrics)
        out += "</ODB2Detail>";
    out += "</msgGps>";
}

} // namespace

// The answer to the last positions' search, the same text as the response
// objects would give, written straight from the rows: a large fleet's answer
// is written in one pass into one buffer, without an object, a UTF-16 text or
// an allocation per vehicle.
std::string Service::Impl::lastPositionsAnswer(const ws::SearchLastPosition& r,
                                               ws::SearchLastPositionResponse& resp,
                                               const SessionInfo& s) {
    // The plates asked for; none asks for every plate the session sees.
    std::set<std::string, std::less<>> asked;
    // Plates asked for are matched exactly, case included.
    for (const auto& p : r.Plates)
        asked.insert(str(p));
    const auto wanted = [&](std::string_view plate) {
        return asked.empty() || asked.count(plate) != 0;
    };

    // The popup messages of the plates seen, in the answer's objects: few.
    auto visible = db.prepare(std::string("SELECT 1 FROM vehicles v WHERE v.plate = ?3 AND ") +
                              kVisibleVehicle);
    // Visibility is looked up once per plate and remembered, since one plate may have many popup
    // messages.
    std::map<std::string, bool, std::less<>> seen;
    const auto sees = [&](std::string_view plate) {
        const auto known = seen.find(plate);
        if (known != seen.end())
            return known->second;
        // Reset before binding so the statement runs again from the start for each new plate.
        visible.reset();
        bindVisibility(visible, s);
        visible.bind(3, plate);
        const bool yes = visible.step();
        seen.emplace(std::string(plate), yes);
        return yes;
    };
    // Message events only to a user who may read the messages: the alert
    // shows the text and opens the messages' window.
    const bool readsMessages = s.has(ord(ws::UserPrivilege::UPViewMessages));
    // Vehicle-sent messages go to receivedMessages, server-sent ones to sendMessages; without
    // UPViewMessages both lists stay empty.
    for (const bool fromVehicle : {true, false}) {
        if (!readsMessages)
            break;
        auto ms =
            db.prepare(std::string("SELECT ") + kMessageColumns +
                       " FROM messages WHERE popup = 1 AND from_vehicle = ? ORDER BY created");
        ms.with(fromVehicle ? 1 : 0);
        while (ms.step())
            if (wanted(ms.view(1)) && sees(ms.view(1)))
                (fromVehicle ? resp.receivedMessages : resp.sendMessages)
                    .push_back(messageFrom(ms));
    }
    // Built after the messages are added, so they are part of the shell and only the positions are
    // spliced in.
    AnswerShell shell(envelope(resp), "</SearchLastPositionResult>");
    auto count = db.prepare("SELECT count(*) FROM last_reads");
    count.step();
    std::string out;
    // About a kilobyte a vehicle; pages never written to cost nothing.
    shell.begin(out, std::size_t(count.integer(0)) * 1536);

    // A LastHours of 0 or less takes every last read; 2 hours keeps reads since now minus
    // 7,200,000 ms.
    const std::int64_t since =
        r.LastHours > 0 ? Store::nowMs() - static_cast<std::int64_t>(r.LastHours) * 3600000
                        : INT64_MIN;
    // In the plates' order (SQLite compares texts byte by byte), a row for each
    // engine reading of the read (one without any).
    auto st = db.prepare(
        std::string("SELECT lr.read_id, lr.plate, lr.time, lr.latitude, lr.longitude, "
                    "lr.altitude, lr.speed, lr.course, lr.distance, lr.status, lr.vehicle_status, "
                    "lr.address, lm.type, lm.value FROM last_reads lr "
                    "JOIN vehicles v ON v.plate = lr.plate "
                    "LEFT JOIN last_metrics lm ON lm.plate = lr.plate WHERE lr.time >= ?3 AND ") +
        kVisibleVehicle + " ORDER BY lr.plate, lm.metric_id");
    // bindVisibility fills ?1 and ?2 of kVisibleVehicle; ?3 is the cutoff.
    bindVisibility(st, s);
    st.bind(3, since);
    // Counts the vehicles begun; its test also keeps the first row from being mistaken for another
    // reading of a previous plate.
    std::size_t written = 0;
    std::string plate, date;
    bool hasMetrics = false;
    const auto endVehicle = [&] {
        appendReadEnd(out, hasMetrics);
        out += "</trama></PlateTramaGPS>";
    };
    while (st.step()) {
        // Rows come grouped by plate, one per engine reading (a single row with NULL readings for
        // a read without any), so a repeated plate only adds a reading.
        if (written != 0 && st.view(1) == plate) {
            // Another engine reading of the same read.
        } else {
            plate = st.view(1);
            // An unwanted plate clears plate so its next row is tested and skipped again instead
            // of being taken for a reading of a written vehicle.
            if (!wanted(plate)) {
                plate.clear();
                continue;
            }
            // The previous vehicle is closed only when another one begins, so its readings are all
            // written before its end tags.
            if (written++ != 0)
                endVehicle();
            hasMetrics = false;
            out += "<PlateTramaGPS>";
            ws::appendTextElement(out, "Plate", plate);
            out += "<trama>";
            appendReadStart(out, st, date);
        }
        // Column 12 is NULL on the single row of a read without engine readings.
        if (!st.isNull(12))
            appendMetric(out, st.integer(12), st.view(13), date, hasMetrics);
    }
    if (written != 0)
        endVehicle();
    shell.end(out, written != 0);
    return out;
}

// The answer to the GPS reads' search, the same text as the response objects
// would give, written straight from the rows: a long track is written in one
// pass into one buffer, without an object, a UTF-16 text or an allocation per
// read.
std::string Service::Impl::gpsReadsAnswer(const ws::SearchGPS& r, ws::SearchGPSResponse& resp,
                                          const SessionInfo& s) {
    // A missing filter is an empty one; missing or unreadable dates leave that end of the period
    // open.
    const ws::SearchGPSFilter f = r.Filter.value_or(ws::SearchGPSFilter{});
    const std::int64_t from = parseDateText(str(f.FromDate)).value_or(INT64_MIN);
    const std::int64_t to = parseDateText(str(f.ToDate)).value_or(INT64_MAX);
    const PlateSet plates = platesOf(f.Plates, s);

    // The reads' count and the range of their ids, each plate's.
    struct Range {
        // first and last are the smallest and largest read ids of the plate's reads in the period,
        // used to fetch its engine readings in one query.
        std::int64_t count, first, last;
    };
    std::vector<Range> ranges;
    std::size_t reads = 0;
    {
        // Ranges are collected in the plates' order and consumed in that same order below; the
        // total count sizes the buffer.
        auto st = db.prepare("SELECT count(*), min(id), max(id) FROM gps_reads WHERE plate = ?1 "
                             "AND time >= ?2 AND time <= ?3");
        for (const auto& plate : plates) {
            st.reset();
            st.with(plate, from, to);
            st.step();
            ranges.push_back({st.integer(0), st.integer(1), st.integer(2)});
            reads += std::size_t(ranges.back().count);
        }
    }
    AnswerShell shell(envelope(resp), "</SearchGPSResult>");
    std::string out;
    // About 330 bytes a read without engine readings; pages never written to
    // cost nothing.
    shell.begin(out, reads * 400);

    auto st = db.prepare(std::string("SELECT ") + kReadColumns +
                         " FROM gps_reads r WHERE r.plate = ?1 AND r.time >= ?2 AND r.time <= ?3 "
                         "ORDER BY r.time");
    // The engine readings stored in a range of read ids, in the order they
    // were stored: those of other plates' reads are never looked up.
    auto ms =
        db.prepare("SELECT read_id, type, value FROM gps_metrics WHERE read_id BETWEEN ?1 AND ?2");
    // Readings by read id, rebuilt for each plate from the readings stored in its id range.
    std::unordered_map<std::int64_t, std::vector<std::pair<std::int64_t, std::string>>> metricsOf;
    auto ev = db.prepare("SELECT route_id, action, text, time FROM task_events WHERE plate = ?1 "
                         "AND time >= ?2 AND time <= ?3 ORDER BY time");
    bool any = false;
    std::string date;
    auto range = ranges.begin();
    for (const auto& plate : plates) {
        // The range matching this plate, as both loops walk the same ordered set.
        const Range ids = *range++;
        metricsOf.clear();
        if (ids.count > 0) {
            ms.reset();
            ms.with(ids.first, ids.last);
            while (ms.step())
                metricsOf[ms.integer(0)].emplace_back(ms.integer(1), ms.view(2));
        }
        // plateStart allows the whole element to be cut; plateEmpty is the size once only the
        // plate is written, for the test below.
        const std::size_t plateStart = out.size();
        out += "<PlateTramaGPS>";
        ws::appendTextElement(out, "Plate", plate);
        const std::size_t plateEmpty = out.size();
        st.reset();
        st.with(plate, from, to);
        bool inRead = false;
        // All reads of the plate go in one trama element, each as a msgGps, in time order.
        while (st.step()) {
            if (!inRead)
                out += "<trama>";
            inRead = true;
            appendReadStart(out, st, date);
            bool metrics = false;
            // The lookup is skipped for a plate with no readings in its range.
            if (!metricsOf.empty())
                if (const auto found = metricsOf.find(st.integer(0)); found != metricsOf.end())
                    for (const auto& [type, value] : found->second)
                        appendMetric(out, type, value, date, metrics);
            appendReadEnd(out, metrics);
        }
        if (inRead)
            out += "</trama>";
        ev.reset();
        ev.with(plate, from, to);
        bool events = false;
        // Task events of the plate in the period go in one Details_ element after the reads, in
        // time order.
        while (ev.step()) {
            if (!events) {
                events = true;
                out += "<Details_>";
            }
            out += "<msgGpsDetails>";
            ws::appendTextElement(out, "IdRoute", ev.view(0));
            appendEnumElement<ws::MenuAction>(out, "Action_", ev.integer(1));
            ws::appendTextElement(out, "textMessage", ev.view(2));
            out += "<ActivateDate>";
            out += ws::TXSDateTime::fromUtcMSecs(ev.integer(3)).toXml();
            out += "</ActivateDate></msgGpsDetails>";
        }
        if (events)
            out += "</Details_>";
        // A plate with neither reads nor events is left out.
        if (out.size() == plateEmpty) {
            out.resize(plateStart);
            continue;
        }
        out += "</PlateTramaGPS>";
        any = true;
    }
    shell.end(out, any);
    return out;
}

void Service::Impl::registerVehicles() {
    // Used by both AddRegister and UpdateRegister; insert tells them apart. IMEI 0 is accepted, a
    // negative one is not.
    const auto saveVehicle = [this](const ws::PlateInfo& p, const pugi::xml_node& plateElement,
                                    bool insert) {
        const std::string plate = str(p.Plate);
        // IMEI 0: a vehicle without a tracking device, which no read names.
        if (plate.empty() || p.IMEI < 0)
            throw OpError{ws::ErrorCode::ErrPlateOrImeiLength,
                          "La matrícula y el IMEI son obligatorios.",
                          {}};
        // The client never sets Enabled (it always arrives false): a new vehicle
        // is enabled and a known one keeps the state it has here.
        bool enabled = true;
        // True only for a vehicle stored with exactly this spelling. enabled keeps its stored
        // state when found and stays true for a new vehicle.
        const bool exists = registeredPlate(plate, &enabled) == plate;
        // Plates are one vehicle whatever their case, as the companion
        // library's IsPlateRegistered compares them (SQLite's NOCASE folds
        // the letters a to z only, as the library does).
        auto spelled =
            db.prepare("SELECT plate FROM vehicles WHERE plate = ? COLLATE NOCASE AND plate <> ?");
        spelled.with(plate, plate);
        if (spelled.step())
            throw OpError{ws::ErrorCode::ErrExistsEnabledImeiPlate,
                          "La matrícula " + spelled.text(0) + " ya está registrada.",
                          {}};
        // A registered vehicle with a new device is registered again with it.
        auto registered = db.prepare("SELECT imei FROM vehicles WHERE plate = ?");
        registered.with(plate);
        const bool sameDevice = registered.step() && registered.integer(0) == p.IMEI;
        // Adding a registered plate is refused only with the same IMEI; a different IMEI
        // re-registers the vehicle with the new device.
        if (insert && exists && sameDevice)
            throw OpError{ws::ErrorCode::ErrExistsEnabledImeiPlate,
                          "La matrícula " + plate + " ya está registrada.",
                          {}};
        if (!insert && !exists)
            throw OpError{ws::ErrorCode::ErrUpdatePlate,
                          "La matrícula " + plate + " no está registrada.",
                          {}};
        // An enabled vehicle may not take an IMEI another enabled vehicle holds; IMEI 0 and
        // disabled vehicles are not checked.
        auto imei =
            db.prepare("SELECT plate FROM vehicles WHERE imei = ? AND enabled = 1 AND plate <> ?");
        imei.with(static_cast<std::int64_t>(p.IMEI), plate);
        if (enabled && p.IMEI > 0 && imei.step())
            throw OpError{ws::ErrorCode::ErrExistsEnabledImeiPlate,
                          "El IMEI ya está asignado al vehículo " + imei.text(0) + ".",
                          {}};
        // The vehicle and its user list are written in one transaction.
        db.transaction([&] {
            store.addVehicle(plate, p.IMEI, str(p.icon), str(p.Description), enabled);
            // The companion library knows no user list: without the element the
            // vehicle keeps the users it had.
            if (insert || childNamed(plateElement, "Users")) {
                db.prepare("DELETE FROM vehicle_users WHERE plate = ?").with(plate).run();
                for (const auto& u : p.Users)
                    db.prepare("INSERT OR REPLACE INTO vehicle_users(plate, user_id, username) "
                               "VALUES(?, ?, ?)")
                        .with(plate, str(u.UserId), str(u.Username))
                        .run();
            }
        });
    };
    // A request without Plate_ gives an empty plate, refused by saveVehicle.
    on<ws::AddRegister>([saveVehicle](ws::AddRegister& r, ws::AddRegisterResponse&,
                                      const SessionInfo&, const pugi::xml_node& el) {
        saveVehicle(r.Plate_.value_or(ws::PlateInfo{}), childNamed(el, "Plate_"), true);
    });
    on<ws::UpdateRegister>([saveVehicle](ws::UpdateRegister& r, ws::UpdateRegisterResponse&,
                                         const SessionInfo&, const pugi::xml_node& el) {
        saveVehicle(r.Plate_.value_or(ws::PlateInfo{}), childNamed(el, "Plate_"), false);
    });
    on<ws::UnRegisterPlate>([this](ws::UnRegisterPlate& r, ws::UnRegisterPlateResponse&) {
        // The plate is resolved to its stored spelling before the pending tasks are counted and
        // the rows deleted.
        const std::string plate = requirePlate(str(r.PLATE), ws::ErrorCode::ErrUnregisterPlate);
        // Its finished tasks stay as history; pending ones would be left
        // without a vehicle to do them.
        auto pending =
            db.prepare("SELECT count(*) FROM tasks WHERE plate = ? AND date_finish IS NULL");
        pending.with(plate);
        pending.step();
        // The count goes into the detail text as "N pending tasks".
        if (pending.integer(0) > 0)
            throw OpError{ws::ErrorCode::ErrUnregisterPlate,
                          "La matrícula " + plate +
                              " tiene tareas pendientes: termínelas, bórrelas o páselas a otro "
                              "vehículo antes de darla de baja.",
                          std::to_string(pending.integer(0)) + " pending tasks"};
        // The vehicle, its user list, its last position and its menu are deleted one statement at
        // a time.
        for (const char* sql :
             {"DELETE FROM vehicles WHERE plate = ?", "DELETE FROM vehicle_users WHERE plate = ?",
              "DELETE FROM last_positions WHERE plate = ?", "DELETE FROM menus WHERE plate = ?"})
            db.prepare(sql).with(plate).run();
        store.addLogEntry(ord(ws::TypeOperation::Op_UnregisterPlate), {}, plate, 0);
    });
    on<ws::ListPlates>([this](ws::ListPlates&, ws::ListPlatesResponse& resp, const SessionInfo& s) {
        // Users of every plate are read in one pass, then attached to the visible vehicles in
        // plate order; a vehicle without users gets an empty list.
        const auto visible = visiblePlates(s);
        std::map<std::string, ws::ArrayOfUserPlateInfo> users;
        auto us = db.prepare("SELECT plate, user_id, username FROM vehicle_users ORDER BY rowid");
        while (us.step())
            users[us.text(0)].push_back(ws::UserPlateInfo{q(us.text(1)), q(us.text(2))});
        auto st = db.prepare(
            "SELECT plate, imei, enabled, icon, description FROM vehicles ORDER BY plate");
        while (st.step()) {
            if (!visible.count(st.text(0)))
                continue;
            ws::PlateInfo p;
            p.Plate = q(st.text(0));
            p.IMEI = st.integer(1);
            p.Enabled = st.integer(2) != 0;
            p.icon = q(st.text(3));
            p.Description = q(st.text(4));
            p.Users = users[st.text(0)];
            resp.ListPlates_.push_back(std::move(p));
        }
    });
    on<ws::UpdateIcon>([this](ws::UpdateIcon& r, ws::UpdateIconResponse&) {
        // requirePlate runs before the update, so an unknown plate is refused and a plate in
        // another case updates the registered vehicle.
        db.prepare("UPDATE vehicles SET icon = ? WHERE plate = ?")
            .with(str(r.ICON), requirePlate(str(r.PLATE), ws::ErrorCode::ErrUpdateIcon))
            .run();
    });
    on<ws::SearchGPS>([this](ws::SearchGPS& r, ws::SearchGPSResponse& resp, const SessionInfo& s) {
        return gpsReadsAnswer(r, resp, s);
    });
    on<ws::SearchLastPosition>(
        [this](ws::SearchLastPosition& r, ws::SearchLastPositionResponse& resp,
               const SessionInfo& s) { return lastPositionsAnswer(r, resp, s); });
    on<ws::AddTrama>([this](ws::AddTrama& r, ws::AddTramaResponse&) {
        // The read is stored under the registered spelling of the plate.
        const std::string plate =
            requirePlate(str(r.plate), ws::ErrorCode::ErrNotFoundPlateEnabled);
        const auto when = parseDateText(str(r.dategps));
        if (!when)
            throw OpError{ws::ErrorCode::ErrSearchTramas, "La fecha de la lectura no es válida.",
                          str(r.dategps)};
        // Only date, position, speed, distance and vehicle status come from the request; the other
        // fields of GpsRead keep their defaults.
        requireCoordinates(r.latitude, r.longitude, ws::ErrorCode::ErrSearchTramas);
        GpsRead read;
        read.plate = plate;
        read.time = *when;
        read.latitude = r.latitude;
        read.longitude = r.longitude;
        read.speed = r.speed;
        read.distance = r.distance;
        read.vehicleStatus = ord(r.vehicleStatus);
        store.addRead(read);
    });
    on<ws::SyncGPSAndODB2Metrics>([this](ws::SyncGPSAndODB2Metrics& r,
                                         ws::SyncGPSAndODB2MetricsResponse& resp) {
        // Several vehicles may share an IMEI when only one is enabled; ordering by enabled
        // descending picks the enabled one.
        auto st = db.prepare("SELECT plate FROM vehicles WHERE imei = ? ORDER BY enabled DESC");
        st.with(
            static_cast<std::int64_t>(str(r.IMEI).empty() ? -1 : std::atoll(str(r.IMEI).c_str())));
        if (!st.step())
            throw OpError{ws::ErrorCode::ErrNotFoundPlateEnabled,
                          "No hay ningún vehículo con el IMEI " + str(r.IMEI) + ".",
                          {}};
        const std::string plate = st.text(0);
        // All coordinates are checked before any read is stored, so one bad read stores none of
        // the batch.
        for (const auto& g : r.Metrics)
            requireCoordinates(g.Latitude, g.Longitude, ws::ErrorCode::ErrSearchTramas);
        for (const auto& g : r.Metrics) {
            GpsRead read;
            read.plate = plate;
            // dateGPS wins when present; otherwise Timestamp, in seconds, is scaled to
            // milliseconds.
            read.time = g.dateGPS ? g.dateGPS->utcMSecs() : g.Timestamp * 1000;
            read.latitude = g.Latitude;
            read.longitude = g.Longitude;
            read.altitude = g.Altitude;
            read.speed = g.Speed;
            read.course = g.Course;
            read.distance = g.Distance;
            read.status = g.Status;
            read.vehicleStatus = ord(g.vehicleStatus);
            read.address = str(g.Address);
            for (const auto& m : g.ODB2Detail)
                read.metrics.emplace_back(ord(m.MetricType), str(m.MetricValue));
            store.addRead(read);
        }
        // The count of reads received, all of which were stored once the checks passed.
        resp.SyncCount = static_cast<int>(r.Metrics.size());
    });
    on<ws::ResetGarmin>([this](ws::ResetGarmin& r, ws::ResetGarminResponse&) {
        // Only checks the plate is registered; nothing is stored.
        requirePlate(str(r.PLATE), ws::ErrorCode::ErrNotFoundPlateEnabled);
    });
}

void Service::Impl::registerPlacesAndTasks() {
    on<ws::ListDestination>([this](ws::ListDestination& r, ws::ListDestinationResponse& resp) {
        // An empty classification list takes every class.
        std::set<std::string> classes;
        for (const auto& c : r.clasification)
            classes.insert(str(c));
        // Case-insensitive substring match on the description. Example: "port" matches "Airport
        // Depot" but not "Dock".
        const std::string needle = lower(str(r.description));
        auto st = db.prepare(
            "SELECT id, description, latitude, longitude, observation, clasification FROM places "
            "ORDER BY description");
        while (st.step()) {
            if (!needle.empty() && lower(st.text(1)).find(needle) == std::string::npos)
                continue;
            if (!classes.empty() && !classes.count(st.text(5)))
                continue;
            resp.ListDestination_.push_back(placeFrom(st));
        }
    });
    on<ws::GetDestination>([this](ws::GetDestination& r, ws::GetDestinationResponse& resp) {
        auto st = db.prepare(
            "SELECT id, description, latitude, longitude, observation, clasification FROM places "
            "WHERE id = ?");
        st.with(r.Id);
        // An id with no place is a refusal naming it.
        if (!st.step())
            throw OpError{ws::ErrorCode::ErrReadDataBase,
                          "No existe el lugar " + std::to_string(r.Id) + ".",
                          {}};
        resp.Dest = placeFrom(st);
    });
    on<ws::AddDestination>([this](ws::AddDestination& r, ws::AddDestinationResponse&) {
        // Each place is checked by insertPlace; the first refusal throws out of the transaction.
        db.transaction([&] {
            for (const auto& d : r.AddDestination_)
                insertPlace(d);
        });
    });
    on<ws::InsertDestination>(
        [this](ws::InsertDestination& r, ws::InsertDestinationResponse& resp) {
            // The new place's id is returned in the response.
            resp.IdDestination = insertPlace(r.AddDestination_.value_or(ws::Destination{}));
        });
    on<ws::DeleteDestination>([this](ws::DeleteDestination& r, ws::DeleteDestinationResponse&) {
        db.transaction([&] {
            for (const auto& idText : r.IdDestinations) {
                bool ok = false;
                // A text that is not a number gives ok false; the delete still runs with that id,
                // and the refusal follows.
                const int id = idText.toInt(&ok);
                auto use = db.prepare(
                    "SELECT count(*) FROM tasks WHERE place_id = ? AND date_finish IS NULL");
                use.with(id);
                use.step();
                // A place in a task not yet finished is refused before anything is deleted.
                if (ok && use.integer(0) > 0)
                    throw OpError{ws::ErrorCode::ErrRemoveDestinationInUse,
                                  "El lugar está asignado a tareas pendientes.", str(idText)};
                db.prepare("DELETE FROM places WHERE id = ?").with(id).run();
                if (!ok || db.changes() == 0)
                    throw OpError{ws::ErrorCode::ErrRemoveDestination,
                                  "No existe el lugar " + str(idText) + ".",
                                  {}};
            }
        });
    });
    on<ws::UpdateDestination>([this](ws::UpdateDestination& r, ws::UpdateDestinationResponse&) {
        db.transaction([&] {
            for (const auto& d : r.UpdateDestination_) {
                requireCoordinates(d.Latitude, d.Longitude, ws::ErrorCode::ErrUpdateDestination);
                // The place's own id is excepted, so keeping its name is not a clash.
                if (placeNameTaken(d.Description, d.Id))
                    throw OpError{ws::ErrorCode::ErrNameDestinationExists,
                                  "Ya existe un lugar con ese nombre.", str(d.Description)};
                db.prepare("UPDATE places SET description = ?, latitude = ?, longitude = ?, "
                           "observation = ?, "
                           "clasification = ? WHERE id = ?")
                    .with(str(d.Description), static_cast<double>(d.Latitude),
                          static_cast<double>(d.Longitude), str(d.Observation),
                          str(d.Clasification), d.Id)
                    .run();
                // No row changed means no place has that id.
                if (db.changes() == 0)
                    throw OpError{ws::ErrorCode::ErrUpdateDestination,
                                  "No existe el lugar " + std::to_string(d.Id) + ".",
                                  {}};
            }
        });
    });
    on<ws::AddRoute>([this](ws::AddRoute& r, ws::AddRouteResponse&) {
        db.transaction([&] {
            // saveRoute logs each task as it is written.
            for (const auto& t : r.AddRoute_)
                saveRoute(t, true);
        });
    });
    on<ws::UpdateRoute>([this](ws::UpdateRoute& r, ws::UpdateRouteResponse&) {
        db.transaction([&] {
            for (const auto& t : r.UpdateRoute_)
                saveRoute(t, false);
        });
    });
    on<ws::DeleteRoute>([this](ws::DeleteRoute& r, ws::DeleteRouteResponse&) {
        db.transaction([&] {
            for (const auto& id : r.IdRoute) {
                // The plate and place are read before the row goes, for the log entry.
                auto st = db.prepare("SELECT plate, coalesce(place_id, 0) FROM tasks WHERE id = ?");
                st.with(str(id));
                if (!st.step())
                    throw OpError{ws::ErrorCode::ErrRemoveRoute, "No existe la tarea.", str(id)};
                const std::string plate = st.text(0);
                const int place = static_cast<int>(st.integer(1));
                db.prepare("DELETE FROM tasks WHERE id = ?").with(str(id)).run();
                store.addLogEntry(ord(ws::TypeOperation::Op_DeleteRoute), str(id), plate, place);
            }
        });
    });
    on<ws::SearchRoute>([this](ws::SearchRoute& r, ws::SearchRouteResponse& resp,
                               const SessionInfo& s) {
        const ws::SearchGPSFilter f = r.Filter.value_or(ws::SearchGPSFilter{});
        const auto plates = platesOf(f.Plates, s);
        std::string sql =
            "SELECT t.id, t.plate, t.date_pending, t.forward_id, t.date_finish, t.description, "
            "p.id, "
            "p.description, p.latitude, p.longitude, p.observation, p.clasification FROM tasks t "
            "LEFT JOIN places p ON p.id = t.place_id WHERE t.date_pending >= ?1 AND t.date_pending "
            "<= ?2";
        // Pending means no finish date; finished means one. Any other type takes both.
        if (f.TypeRoute_ == ws::TypeRoute::TypeRoutePending)
            sql += " AND t.date_finish IS NULL";
        else if (f.TypeRoute_ == ws::TypeRoute::TypeRouteFinish)
            sql += " AND t.date_finish IS NOT NULL";
        if (!f.RouteId.isEmpty())
            sql += " AND t.id = ?3";
        auto st = db.prepare(sql + " ORDER BY t.date_pending, t.id");
        st.with(parseDateText(str(f.FromDate)).value_or(INT64_MIN),
                parseDateText(str(f.ToDate)).value_or(INT64_MAX), str(f.RouteId));
        // Tasks not assigned yet belong to no vehicle: listed unless plates were asked for.
        const bool unassignedToo = f.Plates.empty();
        while (st.step()) {
            const std::string plate = st.text(1);
            // A task with no plate is listed only when the filter named no plates; one with a
            // plate must be among those the session may see.
            if (plate.empty() ? unassignedToo : plates.count(plate) > 0)
                resp.ListRoute_.push_back(routeFrom(st));
        }
    });
}

void Service::Impl::registerMessages() {
    on<ws::SendMessageToGarmin>([this](ws::SendMessageToGarmin& r,
                                       ws::SendMessageToGarminResponse&) {
        // A request without a message gives an empty one, refused for its plate.
        const ws::msgGarmin m = r.Message_.value_or(ws::msgGarmin{});
        bool enabled = false;
        const std::string plate =
            requirePlate(str(m.Plate), ws::ErrorCode::ErrNotFoundPlateEnabled, &enabled);
        using T = ws::TypeMessageGarmin;
        // Only the four server-to-client text types may be sent to a vehicle.
        if (m.typemsggarmin_ != T::Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_TRUE &&
            m.typemsggarmin_ != T::Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_FALSE &&
            m.typemsggarmin_ != T::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO &&
            m.typemsggarmin_ != T::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT)
            throw OpError{ws::ErrorCode::ErrTypeMessageGarminIncorrect,
                          "El tipo de mensaje no se puede enviar a un vehículo.",
                          {}};
        if (m.bodytextplain.isEmpty())
            throw OpError{ws::ErrorCode::ErrAddMsgGarmin, "El mensaje está vacío.", {}};
        VehicleMessage vm;
        vm.id = str(m.Id);
        vm.plate = plate;
        vm.fromVehicle = false;
        // Without a creation date the message is stored with time 0.
        vm.created = m.creation_date ? m.creation_date->utcMSecs() : 0;
        vm.type = ord(m.typemsggarmin_);
        vm.body = str(m.bodytextplain);
        auto dup = db.prepare("SELECT 1 FROM messages WHERE id = ?");
        dup.with(vm.id);
        // Only a message that names its id is checked for a duplicate.
        if (!vm.id.empty() && dup.step())
            throw OpError{ws::ErrorCode::ErrAddMsgGarmin,
                          "Ya existe un mensaje con ese identificador.", vm.id};
        const std::string id = store.addMessage(vm);
        // The id addMessage returned is used, so a message sent without one is marked too.
        db.prepare("UPDATE messages SET response = ? WHERE id = ?")
            .with(ord(ws::TypeMessageGarminClientToServer::GarminClientToServerPending), id)
            .run();
        // The message is kept; the unit will get it once its modem is back.
        if (!enabled)
            throw OpError{ws::ErrorCode::ErrModemDisabled,
                          "El vehículo está deshabilitado: el mensaje se entregará al activarlo.",
                          {}};
    });
    on<ws::SearchMessagesGarmin>([this](ws::SearchMessagesGarmin& r,
                                        ws::SearchMessagesGarminResponse& resp,
                                        const SessionInfo& s) {
        // Server-sent messages; SearchMessagesFromGarmin below takes the vehicle-sent ones through
        // the same search.
        resp.SearchResults = searchMessages(r.Filter_.value_or(ws::SearchFilter{}), false, s);
    });
    on<ws::SearchMessagesFromGarmin>([this](ws::SearchMessagesFromGarmin& r,
                                            ws::SearchMessagesFromGarminResponse& resp,
                                            const SessionInfo& s) {
        resp.SearchResults = searchMessages(r.Filter_.value_or(ws::SearchFilter{}), true, s);
    });
    on<ws::TogglePopup>([this](ws::TogglePopup& r, ws::TogglePopupResponse&) {
        db.transaction([&] {
            // Clears the popup flag of every listed message; ids with no message change nothing
            // and are not refused.
            for (const auto* list : {&r.ReceivedMessages, &r.SendMessages})
                for (const auto& id : *list)
                    db.prepare("UPDATE messages SET popup = 0 WHERE id = ?").with(str(id)).run();
        });
    });
    on<ws::SearchMenus>([this](ws::SearchMenus& r, ws::SearchMenusResponse& resp) {
        auto st = db.prepare(
            "SELECT id, plate, position, body, action, route_id FROM menus WHERE plate = ? "
            "ORDER BY position, rowid");
        // The registered spelling when there is one, else the asked text as is.
        st.with(registeredPlate(str(r.PLATE)).value_or(str(r.PLATE)));
        while (st.step()) {
            ws::msgGarminMenu m;
            m.Id = q(st.text(0));
            m.Plate = q(st.text(1));
            m.Order = static_cast<int>(st.integer(2));
            m.Body = q(st.text(3));
            m.Action = static_cast<ws::MenuAction>(st.integer(4));
            m.RouteId = q(st.text(5));
            resp.Menu_.push_back(std::move(m));
        }
    });
    // The vehicle's whole menu is replaced: its rows are deleted, then the request's items
    // inserted, items without an id getting a new one.
    on<ws::UpdateMenus>([this](ws::UpdateMenus& r, ws::UpdateMenusResponse&) {
        bool enabled = false;
        const std::string plate =
            requirePlate(str(r.PLATE), ws::ErrorCode::ErrAddMenuForGarmin, &enabled);
        db.transaction([&] {
            db.prepare("DELETE FROM menus WHERE plate = ?").with(plate).run();
            for (const auto& m : r.Menu_)
                db.prepare(
                      "INSERT OR REPLACE INTO menus(id, plate, position, body, action, route_id) "
                      "VALUES(?, ?, ?, ?, ?, ?)")
                    .with(m.Id.isEmpty() ? Store::newId() : str(m.Id), plate, m.Order, str(m.Body),
                          ord(m.Action), str(m.RouteId))
                    .run();
        });
        // The menu stays stored; the error only tells the user the vehicle is disabled.
        if (!enabled)
            throw OpError{ws::ErrorCode::ErrModemDisabled,
                          "El vehículo está deshabilitado: el menú se enviará al activarlo.",
                          {}};
    });
    on<ws::GetLog>([this](ws::GetLog&, ws::GetLogResponse& resp) {
        // Only entries with status 0 are listed, in the order they were logged; UpdateLog sets
        // them to 1.
        auto st = db.prepare(
            "SELECT id, type, route_id, plate, place_id, status, message_id, message_body, "
            "message_time, menu_action FROM operation_log WHERE status = 0 ORDER BY seq");
        while (st.step()) {
            ws::LogOperation l;
            l.Id = q(st.text(0));
            l.typeOperation_ = static_cast<ws::TypeOperation>(st.integer(1));
            l.IdRoute = q(st.text(2));
            l.Plate = q(st.text(3));
            l.Destination = static_cast<int>(st.integer(4));
            l.statusOperation_ = static_cast<ws::StatusOperation>(st.integer(5));
            l.IdSendGarminToBase = q(st.text(6));
            l.bodyMessageGarminToBase = q(st.text(7));
            l.dateMessageGarminToBase = date(st.optionalInteger(8));
            l.menuAction_ = static_cast<ws::MenuAction>(st.integer(9));
            resp.SearchResults.push_back(std::move(l));
        }
    });
    on<ws::UpdateLog>([this](ws::UpdateLog& r, ws::UpdateLogResponse&) {
        db.transaction([&] {
            for (const auto& id : r.IdLogs_) {
                // Each listed entry must exist; the first unknown one is refused.
                db.prepare("UPDATE operation_log SET status = 1 WHERE id = ?").with(str(id)).run();
                if (db.changes() == 0)
                    throw OpError{ws::ErrorCode::ErrUpdateLogOperation,
                                  "No existe la entrada del registro.", str(id)};
            }
        });
    });
}

void Service::Impl::registerUsers() {
    on<ws::UserAuth>(
        [this](ws::UserAuth& r, ws::UserAuthResponse& resp) {
            const ws::User u = r.U.value_or(ws::User{});
            std::string userId;
            std::vector<int> privileges;
            const std::string ticket =
                store.login(str(u.Name_), str(u.Password), str(u.Database), &userId, &privileges);
            // An empty ticket means the name, password or database did not match.
            if (ticket.empty())
                throw OpError{ws::ErrorCode::ErrLogOn, "Usuario o contraseña incorrectos.",
                              "user " + str(u.Name_)};
            auto guard = db.lock();
            // The time is SQLite's current UTC time, written as dd/mm/yyyy hh:mm:ss text.
            db.prepare("UPDATE users SET date_activity = strftime('%d/%m/%Y %H:%M:%S', 'now') "
                       "WHERE id = ?")
                .with(userId)
                .run();
            resp.Ticket = q(ticket);
            resp.UserId = q(userId);
            for (int p : privileges)
                resp.Privileges.push_back(static_cast<ws::UserPrivilege>(p));
        },
        false); // the password is checked while other requests go on
    on<ws::SearchUsers>([this](ws::SearchUsers& r, ws::SearchUsersResponse& resp) {
        std::string sql = "SELECT id, name, database, coalesce(group_id, ''), is_driver, imei, "
                          "date_activity FROM users";
        // Drivers, non-drivers, or every user for any other type.
        if (r.typeUserSearch_ == ws::TypeUserGPS::TUGPS_DRIVERS)
            sql += " WHERE is_driver = 1";
        else if (r.typeUserSearch_ == ws::TypeUserGPS::TUGPS_NODRIVERS)
            sql += " WHERE is_driver = 0";
        auto st = db.prepare(sql + " ORDER BY name");
        while (st.step()) {
            ws::User u;
            u.Id = q(st.text(0));
            u.Name_ = q(st.text(1));
            u.Database = q(st.text(2));
            // A user whose group id is empty gets no group object.
            if (!st.text(3).empty())
                u.Group_ = groupById(st.text(3));
            u.isDriver = st.integer(4) != 0;
            u.IMEI = q(st.text(5));
            u.dateActivity = q(st.text(6));
            resp.Users.push_back(std::move(u));
        }
    });
    on<ws::UpdateUser>([this](ws::UpdateUser& r, ws::UpdateUserResponse&, const SessionInfo&,
                              const pugi::xml_node& element) {
        // A missing user or a blank name is refused first.
        if (!r.UpdatedUser || r.UpdatedUser->Name_.trimmed().isEmpty())
            throw OpError{ws::ErrorCode::ErrReadDataBase, "El usuario debe tener un nombre.", {}};
        const ws::User& u = *r.UpdatedUser;
        const std::string id =
            updateTarget("users", r.OldUser ? &r.OldUser->Id : nullptr, u.Id, "el usuario");
        auto existing =
            db.prepare("SELECT password, database, imei, date_activity FROM users WHERE id = ?");
        existing.with(id);
        const bool found = existing.step();
        // Names are compared exactly here, so users differing only in case are allowed, unlike
        // groups.
        auto taken = db.prepare("SELECT 1 FROM users WHERE name = ? AND id <> ?");
        taken.with(str(u.Name_), id);
        if (taken.step())
            throw OpError{ws::ErrorCode::ErrReadDataBase, "Ya existe un usuario con ese nombre.",
                          str(u.Name_)};
        // A user without a group has no privileges; a group that does not
        // exist is refused.
        const std::string groupId = u.Group_ ? str(u.Group_->Id) : std::string();
        if (!groupId.empty() && groupById(groupId).Id.isEmpty())
            throw OpError{ws::ErrorCode::ErrReadDataBase, "No existe el grupo del usuario.",
                          groupId};
        // No password in the update keeps the one the user has.
        const std::string password =
            u.Password.isEmpty() && found ? existing.text(0) : Store::hashPassword(str(u.Password));
        // The users window sends only name, password, group and driver flag:
        // a field the request does not carry keeps what the user has.
        const auto carried = childNamed(element, "UpdatedUser");
        // A field the UpdatedUser element does not carry keeps the stored value. Example: a
        // request without IMEI keeps the user's IMEI; group and driver flag always come from the
        // request.
        const auto kept = [&](const char* name, const QString& sent, int column) {
            return found && !childNamed(carried, name) ? existing.text(column) : str(sent);
        };
        db.prepare("INSERT OR REPLACE INTO users(id, name, password, database, group_id, "
                   "is_driver, imei, date_activity) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
            .with(id, str(u.Name_), password, kept("Database", u.Database, 1), groupId,
                  u.isDriver ? 1 : 0, kept("IMEI", u.IMEI, 2),
                  kept("dateActivity", u.dateActivity, 3))
            .run();
    });
    on<ws::RemoveUsers>([this](ws::RemoveUsers& r, ws::RemoveUsersResponse& resp,
                               const SessionInfo& s) {
        db.transaction([&] {
            for (const auto& id : r.UserIds) {
                // The session's own user would be left logged in without a
                // user, and nobody might be left to administer the users.
                if (str(id) == s.userId)
                    throw OpError{ws::ErrorCode::ErrReadDataBase,
                                  "No puede borrar su propio usuario.", str(id)};
                db.prepare("DELETE FROM users WHERE id = ?").with(str(id)).run();
                // Only a user that existed has its sessions and vehicle links removed and its id
                // returned; unknown ids are skipped.
                if (db.changes() > 0) {
                    db.prepare("DELETE FROM sessions WHERE user_id = ?").with(str(id)).run();
                    db.prepare("DELETE FROM vehicle_users WHERE user_id = ?").with(str(id)).run();
                    resp.removedUserIds.push_back(id);
                }
            }
        });
    });
    on<ws::SearchGroups>([this](ws::SearchGroups&, ws::SearchGroupsResponse& resp) {
        auto st = db.prepare("SELECT id, name, privileges FROM groups ORDER BY name");
        while (st.step())
            resp.Groups.push_back(groupFrom(st));
    });
    on<ws::UpdateGroup>([this](ws::UpdateGroup& r, ws::UpdateGroupResponse&) {
        if (!r.UpdatedGroup || r.UpdatedGroup->Name_.trimmed().isEmpty())
            throw OpError{ws::ErrorCode::ErrReadDataBase, "El grupo debe tener un nombre.", {}};
        const ws::Group& g = *r.UpdatedGroup;
        const std::string id =
            updateTarget("groups", r.OldGroup ? &r.OldGroup->Id : nullptr, g.Id, "el grupo");
        // Group names are compared through lower(), so "Admins" and "admins" clash.
        auto taken = db.prepare("SELECT 1 FROM groups WHERE lower(name) = lower(?) AND id <> ?");
        taken.with(str(g.Name_), id);
        if (taken.step())
            throw OpError{ws::ErrorCode::ErrReadDataBase, "Ya existe un grupo con ese nombre.",
                          str(g.Name_)};
        db.prepare("INSERT OR REPLACE INTO groups(id, name, privileges) VALUES(?, ?, ?)")
            .with(id, str(g.Name_), privilegesText(g.Privileges))
            .run();
    });
    on<ws::RemoveGroups>([this](ws::RemoveGroups& r, ws::RemoveGroupsResponse& resp) {
        db.transaction([&] {
            for (const auto& id : r.GroupIds) {
                // Its users would be left without privileges: they move to
                // another group first.
                auto members =
                    db.prepare("SELECT name FROM users WHERE group_id = ? ORDER BY name");
                members.with(str(id));
                // The refusal names the first member alphabetically.
                if (members.step())
                    throw OpError{ws::ErrorCode::ErrReadDataBase,
                                  "El grupo tiene usuarios (" + members.text(0) +
                                      "…): asígneles otro grupo antes de borrarlo.",
                                  str(id)};
                db.prepare("DELETE FROM groups WHERE id = ?").with(str(id)).run();
                // Only groups that existed are returned as removed.
                if (db.changes() > 0)
                    resp.removedGroupIds.push_back(id);
            }
        });
    });
    on<ws::UpdateUserSessions>(
        [this](ws::UpdateUserSessions& r, ws::UpdateUserSessionsResponse& resp) {
            db.transaction([&] {
                // Each session of the request becomes its own row; nothing is merged or checked
                // for duplicates.
                for (const auto& s : r.Sessions)
                    db.prepare("INSERT INTO user_activity(imei, time, operation, user_name) "
                               "VALUES(?, ?, ?, ?)")
                        .with(static_cast<std::int64_t>(r.IMEI), str(s.Date), ord(s.Operation),
                              str(s.UserName))
                        .run();
            });
            // The count of sessions stored.
            resp.UpdatedSessionCount = static_cast<int>(r.Sessions.size());
        });
}

void Service::Impl::registerReportsAndSettings() {
    on<ws::SetConfig>([this](ws::SetConfig& r, ws::SetConfigResponse&) {
        // An empty key is refused; an empty value is stored.
        if (r.skey.isEmpty())
            throw OpError{ws::ErrorCode::ErrReadDataBase, "Falta la clave del ajuste.", {}};
        store.setConfig(str(r.skey), str(r.svalue));
    });
    on<ws::GetConfig>([this](ws::GetConfig& r, ws::GetConfigResponse& resp) {
        // A missing key gives an empty value, not a refusal.
        resp.svalue = q(store.config(str(r.skey)).value_or(std::string()));
    });
    // On a connection of its own, without the service's lock: a long report
    // holds up no other call. Its answer is written as it is read.
    on<ws::ExecuteSQL>(
        [this](ws::ExecuteSQL& r, ws::ExecuteSQLResponse& resp,
               const SessionInfo& session) -> std::string {
            // The increment's result is this call's place in line. Example: with concurrent 2, a
            // third call sees 3 and is refused, its detail saying 2 running. Leave lowers the
            // counter on every exit, refusal included.
            const int running = ++reportsRunning;
            const struct Leave {
                std::atomic<int>& running;
                ~Leave() { --running; }
            } leave{reportsRunning};
            if (running > reportLimits.concurrent)
                throw OpError{ws::ErrorCode::ErrExecuteSQL,
                              "El servidor está ejecutando otras consultas de informes. Inténtelo "
                              "de nuevo en unos segundos.",
                              std::to_string(running - 1) + " consultas en curso"};
            // The answer's text around its result, which goes in place of a
            // mark that needs no escaping.
            resp.result = "R";
            // The result text is set to "R" so the envelope has a mark to cut around.
            const std::string shell = envelope(resp);
            // The last ">R</" is the result element's text, later than any earlier element of the
            // envelope.
            const std::size_t mark = shell.rfind(">R</");
            if (mark == std::string::npos)
                throw DatabaseError("the answer has no result element");
            // Example: "...<result>R</result>..." keeps "...<result>" here; the query's escaped
            // answer follows, then the rest from "</result>".
            std::string out(shell, 0, mark + 1);
            // A large query's memory, freed in the middle of the heap, goes
            // back to the system.
            std::int64_t peak = 0;
            const struct Trim {
                const std::int64_t& peak;
                const std::string& out;
                ~Trim() {
                    // malloc_trim(0) asks glibc to hand free heap memory back to the system.
                    if (peak > kTrimmedReportBytes || out.size() > kTrimmedReportBytes)
                        malloc_trim(0);
                }
            } trim{peak, out};
            try {
                // XML mode escapes the answer as element text; answerBytes bounds only the query's
                // part, not the envelope.
                ReportAnswer answer(out, true, reportLimits.answerBytes);
                runReportQuery(db, str(r.SQL), session, reportLimits, answer, peak);
            } catch (const ReportError& e) {
                // The report's user text goes as the message and its detail as the extra text.
                throw OpError{ws::ErrorCode::ErrExecuteSQL, e.message(), e.what()};
            } catch (const DatabaseError& e) {
                throw OpError{ws::ErrorCode::ErrExecuteSQL, "Error al ejecutar la consulta.",
                              e.what()};
            }
            out.append(shell, mark + 2);
            return out;
        },
        false);
    // Reads report columns in this order: id, name, description, sql, frf, version.
    const auto reportFrom = [](const Statement& st) {
        ws::Report rep;
        rep.Id = q(st.text(0));
        rep.Name_ = q(st.text(1));
        rep.Description = q(st.text(2));
        rep.SQL = q(st.text(3));
        rep.FRF = q(st.text(4));
        rep.Version = static_cast<int>(st.integer(5));
        return rep;
    };
    on<ws::UpdateReport>([this](ws::UpdateReport& r, ws::UpdateReportResponse&) {
        if (!r.reportData || r.reportData->Name_.trimmed().isEmpty())
            throw OpError{ws::ErrorCode::ErrAddReport, "El informe debe tener un nombre.", {}};
        const ws::Report& rep = *r.reportData;
        // An empty id stores a new report under a fresh id; a known id replaces that report whole.
        db.prepare("INSERT OR REPLACE INTO reports(id, name, description, sql, frf, version) "
                   "VALUES(?, ?, ?, ?, ?, ?)")
            .with(rep.Id.isEmpty() ? Store::newId() : str(rep.Id), str(rep.Name_),
                  str(rep.Description), str(rep.SQL), str(rep.FRF), rep.Version)
            .run();
    });
    on<ws::DeleteReports>([this](ws::DeleteReports& r, ws::DeleteReportsResponse&) {
        // Unknown ids delete nothing and are not refused.
        for (const auto& id : r.reportIds)
            db.prepare("DELETE FROM reports WHERE id = ?").with(str(id)).run();
    });
    on<ws::SearchReports>([this, reportFrom](ws::SearchReports&, ws::SearchReportsResponse& resp) {
        auto st = db.prepare(
            "SELECT id, name, description, sql, frf, version FROM reports ORDER BY name");
        while (st.step())
            resp.reports.push_back(reportFrom(st));
    });
    on<ws::GetReport>([this, reportFrom](ws::GetReport& r, ws::GetReportResponse& resp) {
        auto st =
            db.prepare("SELECT id, name, description, sql, frf, version FROM reports WHERE id = ?");
        st.with(str(r.reportId));
        if (!st.step())
            throw OpError{ws::ErrorCode::ErrReadDataBase, "No existe el informe.", str(r.reportId)};
        resp.reportData = reportFrom(st);
    });
    on<ws::GetInstallerVersion>(
        [this](ws::GetInstallerVersion&, ws::GetInstallerVersionResponse& resp) {
            // The installer is the row with id 1; without it the version and path are empty.
            auto st = db.prepare("SELECT version, path FROM installer WHERE id = 1");
            if (st.step()) {
                resp.Version = q(st.text(0));
                resp.Path = q(st.text(1));
            }
        });
    on<ws::AddDevice>([this](ws::AddDevice& r, ws::AddDeviceResponse&) {
        const ws::Device d = r.device.value_or(ws::Device{});
        // Devices are stored whole as XML, keyed by IMEI; adding one whose IMEI exists is refused.
        storeObject("devices", "imei", d.IMEI, d, true, "el dispositivo");
    });
    on<ws::UpdateDevice>([this](ws::UpdateDevice& r, ws::UpdateDeviceResponse&) {
        const ws::Device d = r.device.value_or(ws::Device{});
        storeObject("devices", "imei", d.IMEI, d, false, "el dispositivo");
    });
    on<ws::SearchDevices>([this](ws::SearchDevices&, ws::SearchDevicesResponse& resp) {
        resp.devices = ws::DeviceList{loadObjects<ws::Device>("devices")};
    });
    on<ws::GetDevice>([this](ws::GetDevice& r, ws::GetDeviceResponse& resp) {
        // A missing device is a refusal naming the IMEI.
        resp.device = loadObject<ws::Device>("devices", "imei", r.IMEI);
        if (!resp.device)
            throw OpError{ws::ErrorCode::ErrReadDataBase, "No existe el dispositivo.", str(r.IMEI)};
    });
}

void Service::Impl::registerFences() {
    // The library's event names are merged into the booleans; an alert without an id gets a fresh
    // one, so a change of such an alert finds no row and is refused.
    const auto alertOf = [](const std::optional<ws::TFenceAlert>& a, const pugi::xml_node& el) {
        ws::TFenceAlert alert = a.value_or(ws::TFenceAlert{});
        readLibraryEvents(childNamed(el, "FenceAlert"), alert);
        if (alert.Id.isEmpty())
            alert.Id = q(Store::newId());
        return alert;
    };
    on<ws::AddFenceAlert>([this, alertOf](ws::AddFenceAlert& r, ws::AddFenceAlertResponse&,
                                          const SessionInfo&, const pugi::xml_node& el) {
        const auto alert = alertOf(r.FenceAlert, el);
        // Stored whole as XML, keyed by the alert's id.
        storeObject("fence_alerts", "id", alert.Id, alert, true, "la alerta");
    });
    on<ws::UpdateFenceAlert>([this, alertOf](ws::UpdateFenceAlert& r, ws::UpdateFenceAlertResponse&,
                                             const SessionInfo&, const pugi::xml_node& el) {
        const auto alert = alertOf(r.FenceAlert, el);
        storeObject("fence_alerts", "id", alert.Id, alert, false, "la alerta");
    });
    on<ws::RemoveFenceAlert>([this](ws::RemoveFenceAlert& r, ws::RemoveFenceAlertResponse&) {
        removeObject("fence_alerts", "id", r.Id, "la alerta");
    });
    on<ws::SearchFenceAlerts>([this](ws::SearchFenceAlerts&, ws::SearchFenceAlertsResponse& resp) {
        // Every alert, in rowid order.
        resp.FenceAlerts = loadObjects<ws::TFenceAlert>("fence_alerts");
    });
    on<ws::GetFenceAlert>([this](ws::GetFenceAlert& r, ws::GetFenceAlertResponse& resp) {
        resp.FenceAlert = loadObject<ws::TFenceAlert>("fence_alerts", "id", r.Id);
        if (!resp.FenceAlert)
            throw OpError{ws::ErrorCode::ErrReadDataBase, "No existe la alerta.", str(r.Id)};
    });
    // A schedule without an id gets a fresh one, as alerts do.
    const auto scheduleOf = [](const std::optional<ws::TSchedule>& s) {
        ws::TSchedule schedule = s.value_or(ws::TSchedule{});
        if (schedule.Id.isEmpty())
            schedule.Id = q(Store::newId());
        return schedule;
    };
    on<ws::AddFenceAlertSchedule>(
        [this, scheduleOf](ws::AddFenceAlertSchedule& r, ws::AddFenceAlertScheduleResponse&) {
            const auto s = scheduleOf(r.Schedule);
            storeObject("schedules", "id", s.Id, s, true, "el horario");
        });
    on<ws::UpdateFenceAlertSchedule>(
        [this, scheduleOf](ws::UpdateFenceAlertSchedule& r, ws::UpdateFenceAlertScheduleResponse&) {
            const auto s = scheduleOf(r.Schedule);
            storeObject("schedules", "id", s.Id, s, false, "el horario");
        });
    on<ws::RemoveFenceAlertSchedule>(
        [this](ws::RemoveFenceAlertSchedule& r, ws::RemoveFenceAlertScheduleResponse&) {
            removeObject("schedules", "id", r.Id, "el horario");
        });
    on<ws::SearchFenceAlertSchedules>(
        [this](ws::SearchFenceAlertSchedules&, ws::SearchFenceAlertSchedulesResponse& resp) {
            resp.Schedules = loadObjects<ws::TSchedule>("schedules");
        });
    // The media object is stored whole, then its fence's id is copied into the fence_id column so
    // media can be selected by fence without reading their XML.
    const auto saveMedia = [this](const std::optional<ws::TFenceMedia>& m, bool insert) {
        ws::TFenceMedia media = m.value_or(ws::TFenceMedia{});
        if (media.Id.isEmpty())
            media.Id = q(Store::newId());
        storeObject("fence_media", "id", media.Id, media, insert, "el fichero");
        db.prepare("UPDATE fence_media SET fence_id = ? WHERE id = ?")
            .with(str(media.idGeoFence), str(media.Id))
            .run();
    };
    on<ws::AddFenceMedia>([saveMedia](ws::AddFenceMedia& r, ws::AddFenceMediaResponse&) {
        saveMedia(r.FenceMedia_, true);
    });
    on<ws::UpdateFenceMedia>([saveMedia](ws::UpdateFenceMedia& r, ws::UpdateFenceMediaResponse&) {
        saveMedia(r.FenceMedia_, false);
    });
    on<ws::DeleteFenceMedia>([this](ws::DeleteFenceMedia& r, ws::DeleteFenceMediaResponse&) {
        removeObject("fence_media", "id", r.IdFenceMedia, "el fichero");
    });
    on<ws::GetFenceMedia>([this](ws::GetFenceMedia& r, ws::GetFenceMediaResponse& resp) {
        resp.FenceMedia_ = loadObject<ws::TFenceMedia>("fence_media", "id", r.idFenceMedia);
        if (!resp.FenceMedia_)
            throw OpError{ws::ErrorCode::ErrReadDataBase, "No existe el fichero.",
                          str(r.idFenceMedia)};
    });
    on<ws::GetFenceMediaFromGeoZone>(
        [this](ws::GetFenceMediaFromGeoZone& r, ws::GetFenceMediaFromGeoZoneResponse& resp) {
            // Media of one fence, in rowid order.
            auto st = db.prepare("SELECT xml FROM fence_media WHERE fence_id = ? ORDER BY rowid");
            st.with(str(r.idGeoFence));
            while (st.step())
                resp.FenceMedia_.push_back(objectFromXml<ws::TFenceMedia>(st.text(0)));
        });
    on<ws::SearchGeoFencewithMedia>([this](ws::SearchGeoFencewithMedia& r,
                                           ws::SearchGeoFencewithMediaResponse& resp) {
        // Media are attached to each alert; alerts with no media or no fence are skipped.
        for (auto alert : loadObjects<ws::TFenceAlert>("fence_alerts")) {
            auto st = db.prepare("SELECT xml FROM fence_media WHERE fence_id = ? ORDER BY rowid");
            st.with(str(alert.Id));
            while (st.step())
                alert.FenceMedia_.push_back(objectFromXml<ws::TFenceMedia>(st.text(0)));
            if (alert.FenceMedia_.empty() || !alert.Fence)
                continue;
            bool near = false;
            // Near when any point is within the search radius plus the alert's radius. Example:
            // radius 500, alert radius 100, a point 550 away by distanceMetres is near.
            for (const auto& p : alert.Fence->Points)
                near = near || distanceMetres({r.latitude, r.longitude},
                                              {p.Latitude, p.Longitude}) <= r.radius + alert.Radius;
            if (near)
                resp.GeoFences_.push_back(std::move(alert));
        }
    });
}

// handlers[name] = replaces, so a later registration of the same operation would win.
void Service::Impl::registerAll() {
    registerVehicles();
    registerPlacesAndTasks();
    registerMessages();
    registerUsers();
    registerReportsAndSettings();
    registerFences();
}

Service::Service(Store& store, ReportLimits reportLimits)
    : impl_(std::make_unique<Impl>(store, reportLimits)) {}

// Defined here, where Impl is complete, as unique_ptr's deleter needs.
Service::~Service() = default;

// The counter includes calls being refused, so it is capped: with a limit of 2 and three calls in,
// 2 is reported.
int Service::reportsRunning() const {
    return std::min(impl_->reportsRunning.load(), impl_->reportLimits.concurrent);
}

std::string Service::targetNamespace() const {
    return ws::kTargetNamespace;
}

std::string Service::handle(const OperationRule& op, const pugi::xml_node& element,
                            const SessionInfo* session) {
    // An operation with no policy is refused with the invalid-ticket code.
    const OperationPolicy* policy = policyOf(op.name);
    if (!policy)
        return errorAnswer(op, ws::kTargetNamespace, kTicketInvalid,
                           "Operación no permitida por el servidor.", op.name);
    // A privilege other than UPNone needs a session that holds it; no session is refused.
    if (policy->privilege != ws::UserPrivilege::UPNone &&
        !(session && session->has(ord(policy->privilege))))
        return errorAnswer(op, ws::kTargetNamespace, kTicketInvalid,
                           "Su usuario no tiene permiso para esta operación.",
                           std::string(op.name) + " needs " + ws::enumName(policy->privilege));
    const auto it = impl_->handlers.find(op.name);
    // An operation the policy allows but no handler serves answers success with every output
    // empty.
    if (it == impl_->handlers.end())
        return Impl::emptyAnswer(op.name);
    return it->second(element, session);
}

} // namespace standin
