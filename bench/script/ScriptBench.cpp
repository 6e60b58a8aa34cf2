// The script engine beside Lua 5.4 on the same programs: integer loops, text
// building, routine calls and recursion. Each case runs 5 times on each
// engine, turn about; the table at the end gives min/median/max of both times
// and of the ratio of each pair of runs (ours / Lua's).
//   bench_script [--short] [--case=NAME] [Google Benchmark options]
// --short runs every case on a small input, to check that the bench still
// works (CI): there, setting up our engine (about 1.5 ms) is most of each
// time and the ratios say little. --case=NAME runs that case alone (for a
// profiler).

#include "platform/script/ScriptEngine.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    int64_t n;      // the size of the full run
    int64_t nShort; // of the short one
    const char* pascal;
    const char* lua;
};

// Every program reads its size from N and leaves two integers, x and total,
// that both engines must agree on. The frame that says so is the same for
// every program (kPascalHead, kLuaHead and kLuaTail): the cases hold their
// bodies only.
const char* const kPascalHead = "var x, total: Integer;\n";
const char* const kLuaHead = "local N = N\n";
const char* const kLuaTail = "\nreturn x, total\n";

const Case kCases[] = {
    {"loops", 10000000, 200000, R"(
var i: Integer;
begin
  x := 0;
  total := 0;
  for i := 1 to N do
  begin
    x := (x + i * 7) mod 1000003;
    if x > 500000 then
      total := total + 1
    else
      total := total - (x and 3);
  end;
end.
)",
     R"(
local x, total = 0, 0
for i = 1, N do
  x = (x + i * 7) % 1000003
  if x > 500000 then
    total = total + 1
  else
    total = total - (x & 3)
  end
end)"},
    {"strings", 2000000, 50000, R"(
var i: Integer;
    s, line: string;
begin
  x := 0;
  total := 0;
  line := '';
  for i := 1 to N do
  begin
    s := 'k' + IntToStr(i mod 100);
    total := total + Length(s);
    line := line + s;
    if Length(line) > 200 then
    begin
      x := x + Length(line);
      line := '';
    end;
  end;
end.
)",
     R"(
local x, total, line = 0, 0, ""
for i = 1, N do
  local s = "k" .. tostring(i % 100)
  total = total + #s
  line = line .. s
  if #line > 200 then
    x = x + #line
    line = ""
  end
end)"},
    {"calls", 5000000, 100000, R"(
var i: Integer;
function F(a, b: Integer): Integer;
begin
  Result := a * 2 + b;
end;
procedure Add(var acc: Integer; v: Integer);
begin
  acc := acc + v;
end;
begin
  x := 0;
  total := 0;
  for i := 1 to N do
  begin
    x := F(i mod 10, x mod 7);
    Add(total, x);
  end;
end.
)",
     R"(
local function F(a, b) return a * 2 + b end
local total = 0
local function Add(v) total = total + v end
local x = 0
for i = 1, N do
  x = F(i % 10, x % 7)
  Add(x)
end)"},
    {"recursion", 32, 20, R"(
function Fib(n: Integer): Integer;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;
function Depth(n: Integer): Integer;
var s: string;
begin
  s := s + 'x';
  if n = 0 then
    Result := Length(s)
  else
    Result := Depth(n - 1) + Length(s);
end;
begin
  x := Fib(N);
  total := Depth(N * 10);
end.
)",
     R"(
local function Fib(n)
  if n < 2 then return n end
  return Fib(n - 1) + Fib(n - 2)
end
local function Depth(n)
  local s = ""
  s = s .. "x"
  if n == 0 then return #s end
  return Depth(n - 1) + #s
end
local x, total = Fib(N), Depth(N * 10))"},
};

struct Result {
    int64_t x = 0, total = 0;
};

bool g_short = false;
std::string g_only; // the one case to run; empty: all

int64_t sizeOf(const Case& c) {
    return g_short ? c.nShort : c.n;
}

Result runScript(const Case& c) {
    qev::script::Engine engine;
    engine.setBudget(0);
    engine.addVariable(QStringLiteral("N"), QStringLiteral("Integer"),
                       qev::script::Value(sizeOf(c)));
    engine.setScript(QString::fromLatin1(kPascalHead) + QString::fromLatin1(c.pascal));
    if (!engine.run()) {
        std::fprintf(stderr, "%s: script error: %s\n", c.name,
                     engine.error().message.toUtf8().constData());
        std::exit(1);
    }
    return {engine.variable(QStringLiteral("x")).toInt(),
            engine.variable(QStringLiteral("total")).toInt()};
}

Result runLua(const Case& c) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushinteger(L, sizeOf(c));
    lua_setglobal(L, "N");
    const std::string program = std::string(kLuaHead) + c.lua + kLuaTail;
    if (luaL_dostring(L, program.c_str()) != LUA_OK) {
        std::fprintf(stderr, "%s: lua error: %s\n", c.name, lua_tostring(L, -1));
        std::exit(1);
    }
    Result r{lua_tointeger(L, -2), lua_tointeger(L, -1)};
    lua_close(L);
    return r;
}

template <class F>
double seconds(F f, Result& r) {
    const auto t0 = std::chrono::steady_clock::now();
    r = f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr int kRuns = 5;
using Runs = std::array<double, kRuns>;

Runs sorted(Runs r) {
    std::sort(r.begin(), r.end());
    return r;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            g_short = true;
        else if (std::strncmp(argv[i], "--case=", 7) == 0)
            g_only = argv[i] + 7;
        else
            rest.push_back(argv[i]);
    }
    for (const Case& c : kCases) {
        if (!g_only.empty() && g_only != c.name)
            continue;
        for (auto [engine, run] : {std::pair{"script/", &runScript}, std::pair{"lua/", &runLua}})
            benchmark::RegisterBenchmark((engine + std::string(c.name)).c_str(),
                                         [&c, run = run](benchmark::State& st) {
                                             for (auto _ : st)
                                                 benchmark::DoNotOptimize(run(c));
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-10s %9s  %-26s %-26s %s\n", "case", "N", "ours ms (min/median/max)",
                "lua ms (min/median/max)", "ratio (min/median/max)");
    int failures = 0;
    for (const Case& c : kCases) {
        if (!g_only.empty() && g_only != c.name)
            continue;
        Runs ours{}, lua{}, ratio{};
        for (int k = 0; k < kRuns; ++k) {
            Result a, b;
            ours[size_t(k)] = seconds([&c] { return runScript(c); }, a);
            lua[size_t(k)] = seconds([&c] { return runLua(c); }, b);
            ratio[size_t(k)] = ours[size_t(k)] / lua[size_t(k)];
            if (a.x != b.x || a.total != b.total) {
                std::fprintf(stderr, "%s: results differ: script %lld/%lld, lua %lld/%lld\n",
                             c.name, static_cast<long long>(a.x), static_cast<long long>(a.total),
                             static_cast<long long>(b.x), static_cast<long long>(b.total));
                ++failures;
                break;
            }
        }
        const Runs o = sorted(ours), l = sorted(lua), r = sorted(ratio);
        char os[64], ls[64];
        std::snprintf(os, sizeof os, "%.1f/%.1f/%.1f", o[0] * 1e3, o[2] * 1e3, o[4] * 1e3);
        std::snprintf(ls, sizeof ls, "%.1f/%.1f/%.1f", l[0] * 1e3, l[2] * 1e3, l[4] * 1e3);
        std::printf("%-10s %9lld  %-26s %-26s %.2f/%.2f/%.2f\n", c.name,
                    static_cast<long long>(sizeOf(c)), os, ls, r[0], r[2], r[4]);
    }
    if (g_short)
        std::printf("(short run: the times are mostly setting up the engines)\n");
    return failures ? 1 : 0;
}
