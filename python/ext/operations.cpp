// SPDX-License-Identifier: MIT
// The Handle's calls into src/admin: the operations that the tool's
// commands carry out, on the handle's configuration.
#include <memory>

#include "admin/document_input.h"
#include "admin/resource_edits.h"
#include "admin/transfer.h"
#include "config/tool_access.h"
#include "handle.h"
#include "library_lock.h"
#include "status_error.h"
#include "text.h"

namespace py = pybind11;

namespace pyext {
namespace {

py::list strList(const std::vector<std::string>& lines) {
  py::list out;
  for (const std::string& line : lines) out.append(strOf(line));
  return out;
}

// A Resource as the operations take it: the serial settings beside the
// record, not behind its pointer.
admin::Resource entryOf(const RecordShapes& shapes, py::handle resource) {
  // A pointer in the record to entry.serial would go stale once the entry is copied or moved, so a
  // serial record leaves here with empty interface data. Other kinds keep theirs.
  admin::Resource entry;
  entry.record = shapes.fromPython(resource, entry.serial, "resource");
  if (cfgIsValidRsrcName(entry.record.name) == CFG_RSRC_ASRL) entry.record.ifaceData = CfgIfaceData{};
  return entry;
}

// Lets a unique_ptr release a raw handle when an exception passes. It takes no lock itself, so the
// owner must go out of scope while a LibraryLock is held.
struct Discard {
  void operator()(CfgHandle* handle) const { config::discardConfig(handle); }
};

}  // namespace

py::list Handle::add(const RecordShapes& shapes, py::handle resource, bool force) {
  // Converted before the lock is taken, so an exception from the conversion leaves both the
  // library and changed_ untouched.
  admin::Resource entry = entryOf(shapes, resource);
  const LibraryLock held;
  admin::Session session(live(), path_);
  const admin::Notes notes = admin::add(session, entry, force);
  // Reached only when the add did not throw. close() discards without comparing anything while
  // changed_ is false, so a successful edit that skipped this line would be lost.
  changed_ = true;
  return strList(notes);
}

py::object Handle::remove(const RecordShapes& shapes, const py::str& nameOrAlias) {
  const std::string wanted = bytesOf(nameOrAlias);
  const LibraryLock held;
  admin::Session session(live(), path_);
  admin::Resource removed = admin::remove(session, wanted);
  // Set before the conversion below: if that throws, the resource is gone from the configuration
  // all the same.
  changed_ = true;
  // Puts back the pointer that toPython reads the serial settings through. It points into the
  // local `removed`, so the Python object must be made before this method returns.
  if (removed.table == CFG_RSRC_ASRL) removed.record.ifaceData.asrlAttrs = &removed.serial;
  const py::list one = shapes.toPython(&removed.record, 1);
  return one[0];
}

py::list Handle::setAlias(const py::str& name, const py::str& alias, bool force) {
  const std::string nameBytes = bytesOf(name);
  const std::string aliasBytes = bytesOf(alias);
  const LibraryLock held;
  admin::Session session(live(), path_);
  const admin::Notes notes = admin::setAlias(session, nameBytes, aliasBytes, force);
  changed_ = true;
  return strList(notes);
}

void Handle::removeAlias(const py::str& alias) {
  const std::string aliasBytes = bytesOf(alias);
  const LibraryLock held;
  admin::Session session(live(), path_);
  admin::removeAlias(session, aliasBytes);
  changed_ = true;
}

py::list Handle::resolve(const py::str& alias) const {
  const std::string aliasBytes = bytesOf(alias);
  const LibraryLock held;
  const admin::Session session(live(), path_);
  return strList(admin::resolve(session, aliasBytes));
}

std::optional<std::size_t> Handle::find(const py::str& nameOrAlias, bool withAliasOnly) const {
  const std::string wanted = bytesOf(nameOrAlias);
  const LibraryLock held;
  const admin::Session session(live(), path_);
  // The index fits the list as it is during this call; look it up again after an edit.
  return admin::findResource(session.fullList(), wanted, withAliasOnly);
}

py::str Handle::exportDocument() const {
  const LibraryLock held;
  const admin::Session session(live(), path_);
  return strOf(admin::exportDocument(session).dump(2));
}

py::list Handle::importDocument(const py::str& text, bool dryRun) {
  // Checked whole before anything is set; "$" names the document itself.
  const admin::ImportPlan plan = admin::checkDocument(admin::parseDocument(bytesOf(text), "$"));
  const LibraryLock held;
  if (dryRun) {
    CfgHandle* copy = nullptr;
    check(config::codeOf(config::trialCopyOf(live(), &copy)), "could not copy the configuration");
    // Declared after `held`, so it is destroyed first and the copy is discarded under the lock,
    // also when the import throws. The handle's own configuration and changed_ stay as they were.
    const std::unique_ptr<CfgHandle, Discard> trial(copy);
    admin::Session session(trial.get(), path_);
    return strList(admin::importChanges(session, plan));
  }
  admin::Session session(live(), path_);
  try {
    // An import that changes nothing still sets changed_; close() then compares the documents and
    // writes nothing.
    std::vector<std::string> changes = admin::importChanges(session, plan);
    changed_ = true;
    return strList(changes);
  } catch (...) {
    // Refused before anything was set, unless the library refused the list
    // after the settings.
    changed_ = changed_ || config::documentChanged(live());
    // An earlier successful set keeps changed_ true whatever the comparison says. Rethrowing
    // passes on the same exception, so the module's translator still sees its type.
    throw;
  }
}

}  // namespace pyext
