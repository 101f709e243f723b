// The full resource list's round trip against the I/O floor.
//
// For a generated file of N resources (mostly GPIB, GPIB-VXI and TCPIP; VXI
// and serial ones as far as their valid names go; an alias on every other
// one): open, get item 7, set item 7 with the list just read, close (which
// saves). Beside it, the floor: reading the same file into memory and
// writing it back durably (a new file beside it, flushed, renamed over it),
// which is the least that any round trip must do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "alloc_counter.h"
#include "iniconf.h"

namespace {

namespace fs = std::filesystem;

std::string benchDir(int n) { return (fs::temp_directory_path() / ("iniconf-bench-" + std::to_string(n))).string(); }
std::string configFile(int n) { return benchDir(n) + "/win95/Ambrel/wrenfold.ini"; }

void useDir(int n) { ::setenv("VXIPNPPATH", benchDir(n).c_str(), 1); }

CfgRsrcRecord makeRecord(int i) {
  CfgRsrcRecord r{};
  const int kind = i % 10;
  if (kind < 4) {
    std::snprintf(r.name, sizeof r.name, "GPIB%d::%d::%d::INSTR", i / 900 % 128, i % 30 + 1, i / 30 % 30);
  } else if (kind < 7) {
    std::snprintf(r.name, sizeof r.name, "TCPIP0::10.%d.%d.%d::inst0::INSTR", i / 65536 % 256, i / 256 % 256,
                  i % 256);
  } else if (kind < 9 || i >= 5120) {
    std::snprintf(r.name, sizeof r.name, "GPIB-VXI%d::%d::INSTR", i / 256 % 128, i % 256);
    r.ifaceData.address = static_cast<std::uint32_t>(i % 256);
  } else {
    std::snprintf(r.name, sizeof r.name, "VXI0::%d::INSTR", i / 10 % 512);
  }
  if (i % 2 == 0) std::snprintf(r.alias, sizeof r.alias, "instrument%d", i);
  r.enabled = 1;
  r.isStatic = static_cast<std::uint32_t>(i % 3 == 0);
  return r;
}

// Writes the file for n resources once, through the library itself.
std::uintmax_t prepare(int n) {
  const std::string path = configFile(n);
  if (fs::exists(path)) return fs::file_size(path);
  useDir(n);
  static CfgAsrlAttrs serial{"COM1", 9600, 8, 0, 10, 0};
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < n; ++i) records.push_back(makeRecord(i));
  for (int port = 1; port <= 256 && port <= n / 100; ++port) {  // a few serial resources
    CfgRsrcRecord& r = records[static_cast<std::size_t>(port) * 97 % records.size()];
    std::snprintf(r.name, sizeof r.name, "ASRL%d::INSTR", port);
    r.ifaceData.asrlAttrs = &serial;
  }
  CfgHandle* handle = nullptr;
  cfgOpenIni(0, &handle);
  CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.data()};
  if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) std::abort();
  cfgClose(handle);
  return fs::file_size(path);
}

void BM_RoundTrip(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto fileBytes = prepare(n);
  useDir(n);
  std::size_t peak = 0;
  for (auto _ : state) {
    alloc_counter::resetPeak();
    const std::size_t base = alloc_counter::liveBytes();
    CfgHandle* handle = nullptr;
    cfgOpenIni(0, &handle);
    CfgRsrcList list{};
    if (cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) std::abort();
    if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) std::abort();
    if (cfgClose(handle) != CFG_SUCCESS) std::abort();
    std::free(list.records);
    peak = std::max(peak, alloc_counter::peakBytes() - base);
  }
  state.counters["resources"] = n;
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
  // What the library holds at its peak beside the caller's record array.
  state.counters["peak_per_file"] = static_cast<double>(peak) / static_cast<double>(fileBytes);
  state.counters["per_resource"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IoFloor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto fileBytes = prepare(n);
  const std::string path = configFile(n);
  const std::string temp = path + ".floor";
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string data = text.str();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
    std::rename(temp.c_str(), path.c_str());
  }
  state.counters["resources"] = n;
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
  state.counters["per_resource"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RoundTrip)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IoFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
