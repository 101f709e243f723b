// SPDX-License-Identifier: MIT
#include "admin/settings.h"

#include <algorithm>
#include <charconv>

#include "iniconf.h"

namespace admin {

// findSetting() hands out pointers into this table, which lasts as long as the program. A row
// beyond the 13 does not compile; a row too few leaves an empty one that the search still visits.
const Setting kSettings[13] = {
    {"srq-poll-time", CFG_ITEM_SRQ_POLL_TIME, "GPIB service request poll time"},
    {"disable-ib-listen", CFG_ITEM_DISABLE_IB_LISTEN, "GPIB: do not listen"},
    {"disable-auto-find", CFG_ITEM_DISABLE_AUTO_FIND, "GPIB-VXI: no automatic find"},
    {"start-debug", CFG_ITEM_START_DEBUG, "GPIB-VXI: start in debug mode"},
    {"refresh-find-list", CFG_ITEM_REFRESH_FIND_LIST, "refresh the find list"},
    {"always-refresh", CFG_ITEM_ALWAYS_REFRESH, "always refresh"},
    {"enet-connect-timeout", CFG_ITEM_ENET_CONNECT_TMO, "GPIB over Ethernet: connect timeout, seconds"},
    {"min-async-count", CFG_ITEM_MIN_ASYNC_COUNT, "minimum asynchronous count"},
    {"unload-passports", CFG_ITEM_UNLOAD_PASSPORTS, "unload passports"},
    {"retry-after-failure", CFG_ITEM_RETRY_AFTER_FAILURE, "GPIB-VXI: retry after a failure"},
    {"sync-all-socket", CFG_ITEM_SYNC_ALL_SOCKET, "TCPIP: synchronise all sockets"},
    {"sync-all-vxi11", CFG_ITEM_SYNC_ALL_VXI11, "TCPIP: synchronise all VXI-11 links"},
    {"show-registered-dev-only", CFG_ITEM_SHOW_REGISTERED_DEV_ONLY, "PXI: show registered devices only"},
};

// Works on a copy, so the table keeps its hyphens: "srq-poll-time" gives "srq_poll_time".
std::string documentName(const Setting& s) {
  std::string name = s.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// Reads decimal, or hexadecimal after 0x: "0x1F" gives 31, and "010" gives 10, not 8. A sign, a
// leading space or a value above 4294967295 gives none.
std::optional<std::uint32_t> parseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops without an error at the first character that does not fit, so the end is
  // compared too: "12ab" would otherwise pass as 12.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const Setting* findSetting(std::string_view nameOrNumber) {
  const auto number = parseNumber(nameOrNumber);
  for (const Setting& s : kSettings) {
    // Compared in 64 bits, so that 4294967295 cannot wrap round to match an item of -1.
    if (s.name == nameOrNumber || (number && static_cast<std::int64_t>(*number) == s.item)) return &s;
  }
  return nullptr;
}

}  // namespace admin
