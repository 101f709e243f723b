// SPDX-License-Identifier: MIT
#include "handle.h"

#include <cstdlib>

#include "config/tool_access.h"
#include "library_lock.h"
#include "status_error.h"

namespace py = pybind11;

namespace pyext {
namespace {

// When `why` records no failure, the message comes from the status code alone; otherwise the error
// also carries the reason, step and system code, so a caller can tell which part of the save
// failed.
StatusError saveError(config::Status status, const platform::IoError& why, const std::string& path) {
  const std::int32_t code = config::codeOf(status);
  if (!why.failed()) return StatusError(code, "could not save " + path + ": " + describeStatus(code));
  return StatusError(code, "could not save " + path + ": " + why.text(), why.reason, why.step, why.code);
}

// A list that a get hands out, freed on the way out.
struct OwnedList {
  // Starts with NULL records, so the destructor is harmless when a get fails before storing
  // anything. Only the array is freed here; the serial blocks its records point to stay the
  // library's.
  CfgRsrcList list{};
  ~OwnedList() { std::free(list.records); }
};

}  // namespace

std::unique_ptr<Handle> Handle::open(const std::string& path) {
  CfgHandle* handle = nullptr;
  const config::Status status = waitingCall([&] { return config::openConfigAt(path.c_str(), &handle); });
  check(config::codeOf(status), "could not open " + path);
  const LibraryLock held;
  const config::LoadState loaded = config::loadStateOf(handle);
  if (loaded.refused) {
    config::discardConfig(handle);
    throw StatusError(CFG_ERR_OPEN, "cannot read " + path + ": " + loaded.reason, loaded.reason, "open");
  }
  return std::unique_ptr<Handle>(new Handle(handle, path, loaded.existed));
}

Handle::~Handle() {
  if (handle_ == nullptr) return;
  // Released without saving: only close() saves.
  const LibraryLock held;
  config::discardConfig(handle_);
}

// Gives the pointer only while the configuration is open. After close() or discard() it throws, so
// a stale Handle never passes a released pointer to the library.
CfgHandle* Handle::live() const {
  if (handle_ == nullptr) throw StatusError(CFG_ERR_INVALID_HANDLE, "the configuration " + path_ + " is closed");
  return handle_;
}

void Handle::close() {
  CfgHandle* handle = live();
  // Cleared before anything below can throw, so after a failed save the destructor does not
  // release the handle a second time, and a further close() reports a closed configuration.
  handle_ = nullptr;
  {
    // Nothing is written when what was set leaves the file's bytes as they
    // were (a value set to the one it had, an import of the file's own
    // document), as the tool's commands write nothing then.
    const LibraryLock held;
    if (!changed_ || !config::documentChanged(handle)) {
      config::discardConfig(handle);
      return;
    }
  }
  platform::IoError why;
  // The block above has ended, so the LibraryLock is already released when this call starts, as it
  // is not yet taken during the one in open().
  const config::Status status = waitingCall([&] { return config::closeConfig(handle, &why); });
  if (status != config::Status::Ok) throw saveError(status, why, path_);
}

bool Handle::closeIfUnchanged() {
  CfgHandle* handle = live();
  handle_ = nullptr;
  {
    const LibraryLock held;
    if (!changed_ || !config::documentChanged(handle)) {
      config::discardConfig(handle);
      return true;
    }
  }
  // The check and the save under one hold of the lock: nothing another
  // program saves can come between them.
  platform::IoError why;
  bool unchanged = false;
  const config::Status locked = waitingCall([&] { return config::holdSaveLock(handle, unchanged, &why); });
  if (locked != config::Status::Ok || !unchanged) {
    const LibraryLock held;
    config::discardConfig(handle);
    if (locked != config::Status::Ok) {
      throw StatusError(config::codeOf(locked), "could not lock " + path_ + ": " + why.text(), why.reason, why.step,
                        why.code);
    }
    return false;
  }
  const config::Status status = waitingCall([&] { return config::closeConfig(handle, &why); });
  if (status != config::Status::Ok) throw saveError(status, why, path_);
  return true;
}

void Handle::discard() {
  CfgHandle* handle = live();
  handle_ = nullptr;
  const LibraryLock held;
  config::discardConfig(handle);
}

std::unique_ptr<Handle> Handle::trialCopy() const {
  CfgHandle* copy = nullptr;
  const LibraryLock held;
  check(config::codeOf(config::trialCopyOf(live(), &copy)), "could not copy the configuration");
  return std::unique_ptr<Handle>(new Handle(copy, path_, existed_));
}

std::optional<std::uint32_t> Handle::setting(std::int32_t item) const {
  // The library leaves the caller's value alone for an absent key, so two
  // different presets that both survive mean the key is not there.
  std::uint32_t low = 0;
  std::uint32_t high = 0xFFFFFFFFu;
  const LibraryLock held;
  check(cfgGetConfigItem(live(), item, &low), "could not read item " + std::to_string(item));
  check(cfgGetConfigItem(live(), item, &high), "could not read item " + std::to_string(item));
  // An absent key leaves 0 and 0xFFFFFFFF. A stored 0 gives 0 and 0, and a stored 0xFFFFFFFF gives
  // that value twice, so both are still returned as real settings. One lock spans both reads.
  if (low == 0 && high == 0xFFFFFFFFu) return std::nullopt;
  return low;
}

void Handle::setSetting(std::int32_t item, std::uint32_t value) {
  const LibraryLock held;
  check(cfgSetConfigItem(live(), item, value), "could not set item " + std::to_string(item));
  changed_ = true;
}

bool Handle::board(std::uint32_t number) const {
  // The high half must start clear, because the get ORs the flag into bit 16 and keeps the other
  // bits. Board 3 goes in as 0x00000003 and comes back as 0x00010003 when flagged; a board absent
  // from the file also counts as flagged.
  std::uint32_t value = number & 0xFFFFu;
  const LibraryLock held;
  check(cfgGetConfigItem(live(), CFG_ITEM_BOARD, &value), "could not read board " + std::to_string(number));
  return (value & 0xFFFF0000u) != 0;
}

void Handle::setBoard(std::uint32_t number, bool flagged) {
  // Number in the low half, flag in the high half: board 3 gives 0xFFFF0003 for on and 0x00000003
  // for off.
  const std::uint32_t value = (number & 0xFFFFu) | (flagged ? 0xFFFF0000u : 0u);
  const LibraryLock held;
  check(cfgSetConfigItem(live(), CFG_ITEM_BOARD, value), "could not set board " + std::to_string(number));
  changed_ = true;
}

std::vector<std::uint32_t> Handle::boardsHeld() const {
  const LibraryLock held;
  return config::boardsHeld(live());
}

py::list Handle::resources(const RecordShapes& shapes) const {
  // Declared before the lock, so it is destroyed after it: the array is freed once the library has
  // been released.
  OwnedList owned;
  // The records are made while the library is held: their serial blocks
  // are the library's, which the next list read of any handle reuses.
  const LibraryLock held;
  const std::int32_t status = cfgGetConfigItem(live(), CFG_ITEM_RESOURCES, &owned.list);
  if (status == CFG_ERR_NO_RESOURCES) return py::list();
  check(status, "could not read the resources");
  return shapes.toPython(owned.list.records, owned.list.count);
}

void Handle::replaceResources(const RecordShapes& shapes, py::handle resources) {
  // Converted before the lock is taken and the library called, so a value that cannot be converted
  // leaves the configuration untouched. `converted` must outlive the set, since `list` points into
  // it.
  RecordList converted = shapes.fromPython(resources, "resources");
  CfgRsrcList list{static_cast<std::uint32_t>(converted.records.size()),
                   converted.records.empty() ? nullptr : converted.records.data()};
  const LibraryLock held;
  const std::int32_t status = cfgSetConfigItem(live(), CFG_ITEM_RESOURCES, &list);
  // The status does not say which record was refused, so the names are tested again to report the
  // first bad one; a bad third record is reported as resources[2].name.
  if (status == CFG_ERR_INVALID_RSRC_NAME) {
    for (std::size_t i = 0; i < converted.records.size(); ++i) {
      if (cfgIsValidRsrcName(converted.records[i].name) == CFG_RSRC_INVALID) {
        throw StatusError(status, "resources[" + std::to_string(i) +
                                      "].name is not a valid resource name: " + converted.records[i].name);
      }
    }
  }
  check(status, "could not replace the resources");
  changed_ = true;
}

}  // namespace pyext
