// A loop of integer arithmetic, a text built each turn and a routine call,
// run by the script engine and by Lua 5.4 on the equivalent program.
//   bench_script [--n=10000000] [Google Benchmark options]
// Prints both times and their ratio at the end.

#include "platform/script/ScriptEngine.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int64_t g_n = 10000000;

const char* kPascal = R"(
var x, total, i: Integer;
    s: string;
function F(a: Integer): Integer;
begin
  Result := a * 2 + 1;
end;
begin
  x := 0;
  total := 0;
  for i := 1 to N do
  begin
    x := (x + i * 7) mod 1000003;
    s := 'k' + IntToStr(i mod 100);
    total := total + Length(s) + F(i mod 10);
  end;
end.
)";

const char* kLua = R"(
local N = N
local function F(a) return a * 2 + 1 end
local x, total = 0, 0
for i = 1, N do
  x = (x + i * 7) % 1000003
  local s = "k" .. tostring(i % 100)
  total = total + #s + F(i % 10)
end
return x, total
)";

struct Result {
    int64_t x = 0, total = 0;
};

Result runScript() {
    qev::script::Engine engine;
    engine.setBudget(0);
    engine.addVariable(QStringLiteral("N"), QStringLiteral("Integer"), qev::script::Value(g_n));
    engine.setScript(QString::fromLatin1(kPascal));
    if (!engine.run()) {
        std::fprintf(stderr, "script error: %s\n", engine.error().message.toUtf8().constData());
        std::exit(1);
    }
    return {engine.variable(QStringLiteral("x")).toInt(),
            engine.variable(QStringLiteral("total")).toInt()};
}

Result runLua() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushinteger(L, g_n);
    lua_setglobal(L, "N");
    if (luaL_dostring(L, kLua) != LUA_OK) {
        std::fprintf(stderr, "lua error: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    Result r{lua_tointeger(L, -2), lua_tointeger(L, -1)};
    lua_close(L);
    return r;
}

void BM_ScriptEngine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(runScript());
}

void BM_Lua(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(runLua());
}

BENCHMARK(BM_ScriptEngine)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Lua)->Unit(benchmark::kMillisecond)->Iterations(1);

template <class F>
double seconds(F f, Result& r) {
    const auto t0 = std::chrono::steady_clock::now();
    r = f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--n=", 4) == 0)
            g_n = std::stoll(argv[i] + 4);
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Result a, b;
    const double ts = seconds(runScript, a);
    const double tl = seconds(runLua, b);
    std::printf("N=%lld  script %.3f s  lua %.3f s  ratio %.2f\n", static_cast<long long>(g_n), ts,
                tl, ts / tl);
    if (a.x != b.x || a.total != b.total) {
        std::fprintf(stderr, "results differ: script %lld/%lld, lua %lld/%lld\n",
                     static_cast<long long>(a.x), static_cast<long long>(a.total),
                     static_cast<long long>(b.x), static_cast<long long>(b.total));
        return 1;
    }
    return 0;
}
