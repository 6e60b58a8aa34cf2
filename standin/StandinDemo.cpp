/*
 * Builds a reproducible demo fleet in the store and then keeps it moving. createDemoData seeds one
 * random generator and, inside one database transaction, writes groups, users, places, vehicles
 * with a day of GPS reads, tasks, window designs and reports, and saves each vehicle's road,
 * position, direction, speed and odometer to demo_tracks. DemoMover::load reads demo_tracks back.
 * Each step then advances every loaded vehicle along its road by the time elapsed since the
 * previous step, writes a new read, saves the track again, and now and then has a driver write or
 * answer messages. start runs step on a background thread every tick until stop.
 */
#include "standin/StandinDemo.h"

#include "standin/StandinDesigns.h"
#include "standin/StandinGeo.h"
#include "standin/StandinReports.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace standin {

namespace {

// Milliseconds in a minute. Every time in this file is in milliseconds, so the 10-minute spacing
// of the day's reads is 600000.
constexpr std::int64_t kMinute = 60 * 1000;

// Ordinals of the service's enumerations that the demo writes.
constexpr int kStarted = 1, kStopped = 2;           // `GPSVehicleStatus`
constexpr int kRpm = 2, kSpeed = 3, kFuelLevel = 5; // `OBD2MetricTypes`
constexpr int kDriverMessage = 6;                   // Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER
constexpr int kYesNo = 3; // Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO
// Values written to messages.response. The mover picks up outgoing messages still at
// kAnswerPending and replaces that with yes, no or read.
constexpr int kAnswerYes = 1, kAnswerNo = 2, kAnswerRead = 6, kAnswerPending = 8;
constexpr int kNewMessageFromVehicle = 4; // `TypeOperation` Op_NewSendGarminToBase

// Bodies for the messages the mover sends from a random vehicle; one is picked uniformly for each
// message.
const char* const kDriverTexts[] = {
    "Llegando al cliente en 10 minutos",          "Descarga completada",
    "Tráfico denso en la M-30, llevo retraso",    "Necesito repostar antes de la siguiente entrega",
    "Incidencia: el cliente no está, dejo aviso", "Recogida realizada sin incidencias",
    "Parada para comer, retomo en 30 minutos",    "Avería leve, espero a la grúa",
};

// speed is the base speed in km/h. createDemoData moves it by -10 to +15 for each vehicle, and the
// mover jitters that value again on every tick.
struct VehicleKind {
    const char* icon;
    const char* description;
    double speed;
};
// Vehicles take kinds in turn by index, so vehicle 7 gets the third entry (7 % 5 = 2).
const VehicleKind kKinds[] = {
    {"camion.bmp", "Camión de reparto", 60},
    {"furgoneta.bmp", "Furgoneta de reparto", 55},
    {"coche.bmp", "Turismo comercial", 65},
    {"camion.bmp", "Camión frigorífico", 55},
    {"furgoneta.bmp", "Furgoneta de servicio técnico", 50},
};

struct DemoPlace {
    const char* name;
    double latitude, longitude;
    const char* observation;
    const char* clasification;
};
// Inserted in this order by createDemoData. Its tasks refer to a place by its 1-based position
// here, so that must match the ids the rows receive.
const DemoPlace kPlaces[] = {
    {"Almacén Central Coslada", 40.4330, -3.5450, "Muelles 1 a 8", "Almacén"},
    {"Mercamadrid", 40.3700, -3.6540, "Entrada por la puerta 2", "Proveedor"},
    {"Plataforma Getafe Los Olivos", 40.3200, -3.7100, "", "Almacén"},
    {"Cliente Supermercados Sol - Móstoles", 40.3223, -3.8649, "Descarga de 7:00 a 11:00",
     "Cliente"},
    {"Cliente Hostelería Gran Vía", 40.4200, -3.7058, "Carga y descarga en calle lateral",
     "Cliente"},
    {"Cliente Hospital La Paz", 40.4814, -3.6873, "Acceso por urgencias no", "Cliente"},
    {"Taller Vallecas", 40.3830, -3.6600, "Revisiones y ITV", "Taller"},
    {"Cliente Centro Comercial La Vaguada", 40.4790, -3.7090, "", "Cliente"},
    {"Aeropuerto T4 - Carga", 40.4983, -3.5676, "Terminal de carga", "Cliente"},
    {"Cliente Alcobendas Parque Empresarial", 40.5350, -3.6450, "", "Cliente"},
    {"Estación de Servicio A-2 km 14", 40.4550, -3.5800, "Tarjeta de flota", "Gasolinera"},
    {"Cliente Alcalá de Henares", 40.4818, -3.3635, "", "Cliente"},
};

// Holds each vehicle's simulation state between runs. plate is the key, so the mover can upsert
// one row per vehicle on every tick. IF NOT EXISTS lets both createDemoData and DemoMover::load
// call this on every run.
void ensureTrackTable(Store& store) {
    store.db().exec(
        "CREATE TABLE IF NOT EXISTS demo_tracks(plate TEXT PRIMARY KEY, road INTEGER NOT NULL, "
        "position REAL NOT NULL, direction INTEGER NOT NULL, speed REAL NOT NULL, "
        "odometer REAL NOT NULL DEFAULT 0)");
}

} // namespace

std::string demoPlate(std::mt19937& rng) {
    static const char consonants[] = "BCDFGHJKLMNPRSTVWXYZ";
    std::string plate = std::to_string(std::uniform_int_distribution<int>(0, 9999)(rng));
    // Pads the number to four digits, e.g. 42 becomes "0042".
    plate.insert(0, 4 - plate.size(), '0');
    plate += ' ';
    // Recent series: the first letter from the later part of the alphabet.
    plate += consonants[std::uniform_int_distribution<int>(6, 13)(rng)];
    for (int i = 0; i < 2; ++i)
        plate += consonants[std::uniform_int_distribution<int>(0, 19)(rng)];
    return plate;
}

DemoLogin createDemoData(Store& store, int vehicles, unsigned seed) {
    std::mt19937 rng(seed);
    Database& db = store.db();
    ensureTrackTable(store);
    DemoLogin login;
    const std::int64_t now = Store::nowMs();
    // Everything below runs inside a single db.transaction callback, so the whole demo world is
    // written as one unit of work.
    db.transaction([&] {
        const std::string admins =
            store.addGroup("Administradores", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        const std::string operators = store.addGroup("Operadores", {2, 4, 5, 6});
        const std::string drivers = store.addGroup("Conductores", {});
        store.addUser(login.user, login.password, login.database, admins);
        const std::string operatorId =
            store.addUser("operador", "operador", login.database, operators);
        // Pairs of the id returned by addUser and the username, kept so that vehicle_users rows
        // can carry both.
        std::vector<std::pair<std::string, std::string>> driverUsers;
        for (int i = 1; i <= 5; ++i) {
            const std::string name = "conductor" + std::to_string(i);
            // Each driver's username is also its password. The last argument is "35" followed by
            // 1000000000000 + i, e.g. "351000000000001" for conductor1, so each driver gets a
            // different one.
            driverUsers.emplace_back(store.addUser(name, name, login.database, drivers, true,
                                                   "35" + std::to_string(1000000000000LL + i)),
                                     name);
        }

        for (const auto& p : kPlaces)
            db.prepare("INSERT INTO places(description, latitude, longitude, observation, "
                       "clasification) "
                       "VALUES(?, ?, ?, ?, ?)")
                .with(p.name, p.latitude, p.longitude, p.observation, p.clasification)
                .run();

        // Vehicle v drives road v % roads.size(), so the fleet is spread evenly over the roads.
        const auto& roads = madridRoads();
        std::set<std::string> plates;
        auto insertRead = db.prepare(
            "INSERT INTO gps_reads(plate, time, latitude, longitude, altitude, speed, course, "
            "distance, status, vehicle_status, address) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)");
        for (int v = 0; v < vehicles; ++v) {
            std::string plate;
            // Draws again until the plate is new in this run, because demo_tracks and the
            // per-plate rows below use the plate as their key.
            do
                plate = demoPlate(rng);
            while (!plates.insert(plate).second);
            const VehicleKind& kind = kKinds[static_cast<size_t>(v) % std::size(kKinds)];
            // 1000 * v plus a random 0..999 keeps each vehicle in its own block, so the values
            // never collide. For example, v = 2 with 17 drawn gives 350000000002017.
            const std::int64_t imei =
                350000000000000LL + 1000 * v + std::uniform_int_distribution<int>(0, 999)(rng);
            store.addVehicle(plate, imei, kind.icon, kind.description);
            // Most vehicles are seen by everyone; a few only by a driver and the operator.
            if (v % 7 == 3) {
                // Vehicles 3, 10, 17 and so on get explicit rows. The driver is chosen by v % 5,
                // so vehicle 3 goes to conductor4, and the operator always gets a row too.
                const auto& d = driverUsers[static_cast<size_t>(v) % driverUsers.size()];
                db.prepare("INSERT INTO vehicle_users(plate, user_id, username) VALUES(?, ?, ?)")
                    .with(plate, d.first, d.second)
                    .run();
                db.prepare("INSERT INTO vehicle_users(plate, user_id, username) VALUES(?, ?, "
                           "'operador')")
                    .with(plate, operatorId)
                    .run();
            }

            const size_t road = static_cast<size_t>(v) % roads.size();
            double position = std::uniform_real_distribution<double>(0, roads[road].length())(rng);
            int direction = rng() % 2 ? 1 : -1;
            // For a 60 km/h kind this gives 50 to 75 km/h, fixed for the vehicle's whole day.
            const double speed = kind.speed + std::uniform_real_distribution<double>(-10, 15)(rng);
            double odometer = std::uniform_real_distribution<double>(20000, 300000)(rng);
            std::int64_t lastId = 0;
            // The day's track: a start read where the vehicle sets off, a stop
            // read where it halts, plain reads in between.
            bool wasStopped = true;
            // 144 reads, one every 10 minutes, from 24 hours ago up to 10 minutes ago.
            for (std::int64_t t = now - 24 * 60 * kMinute; t <= now - 10 * kMinute;
                 t += 10 * kMinute) {
                // One tick in five is spent standing still.
                const bool stopped = rng() % 5 == 0;
                // 0 while the state stays the same; only a change from moving to stopped, or back,
                // gets a status.
                const int mark = stopped == wasStopped ? 0 : (stopped ? kStopped : kStarted);
                wasStopped = stopped;
                // At 60 km/h that is 10000 m per 10-minute step.
                const double moved = stopped ? 0 : speed * 1000 / 6; // 10 minutes at `speed` km/h
                position += direction * moved;
                // An open road reflects the vehicle at its ends by clamping it and reversing the
                // direction. A closed ring needs no clamp because Road::at wraps any position.
                if (!roads[road].closed && (position <= 0 || position >= roads[road].length())) {
                    position = std::clamp(position, 0.0, roads[road].length());
                    direction = -direction;
                }
                odometer += moved / 1000;
                double course = 0;
                const GeoPoint p = roads[road].at(position, &course);
                // Resets the reused statement before binding new values, so one prepared insert
                // serves all 144 reads.
                insertRead.reset();
                insertRead
                    .with(plate, t, p.latitude, p.longitude, 650.0, stopped ? 0.0 : speed,
                          direction > 0 ? course : std::fmod(course + 180, 360), moved / 1000, mark,
                          roadAddressJson(roads[road], p))
                    .run();
                // After the loop this holds the id of the vehicle's most recent read, which
                // last_positions and the metrics point at.
                lastId = db.lastInsertId();
            }
            db.prepare("INSERT OR REPLACE INTO last_positions(plate, read_id) VALUES(?, ?)")
                .with(plate, lastId)
                .run();
            // The metrics hang on the latest read only. Fuel is 30 + v % 60, so it ranges from 30
            // to 89.
            for (const auto& [type, value] : {std::pair{kRpm, std::string("1850")},
                                              std::pair{kSpeed, std::to_string(int(speed))},
                                              std::pair{kFuelLevel, std::to_string(30 + v % 60)}})
                db.prepare("INSERT INTO gps_metrics(read_id, type, value) VALUES(?, ?, ?)")
                    .with(lastId, type, value)
                    .run();
            // Saves where the day ended, so DemoMover::load continues each vehicle from this spot.
            db.prepare("INSERT INTO demo_tracks(plate, road, position, direction, speed, odometer) "
                       "VALUES(?, ?, ?, ?, ?, ?)")
                .with(plate, static_cast<int>(road), position, direction, speed, odometer)
                .run();

            // A pending task for every third vehicle, a finished one for every fifth.
            const int place = 1 + v % static_cast<int>(std::size(kPlaces));
            // The pending task is due 30 + 20 * (v % 12) minutes from now, e.g. 90 minutes for v =
            // 3, so due times range from 30 to 250 minutes. The place is 1 + v % 12.
            if (v % 3 == 0)
                db.prepare("INSERT INTO tasks(id, plate, place_id, date_pending, description) "
                           "VALUES(?, ?, ?, ?, ?)")
                    .with(Store::newId(), plate, place, now + (30 + 20 * (v % 12)) * kMinute,
                          std::string("Entrega en ") + kPlaces[static_cast<size_t>(place - 1)].name)
                    .run();
            // Multiples of 15 get both kinds of task. The finished one was pending 5 hours ago and
            // finished an hour after that.
            if (v % 5 == 0)
                db.prepare("INSERT INTO tasks(id, plate, place_id, date_pending, date_finish, "
                           "description) "
                           "VALUES(?, ?, ?, ?, ?, ?)")
                    .with(Store::newId(), plate, place, now - 5 * 60 * kMinute,
                          now - 4 * 60 * kMinute, "Recogida de palés")
                    .run();
        }

        // Company name and the three window designs, stored under the keys the task and place
        // dialogs and the task list use.
        store.setConfig("EMPRESA", "Transportes Demo Madrid, S.L.");
        store.setConfig("FRF_TASK", DemoTaskDesign());
        store.setConfig("FRF_DESTINATION", DemoPlaceDesign());
        store.setConfig("FRF_INS_LIST", DemoTaskListDesign());
        // Each report row gets a fresh id from Store::newId and version 1.
        for (const DemoReport& r : DemoReports())
            db.prepare("INSERT OR REPLACE INTO reports(id, name, description, sql, frf, version) "
                       "VALUES(?, ?, ?, ?, ?, 1)")
                .with(Store::newId(), r.name, r.description, r.sql, r.design)
                .run();
    });
    // The default DemoLogin values, the same credentials the administrator was created with above.
    return login;
}

// Only keeps the settings and seeds the generator; no vehicles are loaded and no thread runs until
// start.
DemoMover::DemoMover(Store& store, std::chrono::milliseconds tick,
                     std::chrono::milliseconds messageEvery, unsigned seed)
    : store_(store), tick_(tick), messageEvery_(messageEvery), rng_(seed) {}

// Stops and joins the background thread, so it never outlives the store reference it uses.
DemoMover::~DemoMover() {
    stop();
}

// Rebuilds vehicles_ from the enabled vehicles in plate order, holding the database lock while the
// query is stepped.
void DemoMover::load() {
    ensureTrackTable(store_);
    auto guard = store_.db().lock();
    vehicles_.clear();
    auto st = store_.db().prepare(
        "SELECT v.plate, t.road, t.position, t.direction, t.speed, t.odometer FROM vehicles v "
        "LEFT JOIN demo_tracks t ON t.plate = v.plate WHERE v.enabled = 1 ORDER BY v.plate");
    const auto& roads = madridRoads();
    while (st.step()) {
        Vehicle v;
        v.plate = st.text(0);
        // A vehicle with no demo_tracks row, e.g. one added after the demo was created, gets a
        // random road and position and otherwise keeps the Vehicle defaults: direction 1, 50 km/h,
        // odometer 0.
        if (st.isNull(1)) {
            v.road = rng_() % roads.size();
            v.position = std::uniform_real_distribution<double>(0, roads[v.road].length())(rng_);
        } else {
            // The modulo keeps a stored road index inside the road list, and the next lines turn
            // any direction into exactly -1 or 1.
            v.road = static_cast<size_t>(st.integer(1)) % roads.size();
            v.position = st.real(2);
            v.direction = st.integer(3) < 0 ? -1 : 1;
            v.speed = st.real(4);
            v.odometer = st.real(5);
        }
        vehicles_.push_back(v);
    }
}

// Setting last_ to now makes the first tick move vehicles by roughly one tick's worth of time.
// Assigning over a thread that is still running terminates the program, so start and stop must
// alternate.
void DemoMover::start() {
    load();
    stopping_ = false;
    last_ = Store::nowMs();
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        // wait_for returns false on a timeout while stopping_ is still false, which runs one step.
        // It returns true once stop has set the flag and notified, which ends the loop.
        while (!wake_.wait_for(lock, tick_, [this] { return stopping_; })) {
            // The mutex is released during step, so stop can set the flag while a step runs and
            // then wait for it in join.
            lock.unlock();
            try {
                step(Store::nowMs());
            } catch (const std::exception&) {
                // A failed move (a vehicle removed meanwhile) is retried on the next tick.
            }
            lock.lock();
        }
    });
}

void DemoMover::stop() {
    {
        // Setting the flag under the mutex means the thread either sees it before it waits or is
        // already waiting when notify_all arrives, so no wake-up is lost.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A thread that was never started, or was already joined, is not joinable, so calling stop
    // again just returns.
    if (thread_.joinable())
        thread_.join();
}

void DemoMover::step(std::int64_t now) {
    // Loads lazily when step is called directly without start, or when load found no vehicles.
    if (vehicles_.empty())
        load();
    // Seconds since the previous step. It is 0 on the very first direct call (last_ still 0) and
    // is clamped at 0 if the clock went backwards.
    const double seconds =
        last_ ? std::max<double>(0, static_cast<double>(now - last_) / 1000.0) : 0.0;
    last_ = now;
    const auto& roads = madridRoads();
    Database& db = store_.db();
    db.transaction([&] {
        for (auto& v : vehicles_) {
            bool driving = true;
            // A halt lasts k + 1 ticks: this tick plus k more counted down here. With k from 2 to
            // 7, that makes 3 to 8 stopped ticks.
            if (v.stoppedTicks > 0) {
                --v.stoppedTicks;
                driving = false;
            } else if (rng_() % 40 == 0) {
                v.stoppedTicks = 2 + static_cast<int>(rng_() % 6);
                driving = false;
            }
            // The base speed jittered by ±8 km/h each tick but never below 5 km/h while driving.
            const double speed =
                driving
                    ? std::max(5.0, v.speed + std::uniform_real_distribution<double>(-8, 8)(rng_))
                    : 0.0;
            // Converts km/h to m/s and multiplies by the elapsed time, e.g. 54 km/h over 10 s
            // moves 150 m.
            const double moved = speed / 3.6 * seconds;
            const Road& road = roads[v.road];
            v.position += v.direction * moved;
            if (!road.closed && (v.position <= 0 || v.position >= road.length())) {
                v.position = std::clamp(v.position, 0.0, road.length());
                v.direction = -v.direction;
            }
            v.odometer += moved / 1000;
            double course = 0;
            const GeoPoint p = road.at(v.position, &course);
            GpsRead read;
            read.plate = v.plate;
            read.time = now;
            read.latitude = p.latitude;
            read.longitude = p.longitude;
            read.altitude = 650;
            read.speed = speed;
            read.course = v.direction > 0 ? course : std::fmod(course + 180, 360);
            read.distance = moved / 1000; // km since the vehicle's previous read
            // Marks only a change against the previous tick. Because Vehicle::driving starts true,
            // a first tick spent driving carries 0.
            read.vehicleStatus = driving == v.driving ? 0 : (driving ? kStarted : kStopped);
            v.driving = driving;
            read.address = roadAddressJson(road, p);
            // Driving rpm grows with speed, e.g. 50 km/h gives 1500 + 600 = 2100; standing still
            // reports 800.
            read.metrics = {
                {kRpm, std::to_string(driving ? 1500 + static_cast<int>(speed * 12) : 800)},
                {kSpeed, std::to_string(static_cast<int>(speed))}};
            store_.addRead(read);
            // Stores the base speed rather than this tick's jittered value, so the jitter never
            // accumulates across restarts.
            db.prepare("INSERT OR REPLACE INTO demo_tracks(plate, road, position, direction, "
                       "speed, odometer) "
                       "VALUES(?, ?, ?, ?, ?, ?)")
                .with(v.plate, static_cast<int>(v.road), v.position, v.direction, v.speed,
                      v.odometer)
                .run();
        }

        // A driver writes with a chance that makes one message per messageEvery on average.
        const double chance = messageEvery_.count() > 0
                                  ? seconds * 1000.0 / static_cast<double>(messageEvery_.count())
                                  : 0;
        // With a 2 s tick and a 60 s messageEvery, the chance is 2000 / 60000 = 1/30 per step. A
        // chance of 1 or more sends one message every step, and a messageEvery of 0 sends none.
        if (!vehicles_.empty() && std::uniform_real_distribution<double>(0, 1)(rng_) < chance) {
            const auto& v = vehicles_[rng_() % vehicles_.size()];
            VehicleMessage m;
            m.plate = v.plate;
            m.fromVehicle = true;
            m.created = now;
            m.type = kDriverMessage;
            m.body = kDriverTexts[rng_() % std::size(kDriverTexts)];
            m.popup = true;
            const std::string id = store_.addMessage(m);
            // Each driver message also gets a log entry of the new-message-from-vehicle kind,
            // carrying the message id and text.
            store_.addLogEntry(kNewMessageFromVehicle, {}, v.plate, 0, id, m.body);
        }

        // Drivers read what was sent to them and answer yes/no questions.
        auto pending = db.prepare("SELECT id, type FROM messages WHERE from_vehicle = 0 AND "
                                  "response = ? AND created <= ?");
        // Only messages from the base that are still pending and at least 15 s old are answered,
        // so a reply never arrives instantly.
        pending.with(kAnswerPending, now - 15000);
        // The rows are read fully into toAnswer before any UPDATE runs, so the updates do not
        // interleave with the open SELECT.
        std::vector<std::pair<std::string, int>> toAnswer;
        while (pending.step())
            toAnswer.emplace_back(pending.text(0), static_cast<int>(pending.integer(1)));
        for (const auto& [id, type] : toAnswer) {
            // A yes/no question is answered yes two times in three and no otherwise. Any other
            // message is just marked read.
            const int answer = type == kYesNo ? (rng_() % 3 ? kAnswerYes : kAnswerNo) : kAnswerRead;
            // response_time is set only for yes/no answers and left NULL for messages that are
            // merely read. popup is raised so the answer shows up at the base.
            db.prepare("UPDATE messages SET response = ?, read_time = ?, response_time = ?, popup "
                       "= 1 WHERE id = ?")
                .with(answer, now, type == kYesNo ? std::optional<std::int64_t>(now) : std::nullopt,
                      id)
                .run();
        }
    });
}

} // namespace standin
