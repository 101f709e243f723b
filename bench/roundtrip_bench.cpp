// SPDX-License-Identifier: MIT
// The full resource list's round trip against the I/O floor and the limit.
//
// For a generated file of N resources, up to a million, every name valid
// and different (GPIB, GPIB-VXI, VXI and serial ones as far as their valid
// names go, TCPIP ones for the rest; an alias on every other one): open, get item 7, set item 7 with the list just
// read, close (which saves). Beside it, the floor: reading the same file into memory and writing it back durably (a new
// file beside it, flushed, renamed over it), which is the least that any round trip must do; and the limit
// (roundtrip_limit.h): the least that this round trip must do through this interface, which the library is measured
// against. After the run, a summary gives the medians and their ratios.
//
// Beside them, what a program that reads one setting at start-up pays: starting a program that loads the shared
// library against one that does not, and open / get one setting / close of a small file against a plain read of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/handle.h"
#include "config/tool_access.h"
#include "generated_records.h"
#include "iniconf.h"
#include "roundtrip_limit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// On a memory file system where there is one, so that what is measured is
// the library's own cost, not the disk's flushes (whose cost swings with
// whatever else the machine writes). INICONF_BENCH_DIR names another place,
// a disk's for the figures beside.
fs::path benchRoot() {
  if (const char* dir = std::getenv("INICONF_BENCH_DIR"); dir != nullptr && *dir != '\0') return fs::path(dir);
  return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}
std::string benchDir(int n) { return (benchRoot() / ("iniconf-bench-" + std::to_string(n))).string(); }
std::string configFile(int n) { return benchDir(n) + "/win95/Ambrel/wrenfold.ini"; }

void useDir(int n) { ::setenv("VXIPNPPATH", benchDir(n).c_str(), 1); }

// Writes the file for n resources once, through the library itself.
std::uintmax_t prepare(int n) {
  const std::string path = configFile(n);
  if (fs::exists(path)) return fs::file_size(path);
  useDir(n);
  static CfgAsrlAttrs serial{"COM1", 9600, 8, 0, 10, 0};
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < n; ++i) records.push_back(bench::makeRecord(i));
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

void roundTripOnce() {
  CfgHandle* handle = nullptr;
  cfgOpenIni(0, &handle);
  CfgRsrcList list{};
  if (cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) std::abort();
  if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) std::abort();
  if (cfgClose(handle) != CFG_SUCCESS) std::abort();
  std::free(list.records);
}

void floorOnce(const std::string& path, const std::string& temp) {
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

void limitOnce(const std::string& path) {
  CfgRsrcList list{};
  if (!limit::roundTrip(path, list)) std::abort();
  std::free(list.records);
}

void sizeCounters(benchmark::State& state, int n, std::uintmax_t fileBytes) {
  state.counters["resources"] = n;
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
  state.counters["per_resource"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RoundTrip(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto fileBytes = prepare(n);
  useDir(n);
  for (auto _ : state) roundTripOnce();
  sizeCounters(state, n, fileBytes);
}

void BM_IoFloor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto fileBytes = prepare(n);
  const std::string path = configFile(n);
  const std::string temp = path + ".floor";
  for (auto _ : state) floorOnce(path, temp);
  sizeCounters(state, n, fileBytes);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void putFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) std::abort();
}

[[noreturn]] void limitFails(int n, const std::string& why) {
  std::fprintf(stderr, "roundtrip_bench: the limit does not do what the library does on the file of %d resources: %s\n",
               n, why.c_str());
  std::exit(2);
}

// What differs between the library's records and the limit's, the spare
// zeroed record past the end included; a serial record's block is compared
// by what it holds, not where it lies. Empty when nothing does.
std::string recordsDiffer(const CfgRsrcList& ours, const CfgRsrcList& theirs) {
  if (ours.count != theirs.count) {
    return "the library reads " + std::to_string(ours.count) + " records, the limit " + std::to_string(theirs.count);
  }
  for (std::uint32_t i = 0; i <= ours.count; ++i) {
    CfgRsrcRecord a = ours.records[i];
    CfgRsrcRecord b = theirs.records[i];
    if (limit::ownsBlock(b.ifaceData.asrlAttrs)) {
      if (a.ifaceData.asrlAttrs == nullptr ||
          std::memcmp(a.ifaceData.asrlAttrs, b.ifaceData.asrlAttrs, sizeof(CfgAsrlAttrs)) != 0) {
        return "the serial block of record " + std::to_string(i) + " (" + a.name + ")";
      }
      a.ifaceData = b.ifaceData = CfgIfaceData{};
    }
    if (std::memcmp(&a, &b, sizeof a) != 0) return "record " + std::to_string(i) + " (" + a.name + ")";
  }
  return {};
}

// The round trip through the library, giving the list it read.
CfgRsrcList libraryRoundTrip() {
  CfgHandle* handle = nullptr;
  CfgRsrcList list{};
  if (cfgOpenIni(0, &handle) != CFG_SUCCESS || cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS ||
      cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS || cfgClose(handle) != CFG_SUCCESS) {
    std::abort();
  }
  return list;
}

// Before the limit is timed: from the same bytes, the library and the limit
// must save the same file and read the same records. Twice: on the file as
// it is (as generated, the alias list in another order than a read gives,
// so that the save rewrites it) and on the file that a round trip saved.
void checkLimit(int n) {
  static std::set<int> checked;
  if (!checked.insert(n).second) return;
  const std::string path = configFile(n);
  useDir(n);
  for (int round = 0; round < 2; ++round) {
    const std::string before = fileText(path);
    CfgRsrcList ours = libraryRoundTrip();
    const std::string oursSaved = fileText(path);
    putFileText(path, before);
    CfgRsrcList theirs{};
    if (!limit::roundTrip(path, theirs)) limitFails(n, "it failed on the file (not the generated layout?)");
    if (fileText(path) != oursSaved) limitFails(n, "the files saved differ (round " + std::to_string(round) + ")");
    const std::string differ = recordsDiffer(ours, theirs);
    if (!differ.empty()) limitFails(n, differ + " differs (round " + std::to_string(round) + ")");
    std::free(ours.records);
    std::free(theirs.records);
  }
}

void BM_RoundTripLimit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto fileBytes = prepare(n);
  checkLimit(n);
  const std::string path = configFile(n);
  for (auto _ : state) limitOnce(path);
  sizeCounters(state, n, fileBytes);
}

template <class F>
double secondsOf(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds that each call of a round trip took, summed over round trips:
// open, get, set, close (with the caller's free of the list).
constexpr const char* kStepNames[] = {"open", "get", "set", "close"};
struct Steps {
  double seconds[std::size(kStepNames)] = {};
  double total() const { return seconds[0] + seconds[1] + seconds[2] + seconds[3]; }
};

// The time since the last lap.
class Laps {
 public:
  double next() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return seconds;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

void roundTripSteps(Steps& steps) {
  Laps laps;
  CfgHandle* handle = nullptr;
  CfgRsrcList list{};
  bool ok = cfgOpenIni(0, &handle) == CFG_SUCCESS;
  steps.seconds[0] += laps.next();
  ok = ok && cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list) == CFG_SUCCESS;
  steps.seconds[1] += laps.next();
  ok = ok && cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) == CFG_SUCCESS;
  steps.seconds[2] += laps.next();
  ok = ok && cfgClose(handle) == CFG_SUCCESS;
  std::free(list.records);
  steps.seconds[3] += laps.next();
  if (!ok) std::abort();
}

void limitSteps(const std::string& path, Steps& steps) {
  Laps laps;
  CfgRsrcList list{};
  {
    limit::Handle handle;
    bool ok = handle.open(path);
    steps.seconds[0] += laps.next();
    ok = ok && handle.getResources(list);
    steps.seconds[1] += laps.next();
    ok = ok && handle.setResources(list);
    steps.seconds[2] += laps.next();
    ok = ok && handle.close();
    if (!ok) std::abort();
  }
  std::free(list.records);
  steps.seconds[3] += laps.next();
}

// The round trip, the limit and the floor in turns, one of each an
// iteration, so that what the machine does meanwhile weighs on all three
// alike: the ratios from one run are steadier than those of three
// benchmarks run apart. The time reported is the round trip's; the counters
// give the others' and the ratios, also of each call to the limit's.
void BM_RoundTripPaired(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto fileBytes = prepare(n);
  checkLimit(n);
  useDir(n);
  const std::string path = configFile(n);
  const std::string temp = path + ".floor";
  Steps trip;
  Steps limit;
  double floor = 0;
  for (auto _ : state) {
    const double before = trip.total();
    roundTripSteps(trip);
    state.SetIterationTime(trip.total() - before);
    limitSteps(path, limit);
    floor += secondsOf([&] { floorOnce(path, temp); });
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["limit_ms"] = limit.total() / runs * 1e3;
  state.counters["floor_ms"] = floor / runs * 1e3;
  state.counters["trip_over_limit"] = trip.total() / limit.total();
  state.counters["trip_over_floor"] = trip.total() / floor;
  for (std::size_t k = 0; k < std::size(kStepNames); ++k) {
    state.counters[std::string(kStepNames[k]) + "_ms"] = trip.seconds[k] / runs * 1e3;
    state.counters[std::string(kStepNames[k]) + "_over_limit"] = trip.seconds[k] / limit.seconds[k];
  }
  sizeCounters(state, n, fileBytes);
}

void runProgram(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::abort();
  }
}

// What loading the shared library costs a program at start-up: a program
// that loads it and calls cfgIsValidRsrcName, less one that does nothing,
// each started and waited for. The two take turns, so that what the machine
// does meanwhile weighs on both alike; the time reported is the difference,
// the counters give both.
void BM_StartupLoad(benchmark::State& state) {
  double empty = 0;
  double load = 0;
  for (auto _ : state) {
    const double e = secondsOf([] { runProgram(INICONF_STARTUP_EMPTY); });
    const double l = secondsOf([] { runProgram(INICONF_STARTUP_LOAD); });
    empty += e;
    load += l;
    state.SetIterationTime(l - e);  // may be below zero for one pair; the sum is what counts
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["empty_ms"] = empty / runs * 1e3;
  state.counters["load_ms"] = load / runs * 1e3;
  state.counters["load_over_empty_ms"] = (load - empty) / runs * 1e3;
}

// A program that reads one setting: open a file of 20 resources, get one
// setting, close (which saves nothing).
void BM_OpenGetScalar(benchmark::State& state) {
  prepare(20);
  useDir(20);
  for (auto _ : state) {
    CfgHandle* handle = nullptr;
    std::uint32_t value = 0;
    if (cfgOpenIni(0, &handle) != CFG_SUCCESS) std::abort();
    if (cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &value) != CFG_SUCCESS) std::abort();
    if (cfgClose(handle) != CFG_SUCCESS) std::abort();
    benchmark::DoNotOptimize(value);
  }
}

// What that costs at the least: open, read and close the same file.
void BM_PlainRead(benchmark::State& state) {
  prepare(20);
  const std::string path = configFile(20);
  static char buffer[64 * 1024];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) benchmark::DoNotOptimize(buffer[0]);
    ::close(fd);
  }
}

// The everyday edit: open a small configuration, set one setting, close
// (which takes the save lock, finds by the file's bytes that no other
// program saved meanwhile, and saves).
void BM_OpenSetClose(benchmark::State& state) {
  prepare(10);
  useDir(10);
  std::uint32_t value = 0;
  for (auto _ : state) {
    CfgHandle* handle = nullptr;
    if (cfgOpenIni(0, &handle) != CFG_SUCCESS) std::abort();
    if (cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, ++value) != CFG_SUCCESS) std::abort();
    if (cfgClose(handle) != CFG_SUCCESS) std::abort();
  }
}

// Names that all have one hash under the fixed FNV-1a the store once used:
// 2^15 of them, each the choice of one of two blocks at 15 stages whose
// blocks lead from the same state to the same state. A file of such keys
// made that store quadratic; the keyed hash makes them as cheap as any.
std::vector<std::string> fnvCollidingNames() {
  std::vector<std::pair<std::string, std::string>> stages;
  std::mt19937 random(7);
  const auto run = [](std::uint32_t h, const std::string& block) {
    for (const char c : block) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  };
  std::uint32_t state = run(2166136261u, "k");  // every name begins with "k"
  for (int stage = 0; stage < 15; ++stage) {
    std::unordered_map<std::uint32_t, std::string> seen;
    for (;;) {
      std::string block(6, 'a');
      for (char& c : block) c = static_cast<char>('a' + random() % 26);
      const std::uint32_t next = run(state, block);
      const auto [it, fresh] = seen.emplace(next, block);
      if (!fresh && it->second != block) {
        stages.emplace_back(it->second, block);
        state = next;
        break;
      }
    }
  }
  std::vector<std::string> names;
  for (std::uint32_t bits = 0; bits < (1u << stages.size()); ++bits) {
    std::string name = "k";
    for (std::size_t i = 0; i < stages.size(); ++i) name += (bits >> i & 1) ? stages[i].second : stages[i].first;
    names.push_back(name);
  }
  return names;
}

// Opening a file of 32,768 keys in one section and setting one more, for
// ordinary names (0) and for names crafted to collide (1).
void BM_CraftedNames(benchmark::State& state) {
  std::vector<std::string> names = fnvCollidingNames();
  if (state.range(0) == 0) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string ordinary = "k";
      ordinary.append(std::to_string(i * 7919)).append(names[i], 1, 80);
      names[i] = std::move(ordinary);
    }
  }
  std::string text = "[GPIB-CONFIG]\n";
  for (const std::string& name : names) text += name + "=1\n";
  const std::string path = (benchRoot() / ("iniconf-crafted-" + std::to_string(state.range(0)) + ".ini")).string();
  std::ofstream(path, std::ios::binary) << text;
  for (auto _ : state) {
    CfgHandle* handle = nullptr;
    if (config::openConfigAt(path.c_str(), &handle) != config::Status::Ok) std::abort();
    if (cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 1u) != CFG_SUCCESS) std::abort();
    config::discardConfig(handle);
  }
  state.counters["keys"] = static_cast<double>(names.size());
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}

long residentBytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// The resident high-water mark since the last resetPeakResident().
long peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return 0;
}

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One round trip in this process, which has done nothing else: how far its
// resident memory rose, less the caller's record array, per byte of the file.
double measurePeak(int n) {
  const auto fileBytes = prepare(n);
  useDir(n);
  resetPeakResident();
  const long before = residentBytes();
  CfgHandle* handle = nullptr;
  cfgOpenIni(0, &handle);
  CfgRsrcList list{};
  cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list);
  cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list);
  cfgClose(handle);
  const double records = static_cast<double>(list.count + 1) * sizeof(CfgRsrcRecord);
  std::free(list.records);
  return (static_cast<double>(peakResidentBytes() - before) - records) / static_cast<double>(fileBytes);
}

// The same in a fresh process: this one's heap holds what the other
// benchmarks left.
double peakPerFileByte(int n) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --measure-peak " + std::to_string(n);
  FILE* out = ::popen(command.c_str(), "r");
  double ratio = 0;
  if (out == nullptr || std::fscanf(out, "%lf", &ratio) != 1) std::abort();
  ::pclose(out);
  return ratio;
}

// The memory the library needs at its peak, beside the caller's record
// array, per byte of the file.
void BM_RoundTripMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto fileBytes = prepare(n);
  useDir(n);
  double ratio = 0;
  for (auto _ : state) ratio = peakPerFileByte(n);
  (void)fileBytes;
  state.counters["resources"] = n;
  state.counters["peak_per_file"] = ratio;
}

BENCHMARK(BM_RoundTrip)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IoFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTripLimit)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RoundTripPaired)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_StartupLoad)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OpenGetScalar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenSetClose)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CraftedNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTripMemory)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The console's report, with every run's time kept for the summary: by
// benchmark and argument, in milliseconds.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double ms = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      times_[run.run_name.function_name][run.run_name.args].push_back(ms);
      for (const auto& [counter, value] : run.counters) {
        times_[run.run_name.function_name + ":" + counter][run.run_name.args].push_back(value);
      }
    }
  }

  // The median of a benchmark's runs, with their range; none when it did
  // not run.
  struct Figure {
    double median = 0, low = 0, high = 0;
    bool ran = false;
  };
  Figure figure(const std::string& name, const std::string& args) const {
    Figure f;
    const auto family = times_.find(name);
    if (family == times_.end()) return f;
    const auto found = family->second.find(args);
    if (found == family->second.end() || found->second.empty()) return f;
    std::vector<double> t = found->second;
    std::sort(t.begin(), t.end());
    const std::size_t k = t.size();
    f.median = k % 2 == 1 ? t[k / 2] : (t[k / 2 - 1] + t[k / 2]) / 2;
    f.low = t.front();
    f.high = t.back();
    f.ran = true;
    return f;
  }
  std::size_t runs(const std::string& name, const std::string& args) const {
    const auto family = times_.find(name);
    if (family == times_.end()) return 0;
    const auto found = family->second.find(args);
    return found == family->second.end() ? 0 : found->second.size();
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> times_;
};

std::string shown(const SummaryReporter::Figure& f, double scale, const char* unit) {
  if (!f.ran) return "-";
  char text[96];
  std::snprintf(text, sizeof text, "%.4g %s (%.4g-%.4g)", f.median * scale, unit, f.low * scale, f.high * scale);
  return text;
}

// The ratios that the goals are stated in, from the medians: of the three
// benchmarks run apart, and of the runs where they take turns.
void printSummary(const SummaryReporter& report) {
  bool header = false;
  for (const char* n : {"1000", "10000", "100000", "1000000"}) {
    const auto trip = report.figure("BM_RoundTrip", n);
    const auto floor = report.figure("BM_IoFloor", n);
    const auto limit = report.figure("BM_RoundTripLimit", n);
    const auto paired = report.figure("BM_RoundTripPaired", n);
    if (!trip.ran && !floor.ran && !limit.ran && !paired.ran) continue;
    if (!header) {
      std::printf("\nRound trip against the floor and the limit, medians of %zu runs (range):\n",
                  std::max({report.runs("BM_RoundTrip", n), report.runs("BM_IoFloor", n),
                            report.runs("BM_RoundTripLimit", n), report.runs("BM_RoundTripPaired", n)}));
      header = true;
    }
    if (trip.ran || floor.ran || limit.ran) {
      std::printf("%8s resources: round trip %s, floor %s, limit %s", n, shown(trip, 1, "ms").c_str(),
                  shown(floor, 1, "ms").c_str(), shown(limit, 1, "ms").c_str());
      if (trip.ran && floor.ran) std::printf(", round trip / floor %.2f", trip.median / floor.median);
      if (trip.ran && limit.ran) std::printf(", round trip / limit %.2f", trip.median / limit.median);
      if (limit.ran && floor.ran) std::printf(", limit / floor %.2f", limit.median / floor.median);
      std::printf("\n");
    }
    const auto overLimit = report.figure("BM_RoundTripPaired:trip_over_limit", n);
    const auto overFloor = report.figure("BM_RoundTripPaired:trip_over_floor", n);
    if (paired.ran) {
      std::printf(
          "%8s taking turns: round trip %s, round trip / limit %.3g (%.3g-%.3g), round trip / floor %.3g "
          "(%.3g-%.3g)\n",
          n, shown(paired, 1, "ms").c_str(), overLimit.median, overLimit.low, overLimit.high, overFloor.median,
          overFloor.low, overFloor.high);
      std::printf("%8s each call, round trip ms (its / the limit's):", "");
      for (const char* step : kStepNames) {
        const auto ms = report.figure(std::string("BM_RoundTripPaired:") + step + "_ms", n);
        const auto over = report.figure(std::string("BM_RoundTripPaired:") + step + "_over_limit", n);
        std::printf(" %s %.4g (%.3g)", step, ms.median, over.median);
      }
      std::printf("\n");
    }
  }
  const auto load = report.figure("BM_StartupLoad", "");
  if (load.ran) {
    std::printf("\nStart-up: loading the library costs %s over an empty program (its counters: both programs)\n",
                shown(load, 1, "ms").c_str());
  }
  const auto scalar = report.figure("BM_OpenGetScalar", "");
  const auto plain = report.figure("BM_PlainRead", "");
  if (scalar.ran && plain.ran) {
    std::printf("Open / get one setting / close of 20 resources %s, a plain read of the file %s: %.2f times\n",
                shown(scalar, 1e3, "us").c_str(), shown(plain, 1e3, "us").c_str(), scalar.median / plain.median);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--measure-peak") {
    std::printf("%f\n", measurePeak(std::atoi(argv[2])));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter report(::isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Color
                                                      : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&report);
  printSummary(report);
  benchmark::Shutdown();
  return 0;
}
