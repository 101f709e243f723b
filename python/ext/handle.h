// SPDX-License-Identifier: MIT
// One open configuration for Python: a CfgHandle opened through the
// library's seam for its tools, with every change going through the
// library's own set and save (its lock, its replacement of the file).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iniconf.h"
#include "records.h"

namespace pyext {

class Handle {
 public:
  // Opens the file at `path`. A file that is there but cannot be read is
  // refused (CFG_ERR_OPEN, with the system's words), since nothing read
  // from it would be the configuration. No lock is held while it is open.
  static std::unique_ptr<Handle> open(const std::string& path);
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  const std::string& path() const { return path_; }
  bool existed() const { return existed_; }
  bool changed() const { return changed_; }
  bool closed() const { return handle_ == nullptr; }

  // Saves when anything was set that changes the file's bytes, else leaves
  // the file alone; releases the handle either way. A failed save throws
  // with the system's reason, the file left as it was.
  void close();
  // As close(), but saves only when the file is still the one opened,
  // checked under the save lock that the save then holds: false, with
  // nothing written, when another program saved it since the open.
  // Releases the handle either way.
  bool closeIfUnchanged();
  // Releases the handle without saving.
  void discard();
  // A copy to try changes on; it is never saved.
  std::unique_ptr<Handle> trialCopy() const;

  // A scalar item; none when the file does not hold it.
  std::optional<std::uint32_t> setting(std::int32_t item) const;
  void setSetting(std::int32_t item, std::uint32_t value);
  bool board(std::uint32_t number) const;
  void setBoard(std::uint32_t number, bool flagged);
  std::vector<std::uint32_t> boardsHeld() const;

  // The full list (item 7) as Resource objects.
  pybind11::list resources(const RecordShapes& shapes) const;
  void replaceResources(const RecordShapes& shapes, pybind11::handle resources);

  // The operations of src/admin on this configuration (operations.cpp),
  // with their rules and their words; a refusal raises the package's
  // exception for its kind (iniconf.errors._from_admin).
  // Adds a Resource; returns what it did beyond the plain add (an alias
  // moved), one line each.
  pybind11::list add(const RecordShapes& shapes, pybind11::handle resource, bool force);
  // Removes the resource that a name or alias names; returns it.
  pybind11::object remove(const RecordShapes& shapes, const pybind11::str& nameOrAlias);
  pybind11::list setAlias(const pybind11::str& name, const pybind11::str& alias, bool force);
  void removeAlias(const pybind11::str& alias);
  // The names that have the alias, each once.
  pybind11::list resolve(const pybind11::str& alias) const;
  // The index in the full list of the entry a name or, failing that, an
  // alias names.
  std::optional<std::size_t> find(const pybind11::str& nameOrAlias, bool withAliasOnly) const;
  // The document of the whole configuration, as JSON text.
  pybind11::str exportDocument() const;
  // Applies a document's JSON text (on a copy for a dry run); returns what
  // changes, one line each.
  pybind11::list importDocument(const pybind11::str& text, bool dryRun);

 private:
  Handle(CfgHandle* handle, std::string path, bool existed)
      : handle_(handle), path_(std::move(path)), existed_(existed) {}
  CfgHandle* live() const;

  CfgHandle* handle_ = nullptr;
  std::string path_;
  bool existed_ = false;
  bool changed_ = false;  // a set succeeded
};

}  // namespace pyext
