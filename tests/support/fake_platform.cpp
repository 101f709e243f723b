// SPDX-License-Identifier: MIT
#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace testing_support {
namespace {

// Makes chosen platform calls of a save or load fail and hands the others to the real system. Two
// switches select a failure: `fault` picks a kind of operation and fails it every time, while
// `failsNow` counts calls and fails the one whose number equals `failCall`. Where both apply,
// `fault` is tested first and returns or short-circuits before the count, so a call it fails does
// not advance `calls`. Many operations also append to `steps` before their fault is tested, so a
// step listed there was attempted but may not have succeeded.
bool injected(platform::IoError& error, const char* step, platform::IoError::Kind kind, const char* reason) {
  error = platform::IoError{kind, step, 5, reason};
  return false;
}

bool injectedIo(platform::IoError& error, const char* step) {
  return injected(error, step, platform::IoError::Kind::System, "Input/output error");
}

}  // namespace

// Call this at most once per operation, since each call advances the count whether or not it
// fails. With `failCall` 3, two calls pass, the third fails and later ones pass again. The default
// 0 matches nothing because the count is raised before it is compared. `error` is written only on
// the failing call.
bool FakePlatform::failsNow(const char* step, platform::IoError& error) {
  if (++calls != failCall) return false;
  error = platform::IoError{platform::IoError::Kind::System, step, failCode, failReason};
  return true;
}

platform::RegistryAnswer FakePlatform::queryRegistryString(const char* subkey, const char* valueName, char* buffer,
                                                           std::uint32_t size) {
  // The key and value names are kept even when the answer is Absent, so a test can check what was
  // asked for.
  lastSubkey = subkey;
  lastValueName = valueName;
  if (registryAnswer != platform::RegistryAnswer::Absent) {
    // A cut copy loses its terminator: after `setRegistryValue("10")` there are 3 bytes, and a
    // buffer of 2 receives just the two digits.
    std::memcpy(buffer, registryBytes.data(), std::min<std::size_t>(size, registryBytes.size()));
  }
  return registryAnswer;
}

std::optional<std::string> FakePlatform::environment(const char* name) {
  const auto it = variables.find(name);
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

platform::ReadResult FakePlatform::readFile(const std::string& path, std::string& contents, platform::IoError& error) {
  if (fault == FileFault::ReadOutOfMemory) throw std::bad_alloc();
  if (fault == FileFault::Read) {
    injectedIo(error, "read");
    return platform::ReadResult::Failed;
  }
  return real().readFile(path, contents, error);
}

bool FakePlatform::openSaveTarget(const std::string& path, platform::SaveTarget& target, platform::IoError& error) {
  // The file's directory cannot be made, or opened.
  if (fault == FileFault::MakeDirectories) {
    return injected(error, "mkdir", platform::IoError::Kind::Permission, "Permission denied");
  }
  return real().openSaveTarget(path, target, error);
}

bool FakePlatform::lock(const platform::SaveTarget& target, std::chrono::milliseconds timeout, platform::FileId& lock,
                        platform::IoError& error) {
  steps.push_back("lock");
  // The step is already noted here, so a refused lock still shows in `steps`.
  if (fault == FileFault::Lock)
    return injected(error, "lock", platform::IoError::Kind::Permission, "Permission denied");
  return real().lock(target, lockTimeout.value_or(timeout), lock, error);
}

platform::ReadResult FakePlatform::readTarget(const platform::SaveTarget& target, const platform::ChunkSink& sink,
                                              platform::TargetFacts& facts, platform::IoError& error) {
  // On either failure `sink` receives no data and `facts` is left as it was passed in. `failsNow`
  // has filled `error` itself, so only the `fault` case sets it below.
  if (fault == FileFault::Read || failsNow("read", error)) {
    if (fault == FileFault::Read) injectedIo(error, "read");
    return platform::ReadResult::Failed;
  }
  return real().readTarget(target, sink, facts, error);
}

bool FakePlatform::createTemp(const platform::SaveTarget& target, platform::TempFile& temp, platform::IoError& error) {
  steps.push_back("create");
  if (fault == FileFault::CreateTemp) {
    return injected(error, "create a temporary file", platform::IoError::Kind::Permission, "Permission denied");
  }
  // On a full disk no new file can be made either.
  if (fault == FileFault::DiskFull) {
    return injected(error, "create a temporary file", platform::IoError::Kind::System, "No space left on device");
  }
  return real().createTemp(target, temp, error);
}

bool FakePlatform::writeAll(platform::FileId file, const char* data, std::size_t size, platform::IoError& error) {
  steps.push_back("write");
  if (fault == FileFault::Write || failsNow("write", error)) {
    // The real half write below reports through the same `error`, so the injected failure is saved
    // first and put back afterwards.
    const platform::IoError failure = error;
    // Half the data reaches the file before the failure.
    real().writeAll(file, data, size / 2, error);
    // Under this fault the saved `error` holds nothing useful, as `failsNow` was not run, so a new
    // one is made.
    if (fault == FileFault::Write) return injectedIo(error, "write");
    error = failure;
    return false;
  }
  return real().writeAll(file, data, size, error);
}

bool FakePlatform::flush(platform::FileId file, platform::IoError& error) {
  steps.push_back("flush");
  if (fault == FileFault::Flush) return injectedIo(error, "flush");
  if (failsNow("flush", error)) return false;
  return real().flush(file, error);
}

bool FakePlatform::giveRights(const platform::SaveTarget& target, const platform::TargetFacts& facts,
                              platform::FileId file, platform::IoError& error) {
  steps.push_back("rights");
  // Runs before the faults are tested, so the hook takes effect even when giving the rights is set
  // to fail.
  if (beforeRights) beforeRights();
  if (fault == FileFault::Rights) return injectedIo(error, "set the access list");
  if (fault == FileFault::OwnerNotKept) {
    return injected(error, "chown", platform::IoError::Kind::RightsNotKept, "Operation not permitted");
  }
  return real().giveRights(target, facts, file, error);
}

bool FakePlatform::rename(const platform::SaveTarget& target, const std::string& from, platform::IoError& error) {
  steps.push_back("rename");
  if (fault == FileFault::Rename) return injectedIo(error, "rename");
  return real().rename(target, from, error);
}

bool FakePlatform::reserve(platform::FileId file, std::uint64_t oldSize, std::uint64_t size, platform::IoError& error) {
  steps.push_back("reserve");
  // A full disk: no room beyond the file's old end.
  if (fault == FileFault::DiskFull && size > oldSize) {
    return injected(error, "reserve room", platform::IoError::Kind::System, "No space left on device");
  }
  if (failsNow("reserve room", error)) return false;
  return real().reserve(file, oldSize, size, error);
}

bool FakePlatform::truncate(platform::FileId file, std::uint64_t size, platform::IoError& error) {
  steps.push_back("truncate");
  if (failsNow("truncate", error)) return false;
  return real().truncate(file, size, error);
}

bool FakePlatform::close(platform::FileId file, platform::IoError& error) {
  steps.push_back("close");
  // The real close comes first so that an injected failure does not leave the descriptor open.
  const bool closed = real().close(file, error);
  // `failsNow` stands first so that the close is counted even if the real one failed; an injected
  // failure then replaces the real error.
  return !failsNow("close", error) && closed;
}

bool FakePlatform::openForRewrite(const platform::SaveTarget& target, const platform::TargetFacts& facts,
                                  platform::FileId& file, std::uint64_t& size, platform::IoError& error) {
  steps.push_back("open for rewriting");
  if (failsNow("open for rewriting", error)) return false;
  return real().openForRewrite(target, facts, file, size, error);
}

bool FakePlatform::rewind(platform::FileId file, platform::IoError& error) {
  // Counted, but not noted in `steps`.
  if (failsNow("seek", error)) return false;
  return real().rewind(file, error);
}

platform::ReadResult FakePlatform::openJournal(const platform::SaveTarget& target, bool create,
                                               platform::FileId& journal, platform::IoError& error) {
  // A look that finds no journal still counts as a call, though it adds no step. An injected
  // failure adds none either.
  if (failsNow("journal", error)) return platform::ReadResult::Failed;
  const platform::ReadResult opened = real().openJournal(target, create, journal, error);
  // A look for a journal that finds none is no step of the save.
  if (opened != platform::ReadResult::Missing) steps.push_back("journal");
  return opened;
}

bool FakePlatform::writeAt(platform::FileId file, std::uint64_t offset, const char* data, std::size_t size,
                           platform::IoError& error) {
  steps.push_back("write at");
  if (failsNow("write", error)) {
    const platform::IoError failure = error;
    // Half the data lands at the requested offset: 10 bytes for offset 4096 leave 5 there, and the
    // rest of the range is untouched. The result is ignored because the call reports failure
    // anyway.
    real().writeAt(file, offset, data, size / 2, error);
    error = failure;
    return false;
  }
  return real().writeAt(file, offset, data, size, error);
}

bool FakePlatform::readAt(platform::FileId file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got,
                          platform::IoError& error) {
  steps.push_back("read at");
  // Fails without touching `data` or `got`, so the caller must not rely on either.
  if (failsNow("read", error)) return false;
  return real().readAt(file, offset, data, size, got, error);
}

}  // namespace testing_support
