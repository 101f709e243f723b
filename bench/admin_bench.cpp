// SPDX-License-Identifier: MIT
// What `lint` and `repair` cost beside `show` on the same file.
//
// For a generated file of N resources (the round trip benchmark's names,
// an alias on every other one, a few serial resources), each operation as
// its command runs it: `show` opens the file and builds its JSON view,
// `lint` opens it and checks its text, `repair` opens it and plans the
// mended text (the file is sound, so there is nothing to save, but every
// entry is still placed and compared). All three read every entry once;
// none of them should cost more than a few times another.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/lint.h"
#include "admin/repair.h"
#include "admin/session.h"
#include "admin/views.h"
#include "config/tool_access.h"
#include "generated_records.h"
#include "iniconf.h"

namespace {

namespace fs = std::filesystem;

// On a memory file system where there is one, so that the figures are the
// operations' own cost; INICONF_BENCH_DIR names another place.
fs::path benchRoot() {
  if (const char* dir = std::getenv("INICONF_BENCH_DIR"); dir != nullptr && *dir != '\0') return fs::path(dir);
  return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}
std::string benchDir(int n) { return (benchRoot() / ("iniconf-admin-bench-" + std::to_string(n))).string(); }
std::string configFile(int n) { return benchDir(n) + "/win95/Ambrel/wrenfold.ini"; }

// Writes the file for n resources once, through the library itself.
const std::string& prepare(int n) {
  static std::string path;
  path = configFile(n);
  if (fs::exists(path)) return path;
  ::setenv("VXIPNPPATH", benchDir(n).c_str(), 1);
  static CfgAsrlAttrs serial{"COM1", 9600, 8, 0, 10, 0};
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < n; ++i) records.push_back(bench::makeRecord(i));
  for (int port = 1; port <= 256 && port <= n / 100; ++port) {
    CfgRsrcRecord& r = records[static_cast<std::size_t>(port) * 97 % records.size()];
    std::snprintf(r.name, sizeof r.name, "ASRL%d::INSTR", port);
    r.ifaceData.asrlAttrs = &serial;
  }
  CfgHandle* handle = nullptr;
  if (cfgOpenIni(0, &handle) != CFG_SUCCESS) std::abort();
  CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.data()};
  if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) std::abort();
  if (cfgClose(handle) != CFG_SUCCESS) std::abort();
  return path;
}

admin::Target targetOf(const std::string& path) {
  admin::Target target;
  target.file = path;
  return target;
}

void BM_Show(benchmark::State& state) {
  const std::string path = prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const admin::Session session(targetOf(path), admin::Access::Read);
    std::string text = admin::showJson(session).dump(2);
    benchmark::DoNotOptimize(text);
  }
}

void BM_Lint(benchmark::State& state) {
  const std::string path = prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const admin::Session session(targetOf(path), admin::Access::Read);
    auto findings = admin::lintText(config::loadedText(session.handle()));
    benchmark::DoNotOptimize(findings);
  }
}

void BM_Repair(benchmark::State& state) {
  const std::string path = prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const admin::Session session(targetOf(path), admin::Access::Write);
    auto repaired = admin::repairText(config::loadedText(session.handle()));
    benchmark::DoNotOptimize(repaired);
  }
}

}  // namespace

BENCHMARK(BM_Show)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lint)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Repair)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
