// The platform layer on Windows: the real registry, version query and files.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

HANDLE toHandle(FileId file) { return reinterpret_cast<HANDLE>(file); }

std::string::size_type lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// Temporary files are named ".<base>.tmp-<pid>-<n>".
std::string tempPrefix(const std::string& target) {
  const auto slash = lastSeparator(target);
  return "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
}

std::string directoryOf(const std::string& target) {
  const auto slash = lastSeparator(target);
  return slash == std::string::npos ? std::string(".") : target.substr(0, slash);
}

bool processRuns(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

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

  bool readFile(const std::string& path, std::string& contents) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string text;
    char chunk[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
        CloseHandle(file);
        return false;
      }
      if (got == 0) break;
      text.append(chunk, got);
    }
    CloseHandle(file);
    contents = std::move(text);
    return true;
  }

  bool fileExists(const std::string& path) override {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // Tries every prefix (drive roots and UNC server names refuse, and are
  // there); what counts is that the whole path is a directory at the end.
  bool makeDirectories(const std::string& dir) override {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
      if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') CreateDirectoryA(dir.substr(0, i).c_str(), nullptr);
    }
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool createTempBeside(const std::string& target, std::string& tempPath, FileId& file) override {
    static std::atomic<unsigned> counter{0};
    const std::string dir = directoryOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = dir + "/" + tempPrefix(target) + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(counter.fetch_add(1));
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

  bool openForRewrite(const std::string& target, FileId& file) override {
    HANDLE handle =
        CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file = reinterpret_cast<FileId>(handle);
    return true;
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

  void copyPermissions(const std::string& from, const std::string& to) override {
    // The access control list follows the directory; keep the file's own
    // attributes (read-only, hidden, ...) as they were.
    const DWORD attributes = GetFileAttributesA(from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }

  void removeStaleTemps(const std::string& target) override {
    const std::string dir = directoryOf(target);
    const std::string prefix = tempPrefix(target);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "/" + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::string name = found.cFileName;
      const unsigned long pid = std::strtoul(name.c_str() + prefix.size(), nullptr, 10);
      if (pid != 0 && !processRuns(static_cast<DWORD>(pid))) DeleteFileA((dir + "/" + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }

  bool replace(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  void remove(const std::string& path) override { DeleteFileA(path.c_str()); }
};

}  // namespace

Platform& system() {
  static WindowsPlatform instance;
  return instance;
}

}  // namespace platform
