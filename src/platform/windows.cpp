// The platform layer on Windows: the real registry, version query and files.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/temp_name.h"

namespace platform {
namespace {

HANDLE toHandle(FileId file) { return reinterpret_cast<HANDLE>(file); }

std::string::size_type lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// Ten minutes in 100-nanosecond ticks: older than any save takes.
constexpr std::uint64_t kStaleTempTicks = 10ull * 60 * 10000000;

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

std::string directoryOf(const std::string& target) {
  const auto slash = lastSeparator(target);
  return slash == std::string::npos ? std::string(".") : target.substr(0, slash);
}

std::uint64_t ticksOf(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FileStamp stampFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.modified = static_cast<std::int64_t>(ticksOf(info.ftLastWriteTime));
  return stamp;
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

class WindowsPlatform final : public Platform {
 public:
  long queryRegistryString(const char* subkey, const char* valueName, char* buffer, std::uint32_t size) override {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return kRegKeyNotOpened;
    }
    DWORD type = REG_SZ;
    DWORD length = size;
    const LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length);
    RegCloseKey(key);
    return status;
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

  ReadResult readFile(const std::string& path, std::string& contents, FileStamp& stamp, std::string& reason) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
      reason = systemMessage(error);
      return ReadResult::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      reason = "Is a directory";
      return ReadResult::Failed;
    }
    // While a save replaces the file, it cannot be opened for a moment.
    HANDLE opened = INVALID_HANDLE_VALUE;
    for (int attempt = 0;; ++attempt) {
      opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (opened != INVALID_HANDLE_VALUE || !isTransient(GetLastError()) || attempt == kBusyAttempts) break;
      Sleep(kBusyWaitMs);
    }
    const Handle file(opened);
    if (!file.valid()) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
      reason = systemMessage(error);
      return ReadResult::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info)) {
      reason = "Not a regular file";
      return ReadResult::Failed;
    }
    std::string text;
    // With room for a little more, so that the few names and entries an
    // edit adds do not make the document copy the whole text to grow it.
    text.reserve(static_cast<std::size_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) +
                 64 * 1024);
    char chunk[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
        reason = systemMessage(GetLastError());
        return ReadResult::Failed;
      }
      if (got == 0) break;
      text.append(chunk, got);
    }
    contents = std::move(text);
    stamp = stampFrom(info);
    return ReadResult::Read;
  }

  FileStamp stampOf(const std::string& path) override {
    const Handle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return FileStamp{};
    return stampFrom(info);
  }

  bool saveTarget(const std::string& path, std::string& target) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    } else if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
      return false;
    }
    target = path;
    return true;
  }

  // Tries every prefix (drive roots and UNC server names refuse, and are
  // there); what counts is that the whole path is a directory at the end.
  bool makeDirectories(const std::string& dir) override {
    const DWORD existing = GetFileAttributesA(dir.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) return true;
    for (std::size_t i = 1; i <= dir.size(); ++i) {
      if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') CreateDirectoryA(dir.substr(0, i).c_str(), nullptr);
    }
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool lock(const std::string& target, FileId& lock) override {
    const std::string lockPath = directoryOf(target) + "/." + baseOf(target) + ".lock";
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle =
        CreateFileA(lockPath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
      // A directory that takes no new file: the file itself is locked.
      handle =
          CreateFileA(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    Handle file(handle);
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    OVERLAPPED whole{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) return false;
    lock = reinterpret_cast<FileId>(file.release());
    return true;
  }

  void unlock(FileId lock) override {
    if (lock == kInvalidFile) return;
    OVERLAPPED whole{};
    UnlockFileEx(toHandle(lock), 0, 1, 0, &whole);
    CloseHandle(toHandle(lock));
  }

  bool createTempBeside(const std::string& target, std::string& tempPath, FileId& file) override {
    const std::string stem = directoryOf(target) + "/" + tempPrefix(baseOf(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = stem + randomLetters();
      HANDLE handle =
          CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        tempPath = std::move(candidate);
        file = reinterpret_cast<FileId>(handle);
        return true;
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
  }

  bool writeAll(FileId file, const char* data, std::size_t size) override {
    while (size > 0) {
      const DWORD part = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(toHandle(file), data, part, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  bool flush(FileId file) override { return FlushFileBuffers(toHandle(file)) != 0; }

  bool close(FileId file) override { return CloseHandle(toHandle(file)) != 0; }

  void copyMetadata(const std::string& from, FileId file) override {
    // The access control list follows the directory; the file's own
    // attributes (hidden, archive, ...) are kept, read-only aside, and set
    // through the open handle.
    const DWORD attributes = GetFileAttributesA(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    FILE_BASIC_INFO info{};
    info.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    if (info.FileAttributes != FILE_ATTRIBUTE_NORMAL) info.FileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(toHandle(file), FileBasicInfo, &info, sizeof info);
  }

  void removeStaleTemps(const std::string& target) override {
    const std::string dir = directoryOf(target);
    const std::string prefix = tempPrefix(baseOf(target));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "/" + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t nowTicks = ticksOf(now);
    try {
      do {
        const std::string_view name = found.cFileName;
        if (!isTempName(name, prefix) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const std::uint64_t written = ticksOf(found.ftLastWriteTime);
        if (nowTicks > written && nowTicks - written >= kStaleTempTicks) {
          DeleteFileA((dir + "/" + std::string(name)).c_str());
        }
      } while (FindNextFileA(search, &found));
    } catch (...) {
      FindClose(search);
      throw;
    }
    FindClose(search);
  }

  bool replace(const std::string& from, const std::string& to) override {
    // A reader that has the file open for a moment keeps it from being
    // replaced; it is tried again for a while.
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
      if (!isTransient(GetLastError()) || attempt == kBusyAttempts) return false;
      Sleep(kBusyWaitMs);
    }
  }

  void remove(const std::string& path) override { DeleteFileA(path.c_str()); }

  bool openForRewrite(const std::string& target, FileId& file, std::uint64_t& size) override {
    Handle handle(CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER length;
    if (!handle.valid() || GetFileType(handle.get()) != FILE_TYPE_DISK || !GetFileSizeEx(handle.get(), &length)) {
      return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    file = reinterpret_cast<FileId>(handle.release());
    return true;
  }

  bool reserve(FileId file, std::uint64_t oldSize, std::uint64_t size) override {
    if (size <= oldSize) return true;
    if (setEnd(file, size)) return true;
    setEnd(file, oldSize);
    return false;
  }

  bool rewind(FileId file) override {
    LARGE_INTEGER start{};
    return SetFilePointerEx(toHandle(file), start, nullptr, FILE_BEGIN) != 0;
  }

  bool truncate(FileId file, std::uint64_t size) override { return setEnd(file, size); }

 private:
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
