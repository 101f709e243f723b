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

#include "platform/platform.h"
#include "platform/save_names.h"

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
  char buffer[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                                 sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : text;
}

// How long a file that another process has open for a moment is waited for.
constexpr int kBusyAttempts = 100;
constexpr DWORD kBusyWaitMs = 10;

bool isTransient(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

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

std::string inDirectory(const SaveTarget& target, const std::string& name) { return target.directoryPath + "/" + name; }

// Opens an existing file for reading; while a save replaces it, it cannot
// be opened for a moment, and is tried again.
HANDLE openForReading(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    HANDLE opened =
        CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE || !isTransient(GetLastError()) || attempt == kBusyAttempts) return opened;
    Sleep(kBusyWaitMs);
  }
}

// Reads the regular file at `path`, handing its bytes to `sink` piece by
// piece; `facts` tells what was found.
ReadResult streamFile(const std::string& path, const ChunkSink& sink, TargetFacts& facts, IoError& error) {
  facts = TargetFacts{};
  const DWORD attributes = GetFileAttributesA(path.c_str());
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
  const Handle file(openForReading(path));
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
bool makeDirectories(const std::string& dir) {
  const DWORD existing = GetFileAttributesA(dir.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) return true;
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') CreateDirectoryA(dir.substr(0, i).c_str(), nullptr);
  }
  const DWORD attributes = GetFileAttributesA(dir.c_str());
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
  DirectoryLister(FileId directory, const std::string& prefix, UINT codePage) : directory_(toHandle(directory)) {
    static const QueryDirectory query = [] {
      const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
      const FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "NtQueryDirectoryFile") : nullptr;
      return reinterpret_cast<QueryDirectory>(reinterpret_cast<void (*)()>(proc));
    }();
    query_ = query;
    const int wide =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, prefix.data(), static_cast<int>(prefix.size()), nullptr, 0);
    if (query_ == nullptr || wide <= 0) {
      query_ = nullptr;
      return;
    }
    pattern_.resize(static_cast<std::size_t>(wide) + 1);
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, prefix.data(), static_cast<int>(prefix.size()), pattern_.data(),
                        wide);
    pattern_[static_cast<std::size_t>(wide)] = L'*';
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

class WindowsPlatform final : public Platform {
 public:
  RegistryAnswer queryRegistryString(const char* subkey, const char* valueName, char* buffer,
                                     std::uint32_t size) override {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return RegistryAnswer::Absent;
    }
    DWORD type = REG_SZ;
    DWORD length = size;
    const LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS) return RegistryAnswer::Found;
    if (status == ERROR_MORE_DATA) return RegistryAnswer::TooLarge;
    return RegistryAnswer::Absent;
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

  std::optional<std::string> environment(const char* name) override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  ReadResult readFile(const std::string& path, std::string& contents, IoError& error) override {
    std::string text;
    TargetFacts facts;
    const ReadResult result = streamFile(
        path,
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

  bool exists(const std::string& path) override { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  bool openSaveTarget(const std::string& path, SaveTarget& target, IoError& error) override {
    if (path.empty()) return refuse(error, "open", "the path is empty");
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return fail(error, "open", code);
    } else if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
      return refuse(error, "open", path + " is not a regular file");
    }
    const auto slash = lastSeparator(path);
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (slash != std::string::npos && slash != 0 && !makeDirectories(dir)) return fail(error, "mkdir", GetLastError());
    // Held open without sharing deletion, so that the directory cannot be
    // renamed or removed while the save works in it.
    HANDLE handle = CreateFileA(dir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
    // For writing: a user who may only read the configuration cannot open
    // it, so cannot hold the lock either. A link is opened as itself.
    Handle file(CreateFileA(inDirectory(target, name).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return fail(error, "lock", GetLastError());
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
               "another program has held the lock for " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s");
        error.code = WAIT_TIMEOUT;
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      Sleep(static_cast<DWORD>(std::min<long long>(pause, left + 1)));
      pause = pause < 50 ? pause * 2 : 50;
    }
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
    return streamFile(target.path(), sink, facts, error);
  }

  bool createTemp(const SaveTarget& target, TempFile& temp, IoError& error) override {
    const std::string prefix = tempPrefix(target.name);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = prefix + randomLetters();
      HANDLE handle = CreateFileA(inDirectory(target, candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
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

  bool giveRights(const SaveTarget&, const TargetFacts& facts, FileId file, IoError& error) override {
    // The access control list follows the directory, as for any new file;
    // the file's own attributes (hidden, archive, ...) are kept, as the
    // read under the lock found them, set through the open handle. A
    // read-only file is never replaced, so that one attribute is not among
    // them.
    if (!facts.exists) return true;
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
    // replaced; it is tried again for a while.
    const std::string source = inDirectory(target, from);
    const std::string destination = target.path();
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExA(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
      }
      const DWORD code = GetLastError();
      if (!isTransient(code) || attempt == kBusyAttempts) return fail(error, "rename", code);
      Sleep(kBusyWaitMs);
    }
  }

  // The rename was made with write-through.
  bool flushDirectory(const SaveTarget&, IoError&) override { return true; }

  void discardTemp(const SaveTarget& target, TempFile& temp) override {
    if (temp.file != kInvalidFile) CloseHandle(toHandle(temp.file));
    temp.file = kInvalidFile;
    if (!temp.name.empty()) DeleteFileA(inDirectory(target, temp.name).c_str());
    temp.name.clear();
  }

  void removeStaleTemps(const SaveTarget& target) override {
    // The directory's entries come through the handle the save holds on it
    // rather than a search by name, which opens the directory once more.
    // A save names its temporary file only under the lock, which the caller
    // holds: every file of the exact pattern is a killed save's, however
    // new. A directory or a reparse point (a link) of that name is not.
    const std::string prefix = tempPrefix(target.name);
    // The names the ANSI functions would give, in the same code page.
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    std::vector<std::string> stale;
    alignas(8) unsigned char listing[16 * 1024];
    DirectoryLister lister(target.directory, prefix, codePage);
    while (lister.next(listing, sizeof listing)) {
      for (std::size_t at = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(listing + at);
        const int wide = static_cast<int>(entry->FileNameLength / sizeof(WCHAR));
        char name[MAX_PATH];
        const int length = WideCharToMultiByte(codePage, 0, entry->FileName, wide, name, sizeof name, nullptr, nullptr);
        if (length > 0 && isTempName(std::string_view(name, static_cast<std::size_t>(length)), prefix) &&
            !(entry->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
          stale.emplace_back(name, static_cast<std::size_t>(length));
        }
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
    for (const std::string& name : stale) DeleteFileA(inDirectory(target, name).c_str());
  }

  bool openForRewrite(const SaveTarget& target, const TargetFacts&, FileId& file, std::uint64_t& size,
                      IoError& error) override {
    Handle handle(CreateFileA(target.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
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
    // Made as a temporary file is: its access list follows the directory.
    // A link is opened as itself, and refused.
    const std::string name = journalName(target.name);
    Handle file(CreateFileA(inDirectory(target, name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                            create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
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
    Handle file(CreateFileA((dir + "/" + journalName(baseOf(path))).c_str(), GENERIC_READ, kShareAll, nullptr,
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
