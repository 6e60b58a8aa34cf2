#pragma once
// Demo data for the stand-in: a fleet around Madrid with a day of GPS reads,
// places, pending tasks, users, groups and reports, and a mover that keeps the
// vehicles driving along their roads and now and then has a driver write.

#include "standin/StandinStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace standin {

struct DemoLogin {
    std::string user = "admin";
    std::string password = "admin";
    std::string database = "demo";
};

// Fills an empty store with `vehicles` vehicles and the rest of the demo world;
// the same seed gives the same world. Returns the administrator's login.
DemoLogin createDemoData(Store& store, int vehicles, unsigned seed = 20260101);

// "1234 BCD": four digits and three consonants, as Spanish plates are written.
std::string demoPlate(std::mt19937& rng);

class DemoMover {
public:
    // Every `tick` each vehicle moves on along its road and gets a new read; on
    // average every `messageEvery` a driver sends a message, and messages sent
    // to the vehicles are read and answered.
    DemoMover(Store& store, std::chrono::milliseconds tick, std::chrono::milliseconds messageEvery,
              unsigned seed = 7);
    ~DemoMover();

    void start();
    void stop();
    // One move of the whole fleet at the given time (ms UTC); for tests.
    void step(std::int64_t now);

private:
    struct Vehicle {
        std::string plate;
        std::size_t road = 0;
        double position = 0; // metres along the road
        int direction = 1;
        double speed = 50; // km/h while driving
        int stoppedTicks = 0;
        bool driving = true; // at the last tick: its reads mark only the changes
        double odometer = 0; // km
    };
    void load();

    Store& store_;
    std::chrono::milliseconds tick_;
    std::chrono::milliseconds messageEvery_;
    std::mt19937 rng_;
    std::vector<Vehicle> vehicles_;
    std::int64_t last_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

} // namespace standin
