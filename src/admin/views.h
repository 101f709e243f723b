// SPDX-License-Identifier: MIT
// How a configuration is shown: the words for an interface, what is wrong
// with an entry where it stands, and an entry as JSON, the same for the
// listing and the exported document.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "admin/session.h"
#include "iniconf.h"

namespace admin {

using Json = nlohmann::ordered_json;

// The interface's name for a type code ("GPIB", "VXI memory access", ...).
std::string interfaceName(std::uint32_t type);

// What is wrong with an entry where it stands: an empty or invalid name, or,
// for a table entry, the name of another interface than its table's. None
// for an entry as it should be.
std::optional<std::string> entryProblem(const Resource& entry);

// An entry as `show --json` and `list --json` give it.
Json resourceJson(const Resource& entry);
// Adds the fields of a table entry to `j`, as both the listing and the
// exported document hold them: enabled, static and address where its table
// has them, and the serial settings.
void addEntryJson(Json& j, const Resource& entry);

// The tables that `list` names: one interface's ("gpib", "gpib-vxi"), or
// all of them ("all"); BadValue for another word.
std::vector<std::uint32_t> listedTables(const std::string& which);
// The entries of the full list that `list` shows: all of them with `all`,
// else the table entries of the one table of `tables`.
std::vector<Resource> listedResources(const Session& session, const std::vector<std::uint32_t>& tables, bool all);
// The entries as `list --json` gives them.
Json resourcesJson(const std::vector<Resource>& list);

// The GPIB boards that `show` reports: those the defaults list and any
// other that the file holds, and which of them are not flagged.
struct BoardsView {
  std::vector<std::uint32_t> shown;         // in order: the defaults' boards, then the others held
  std::vector<std::uint32_t> pastDefaults;  // the others held
  std::vector<std::uint32_t> cleared;       // of `shown`, those not flagged
};
inline constexpr std::uint32_t kShownBoards = config::kDefaultBoardCount;
BoardsView boardsView(const Session& session);

// The whole configuration as `show --json` gives it.
Json showJson(const Session& session);

}  // namespace admin
