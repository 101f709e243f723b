// SPDX-License-Identifier: MIT
// One open configuration that the operations work on, through the
// library's public functions: opened here for the tool, or a handle that a
// front end opened and keeps (the Python extension's).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin/error.h"
#include "config/tool_access.h"
#include "iniconf.h"

namespace admin {

// The file is no longer the one an operation planned its change on:
// another program saved it between the read and the save. Nothing was
// written; the operation plans again on the file as it is (replanned).
struct FileChanged : Error {
  explicit FileChanged(const std::string& path)
      : Error(path + " was changed by another program while the command planned its change", ErrorKind::Changed) {}
};

// How many times a command plans its change before it gives up on a file
// that other programs keep changing. Each plan lost is lost to another
// program's save that came after its read, so commands started together
// lose no more plans than there are others among them: ten tool commands
// at once each need at most ten.
inline constexpr int kPlanAttempts = 20;

// Runs `plan`, a command that reads, plans and saves, again from its read
// while its save finds the file changed (FileChanged), at most
// kPlanAttempts times; then fails saying so, with nothing written.
template <class Plan>
int replanned(Plan plan) {
  for (int attempt = 1;; ++attempt) {
    try {
      return plan();
    } catch (const FileChanged& e) {
      if (attempt == kPlanAttempts) {
        throw Error(std::string(e.what()) + ", " + std::to_string(kPlanAttempts) +
                    " times; nothing was written (run it again)");
      }
    }
  }
}

// The words for a library status.
std::string describeStatus(std::int32_t status);

// One entry of the full list as the tool holds it: the record, its serial
// settings kept here rather than in the library's blocks (which the next
// list read reuses), and the table it was read from.
struct Resource {
  CfgRsrcRecord record{};                  // ifaceData holds the address only; the serial settings are `serial`
  CfgAsrlAttrs serial{};                   // an entry of the ASRL table
  std::uint32_t table = CFG_RSRC_INVALID;  // the interface of its table; CFG_RSRC_INVALID when alias-only
  bool aliasOnly() const { return record.aliasOnly != 0; }
};

// What a command does with the configuration.
enum class Access {
  Read,     // reads only: a file that cannot be read is reported, and its defaults shown
  Inspect,  // reads only, and says nothing of a missing or unreadable file: the caller asks
  Write,    // may write: a file that cannot be read is reported, and nothing is done
  Rewrite,  // reads the whole list and writes it back: as Write, and the save takes the
            // lock and checks that the file is still the one read, so that no other
            // program's change in between is overwritten (FileChanged otherwise). No
            // lock is held while the command reads and plans.
};

// Which configuration: the machine's, or the file a front end names.
struct Target {
  std::optional<std::string> file;  // this file instead of the machine's
  bool create = false;              // an operation that writes may make a `file` that is missing
};

class Session {
 public:
  // The machine's configuration, or the file that the target names. A
  // missing file is refused for a file that a command would write, unless
  // the target allows creating it.
  Session(const Target& target, Access access);
  // A handle that the caller opened and keeps: the operations read and set
  // it; it is neither saved nor released here.
  Session(CfgHandle* borrowed, std::string path);
  // Leaves the file as it was unless save() was called.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& path() const { return path_; }
  CfgHandle* handle() const { return handle_; }
  // How the open found the file.
  const config::LoadState& loaded() const { return loaded_; }
  // For a read (Access::Read), what a person should be told of a file that
  // could not be read or does not exist, whose defaults are shown; none
  // otherwise.
  const std::optional<std::string>& readNotice() const { return readNotice_; }

  // A scalar setting; none when the file does not hold it.
  std::optional<std::uint32_t> setting(std::int32_t item) const;
  void setSetting(std::int32_t item, std::uint32_t value);
  bool boardFlag(std::uint32_t board) const;
  void setBoardFlag(std::uint32_t board, bool flagged);

  // The resource list (item 7) replaced by the records, or one record
  // added to it.
  void replaceResources(std::vector<CfgRsrcRecord> records);
  void addResource(const CfgRsrcRecord& record);

  // The full list, every entry with its table: each table's entries in
  // turn, whatever their names, then the alias-only entries.
  std::vector<Resource> fullList() const;
  // Replaces the full list (item 7); nothing is set when the list is the
  // one the configuration holds. Each entry goes to the table of its name.
  void writeFullList(std::vector<Resource> list);

  // Writes the configuration back and closes it; nothing is written when
  // nothing changed. For Rewrite the save lock is taken only now (so that a
  // command that fails on a missing file leaves neither a lock file nor a
  // directory), and the save throws FileChanged when the file is not the
  // one read (another program made or saved it meanwhile).
  void save();
  // Takes the save lock now, for a Rewrite that must make its change under
  // it (a whole text planned on the bytes read); throws FileChanged as
  // save() does. Held until the session ends.
  void lockForSave();

 private:
  void check(std::int32_t status, const std::string& what) const;
  CfgHandle* handle_ = nullptr;
  std::string path_;
  config::LoadState loaded_;
  std::optional<std::string> readNotice_;
  bool owned_ = true;
  bool lockAtSave_ = false;
  bool locked_ = false;
};

// Where the machine's configuration is, and which source said so.
struct ConfigLocation {
  std::string path;
  std::string source;
};
ConfigLocation machineLocation();

}  // namespace admin
