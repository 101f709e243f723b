// SPDX-License-Identifier: MIT
// The tool's commands. Each returns the exit status or throws ToolError;
// none writes the file unless it succeeds in full.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

struct Globals {
  std::optional<std::string> file;  // --file: this file instead of the machine's
  bool create = false;              // --create: a command that writes may make a --file that is missing
};

// How show and list print: JSON for scripts, or tables with or without
// their row of column names.
struct Output {
  bool json = false;      // --json
  bool noHeader = false;  // --no-header
};

// Serial settings given on the command line; parity, stop bits and flow
// control in words or codes.
struct SerialOptions {
  std::optional<std::string> systemName;
  std::optional<std::uint32_t> baud, dataBits;
  std::optional<std::string> parity, stopBits, flowControl;
  bool any() const { return systemName || baud || dataBits || parity || stopBits || flowControl; }
};

struct AddOptions {
  std::string name;
  std::string alias;
  bool disabled = false;
  bool isStatic = false;
  bool force = false;  // add a name again, move an alias here, store serial numbers the tool does not know
  std::optional<std::uint32_t> address;
  SerialOptions serial;
};

// What `edit` changes; what is not given stays as it is.
struct EditOptions {
  std::string name;  // or an alias
  std::optional<bool> enabled;
  std::optional<bool> isStatic;
  std::optional<std::uint32_t> address;
  SerialOptions serial;
  bool force = false;  // store serial numbers the tool does not know
};

int runPath(const Globals& globals);
int runShow(const Globals& globals, const Output& output);
int runGetList();
int runGet(const Globals& globals, const std::string& setting);
int runSet(const Globals& globals, const std::string& setting, const std::string& value);
int runBoard(const Globals& globals, const std::string& board, const std::optional<std::string>& state);
int runList(const Globals& globals, const std::string& which, const Output& output);
// The names (or, with `aliases`, the aliases) of one table, one a line.
int runListNames(const Globals& globals, const std::string& which, bool aliases);
int runAdd(const Globals& globals, const AddOptions& options);
int runRemove(const Globals& globals, const std::string& name);
int runAlias(const Globals& globals, const std::string& name, const std::string& alias, bool force);
int runUnalias(const Globals& globals, const std::string& alias);
int runCheck(const std::vector<std::string>& names);
int runResolve(const Globals& globals, const std::string& alias);
int runEdit(const Globals& globals, const EditOptions& options);
int runExport(const Globals& globals);
int runImport(const Globals& globals, const std::string& source, bool dryRun);
int runDiff(const std::string& a, const std::string& b);

}  // namespace tool
