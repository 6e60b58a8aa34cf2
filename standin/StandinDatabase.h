#pragma once
// The stand-in's state in SQLite: one connection, used by one thread at a time
// (take lock() around a unit of work), and read-only connections of their own
// for report queries. A file path keeps the state between runs (the file and
// SQLite's files beside it readable by their owner only); an empty path keeps
// it in a temporary file for the life of the object. The file is in WAL mode.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace standin {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters by position from 1. An empty optional binds NULL.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    template <class T>
    requires std::is_arithmetic_v<T> Statement& bind(int index, T value) {
        if constexpr (std::is_floating_point_v<T>)
            return bindReal(index, static_cast<double>(value));
        else
            return bindInteger(index, static_cast<std::int64_t>(value));
    }
    Statement& bind(int index, std::optional<std::int64_t> value);
    Statement& bindNull(int index);
    Statement& bindInteger(int index, std::int64_t value);
    Statement& bindReal(int index, double value);

    // Binds every argument in order from position 1.
    template <class... Args>
    Statement& with(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    bool step(); // true while a row is available
    void run();  // steps to the end
    void reset();

    int columns() const;
    std::string columnName(int i) const;
    bool isNull(int i) const;
    std::string text(int i) const;
    // The text of a column, valid until the next step or reset.
    std::string_view view(int i) const;
    std::int64_t integer(int i) const;
    double real(int i) const;
    std::optional<std::int64_t> optionalInteger(int i) const;
    bool readOnly() const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

    // A new read-only connection to the same file, for one thread: it reads
    // the last commit without taking lock() and without stopping writers.
    using Reader = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
    Reader openReader() const;

    // Bounds the memory SQLite takes on the calling thread while the object
    // lives (a connection opened, used and closed meanwhile, its temporary
    // tables and sorts when they are kept in memory): an allocation past the
    // bound fails, and SQLite answers SQLITE_NOMEM. Memory taken before, or on
    // other threads, is not counted. Throws DatabaseError when SQLite's
    // memory could not be counted in this process.
    class MemoryBound {
    public:
        struct Budget; // what the bound counts (StandinDatabase.cpp)

        explicit MemoryBound(std::int64_t bytes);
        ~MemoryBound();
        // The most it counted at once so far.
        std::int64_t peak() const;
        MemoryBound(const MemoryBound&) = delete;
        MemoryBound& operator=(const MemoryBound&) = delete;

    private:
        Budget* budget_;
        Budget* outer_;
    };

    // Runs work inside a transaction that commits when it returns and rolls
    // back when it throws.
    template <class F>
    auto transaction(F&& work) {
        auto guard = lock();
        exec("BEGIN");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                exec("COMMIT");
            } else {
                auto result = work();
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            exec("ROLLBACK");
            throw;
        }
    }

private:
    void removeTemporary();

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string temporaryFolder_; // set for a state without a path
    std::recursive_mutex mutex_;
};

} // namespace standin
