// SPDX-License-Identifier: MIT
#include "config/defaults.h"

#include <cstdint>

#include "config/handle.h"
#include "config/items.h"
#include "iniconf.h"

namespace config {
namespace {

struct DefaultItem {
  std::int32_t item;
  std::uint32_t value;
};

// Written in this order; the boards come between the first seven and the
// last two.
constexpr DefaultItem kLeadingDefaults[] = {
    {CFG_ITEM_SRQ_POLL_TIME, 500}, {CFG_ITEM_DISABLE_IB_LISTEN, 0},   {CFG_ITEM_DISABLE_AUTO_FIND, 0},
    {CFG_ITEM_START_DEBUG, 0},     {CFG_ITEM_RETRY_AFTER_FAILURE, 1}, {CFG_ITEM_REFRESH_FIND_LIST, 0},
    {CFG_ITEM_ALWAYS_REFRESH, 0},
};
constexpr DefaultItem kTrailingDefaults[] = {
    {CFG_ITEM_MIN_ASYNC_COUNT, 1024},
    {CFG_ITEM_SHOW_REGISTERED_DEV_ONLY, 1},
};
constexpr std::uint32_t kBoardFlagSet = 0xFFFF0000u;

// Calls set(item, value) for each default, in order.
template <class Set>
void forEachDefault(Set set) {
  for (const DefaultItem& d : kLeadingDefaults) set(d.item, d.value);
  for (std::uint32_t board = 0; board < kDefaultBoards; ++board) set(CFG_ITEM_BOARD, kBoardFlagSet + board);
  for (const DefaultItem& d : kTrailingDefaults) set(d.item, d.value);
}

}  // namespace

void cfgWriteDefaults(CfgHandle* handle) {
  forEachDefault(
      [handle](std::int32_t item, std::uint32_t value) { applySet(handle, *findItem(item), ItemArg::of(value)); });
}

void writeDefaultsInto(inistore::Document& doc) {
  forEachDefault(
      [&doc](std::int32_t item, std::uint32_t value) { setOnDocument(doc, *findItem(item), ItemArg::of(value)); });
}

}  // namespace config
