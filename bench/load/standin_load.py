#!/usr/bin/env python3
"""Load on a running qevtrak-standin: many clients logging in and searching
positions, optionally with large logins beside them, or a long report query
with an administrator's position search beside it. A tool, not a test: it
prints what it measured.

  qevtrak-standin --demo 200 --port 8765 &   (e.g. under taskset -c 0,1)
  bench/load/standin_load.py --port 8765 --pid $! --clients 50 --seconds 120
  bench/load/standin_load.py --port 8765 --pid $! --clients 50 --seconds 120 --big-logins 16
  bench/load/standin_load.py --port 8765 --report-rows 40000000
  bench/load/standin_load.py --port 8765 --pid $! --queries
  bench/load/standin_load.py --port 8765 --pid $! --parallel-queries 24
  bench/load/standin_load.py --port 8765 --pid $! --bodies 16 --rounds 3

--queries runs costly report queries one at a time as a user without
privileges (the peak memory of each is the server's VmHWM, reset before it);
--parallel-queries sends that many costly queries at once and an
administrator's position search 1 s later; --bodies sends that many 50 MB
report queries at once with a made-up ticket, --rounds times.

Each client keeps one connection alive (reconnecting when the server closes
it), logs in as admin, then searches the last positions five times, and
again. An answer is an error when the connection fails, the HTTP status is
not 200 or the result record counts errors.
"""

import argparse
import http.client
import re
import statistics
import threading
import time

NS = "http://tempuri.org/"
PATH = "/ZuvIrudodavoriDIV/WebServiceGPS.asmx"


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
            'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
            + inner + '</soap:Body></soap:Envelope>').encode()


def login_body(user, password):
    return envelope('<UserAuth xmlns="%s"><U><Name>%s</Name><Password>%s</Password>'
                    '<Database>demo</Database></U></UserAuth>' % (NS, user, password))


def positions_body(ticket):
    return envelope('<SearchLastPosition xmlns="%s"><Ticket_>%s</Ticket_>'
                    '<LastHours>200</LastHours></SearchLastPosition>' % (NS, ticket))


def sql_body(ticket, sql):
    return envelope('<ExecuteSQL xmlns="%s"><Ticket_>%s</Ticket_><SQL>%s</SQL></ExecuteSQL>'
                    % (NS, ticket, sql))


class Client:
    def __init__(self, host, port, timeout):
        self.host, self.port, self.timeout = host, port, timeout
        self.conn = None

    def call(self, operation, body):
        """(ok, seconds, text) of one request; one retry on a connection the
        server had closed while idle."""
        start = time.monotonic()
        for attempt in range(2):
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection(self.host, self.port,
                                                           timeout=self.timeout)
                self.conn.request("POST", PATH, body, {
                    "SOAPAction": '"%s%s"' % (NS, operation),
                    "Content-Type": "text/xml; charset=utf-8"})
                r = self.conn.getresponse()
                text = r.read().decode("utf-8", "replace")
                if r.getheader("Connection", "").lower() == "close":
                    self.conn.close()
                    self.conn = None
                ok = r.status == 200 and not re.search(r"<ErrorsCount>[1-9]", text)
                return ok, time.monotonic() - start, text
            except (http.client.RemoteDisconnected, BrokenPipeError,
                    ConnectionResetError) as e:
                self.close()
                if attempt == 1:
                    return False, time.monotonic() - start, repr(e)
            except Exception as e:  # time-outs, refused connections
                self.close()
                return False, time.monotonic() - start, repr(e)
        return False, time.monotonic() - start, "unreachable"

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def ticket_of(text):
    m = re.search(r"<Ticket>([0-9A-Fa-f]+)</Ticket>", text)
    return m.group(1) if m else ""


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.times = {}
        self.errors = {}
        self.samples = {}

    def add(self, operation, ok, seconds, text):
        with self.lock:
            self.times.setdefault(operation, []).append(seconds)
            if not ok:
                self.errors[operation] = self.errors.get(operation, 0) + 1
                self.samples.setdefault(operation, text[:160])


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def memory_of(pid):
    """(VmRSS, VmHWM) of a process in MiB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("VmRSS", "VmHWM")):
                values[line.split(":")[0]] = int(line.split()[1]) / 1024.0
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def start_and_sample(threads, pid, before_join=None):
    """Starts the threads, calls before_join() if given, and waits for them,
    sampling the server's VmRSS meanwhile; the highest sample in MiB."""
    peak = 0.0
    for t in threads:
        t.start()
    if before_join:
        before_join()
    while any(t.is_alive() for t in threads):
        if pid:
            peak = max(peak, memory_of(pid)[0])
        time.sleep(0.05)
    return peak


def load(args):
    stats = Stats()
    stop = time.monotonic() + args.seconds
    first_answer = []

    def client_loop():
        c = Client(args.host, args.port, args.timeout)
        first = None
        while time.monotonic() < stop:
            ok, s, text = c.call("UserAuth", login_body("admin", "admin"))
            stats.add("UserAuth", ok, s, text)
            if first is None:
                first = s
            ticket = ticket_of(text)
            for _ in range(5):
                if not ticket or time.monotonic() >= stop:
                    break
                ok, s, text = c.call("SearchLastPosition", positions_body(ticket))
                stats.add("SearchLastPosition", ok, s, text)
        c.close()
        with stats.lock:
            first_answer.append(first if first is not None else float("inf"))

    big = login_body("admin", "p" * (50 << 20))

    def big_loop():
        c = Client(args.host, args.port, args.timeout)
        while time.monotonic() < stop:
            ok, s, text = c.call("UserAuth", big)
            stats.add("UserAuth 50 MB", ok, s, text)
            c.close()

    threads = [threading.Thread(target=client_loop) for _ in range(args.clients)]
    threads += [threading.Thread(target=big_loop) for _ in range(args.big_logins)]
    peak_rss = start_and_sample(threads, args.pid)
    print("clients %d, 50 MB logins %d, %d s" % (args.clients, args.big_logins, args.seconds))
    for op in sorted(stats.times):
        t = stats.times[op]
        print("  %-20s %7d answers %5d errors  p50 %7.1f ms  p99 %8.1f ms  max %8.1f ms"
              % (op, len(t), stats.errors.get(op, 0), 1000 * statistics.median(t),
                 1000 * percentile(t, 99), 1000 * max(t)))
        if op in stats.samples:
            print("    first error: %s" % stats.samples[op])
    if first_answer:
        print("  first answer per client: max %.2f s, over 10 s: %d"
              % (max(first_answer), sum(1 for f in first_answer if f > 10)))
    if args.pid:
        rss, hwm = memory_of(args.pid)
        print("  server memory: peak sampled %.0f MiB, VmHWM %.0f MiB, now %.0f MiB"
              % (peak_rss, hwm, rss))


def report(args):
    admin = Client(args.host, args.port, args.timeout)
    driver = Client(args.host, args.port, args.timeout)
    admin_ticket = ticket_of(admin.call("UserAuth", login_body("admin", "admin"))[2])
    driver_ticket = ticket_of(driver.call("UserAuth", login_body("conductor1", "conductor1"))[2])
    sql = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x &lt; %d) "
           "SELECT count(*) FROM c" % args.report_rows)
    result = {}

    def run_report():
        result["report"] = driver.call("ExecuteSQL", sql_body(driver_ticket, sql))

    t = threading.Thread(target=run_report)
    t.start()
    time.sleep(1)
    ok, seconds, _ = admin.call("SearchLastPosition", positions_body(admin_ticket))
    t.join()
    rok, rseconds, rtext = result["report"]
    m = re.search(r"<MessageError>([^<]*)</MessageError>", rtext)
    print("report query of %d rows: %.2f s, %s" % (args.report_rows, rseconds,
                                                   "answered" if rok else
                                                   "refused: " + (m.group(1) if m else rtext[:120])))
    print("admin's position search sent 1 s later: %.3f s (%s)" % (seconds,
                                                                   "ok" if ok else "error"))


COSTLY_QUERIES = [
    "SELECT randomblob(999999999)",
    "SELECT zeroblob(999999999)",
    "SELECT hex(randomblob(450000000))",
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000000) "
    "SELECT x, x FROM c",
    "SELECT " + ", ".join(["printf('%.*c', 999999999, 'x')"] * 5),
    "SELECT " + ", ".join(["printf('%.*c', 30000000, 'x')"] * 40),
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 15000000) "
    "SELECT x FROM c ORDER BY -x LIMIT 1 OFFSET 14999990",
]


def reset_peak(pid):
    """Makes VmHWM start again from the present VmRSS."""
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")


def refusal(text):
    m = re.search(r"<MessageError>([^<]*)</MessageError>", text)
    return m.group(1) if m else text[:120]


def sql_escape(sql):
    return sql.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def queries(args):
    c = Client(args.host, args.port, args.timeout)
    ticket = ticket_of(c.call("UserAuth", login_body("conductor1", "conductor1"))[2])
    for sql in COSTLY_QUERIES:
        if args.pid:
            reset_peak(args.pid)
        ok, seconds, text = c.call("ExecuteSQL", sql_body(ticket, sql_escape(sql)))
        peak = memory_of(args.pid)[1] if args.pid else 0
        print("%-60s %7.2f s  peak %6.0f MiB  %s"
              % (sql[:60], seconds, peak,
                 "answered, %d bytes" % len(text) if ok else "refused: " + refusal(text)))
        c.close()


def parallel_queries(args):
    admin = Client(args.host, args.port, args.timeout)
    admin_ticket = ticket_of(admin.call("UserAuth", login_body("admin", "admin"))[2])
    if args.pid:
        reset_peak(args.pid)
    outcomes = []
    lock = threading.Lock()

    def one(i):
        c = Client(args.host, args.port, args.timeout)
        ticket = ticket_of(c.call("UserAuth", login_body("conductor1", "conductor1"))[2])
        sql = COSTLY_QUERIES[i % len(COSTLY_QUERIES)]
        ok, seconds, text = c.call("ExecuteSQL", sql_body(ticket, sql_escape(sql)))
        with lock:
            outcomes.append((ok, seconds, "answered" if ok else refusal(text)))
        c.close()

    threads = [threading.Thread(target=one, args=(i,)) for i in range(args.parallel_queries)]
    search = {}

    def search_after_a_second():
        time.sleep(1)
        search["answer"] = admin.call("SearchLastPosition", positions_body(admin_ticket))

    peak = start_and_sample(threads, args.pid, search_after_a_second)
    ok, search_seconds, _ = search["answer"]
    kinds = {}
    for q_ok, seconds, what in outcomes:
        kinds.setdefault(what[:70], []).append(seconds)
    print("%d costly report queries at once:" % args.parallel_queries)
    for what, times in sorted(kinds.items()):
        print("  %3d x %-70s max %.2f s" % (len(times), what, max(times)))
    print("admin's position search sent 1 s later: %.3f s (%s)"
          % (search_seconds, "ok" if ok else "error"))
    if args.pid:
        print("server memory: peak %.0f MiB (VmHWM %.0f), now %.0f MiB"
              % (max(peak, memory_of(args.pid)[1]), memory_of(args.pid)[1],
                 memory_of(args.pid)[0]))


def bodies(args):
    body = sql_body("0123456789ABCDEF0123456789ABCDEF", "s" * (50 << 20))
    if args.pid:
        reset_peak(args.pid)
    statuses = {}
    lock = threading.Lock()

    def one():
        c = http.client.HTTPConnection(args.host, args.port, timeout=args.timeout)
        try:
            c.request("POST", PATH, body, {"SOAPAction": '"%s%s"' % (NS, args.body_operation),
                                           "Content-Type": "text/xml; charset=utf-8"})
            r = c.getresponse()
            r.read()
            key = r.status
        except Exception as e:  # a refusal before the body is sent may reset it
            key = type(e).__name__
        c.close()
        with lock:
            statuses[key] = statuses.get(key, 0) + 1

    peak = 0.0
    for _ in range(args.rounds):
        peak = max(peak, start_and_sample([threading.Thread(target=one)
                                           for _ in range(args.bodies)], args.pid))
    print("%d x %d bodies of 50 MB to %s with a made-up ticket: %s"
          % (args.rounds, args.bodies, args.body_operation, statuses))
    if args.pid:
        time.sleep(1)
        rss, hwm = memory_of(args.pid)
        print("server memory: peak %.0f MiB (VmHWM %.0f), kept afterwards %.0f MiB"
              % (max(peak, hwm), hwm, rss))


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, default=0, help="the server's process, for its memory")
    p.add_argument("--clients", type=int, default=50)
    p.add_argument("--seconds", type=int, default=120)
    p.add_argument("--big-logins", type=int, default=0,
                   help="clients sending 50 MB logins beside the others")
    p.add_argument("--timeout", type=float, default=120)
    p.add_argument("--report-rows", type=int, default=0,
                   help="instead of the load: a recursive report query of this many rows "
                        "and an admin's position search 1 s after it")
    p.add_argument("--queries", action="store_true",
                   help="instead of the load: costly report queries one at a time")
    p.add_argument("--parallel-queries", type=int, default=0,
                   help="instead of the load: this many costly report queries at once")
    p.add_argument("--bodies", type=int, default=0,
                   help="instead of the load: this many 50 MB bodies with a made-up ticket")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--body-operation", default="ExecuteSQL",
                   help="the operation the bodies name (AddFenceMedia takes 64 MiB)")
    args = p.parse_args()
    if args.queries:
        queries(args)
    elif args.parallel_queries:
        parallel_queries(args)
    elif args.bodies:
        bodies(args)
    elif args.report_rows:
        report(args)
    else:
        load(args)


if __name__ == "__main__":
    main()
