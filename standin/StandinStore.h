#pragma once
// The fleet service's state as the stand-in keeps it: the schema, sessions and
// the few writes that several parts share (a GPS read with its last position,
// a message from a vehicle, settings). Operation handlers read and write the
// tables directly through db().
//
// Times are UTC milliseconds since 1970 in INTEGER columns; privileges of a
// group are the ordinals of `UserPrivilege` joined by ",".

#include "standin/StandinDatabase.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct SessionInfo {
    std::string ticket;
    std::string userId;
    std::string userName;
    std::vector<int> privileges;
    bool has(int privilege) const;
};

struct GpsRead {
    std::string plate;
    std::int64_t time = 0; // ms UTC
    double latitude = 0, longitude = 0, altitude = 0, speed = 0, course = 0, distance = 0;
    int status = 0;
    int vehicleStatus = 0; // `GPSVehicleStatus` ordinal
    std::string address;
    std::vector<std::pair<int, std::string>> metrics; // `OBD2MetricTypes` ordinal, value
};

struct VehicleMessage {
    std::string id; // made here when empty
    std::string plate;
    bool fromVehicle = true;
    std::int64_t created = 0;
    int type = 0; // `TypeMessageGarmin` ordinal
    std::string body;
    bool popup = false; // not yet taken by the client for a desktop alert
};

class Store {
public:
    explicit Store(const std::string& path);

    Database& db() { return db_; }

    // 32 upper-case hexadecimal digits, as the client makes its own identifiers.
    static std::string newId();
    // A session's ticket, in the same form, from libsodium's random bytes:
    // a ticket lends its user's privileges to whoever holds it.
    static std::string newTicket();
    static std::int64_t nowMs();

    // A user's password as stored: libsodium's Argon2id string
    // ("$argon2id$v=19$m=...,t=...,p=1$" salt and hash), which carries its own
    // salt and cost. Rows of older files may hold "sha256$" + salt + "$" +
    // SHA-256 of salt and password in hexadecimal: they still match, and a
    // successful login stores the password again in the current form.
    static std::string hashPassword(const std::string& password);
    static bool passwordMatches(const std::string& stored, const std::string& password);
    // Whether a stored password is in an older form or of another cost.
    static bool passwordNeedsUpgrade(const std::string& stored);

    // The cost of a new hash: libsodium's interactive limits (about 70 ms and
    // 64 MiB a hash), unless the environment variable
    // QEV_STANDIN_PASSWORD_COST is "low": libsodium's minimum, for test runs
    // that log in many times. At most kConcurrentHashes run at once.
    struct PasswordCost {
        unsigned long long opsLimit;
        std::size_t memLimit;
    };
    static PasswordCost passwordCost();
    static constexpr std::ptrdiff_t kConcurrentHashes = 4;

    // Logs a user in: the ticket of a new session, or empty when the name, the
    // password or the database does not match. A user stored without a
    // database accepts any, and an empty database matches every user's (the
    // stand-in serves one database). The password is checked with the
    // database unlocked, so that other requests go on meanwhile: call it
    // without holding lock().
    std::string login(const std::string& name, const std::string& password,
                      const std::string& database, std::string* userId,
                      std::vector<int>* privileges);
    // The session of a ticket, unless it was left unused longer than the idle
    // limit; a login removes the sessions so expired.
    std::optional<SessionInfo> session(const std::string& ticket);
    static constexpr std::chrono::hours kDefaultSessionIdle{8};
    void setSessionIdleLimit(std::chrono::milliseconds idle);

    std::string addGroup(const std::string& name, const std::vector<int>& privileges,
                         std::string id = {});
    std::string addUser(const std::string& name, const std::string& password,
                        const std::string& database, const std::string& groupId,
                        bool isDriver = false, const std::string& imei = {}, std::string id = {});
    void addVehicle(const std::string& plate, std::int64_t imei, const std::string& icon,
                    const std::string& description, bool enabled = true);
    void addRead(const GpsRead& read); // also moves the vehicle's last position
    std::string addMessage(VehicleMessage message);
    void addLogEntry(int type, const std::string& routeId, const std::string& plate, int placeId,
                     const std::string& messageId = {}, const std::string& body = {},
                     int menuAction = 0);

    std::optional<std::string> config(const std::string& key);
    void setConfig(const std::string& key, const std::string& value);
    void setInstaller(const std::string& version, const std::string& path);

private:
    void createSchema();
    void createLastReads();
    void hashClearPasswords();
    Database db_;
    static constexpr std::int64_t kSessionTouchMs = 60000;
    std::atomic<std::int64_t> sessionIdleMs_{
        std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultSessionIdle).count()};
};

} // namespace standin
