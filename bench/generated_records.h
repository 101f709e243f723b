// SPDX-License-Identifier: MIT
// The resources of the benchmarks' generated files, native and under Wine.
#pragma once

#include <cstdint>
#include <cstdio>

#include "iniconf.h"

namespace bench {

// Resource i of a generated list: every name valid and different from all
// others. GPIB and GPIB-VXI names run out of valid numbers (128 boards of
// 31 x 31 and of 256 addresses), VXI ones sooner; past that a kind takes
// TCPIP names, of which there are millions.
inline CfgRsrcRecord makeRecord(int i) {
  CfgRsrcRecord r{};
  const int kind = i % 10;
  const int round = i / 10;
  const int gpib = round * 4 + kind;           // kinds 0-3
  const int gpibVxi = round * 2 + (kind - 7);  // kinds 7-8
  if (kind < 4 && gpib < 128 * 31 * 31) {
    std::snprintf(r.name, sizeof r.name, "GPIB%d::%d::%d::INSTR", gpib / 961, gpib % 31, gpib / 31 % 31);
  } else if ((kind == 7 || kind == 8) && gpibVxi < 128 * 256) {
    std::snprintf(r.name, sizeof r.name, "GPIB-VXI%d::%d::INSTR", gpibVxi / 256, gpibVxi % 256);
    r.ifaceData.address = static_cast<std::uint32_t>(gpibVxi % 256);
  } else if (kind == 9 && round < 512) {
    std::snprintf(r.name, sizeof r.name, "VXI0::%d::INSTR", round);
  } else {
    // TCPIP: kinds 4-6 on 10.x.y.z, what ran out on 11.x.y.z; i tells them apart.
    std::snprintf(r.name, sizeof r.name, "TCPIP0::%d.%d.%d.%d::inst0::INSTR", kind >= 4 && kind <= 6 ? 10 : 11,
                  i / 65536 % 256, i / 256 % 256, i % 256);
  }
  if (i % 2 == 0) std::snprintf(r.alias, sizeof r.alias, "instrument%d", i);
  r.enabled = 1;
  r.isStatic = static_cast<std::uint32_t>(i % 3 == 0);
  return r;
}

}  // namespace bench
