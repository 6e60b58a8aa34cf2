#include "standin/StandinDatabase.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace standin {

// ---- SQLite's memory, counted for the thread that bounds it ----
//
// SQLite has no bound of its own for one connection's memory (its heap limit
// holds for the whole process, and would fail the service's own writes when
// a report query takes it all). Its allocations go through the functions
// below instead: each block carries its size and the budget it was counted
// against, so that it is given back to that budget whenever and wherever it
// is freed.

struct Database::MemoryBound::Budget {
    std::atomic<std::int64_t> used{0};
    std::atomic<std::int64_t> peak{0};
    std::int64_t limit = 0;
    // The bound that made it, and each block counted against it: the last
    // of them to go deletes it.
    std::atomic<std::int64_t> holders{1};

    bool take(std::int64_t bytes) {
        const std::int64_t now = used.fetch_add(bytes) + bytes;
        if (now > limit) {
            used.fetch_sub(bytes);
            return false;
        }
        for (std::int64_t was = peak.load(); was < now && !peak.compare_exchange_weak(was, now);) {
        }
        return true;
    }
    void release() {
        if (holders.fetch_sub(1) == 1)
            delete this;
    }
};

namespace {

using Budget = Database::MemoryBound::Budget;

thread_local Budget* countedBudget = nullptr;

// Before each block; 16 bytes keep the block as aligned as malloc's.
struct alignas(16) BlockHeader {
    std::int64_t size;
    Budget* budget;
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* headerOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

void* countedMalloc(int bytes) {
    Budget* const budget = countedBudget;
    if (budget) {
        if (!budget->take(bytes))
            return nullptr;
        budget->holders.fetch_add(1);
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + std::size_t(bytes)));
    if (!header) {
        if (budget) {
            budget->used.fetch_sub(bytes);
            budget->release();
        }
        return nullptr;
    }
    *header = {bytes, budget};
    return header + 1;
}

void countedFree(void* block) {
    if (!block)
        return;
    BlockHeader* const header = headerOf(block);
    if (Budget* const budget = header->budget) {
        budget->used.fetch_sub(header->size);
        budget->release();
    }
    std::free(header);
}

void* countedRealloc(void* block, int bytes) {
    BlockHeader* const header = headerOf(block);
    Budget* const budget = header->budget;
    const std::int64_t growth = bytes - header->size;
    if (budget && growth > 0 && !budget->take(growth))
        return nullptr;
    auto* moved =
        static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + std::size_t(bytes)));
    if (!moved) {
        if (budget && growth > 0)
            budget->used.fetch_sub(growth);
        return nullptr;
    }
    if (budget && growth < 0)
        budget->used.fetch_add(growth);
    moved->size = bytes;
    return moved + 1;
}

int countedSize(void* block) {
    return block ? int(headerOf(block)->size) : 0;
}

int roundedUp(int bytes) {
    return (bytes + 7) & ~7;
}

int initCounted(void*) {
    return SQLITE_OK;
}

void shutdownCounted(void*) {}

// SQLite takes its allocator before its first use: the functions are set
// while the program starts, before anything can open a database.
const bool memoryCounted = [] {
    static sqlite3_mem_methods methods = {countedMalloc, countedFree, countedRealloc,  countedSize,
                                          roundedUp,     initCounted, shutdownCounted, nullptr};
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}();

} // namespace

Database::MemoryBound::MemoryBound(std::int64_t bytes)
    : budget_(new Budget), outer_(countedBudget) {
    if (!memoryCounted) {
        delete budget_;
        throw DatabaseError("SQLite's memory cannot be counted in this process");
    }
    budget_->limit = bytes;
    countedBudget = budget_;
}

std::int64_t Database::MemoryBound::peak() const {
    return budget_->peak.load();
}

Database::MemoryBound::~MemoryBound() {
    countedBudget = outer_;
    budget_->release();
}

namespace {
// The files of a database: the file itself and SQLite's files beside it.
constexpr const char* kSideSuffixes[] = {"", "-wal", "-shm", "-journal"};

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The file holds password hashes and live tickets: it is made readable by its
// owner only, and a file made otherwise by an earlier run is narrowed to that.
// SQLite gives its -wal and -shm files the mode of the database file.
void ownerOnly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // sqlite3_open_v2 reports why
    ::close(fd);
    for (const char* suffix : kSideSuffixes) {
        const std::string file = path + suffix;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            ::chmod(file.c_str(), st.st_mode & 0700);
    }
}
} // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK)
        fail(db, "prepare");
    if (!stmt_)
        throw DatabaseError("prepare: no statement in the text");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindInteger(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bindReal(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
    return value ? bindInteger(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db_, "step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columns() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int i) const {
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}

bool Statement::isNull(int i) const {
    return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

std::string Statement::text(int i) const {
    return std::string(view(i));
}

std::string_view Statement::view(int i) const {
    const auto* t = sqlite3_column_text(stmt_, i);
    return t ? std::string_view(reinterpret_cast<const char*>(t),
                                static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string_view();
}

std::int64_t Statement::integer(int i) const {
    return sqlite3_column_int64(stmt_, i);
}

double Statement::real(int i) const {
    return sqlite3_column_double(stmt_, i);
}

std::optional<std::int64_t> Statement::optionalInteger(int i) const {
    if (isNull(i))
        return std::nullopt;
    return integer(i);
}

bool Statement::readOnly() const {
    return sqlite3_stmt_readonly(stmt_) != 0;
}

namespace {
// A new folder of its own under the system's temporary folder, for a state
// that lasts as long as the object.
std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qevtrak-standin-XXXXXX";
    if (!::mkdtemp(folder.data()))
        throw DatabaseError("cannot make a temporary folder for the database");
    return folder;
}
} // namespace

Database::Database(const std::string& path) {
    // Without a path the state lives for the object's life in a temporary
    // file rather than in SQLite's memory: report queries read it on
    // connections of their own, which a database in memory cannot have.
    if (path.empty())
        temporaryFolder_ = temporaryFolder();
    path_ = path.empty() ? temporaryFolder_ + "/standin.db" : path;
    ownerOnly(path_);
    if (sqlite3_open_v2(path_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        removeTemporary();
        throw DatabaseError("open " + path_ + ": " + message);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA foreign_keys = ON");
    // Readers see the last commit while a writer goes on, and do not stop it.
    exec("PRAGMA journal_mode = WAL");
    // A temporary state needs no flush to the disk.
    if (!temporaryFolder_.empty())
        exec("PRAGMA synchronous = OFF");
}

Database::~Database() {
    sqlite3_close(db_);
    removeTemporary();
}

void Database::removeTemporary() {
    if (temporaryFolder_.empty())
        return;
    for (const char* suffix : kSideSuffixes)
        ::unlink((path_ + suffix).c_str());
    ::rmdir(temporaryFolder_.c_str());
}

Database::Reader Database::openReader() const {
    sqlite3* reader = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = reader ? sqlite3_errmsg(reader) : "out of memory";
        sqlite3_close(reader);
        throw DatabaseError("open " + path_ + " to read: " + message);
    }
    sqlite3_busy_timeout(reader, 5000);
    return Reader(reader, sqlite3_close);
}

void Database::exec(std::string_view sql) {
    auto guard = lock();
    char* message = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw DatabaseError(text);
    }
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

} // namespace standin
