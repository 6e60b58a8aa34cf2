// Report queries (ExecuteSQL) read only what the user's privileges open, keep
// every byte of the values they answer, and stay within their memory, time,
// answer and number whatever the query.

#include "tests/standin/StandinFixture.h"

#include "standin/StandinService.h"

#include <future>

using namespace standintest;

namespace {

// Left as ok false with empty strings when the answer carries no ExecuteSQLResult at all.
struct Outcome {
    bool ok = false;
    std::string result;  // the answer, when ok
    std::string message; // the refusal, when not
    // MessageExtraError of the refusal; the privileges test expects it to repeat the message.
    std::string extra;
};

// Sends one ExecuteSQL and flattens the answer: ok means zero errors, and message and extra are
// filled only when ErrorCodeInfo_ is present.
Outcome runQuery(ws::WebServiceGPSSoap& p, const QString& ticket, const std::string& sql) {
    ws::ExecuteSQL req;
    req.Ticket_ = ticket;
    req.SQL = QString::fromStdString(sql);
    const auto r = p.call(req);
    Outcome o;
    if (!r.ExecuteSQLResult)
        return o;
    o.ok = r.ExecuteSQLResult->ErrorsCount == 0;
    o.result = r.result.toStdString();
    if (const auto& e = r.ExecuteSQLResult->ErrorCodeInfo_) {
        o.message = e->MessageError.toStdString();
        o.extra = e->MessageExtraError.toStdString();
    }
    return o;
}

// A server of the demo fleet with the given report limits.
struct LimitedServer {
    // The demo data of six vehicles goes into the store before start; started stays false if start
    // fails, and the test asserts it.
    explicit LimitedServer(const standin::ReportLimits& limits) {
        standin::ServerOptions options;
        options.reports = limits;
        server = std::make_unique<standin::Server>(options);
        demo = standin::createDemoData(server->store(), 6);
        started = server->start();
    }
    // Logs in on the "demo" database; the caller passes the password because the admin's comes
    // from demo.password.
    QString ticket(const char* user, const std::string& password) {
        HttpTransport t;
        ws::UserAuth auth;
        auth.U = ws::User{{}, user, QString::fromStdString(password), "demo", {}, false, {}, {}};
        return port(t).call(auth).Ticket;
    }
    // The proxy uses the caller's transport, which must outlive it.
    ws::WebServiceGPSSoap port(HttpTransport& t) {
        return ws::WebServiceGPSSoap(false, QString::fromStdString(server->serviceUrl()), &t);
    }
    std::unique_ptr<standin::Server> server;
    standin::DemoLogin demo;
    bool started = false;
};

} // namespace

// Each table opens to the privileges whose operations read it; the refusal
// names the table or function, in Spanish, and no function reaches the
// library's internals.
TEST_F(StandinTest, AReportQueryReadsOnlyWhatTheUsersPrivilegesOpen) {
    HttpTransport t;
    auto p = port(t);
    const QString admin = login();
    const QString operador = login("operador", "operador");
    const QString driver = login("conductor1", "conductor1");
    const std::string noMessages = "Su usuario no tiene permiso para leer la tabla messages.";
    const std::string onlyReads = "Las consultas de informes solo pueden leer datos (SELECT).";
    const std::string noUsers = "Su usuario no tiene permiso para leer la tabla users.";
    const struct {
        const QString& ticket;
        const char* sql;
        std::string refusal; // empty: answered
    } cases[] = {
        {driver, "SELECT plate, body FROM messages", noMessages},
        {driver, "SELECT count(*) FROM messages", noMessages},
        {driver, "WITH m AS (SELECT body FROM messages) SELECT * FROM m", noMessages},
        {driver, "SELECT plate FROM vehicles WHERE plate IN (SELECT plate FROM messages)",
         noMessages},
        {operador, "SELECT plate, body FROM messages", ""},
        {admin, "SELECT plate, body FROM messages", ""},
        {driver, "SELECT name FROM users", noUsers},
        {operador, "SELECT name FROM groups",
         "Su usuario no tiene permiso para leer la tabla groups."},
        {driver, "SELECT username FROM vehicle_users",
         "Su usuario no tiene permiso para leer la tabla vehicle_users."},
        {admin, "SELECT name FROM users", ""},
        {admin, "SELECT user_id FROM sessions",
         "Las consultas de informes no pueden leer la tabla sessions."},
        {admin, "SELECT * FROM pragma_table_info('users')", onlyReads},
        {admin, "SELECT * FROM dbstat", onlyReads},
        {admin, "SELECT hex(fts3_tokenizer('simple'))",
         "La función fts3_tokenizer no está permitida en las consultas de informes."},
        {admin, "SELECT load_extension('x')",
         "La función load_extension no está permitida en las consultas de informes."},
        {admin, "SELECT last_insert_rowid()",
         "La función last_insert_rowid no está permitida en las consultas de informes."},
        {driver,
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) "
         "SELECT count(*), max(r.speed) FROM c, gps_reads r JOIN vehicles v ON v.plate = r.plate",
         ""},
        {driver, "SELECT upper(description), round(latitude, 2), date('now') FROM places", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const Outcome o = runQuery(p, c.ticket, c.sql);
        // ok must be true exactly when no refusal is expected, and the message is compared too, so
        // an answered query must carry an empty message.
        EXPECT_EQ(o.ok, c.refusal.empty()) << o.message;
        EXPECT_EQ(o.message, c.refusal);
        if (!c.refusal.empty()) {
            // A refused query repeats its message in MessageExtraError.
            EXPECT_EQ(o.extra, c.refusal);
        }
    }
}

// A blob answers its bytes in hexadecimal; a text answers exactly, unless
// XML cannot carry it, which is refused rather than cut.
TEST_F(StandinTest, AReportValueKeepsEveryByteOrIsRefused) {
    HttpTransport t;
    auto p = port(t);
    const QString ticket = login();
    // The result puts #COLUMN# between values and #ROW# before each row. The blob x'00410142'
    // comes back as the hex text 00410142, and the text keeps &, <, >, the quote and CR LF
    // exactly.
    Outcome o = runQuery(p, ticket, "SELECT x'00410142' AS v, 'a&b<c>\"d' || char(13, 10) AS t");
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.result, "v#COLUMN#t#ROW#00410142#COLUMN#a&b<c>\"d\r\n");
    // Three texts that XML cannot carry: a control character, a NUL, and bytes that are not valid
    // UTF-8. Each is refused with the column name and the 1-based row number.
    for (const char* sql : {"SELECT char(1) || 'a' || char(0) || 'b' AS w",
                            "SELECT 'a' || char(0) AS w", "SELECT CAST(x'41ff42' AS TEXT) AS w"}) {
        SCOPED_TRACE(sql);
        o = runQuery(p, ticket, sql);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.message, "El valor de la columna w en la fila 1 tiene caracteres que no pueden "
                             "enviarse (un carácter nulo o de control). Léalo con hex().");
    }
}

// However costly, a query stops at its value, memory and answer limits with
// a Spanish refusal, and the service goes on answering.
TEST(StandinReports, AQueryStaysWithinItsMemoryValueAndAnswerLimits) {
    standin::ReportLimits limits;
    // The deadline is another test's: here a slow machine (or a sanitizer's
    // build) must meet the memory bound before it.
    limits.time = std::chrono::minutes(10);
    // 24 << 20 is 24 MiB, which the refusal below reports as 24 MB; likewise 2 << 20 and 4 << 20
    // are the 2 MB and 4 MB in the other messages.
    limits.memoryBytes = 24 << 20;
    limits.valueBytes = 2 << 20;
    limits.answerBytes = 4 << 20;
    LimitedServer s(limits);
    ASSERT_TRUE(s.started);
    HttpTransport t;
    auto p = s.port(t);
    const QString driver = s.ticket("conductor1", "conductor1");
    const std::string tooLong = "Un valor de la consulta supera el tamaño máximo de 2 MB.";
    const std::string tooMuchMemory =
        "La consulta necesita más memoria de la permitida (24 MB). Acote el periodo o los "
        "vehículos.";
    const std::string tooLarge =
        "El resultado de la consulta supera el tamaño máximo de 4 MB. Acote el periodo o los "
        "vehículos.";
    // Thirty-one blobs of 1,500,000 bytes each, every one under the 2 MB value limit, come to
    // about 46.5 MB together, past the 24 MB memory limit. IS NULL keeps the answer itself down to
    // one small value.
    std::string manyValues = "SELECT max(randomblob(1500000)";
    for (int i = 0; i < 30; ++i)
        manyValues += ", randomblob(1500000)";
    manyValues += ") IS NULL";
    // hex(zeroblob(1000000)) is 2,000,000 characters, under the 2,097,152-byte value limit, so
    // instr, replace and like are refused by their own length check on that text against an
    // 800,002-character pattern. One such text also fits the 4 MB answer, but three statements of
    // it, 6,000,000 characters, do not. Sorting 2,000,000 rows passes the memory limit, and
    // 10,000,000 rows of two columns pass the answer limit.
    const struct {
        std::string sql;
        std::string refusal;
    } cases[] = {
        {"SELECT randomblob(999999999)", tooLong},
        {"SELECT zeroblob(999999999)", tooLong},
        {"SELECT hex(randomblob(450000000))", tooLong},
        // One costly call each, which no interrupt would stop midway.
        {"SELECT printf('%.*c', 999999999, 'x'), printf('%.*c', 999999999, 'x'), "
         "printf('%.*c', 999999999, 'x'), printf('%.*c', 999999999, 'x'), "
         "printf('%.*c', 999999999, 'x')",
         tooLong},
        {"SELECT format('%999999999d', 1)", tooLong},
        {"SELECT instr(hex(zeroblob(1000000)), '0' || hex(zeroblob(400000)) || '1')",
         "La función instr recibe textos demasiado largos para una consulta de informes."},
        {"SELECT replace(hex(zeroblob(1000000)), '0' || hex(zeroblob(400000)) || '1', 'x')",
         "La función replace recibe textos demasiado largos para una consulta de informes."},
        {"SELECT hex(zeroblob(1000000)) LIKE '%' || hex(zeroblob(400000)) || '1'",
         "La función like recibe textos demasiado largos para una consulta de informes."},
        {manyValues, tooMuchMemory},
        // Sorted in memory, never in a file.
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) "
         "SELECT x FROM c ORDER BY -x LIMIT 1 OFFSET 1999998",
         tooMuchMemory},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000000) "
         "SELECT x, x FROM c",
         tooLarge},
        {"SELECT hex(zeroblob(1000000)); SELECT hex(zeroblob(1000000)); "
         "SELECT hex(zeroblob(1000000))",
         tooLarge},
    };
    // The trace is cut to 120 characters because the manyValues query runs to several hundred.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 120));
        const Outcome o = runQuery(p, driver, c.sql);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.message, c.refusal);
    }
    // Within the limits, the same kinds of query are answered.
    const Outcome small = runQuery(p, driver,
                                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
                                   "c WHERE x < 20000) SELECT x FROM c ORDER BY -x LIMIT 1");
    // Sorting 20,000 rows fits in memory; ORDER BY -x LIMIT 1 returns the largest value, 20000,
    // after the header x.
    ASSERT_TRUE(small.ok) << small.message;
    EXPECT_EQ(small.result, "x#ROW#20000");
    // '%.*c' with 3 repeats x three times and '%5s' pads ab to five characters. instr is 1-based
    // and gives 4, LIKE ignores ASCII case and gives 1, and trim strips x from both ends, leaving
    // a.
    const Outcome within = runQuery(p, driver,
                                    "SELECT printf('%.*c|%5s', 3, 'x', 'ab') AS a, "
                                    "instr('abcabd', 'abd') AS b, replace('aXbX', 'X', '-') AS c, "
                                    "'abc' LIKE 'A%' AS d, trim('xxaxx', 'x') AS e");
    ASSERT_TRUE(within.ok) << within.message;
    EXPECT_EQ(within.result, "a#COLUMN#b#COLUMN#c#COLUMN#d#COLUMN#e#ROW#xxx|   "
                             "ab#COLUMN#4#COLUMN#a-b-#COLUMN#1#COLUMN#a");
    ws::SearchLastPosition positions;
    positions.Ticket_ = s.ticket("admin", s.demo.password);
    positions.LastHours = 200;
    // After all the refused queries, the same server still answers the positions refresh with all
    // six demo vehicles.
    EXPECT_EQ(p.call(positions).SearchResults.size(), 6u);
}

// The report connection reads: a statement that would write fails there
// whatever lets it through.
TEST(StandinReports, TheReportConnectionCannotWrite) {
    standin::Store store("");
    // The INSERT has to fail on this connection with SQLITE_READONLY.
    const auto reader = store.db().openReader();
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(reader.get(), "INSERT INTO config(key, value) VALUES('a', 'b')", nullptr,
                           nullptr, &error),
              SQLITE_READONLY);
    // Frees the error text that sqlite3_exec allocated; sqlite3_free accepts a null pointer, so
    // this needs no check.
    sqlite3_free(error);
    // Reading the key back through the store shows that no row was written.
    EXPECT_FALSE(store.config("a"));
}
