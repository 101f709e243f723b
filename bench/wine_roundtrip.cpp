// SPDX-License-Identifier: MIT
// The DLL's full resource list round trip against the Windows I/O floor,
// for running under Wine (or on Windows).
//
// wine_roundtrip DIR [ROUNDS [N...]]: for each N (default 1000, 10000 and
// 100000) a file of N resources is generated under DIR through the DLL,
// as the native benchmark's are (every name valid and different; an alias
// on every other one). Then, interleaved round by round: the round trip in
// this process (open, get item 7, set item 7 with the list just read,
// close, which saves), and the floor (read the file whole, write it to a
// new file beside it, flush, rename it over the file). Prints the median
// of each, its spread (the middle half of the rounds), the median of each
// step of the round trip, and the ratio of the medians. Built with the
// DLL by a Windows preset configured with -DINICONF_BUILD_BENCH=ON; DIR is
// best a Wine path to a memory file system (Z:\dev\shm\...).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "generated_records.h"
#include "iniconf.h"

namespace {

double nowMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / perMs;
}

// The median and the quartiles of a set of times.
struct Spread {
  double low, median, high;
};

Spread spreadOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return {times[n / 4], times[n / 2], times[(3 * n) / 4]};
}

void fail(const char* what) {
  std::fprintf(stderr, "wine_roundtrip: %s failed\n", what);
  std::exit(1);
}

// Points the library at DIR\nN and writes the file of n resources there
// when it is not there yet; the file's path.
std::string prepare(const std::string& root, int n) {
  const std::string dir = root + "\\n" + std::to_string(n);
  CreateDirectoryA(dir.c_str(), nullptr);
  if (_putenv_s("VXIPNPPATH", dir.c_str()) != 0) fail("_putenv_s");
  const std::string path = dir + "\\winnt\\Ambrel\\wrenfold.ini";
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
  static CfgAsrlAttrs serial{"COM1", 9600, 8, 0, 10, 0};
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < n; ++i) records.push_back(bench::makeRecord(i));
  for (int port = 1; port <= 256 && port <= n / 100; ++port) {
    CfgRsrcRecord& r = records[static_cast<std::size_t>(port) * 97 % records.size()];
    std::snprintf(r.name, sizeof r.name, "ASRL%d::INSTR", port);
    r.ifaceData.asrlAttrs = &serial;
  }
  CfgHandle* handle = nullptr;
  if (cfgOpenIni(0, &handle) != CFG_SUCCESS) fail("open");
  CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.data()};
  if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) fail("set");
  if (cfgClose(handle) != CFG_SUCCESS) fail("close");
  return path;
}

// One round trip; the times of its four steps.
void roundTrip(double steps[4]) {
  const double t0 = nowMs();
  CfgHandle* handle = nullptr;
  if (cfgOpenIni(0, &handle) != CFG_SUCCESS) fail("open");
  const double t1 = nowMs();
  CfgRsrcList list{};
  if (cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) fail("get");
  const double t2 = nowMs();
  if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) fail("set");
  const double t3 = nowMs();
  if (cfgClose(handle) != CFG_SUCCESS) fail("close");
  const double t4 = nowMs();
  std::free(list.records);
  steps[0] = t1 - t0;
  steps[1] = t2 - t1;
  steps[2] = t3 - t2;
  steps[3] = t4 - t3;
}

// The least a round trip must do: the file read whole, written to a new
// file beside it, flushed, and renamed over it.
void floorTrip(const std::string& path, const std::string& temp) {
  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) fail("floor open");
  LARGE_INTEGER size;
  if (!GetFileSizeEx(in, &size)) fail("floor size");
  std::string data(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!ReadFile(in, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) || got != data.size()) {
    fail("floor read");
  }
  CloseHandle(in);
  HANDLE out = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) fail("floor create");
  DWORD written = 0;
  if (!WriteFile(out, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) || written != data.size()) {
    fail("floor write");
  }
  FlushFileBuffers(out);
  CloseHandle(out);
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail("floor rename");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wine_roundtrip DIR [ROUNDS [N...]]\n");
    return 2;
  }
  const std::string root = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 41;
  std::vector<int> sizes;
  for (int a = 3; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  CreateDirectoryA(root.c_str(), nullptr);
  std::printf("%8s %24s %24s %6s   %s\n", "N", "round trip ms (quartiles)", "floor ms (quartiles)", "ratio",
              "open / get / set / close ms");
  for (const int n : sizes) {
    const std::string path = prepare(root, n);
    const std::string temp = path + ".floor";
    std::vector<double> trips, floors, steps[4];
    double step[4];
    for (int warm = 0; warm < 3; ++warm) {
      roundTrip(step);
      floorTrip(path, temp);
    }
    for (int r = 0; r < rounds; ++r) {
      // Each goes first in every other round.
      for (int k = 0; k < 2; ++k) {
        if ((r + k) % 2 == 0) {
          const double t = nowMs();
          roundTrip(step);
          trips.push_back(nowMs() - t);
          for (int s = 0; s < 4; ++s) steps[s].push_back(step[s]);
        } else {
          const double t = nowMs();
          floorTrip(path, temp);
          floors.push_back(nowMs() - t);
        }
      }
    }
    const Spread trip = spreadOf(trips);
    const Spread floor = spreadOf(floors);
    std::printf("%8d %8.3f (%6.3f-%6.3f) %8.3f (%6.3f-%6.3f) %6.2f   %.3f / %.3f / %.3f / %.3f\n", n, trip.median,
                trip.low, trip.high, floor.median, floor.low, floor.high, trip.median / floor.median,
                spreadOf(steps[0]).median, spreadOf(steps[1]).median, spreadOf(steps[2]).median,
                spreadOf(steps[3]).median);
    std::fflush(stdout);
  }
  return 0;
}
