#include "standin/StandinStore.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <semaphore>
#include <sstream>

namespace standin {

namespace {
// Writes a privilege list as comma-separated text, for example {3, 7, 12} becomes "3,7,12" and an
// empty list becomes "".
std::string joinInts(const std::vector<int>& values) {
    std::string out;
    for (int v : values) {
        if (!out.empty())
            out += ',';
        out += std::to_string(v);
    }
    return out;
}

// Reads joinInts' text back. Empty items are skipped, so "" gives an empty list and "3,,7" gives
// {3, 7}; an item that is not a number makes std::stoi throw.
std::vector<int> splitInts(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(std::stoi(item));
    return out;
}
} // namespace

// A linear search; privilege lists are the short lists splitInts reads from a group.
bool SessionInfo::has(int privilege) const {
    return std::find(privileges.begin(), privileges.end(), privilege) != privileges.end();
}

// The schema is created on every opening; every statement uses IF NOT EXISTS or checks first, so
// reopening an existing file changes only what is missing.
Store::Store(const std::string& path) : db_(path) {
    createSchema();
}

// A copy of each last position's read and of its engine readings, kept by
// triggers, in the plates' order: the last positions' search reads them in one
// pass instead of seeking each read among all the reads.
void Store::createLastReads() {
    // What a plate's new last position (NEW) copies.
    const std::string copy = R"sql(
  DELETE FROM last_metrics WHERE plate = NEW.plate;
  DELETE FROM last_reads WHERE plate = NEW.plate;
  INSERT INTO last_reads SELECT NEW.plate, r.id, r.time, r.latitude, r.longitude,
    r.altitude, r.speed, r.course, r.distance, r.status, r.vehicle_status, r.address
    FROM gps_reads r WHERE r.id = NEW.read_id;
  INSERT INTO last_metrics SELECT NEW.plate, m.rowid, m.type, m.value FROM gps_metrics m
    WHERE m.read_id = NEW.read_id;
)sql";
    // The triggers keep one copied read per plate. Each copy first deletes the plate's old rows,
    // so a plate that moves to a new read drops the old read's metrics. Deleting a last position
    // deletes both copies.
    db_.exec(R"sql(
CREATE TABLE IF NOT EXISTS last_reads(plate TEXT PRIMARY KEY, read_id INTEGER NOT NULL,
  time INTEGER NOT NULL, latitude REAL NOT NULL, longitude REAL NOT NULL, altitude REAL NOT NULL,
  speed REAL NOT NULL, course REAL NOT NULL, distance REAL NOT NULL, status INTEGER NOT NULL,
  vehicle_status INTEGER NOT NULL, address TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS last_metrics(plate TEXT NOT NULL, metric_id INTEGER NOT NULL,
  type INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY(plate, metric_id)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS last_reads_insert AFTER INSERT ON last_positions BEGIN)sql" +
             copy + R"sql(END;
CREATE TRIGGER IF NOT EXISTS last_reads_update AFTER UPDATE OF read_id ON last_positions BEGIN)sql" +
             copy + R"sql(END;
CREATE TRIGGER IF NOT EXISTS last_reads_delete AFTER DELETE ON last_positions BEGIN
  DELETE FROM last_reads WHERE plate = OLD.plate;
  DELETE FROM last_metrics WHERE plate = OLD.plate;
END;
-- An engine reading stored after its read became a last position.
CREATE TRIGGER IF NOT EXISTS last_metrics_insert AFTER INSERT ON gps_metrics BEGIN
  INSERT INTO last_metrics SELECT lp.plate, NEW.rowid, NEW.type, NEW.value
    FROM gps_reads r JOIN last_positions lp ON lp.plate = r.plate
    WHERE r.id = NEW.read_id AND lp.read_id = NEW.read_id;
END;
)sql");
    // A database written before the copies were kept has last positions without them.
    {
        // Only the counts are compared: equal counts, including two empty tables, skip the
        // rebuild.
        auto same = db_.prepare("SELECT (SELECT count(*) FROM last_positions) = "
                                "(SELECT count(*) FROM last_reads)");
        same.step();
        if (same.integer(0) != 0)
            return;
    }
    // Clears both copies and refills them from every last position and its metrics, inside one
    // db_.transaction call.
    db_.transaction([this] {
        db_.exec(R"sql(
DELETE FROM last_reads;
DELETE FROM last_metrics;
INSERT INTO last_reads SELECT lp.plate, r.id, r.time, r.latitude, r.longitude, r.altitude, r.speed,
  r.course, r.distance, r.status, r.vehicle_status, r.address
  FROM last_positions lp JOIN gps_reads r ON r.id = lp.read_id;
INSERT INTO last_metrics SELECT lp.plate, m.rowid, m.type, m.value
  FROM last_positions lp JOIN gps_metrics m ON m.read_id = lp.read_id;
)sql");
    });
}

// The order matters. The column must exist before the UPDATE below, and the clear passwords are
// hashed before the lock is taken for the last reads and the installer row.
void Store::createSchema() {
    db_.exec(R"sql(
CREATE TABLE IF NOT EXISTS groups(id TEXT PRIMARY KEY, name TEXT NOT NULL, privileges TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS users(id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, password TEXT NOT NULL DEFAULT '',
  database TEXT NOT NULL DEFAULT '', group_id TEXT, is_driver INTEGER NOT NULL DEFAULT 0,
  imei TEXT NOT NULL DEFAULT '', date_activity TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS sessions(ticket TEXT PRIMARY KEY, user_id TEXT NOT NULL, created INTEGER NOT NULL,
  last_used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS vehicles(plate TEXT PRIMARY KEY, imei INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1, icon TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS vehicle_users(plate TEXT NOT NULL, user_id TEXT NOT NULL,
  username TEXT NOT NULL DEFAULT '', PRIMARY KEY(plate, user_id));
CREATE TABLE IF NOT EXISTS gps_reads(id INTEGER PRIMARY KEY, plate TEXT NOT NULL, time INTEGER NOT NULL,
  latitude REAL NOT NULL DEFAULT 0, longitude REAL NOT NULL DEFAULT 0, altitude REAL NOT NULL DEFAULT 0,
  speed REAL NOT NULL DEFAULT 0, course REAL NOT NULL DEFAULT 0, distance REAL NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0, vehicle_status INTEGER NOT NULL DEFAULT 0, address TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS gps_reads_plate_time ON gps_reads(plate, time);
CREATE TABLE IF NOT EXISTS gps_metrics(read_id INTEGER NOT NULL, type INTEGER NOT NULL, value TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS gps_metrics_read ON gps_metrics(read_id);
CREATE TABLE IF NOT EXISTS last_positions(plate TEXT PRIMARY KEY, read_id INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS places(id INTEGER PRIMARY KEY AUTOINCREMENT, description TEXT NOT NULL DEFAULT '',
  latitude REAL NOT NULL DEFAULT 0, longitude REAL NOT NULL DEFAULT 0, observation TEXT NOT NULL DEFAULT '',
  clasification TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS tasks(id TEXT PRIMARY KEY, plate TEXT NOT NULL DEFAULT '', place_id INTEGER,
  date_pending INTEGER, forward_id TEXT NOT NULL DEFAULT '', date_finish INTEGER, description TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS task_events(id INTEGER PRIMARY KEY, plate TEXT NOT NULL, route_id TEXT NOT NULL,
  action INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '', time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS messages(id TEXT PRIMARY KEY, plate TEXT NOT NULL, from_vehicle INTEGER NOT NULL,
  created INTEGER, type INTEGER NOT NULL DEFAULT 0, body TEXT NOT NULL DEFAULT '', sent INTEGER,
  read_time INTEGER, response_time INTEGER, response INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0,
  popup INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS menus(id TEXT PRIMARY KEY, plate TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0,
  body TEXT NOT NULL DEFAULT '', action INTEGER NOT NULL DEFAULT 0, route_id TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS operation_log(id TEXT PRIMARY KEY, seq INTEGER NOT NULL, type INTEGER NOT NULL DEFAULT 0,
  route_id TEXT NOT NULL DEFAULT '', plate TEXT NOT NULL DEFAULT '', place_id INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0, message_id TEXT NOT NULL DEFAULT '', message_body TEXT NOT NULL DEFAULT '',
  message_time INTEGER, menu_action INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS fence_alerts(id TEXT PRIMARY KEY, xml TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS schedules(id TEXT PRIMARY KEY, xml TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS fence_media(id TEXT PRIMARY KEY, fence_id TEXT NOT NULL DEFAULT '', xml TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices(imei TEXT PRIMARY KEY, xml TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS reports(id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',
  sql TEXT NOT NULL DEFAULT '', frf TEXT NOT NULL DEFAULT '', version INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS config(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS installer(id INTEGER PRIMARY KEY CHECK(id = 1), version TEXT NOT NULL, path TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS user_activity(id INTEGER PRIMARY KEY, imei INTEGER NOT NULL, time TEXT NOT NULL,
  operation INTEGER NOT NULL, user_name TEXT NOT NULL);
)sql");
    // A session of a file written before sessions expired counts as used
    // when the file is opened.
    {
        auto column = db_.prepare("SELECT 1 FROM pragma_table_info('sessions') "
                                  "WHERE name = 'last_used'");
        if (!column.step())
            db_.exec("ALTER TABLE sessions ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0");
    }
    // Rows left at 0 by the added column get the opening time; otherwise session() would find them
    // older than the idle limit and refuse them at once.
    db_.prepare("UPDATE sessions SET last_used = ? WHERE last_used = 0").with(nowMs()).run();
    hashClearPasswords();
    auto guard = db_.lock();
    createLastReads();
    // The installer row is written only into an empty table; CHECK(id = 1) allows a single row,
    // which setInstaller replaces.
    auto st = db_.prepare("SELECT count(*) FROM installer");
    st.step();
    if (st.integer(0) == 0)
        setInstaller(QEV_VERSION_TEXT, "http://127.0.0.1/qevtrak/instalar-qevtrak.exe");
}

namespace {
// The older form of a stored password: "sha256$" + salt + "$" + digest.
constexpr std::string_view kSha256Prefix = "sha256$";

// The digest is SHA-256 of the salt followed by the password, as lowercase hexadecimal
// (QByteArray::toHex).
std::string sha256Hex(const std::string& salt, const std::string& password) {
    const QByteArray input = QByteArray::fromStdString(salt + password);
    return QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex().toStdString();
}

// Splits the text after the prefix at its first '$'. For "sha256$ab$9f…", the salt is "ab" and the
// digest is "9f…". Text with no second '$' never matches.
bool sha256Matches(const std::string& stored, const std::string& password) {
    const std::string rest = stored.substr(kSha256Prefix.size());
    const auto dollar = rest.find('$');
    return dollar != std::string::npos &&
           sha256Hex(rest.substr(0, dollar), password) == rest.substr(dollar + 1);
}

// sodium_init runs once per process, the first time this is called. If it failed, every later call
// throws again without retrying.
void initSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw DatabaseError("libsodium could not be initialised");
}

// Argon2id takes its memory while it runs: a burst of logins waits here
// rather than taking memLimit each at once.
std::counting_semaphore<Store::kConcurrentHashes>& hashSlots() {
    // One semaphore for the whole process, shared by every Store, with kConcurrentHashes slots.
    static std::counting_semaphore<Store::kConcurrentHashes> available(Store::kConcurrentHashes);
    return available;
}

// Holds one slot from construction to destruction, so a throw while hashing still releases it.
// Copies are deleted so a slot is released only once.
struct HashSlot {
    HashSlot() { hashSlots().acquire(); }
    ~HashSlot() { hashSlots().release(); }
    HashSlot(const HashSlot&) = delete;
    HashSlot& operator=(const HashSlot&) = delete;
};
} // namespace

// The environment is read once per process. Only the exact value "low" selects libsodium's minimum
// limits; any other value, or none, selects its interactive limits.
Store::PasswordCost Store::passwordCost() {
    static const PasswordCost cost = [] {
        const char* env = std::getenv("QEV_STANDIN_PASSWORD_COST");
        if (env && std::string_view(env) == "low")
            return PasswordCost{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        return PasswordCost{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
    }();
    return cost;
}

// The cost is read before a slot is taken. The output holds the algorithm, the costs and the salt,
// so crypto_pwhash_str_verify needs nothing else. A non-zero result, which libsodium gives when it
// cannot take the memory, throws instead of returning an empty hash.
std::string Store::hashPassword(const std::string& password) {
    initSodium();
    const PasswordCost cost = passwordCost();
    char out[crypto_pwhash_STRBYTES];
    const HashSlot slot;
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.opsLimit, cost.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw DatabaseError("out of memory while hashing a password");
    return out;
}

// The sha256 form is checked first. An empty string, or one that cannot fit in
// crypto_pwhash_STRBYTES with its terminating NUL, is refused without calling libsodium. Any other
// text goes to crypto_pwhash_str_verify, which reads the costs from the string itself and also
// waits for a hash slot.
bool Store::passwordMatches(const std::string& stored, const std::string& password) {
    if (stored.compare(0, kSha256Prefix.size(), kSha256Prefix) == 0)
        return sha256Matches(stored, password);
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    initSodium();
    const HashSlot slot;
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

// Non-zero when the string was hashed with other limits or is not a string libsodium can read. A
// sha256 entry therefore counts as needing an upgrade, and login replaces it with an Argon2id
// hash.
bool Store::passwordNeedsUpgrade(const std::string& stored) {
    initSodium();
    const PasswordCost cost = passwordCost();
    return crypto_pwhash_str_needs_rehash(stored.c_str(), cost.opsLimit, cost.memLimit) != 0;
}

// A database file written before passwords were hashed keeps working: its
// clear passwords are replaced by their hashes when it is opened.
void Store::hashClearPasswords() {
    // All the rows are read into memory before any is updated, so the UPDATEs do not change the
    // table while the SELECT is still stepping through it. Anything not starting with "sha256$" or
    // "$argon2" counts as clear text.
    db_.transaction([this] {
        std::vector<std::pair<std::string, std::string>> clear;
        auto st = db_.prepare("SELECT id, password FROM users WHERE password NOT LIKE 'sha256$%' "
                              "AND password NOT LIKE '$argon2%'");
        while (st.step())
            clear.emplace_back(st.text(0), st.text(1));
        for (const auto& [id, password] : clear)
            db_.prepare("UPDATE users SET password = ? WHERE id = ?")
                .with(hashPassword(password), id)
                .run();
    });
}

// Thirty-two uppercase hexadecimal digits. The generator is thread_local, so threads do not share
// its state; each is seeded once from std::random_device.
std::string Store::newId() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* digits = "0123456789ABCDEF";
    std::string out(32, '0');
    for (auto& c : out)
        c = digits[rng() % 16];
    return out;
}

// Sixteen bytes from randombytes_buf, each written as two uppercase hexadecimal digits, high half
// first: the byte 0x3A gives "3A", for 32 characters in all.
std::string Store::newTicket() {
    initSodium();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// sessionIdleMs_ is read with load() by login and session, so the limit can change while they run
// without taking the database lock.
void Store::setSessionIdleLimit(std::chrono::milliseconds idle) {
    sessionIdleMs_ = idle.count();
}

// Milliseconds since the epoch on the system clock, the unit of every session time and of a
// message's default creation time.
std::int64_t Store::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Returns an empty string for an unknown name, a database that does not match or a wrong password.
// The lock is released while the password is verified and rehashed, so a slow Argon2id run does
// not hold the database.
std::string Store::login(const std::string& name, const std::string& password,
                         const std::string& database, std::string* userId,
                         std::vector<int>* privileges) {
    std::string id, stored, groupPrivileges;
    {
        auto guard = db_.lock();
        auto st = db_.prepare(
            "SELECT u.id, u.password, u.database, coalesce(g.privileges, '') FROM users u "
            "LEFT JOIN groups g ON g.id = u.group_id WHERE u.name = ?");
        st.with(name);
        // An empty database is what a client sends after connecting to an
        // address directly (no installation lookup named one): the stand-in's
        // own database, the demo's.
        if (!st.step() || !(st.text(2).empty() || database.empty() || st.text(2) == database))
            return {};
        id = st.text(0);
        stored = st.text(1);
        groupPrivileges = st.text(3);
    }
    // Runs outside the lock and may wait for a hash slot.
    if (!passwordMatches(stored, password))
        return {};
    // The new hash is computed before the lock is taken again. It is empty when the stored hash
    // already uses the current costs.
    const std::string upgraded =
        passwordNeedsUpgrade(stored) ? hashPassword(password) : std::string();
    auto guard = db_.lock();
    // Unless the password was changed meanwhile.
    if (!upgraded.empty())
        db_.prepare("UPDATE users SET password = ? WHERE id = ? AND password = ?")
            .with(upgraded, id, stored)
            .run();
    if (userId)
        *userId = id;
    if (privileges)
        *privileges = splitInts(groupPrivileges);
    // Expired sessions are pruned only here, when a session is created; session() merely ignores
    // them.
    const std::string ticket = newTicket();
    const std::int64_t now = nowMs();
    // Sessions left idle past the limit are gone for good.
    db_.prepare("DELETE FROM sessions WHERE last_used < ?").with(now - sessionIdleMs_.load()).run();
    db_.prepare("INSERT INTO sessions(ticket, user_id, created, last_used) VALUES(?, ?, ?, ?)")
        .with(ticket, id, now, now)
        .run();
    return ticket;
}

// An empty ticket returns nothing without querying; a known ticket whose last_used is older than
// the idle limit is refused as if unknown.
std::optional<SessionInfo> Store::session(const std::string& ticket) {
    if (ticket.empty())
        return std::nullopt;
    auto guard = db_.lock();
    auto st = db_.prepare(
        "SELECT u.id, u.name, coalesce(g.privileges, ''), s.last_used FROM sessions s JOIN "
        "users u ON u.id = s.user_id "
        "LEFT JOIN groups g ON g.id = u.group_id WHERE s.ticket = ? AND s.last_used >= ?");
    const std::int64_t now = nowMs();
    st.with(ticket, now - sessionIdleMs_.load());
    if (!st.step())
        return std::nullopt;
    SessionInfo info{ticket, st.text(0), st.text(1), splitInts(st.text(2))};
    // Its use is written down once a minute at most, and four times within
    // the idle limit at least: a session busy with refreshes costs no write
    // per request, and one in use never looks idle.
    const std::int64_t touchMs = std::min(kSessionTouchMs, sessionIdleMs_.load() / 4);
    if (now - st.integer(3) >= touchMs)
        db_.prepare("UPDATE sessions SET last_used = ? WHERE ticket = ?").with(now, ticket).run();
    return info;
}

// An empty id creates a new group; an existing id replaces that group's name and privileges.
std::string Store::addGroup(const std::string& name, const std::vector<int>& privileges,
                            std::string id) {
    if (id.empty())
        id = newId();
    db_.prepare("INSERT OR REPLACE INTO groups(id, name, privileges) VALUES(?, ?, ?)")
        .with(id, name, joinInts(privileges))
        .run();
    return id;
}

// Because name is UNIQUE, REPLACE also deletes any other user with the same name. A replaced row
// loses its date_activity, which is not written here and goes back to its default.
std::string Store::addUser(const std::string& name, const std::string& password,
                           const std::string& database, const std::string& groupId, bool isDriver,
                           const std::string& imei, std::string id) {
    if (id.empty())
        id = newId();
    db_.prepare(
           "INSERT OR REPLACE INTO users(id, name, password, database, group_id, is_driver, imei) "
           "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .with(id, name, hashPassword(password), database, groupId, isDriver ? 1 : 0, imei)
        .run();
    return id;
}

void Store::addVehicle(const std::string& plate, std::int64_t imei, const std::string& icon,
                       const std::string& description, bool enabled) {
    db_.prepare("INSERT OR REPLACE INTO vehicles(plate, imei, enabled, icon, description) "
                "VALUES(?, ?, ?, ?, ?)")
        .with(plate, imei, enabled ? 1 : 0, icon, description)
        .run();
}

// The lock spans the read, its metrics and the last position, so lastInsertId gives this read's
// id.
void Store::addRead(const GpsRead& r) {
    auto guard = db_.lock();
    db_.prepare("INSERT INTO gps_reads(plate, time, latitude, longitude, altitude, speed, course, "
                "distance, status, "
                "vehicle_status, address) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .with(r.plate, r.time, r.latitude, r.longitude, r.altitude, r.speed, r.course, r.distance,
              r.status, r.vehicleStatus, r.address)
        .run();
    const std::int64_t id = db_.lastInsertId();
    // The read is not yet a last position, so the last_metrics_insert trigger copies nothing here.
    // The last_positions trigger below copies these metrics once the read becomes the last
    // position.
    for (const auto& [type, value] : r.metrics)
        db_.prepare("INSERT INTO gps_metrics(read_id, type, value) VALUES(?, ?, ?)")
            .with(id, type, value)
            .run();
    // The last position is the newest read by time, not the last one stored.
    db_.prepare("INSERT INTO last_positions(plate, read_id) VALUES(?1, ?2) ON CONFLICT(plate) DO "
                "UPDATE SET "
                "read_id = ?2 WHERE (SELECT time FROM gps_reads WHERE id = last_positions.read_id) "
                "<= ?3")
        .with(r.plate, id, r.time)
        .run();
}

// A creation time of 0 means now. The sent column gets the same time as created.
std::string Store::addMessage(VehicleMessage m) {
    if (m.id.empty())
        m.id = newId();
    if (m.created == 0)
        m.created = nowMs();
    db_.prepare("INSERT INTO messages(id, plate, from_vehicle, created, type, body, sent, popup) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .with(m.id, m.plate, m.fromVehicle ? 1 : 0, m.created, m.type, m.body, m.created,
              m.popup ? 1 : 0)
        .run();
    return m.id;
}

// seq is one more than the largest seq so far, so 1 in an empty log. message_time is null when
// there is no message id, and the time of writing otherwise.
void Store::addLogEntry(int type, const std::string& routeId, const std::string& plate, int placeId,
                        const std::string& messageId, const std::string& body, int menuAction) {
    auto guard = db_.lock();
    db_.prepare("INSERT INTO operation_log(id, seq, type, route_id, plate, place_id, message_id, "
                "message_body, "
                "message_time, menu_action) VALUES(?, (SELECT coalesce(max(seq), 0) + 1 FROM "
                "operation_log), "
                "?, ?, ?, ?, ?, ?, ?, ?)")
        .with(newId(), type, routeId, plate, placeId, messageId, body,
              messageId.empty() ? std::optional<std::int64_t>()
                                : std::optional<std::int64_t>(nowMs()),
              menuAction)
        .run();
}

// Returns no value for a missing key, which is different from a stored empty value.
std::optional<std::string> Store::config(const std::string& key) {
    auto guard = db_.lock();
    auto st = db_.prepare("SELECT value FROM config WHERE key = ?");
    st.with(key);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

void Store::setConfig(const std::string& key, const std::string& value) {
    db_.prepare("INSERT OR REPLACE INTO config(key, value) VALUES(?, ?)").with(key, value).run();
}

// Always writes the row with id 1, so it replaces the single installer row rather than adding one.
void Store::setInstaller(const std::string& version, const std::string& path) {
    db_.prepare("INSERT OR REPLACE INTO installer(id, version, path) VALUES(1, ?, ?)")
        .with(version, path)
        .run();
}

} // namespace standin
