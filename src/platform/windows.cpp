// SPDX-License-Identifier: MIT
// The platform layer on Windows: the real registry, version query and files.
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "iniconf.h"
#include "platform/platform.h"
#include "platform/save_names.h"
#include "platform/windows_registry.h"
#include "platform/windows_security.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

HANDLE toHandle(FileId file) { return reinterpret_cast<HANDLE>(file); }

std::string::size_type lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string baseOf(const std::string& path) {
  const auto slash = lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomLetters() {
  std::random_device device;
  unsigned char bytes[kTempRandomLength];
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  return tempLetters(bytes);
}

// The system's words for an error code, without the closing period.
std::string systemMessage(DWORD error) {
  wchar_t buffer[512] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                                 sizeof buffer / sizeof buffer[0], nullptr);
  std::string text = narrow(std::wstring_view(buffer, n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : text;
}

// A file that another program has open, or that a save is replacing,
// cannot be opened or replaced for a while. A moment: what a file being
// replaced, or a reader, takes. A program that keeps the file open without
// sharing it is waited for as long as a save waits for the lock.
constexpr std::chrono::milliseconds kMoment{1000};
constexpr std::chrono::milliseconds kOpenBusyWait{CFG_SAVE_LOCK_TIMEOUT_MS};
constexpr DWORD kBusyPauseMs = 10;

bool isTransient(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Whether an attempt that failed with `error`, `spent` after the first,
// is worth another: a sharing violation until `wait` (at least a moment)
// has passed, a denial for a moment.
bool tryAgain(DWORD error, std::chrono::steady_clock::duration spent, std::chrono::milliseconds wait) {
  if (error == ERROR_SHARING_VIOLATION) return spent < std::max(wait, kMoment);
  return error == ERROR_ACCESS_DENIED && spent < kMoment;
}

// Closes a handle on every way out.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE handle_;
};

// Records that `step` failed with Windows' error `code`; false, for
// returning at once.
bool fail(IoError& error, const char* step, DWORD code) {
  error.kind = code == ERROR_ACCESS_DENIED ? IoError::Kind::Permission : IoError::Kind::System;
  error.step = step;
  error.code = static_cast<int>(code);
  error.reason = systemMessage(code);
  return false;
}

bool refuse(IoError& error, const char* step, std::string reason) {
  error.kind = IoError::Kind::Refused;
  error.step = step;
  error.code = 0;
  error.reason = std::move(reason);
  return false;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring inDirectory(const SaveTarget& target, const std::string& name) {
  return widen(target.directoryPath + "/" + name);
}

// Opens an existing file for reading, waiting for another program that
// has it open without sharing it for at most `wait`.
HANDLE openForReading(const std::wstring& path, std::chrono::milliseconds wait) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    HANDLE opened =
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE) return opened;
    const DWORD code = GetLastError();
    if (!tryAgain(code, std::chrono::steady_clock::now() - start, wait)) {
      SetLastError(code);
      return opened;
    }
    Sleep(kBusyPauseMs);
  }
}

// Reads the regular file at `path`, handing its bytes to `sink` piece by
// piece; `facts` tells what was found. Another program that has it open
// without sharing is waited for at most `wait`.
ReadResult streamFile(const std::string& utf8Path, std::chrono::milliseconds wait, const ChunkSink& sink,
                      TargetFacts& facts, IoError& error) {
  facts = TargetFacts{};
  const std::wstring path = widen(utf8Path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
    fail(error, "open", code);
    return ReadResult::Failed;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    refuse(error, "read", "Is a directory");
    return ReadResult::Failed;
  }
  const Handle file(openForReading(path, wait));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
    fail(error, "open", code);
    return ReadResult::Failed;
  }
  LARGE_INTEGER size;
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
    refuse(error, "read", "Not a regular file");
    return ReadResult::Failed;
  }
  facts.exists = true;
  facts.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  facts.attributes = attributes;
  facts.size = static_cast<std::uint64_t>(size.QuadPart);
  char piece[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), piece, sizeof piece, &got, nullptr)) {
      fail(error, "read", GetLastError());
      return ReadResult::Failed;
    }
    if (got == 0) return ReadResult::Read;
    sink(std::string_view(piece, got));
  }
}

// Tries every prefix (drive roots and UNC server names refuse, and are
// there); what counts is that the whole path is a directory at the end.
bool makeDirectories(const std::wstring& dir) {
  const DWORD existing = GetFileAttributesW(dir.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) return true;
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == L'/' || dir[i] == L'\\') CreateDirectoryW(dir.substr(0, i).c_str(), nullptr);
  }
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The entries of a directory, through a handle of it, in pieces.
// NtQueryDirectoryFile, where the system has it, is given a pattern of the
// names asked for (the prefix and anything after it), so that the system
// looks only at those: a listing of every entry reads the attributes of
// each, which under Wine costs a query of the file system per entry. The
// pattern matches case-insensitively, so it passes at least every name
// that starts with the prefix; the caller still tests each name.
class DirectoryLister {
 public:
  DirectoryLister(FileId directory, const std::string& prefix) : directory_(toHandle(directory)) {
    static const QueryDirectory query = [] {
      const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
      const FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "NtQueryDirectoryFile") : nullptr;
      return reinterpret_cast<QueryDirectory>(reinterpret_cast<void (*)()>(proc));
    }();
    query_ = query;
    pattern_ = widen(prefix);
    if (query_ == nullptr || pattern_.empty()) {
      query_ = nullptr;
      return;
    }
    pattern_.push_back(L'*');
  }

  // Fills `buffer` with the next FILE_FULL_DIR_INFO entries; false when
  // there are no more (or the listing fails).
  bool next(void* buffer, DWORD size) {
    if (query_ == nullptr) {
      const FILE_INFO_BY_HANDLE_CLASS part = first_ ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
      first_ = false;
      return GetFileInformationByHandleEx(directory_, part, buffer, size) != 0;
    }
    UNICODE_STRING pattern{static_cast<USHORT>(pattern_.size() * sizeof(wchar_t)),
                           static_cast<USHORT>(pattern_.size() * sizeof(wchar_t)), pattern_.data()};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = query_(directory_, nullptr, nullptr, nullptr, &io, buffer, size,
                                   FileFullDirectoryInformation, FALSE, first_ ? &pattern : nullptr, first_);
    first_ = false;
    // STATUS_SUCCESS; anything else (no such file, no more files, an
    // error) ends the listing.
    return status == 0 && io.Information != 0;
  }

 private:
  using QueryDirectory = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                          FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

  HANDLE directory_;
  QueryDirectory query_ = nullptr;
  std::wstring pattern_;
  bool first_ = true;
};

// What a file system without rights (FAT, some shares) answers when asked
// for them.
bool keepsNoRights(DWORD code) { return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION; }

// The old file's rights cannot be given to a new one, so that the save
// rewrites it in place instead (this user may not read them, say).
bool rightsNotKept(IoError& error, const char* step, DWORD code) {
  fail(error, step, code);
  if (code == ERROR_ACCESS_DENIED || code == ERROR_PRIVILEGE_NOT_HELD) error.kind = IoError::Kind::RightsNotKept;
  return false;
}

constexpr SECURITY_INFORMATION kOwnerGroupAccess =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr DWORD kLockFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// Opens the lock file `name` beside the target, making it when it is
// missing. Opened for writing: a user who may only read the configuration
// cannot open it, so cannot hold the lock either; a link is opened as
// itself. Only a writer of the configuration (its access list tells) makes
// the lock, with rights for the configuration's writers alone, or else a
// user whom it refuses could make a lock of its own; a configuration not
// made yet gives the lock what any new file there gets. A lock file made
// with narrower rights than its configuration's (by an older version) is
// opened for reading by a writer of the configuration, which is enough to
// hold it. INVALID_HANDLE_VALUE with `error` set on failure.
HANDLE openLockFile(const SaveTarget& target, const std::string& name, IoError& error) {
  const std::wstring path = inDirectory(target, name);
  const std::wstring config = widen(target.path());
  for (int attempt = 0; attempt < 10; ++attempt) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, kLockFlags, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_ACCESS_DENIED) {
      fail(error, "lock", code);
      return INVALID_HANDLE_VALUE;
    }
    // A configuration not made yet, or on a file system without rights,
    // has no writers to tell.
    SecurityDescriptor rights;
    const DWORD read = readSecurity(config, kOwnerGroupAccess, rights);
    const bool noRights = read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND || keepsNoRights(read);
    if (!noRights && read != ERROR_SUCCESS) {
      fail(error, "lock", read);
      return INVALID_HANDLE_VALUE;
    }
    // A file marked read-only is saved by no one, and needs no lock; the
    // mark would also hide who may write it where the system keeps it in
    // the rights (Wine).
    const DWORD attributes = noRights ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(config.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      refuse(error, "save", target.path() + " is marked read-only");
      return INVALID_HANDLE_VALUE;
    }
    if (!noRights && !grants(rights, FILE_WRITE_DATA)) {
      refuse(error, "lock", "this user may not write " + target.path() + ", so may not take its lock");
      return INVALID_HANDLE_VALUE;
    }
    if (code == ERROR_ACCESS_DENIED) {
      file = noRights ? INVALID_HANDLE_VALUE
                      : CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, kLockFlags, nullptr);
      if (file == INVALID_HANDLE_VALUE) fail(error, "lock", noRights ? code : GetLastError());
      return file;
    }
    SecurityDescriptor lockRights;
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    if (!noRights) {
      if (!writersOnly(rights, lockRights)) {
        refuse(error, "lock", "the rights of " + target.path() + " could not be read");
        return INVALID_HANDLE_VALUE;
      }
      security.lpSecurityDescriptor = lockRights.data();
    }
    file = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, kShareAll, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // Once more through the handle: where the system makes the rights
      // of a new file from a mode, its mask may have taken some away (Wine).
      // Should that fail, the lock keeps rights no wider than its writers':
      // those it does not let write it open it for reading.
      if (!noRights) copyAccessList(lockRights, file);
      return file;
    }
    // Another saver made it meanwhile: theirs is opened.
    const DWORD made = GetLastError();
    if (made != ERROR_FILE_EXISTS) {
      fail(error, "lock", made);
      return INVALID_HANDLE_VALUE;
    }
  }
  refuse(error, "lock", name + " keeps changing");
  return INVALID_HANDLE_VALUE;
}

// Whether the file at `path` can be opened for writing beside the
// programs that have it open: ERROR_SUCCESS, or why not.
DWORD probeWriting(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return ERROR_SUCCESS;
}

class WindowsPlatform final : public Platform {
 public:
  RegistryAnswer queryRegistryString(const char* subkey, const char* valueName, char* buffer,
                                     std::uint32_t size) override {
    return readRegistryString(subkey, valueName, buffer, size);
  }

  OsFamily osFamily() override {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = 148;  // sizeof(OSVERSIONINFOA)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    const BOOL ok = GetVersionExA(&info);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if (!ok) return OsFamily::QueryFailed;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT ? OsFamily::Nt : OsFamily::Other;
  }

  // The process's environment, which the C runtimes' putenv change too.
  std::optional<std::string> environment(const char* name) override {
    const std::wstring wide = widen(name);
    std::wstring value(256, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
      SetLastError(ERROR_SUCCESS);
      const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
      // Nothing copied: either no such variable or an empty one.
      if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (n < value.size()) {
        value.resize(n);
        return narrow(value);
      }
      value.resize(n);
    }
    return std::nullopt;
  }

  ReadResult readFile(const std::string& path, std::string& contents, IoError& error) override {
    std::string text;
    TargetFacts facts;
    const ReadResult result = streamFile(
        path, kOpenBusyWait,
        [&](std::string_view piece) {
          // With room for a little more, so that the few names and entries
          // an edit adds do not make the document copy the whole text.
          if (text.empty()) text.reserve(static_cast<std::size_t>(facts.size) + 64 * 1024);
          text.append(piece);
        },
        facts, error);
    if (result == ReadResult::Read) contents = std::move(text);
    return result;
  }

  bool exists(const std::string& path) override {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool openSaveTarget(const std::string& path, SaveTarget& target, IoError& error) override {
    if (path.empty()) return refuse(error, "open", "the path is empty");
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return fail(error, "open", code);
    } else if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
      return refuse(error, "open", path + " is not a regular file");
    }
    const auto slash = lastSeparator(path);
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::wstring wideDir = widen(dir);
    if (slash != std::string::npos && slash != 0 && !makeDirectories(wideDir)) {
      return fail(error, "mkdir", GetLastError());
    }
    // Held open without sharing deletion, so that the directory cannot be
    // renamed or removed while the save works in it.
    HANDLE handle = CreateFileW(wideDir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(error, "open", GetLastError());
    target.directory = reinterpret_cast<FileId>(handle);
    target.directoryPath = dir;
    target.name = baseOf(path);
    return true;
  }

  void closeSaveTarget(SaveTarget& target) override {
    if (target.directory != kInvalidFile) CloseHandle(toHandle(target.directory));
    target.directory = kInvalidFile;
  }

  bool lock(const SaveTarget& target, std::chrono::milliseconds timeout, FileId& lock, IoError& error) override {
    const std::string name = lockName(target.name);
    Handle file(openLockFile(target, name, error));
    if (!file.valid()) return false;
    // The attributes and the count of links, asked for by themselves:
    // GetFileInformationByHandle also gives the volume's serial number,
    // which costs a query of the volume, under Wine far more than both.
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return refuse(error, "lock", name + " is not a regular file");
    }
    if (standard.NumberOfLinks != 1) return refuse(error, "lock", name + " has other links");
    // A request that fails at once, asked again until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    DWORD pause = 1;
    for (;;) {
      OVERLAPPED whole{};
      if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) break;
      const DWORD code = GetLastError();
      if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return fail(error, "lock", code);
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        refuse(error, "lock",
               "another program has held " + target.directoryPath + "/" + name + " for " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s");
        error.code = WAIT_TIMEOUT;
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      Sleep(static_cast<DWORD>(std::min<long long>(pause, left + 1)));
      pause = pause < 50 ? pause * 2 : 50;
    }
    target.busyWait = timeout;
    lock = reinterpret_cast<FileId>(file.release());
    return true;
  }

  void unlock(FileId lock) override {
    if (lock == kInvalidFile) return;
    OVERLAPPED whole{};
    UnlockFileEx(toHandle(lock), 0, 1, 0, &whole);
    CloseHandle(toHandle(lock));
  }

  ReadResult readTarget(const SaveTarget& target, const ChunkSink& sink, TargetFacts& facts, IoError& error) override {
    const ReadResult read = streamFile(target.path(), target.busyWait, sink, facts, error);
    // Whether a writer other than the owner may come to rewrite it in
    // place, for want of the right to make files beside it: then a save
    // keeps the journal that such a rewrite needs ready.
    SecurityDescriptor descriptor;
    if (read == ReadResult::Read &&
        readSecurity(widen(target.path()), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor) ==
            ERROR_SUCCESS) {
      facts.othersMayWrite = othersMayWrite(descriptor);
    }
    return read;
  }

  bool createTemp(const SaveTarget& target, TempFile& temp, IoError& error) override {
    const std::string prefix = tempPrefix(target.name);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = prefix + randomLetters();
      // With the right to change its access list, which its maker has.
      HANDLE handle = CreateFileW(inDirectory(target, candidate).c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        temp.name = std::move(candidate);
        temp.file = reinterpret_cast<FileId>(handle);
        return true;
      }
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_EXISTS) return fail(error, "create a temporary file", code);
    }
    return refuse(error, "create a temporary file", "no free name");
  }

  bool writeAll(FileId file, const char* data, std::size_t size, IoError& error) override {
    while (size > 0) {
      const DWORD part = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(toHandle(file), data, part, &written, nullptr)) return fail(error, "write", GetLastError());
      if (written == 0) return fail(error, "write", ERROR_DISK_FULL);
      data += written;
      size -= written;
    }
    return true;
  }

  bool flush(FileId file, IoError& error) override {
    return FlushFileBuffers(toHandle(file)) != 0 || fail(error, "flush", GetLastError());
  }

  bool close(FileId file, IoError& error) override {
    return CloseHandle(toHandle(file)) != 0 || fail(error, "close", GetLastError());
  }

  bool giveRights(const SaveTarget& target, const TargetFacts& facts, FileId file, IoError& error) override {
    // A new target gets what any new file in the directory gets. A
    // replacement gets the old file's access list and, where this user may
    // give them, its owner and group (else this user, who may write the old
    // file, owns the new one); the owner first, while the new file's own
    // access list lets its maker change it. Then the old file's attributes
    // (hidden, archive, ...), as the read under the lock found them. All
    // through the open file, which no one else can open meanwhile. A
    // read-only file is never replaced, so that one attribute is not among
    // them.
    if (!facts.exists) return true;
    SecurityDescriptor rights;
    DWORD code = readSecurity(widen(target.path()), kOwnerGroupAccess, rights);
    // A file system without rights (FAT) has none to keep.
    if (code != ERROR_SUCCESS && !keepsNoRights(code)) return rightsNotKept(error, "read the rights", code);
    if (code == ERROR_SUCCESS) {
      copyOwner(rights, toHandle(file));
      code = copyAccessList(rights, toHandle(file));
      if (code != ERROR_SUCCESS && !keepsNoRights(code)) return rightsNotKept(error, "set the access list", code);
    }
    FILE_BASIC_INFO info{};
    info.FileAttributes = (facts.attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    if (info.FileAttributes != FILE_ATTRIBUTE_NORMAL) info.FileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(toHandle(file), FileBasicInfo, &info, sizeof info)) {
      return fail(error, "set the attributes", GetLastError());
    }
    return true;
  }

  bool nameTemp(const SaveTarget&, TempFile&, IoError&) override { return true; }

  bool rename(const SaveTarget& target, const std::string& from, IoError& error) override {
    // A reader that has the file open for a moment keeps it from being
    // replaced; it is tried again for a moment. A program that keeps it
    // open longer and lets others write it leaves the rewrite in place;
    // one that does not is waited for as long as the lock was.
    const std::wstring source = inDirectory(target, from);
    const std::wstring destination = widen(target.path());
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
      }
      const DWORD code = GetLastError();
      if (!isTransient(code)) return fail(error, "rename", code);
      const auto spent = std::chrono::steady_clock::now() - start;
      if (spent >= kMoment) {
        const DWORD writable = probeWriting(destination);
        if (writable == ERROR_SUCCESS) {
          error = IoError{IoError::Kind::InUse, "rename", static_cast<int>(code),
                          "another program keeps " + target.path() + " open, so it is rewritten in place"};
          return false;
        }
        if (writable != ERROR_SHARING_VIOLATION && writable != ERROR_FILE_NOT_FOUND) return fail(error, "rename", code);
        if (spent >= target.busyWait) {
          error = IoError{IoError::Kind::System, "rename", static_cast<int>(code),
                          "another program has kept " + target.path() + " open for " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(spent).count()) + " s"};
          return false;
        }
      }
      Sleep(kBusyPauseMs);
    }
  }

  // The rename was made with write-through.
  // The rename is written through; a name that is only made (the journal's)
  // is made durable by a flush of the directory where the file system
  // takes one, which is tried and never fails a save.
  // It comes after the rename, so nothing of it may fail the save: not even
  // running out of memory for the directory's wide name.
  bool flushDirectory(const SaveTarget& target, IoError&) override {
    try {
      const Handle directory(CreateFileW(widen(target.directoryPath).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (directory.valid()) FlushFileBuffers(directory.get());
    } catch (...) {
    }
    return true;
  }

  void discardTemp(const SaveTarget& target, TempFile& temp) override {
    if (temp.file != kInvalidFile) CloseHandle(toHandle(temp.file));
    temp.file = kInvalidFile;
    if (!temp.name.empty()) DeleteFileW(inDirectory(target, temp.name).c_str());
    temp.name.clear();
  }

  void removeStaleTemps(const SaveTarget& target) override {
    // The directory's entries come through the handle the save holds on it
    // rather than a search by name, which opens the directory once more.
    // A save names its temporary file only under the lock, which the caller
    // holds: every file of the exact pattern is a killed save's, however
    // new. A directory or a reparse point (a link) of that name is not.
    const std::string prefix = tempPrefix(target.name);
    std::vector<std::string> stale;
    alignas(8) unsigned char listing[16 * 1024];
    DirectoryLister lister(target.directory, prefix);
    while (lister.next(listing, sizeof listing)) {
      for (std::size_t at = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(listing + at);
        std::string name = narrow(std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(WCHAR)));
        if (isTempName(name, prefix) &&
            !(entry->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
          stale.push_back(std::move(name));
        }
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
    for (const std::string& name : stale) DeleteFileW(inDirectory(target, name).c_str());
  }

  bool openForRewrite(const SaveTarget& target, const TargetFacts&, FileId& file, std::uint64_t& size,
                      IoError& error) override {
    // Beside another program that has it open and lets others write it.
    Handle handle(CreateFileW(widen(target.path()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return fail(error, "open for rewriting", GetLastError());
    LARGE_INTEGER length;
    if (GetFileType(handle.get()) != FILE_TYPE_DISK || !GetFileSizeEx(handle.get(), &length)) {
      return refuse(error, "open for rewriting", "not a regular file");
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    file = reinterpret_cast<FileId>(handle.release());
    return true;
  }

  bool reserve(FileId file, std::uint64_t oldSize, std::uint64_t size, IoError& error) override {
    if (size <= oldSize) return true;
    if (setEnd(file, size)) return true;
    const DWORD code = GetLastError();
    setEnd(file, oldSize);
    return fail(error, "reserve room", code);
  }

  bool rewind(FileId file, IoError& error) override {
    LARGE_INTEGER start{};
    return SetFilePointerEx(toHandle(file), start, nullptr, FILE_BEGIN) != 0 || fail(error, "seek", GetLastError());
  }

  bool truncate(FileId file, std::uint64_t size, IoError& error) override {
    return setEnd(file, size) || fail(error, "truncate", GetLastError());
  }

  ReadResult openJournal(const SaveTarget& target, bool create, FileId& journal, IoError& error) override {
    // A new one gets the configuration's access list, so that whoever may
    // write the configuration may write it, and whoever may read it read
    // it. A link is opened as itself, and refused.
    const std::string name = journalName(target.name);
    const std::wstring path = inDirectory(target, name);
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (create) {
      opened = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, kShareAll, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      SecurityDescriptor config;
      if (opened != INVALID_HANDLE_VALUE &&
          readSecurity(widen(target.path()), DACL_SECURITY_INFORMATION, config) == ERROR_SUCCESS) {
        copyAccessList(config, opened);
      }
    }
    if (opened == INVALID_HANDLE_VALUE) {
      opened = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    }
    Handle file(opened);
    if (!file.valid()) {
      const DWORD code = GetLastError();
      if (!create && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) return ReadResult::Missing;
      fail(error, "journal", code);
      return ReadResult::Failed;
    }
    const std::string refusal = journalRefusal(file.get());
    if (!refusal.empty()) {
      refuse(error, "journal", name + " " + refusal);
      return ReadResult::Failed;
    }
    journal = reinterpret_cast<FileId>(file.release());
    return ReadResult::Read;
  }

  bool writeAt(FileId file, std::uint64_t offset, const char* data, std::size_t size, IoError& error) override {
    while (size > 0) {
      const DWORD part = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
      OVERLAPPED at = atOffset(offset);
      DWORD written = 0;
      if (!WriteFile(toHandle(file), data, part, &written, &at)) return fail(error, "write", GetLastError());
      if (written == 0) return fail(error, "write", ERROR_DISK_FULL);
      data += written;
      size -= written;
      offset += written;
    }
    return true;
  }

  bool readAt(FileId file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got,
              IoError& error) override {
    got = 0;
    while (got < size) {
      const std::size_t left = size - got;
      const DWORD part = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
      OVERLAPPED at = atOffset(offset + got);
      DWORD n = 0;
      if (!ReadFile(toHandle(file), data + got, part, &n, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) break;
        return fail(error, "read", code);
      }
      if (n == 0) break;
      got += n;
    }
    return true;
  }

  ReadResult readJournalOf(const std::string& path, std::size_t limit, std::string& contents, IoError& error) override {
    const auto slash = lastSeparator(path);
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    Handle file(CreateFileW(widen(dir + "/" + journalName(baseOf(path))).c_str(), GENERIC_READ, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid() || !journalRefusal(file.get()).empty()) return ReadResult::Missing;
    std::string text;
    char piece[65536];
    while (text.size() < limit) {
      const std::size_t left = limit - text.size();
      DWORD n = 0;
      if (!ReadFile(file.get(), piece, left < sizeof piece ? static_cast<DWORD>(left) : sizeof piece, &n, nullptr)) {
        fail(error, "read the journal", GetLastError());
        return ReadResult::Failed;
      }
      if (n == 0) break;
      text.append(piece, n);
    }
    contents = std::move(text);
    return ReadResult::Read;
  }

 private:
  static OVERLAPPED atOffset(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  // Why an open journal is not used (Platform::openJournal); empty when it
  // may be.
  static std::string journalRefusal(HANDLE file) {
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (GetFileType(file) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return "is not a regular file";
    }
    if (standard.NumberOfLinks != 1) return "has other links";
    return {};
  }

  static bool setEnd(FileId file, std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(toHandle(file), at, nullptr, FILE_BEGIN) && SetEndOfFile(toHandle(file));
  }
};

}  // namespace

Platform& system() {
  static WindowsPlatform instance;
  return instance;
}

}  // namespace platform
