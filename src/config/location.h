// SPDX-License-Identifier: MIT
// Where the configuration file lives: under the framework directory named by
// the registry, the environment or a built-in default, then a fixed relative
// path whose first directory depends on the Windows platform family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace config {

inline constexpr std::size_t kPathBufferSize = 256;
inline constexpr std::size_t kMaxPathLength = 127;  // what a handle keeps
inline constexpr std::size_t kRegValueSize = 260;

inline constexpr const char* kRegSubkey = "SOFTWARE\\VXIPNP_Alliance\\VXIPNP\\CurrentVersion";
inline constexpr const char* kFrameworkVariable = "VXIPNPPATH";
#if defined(_WIN32)
inline constexpr const char* kDefaultDirectory = "c:/vxipnp";
// A variable that is set but empty still names the directory: the empty one.
inline constexpr bool kEmptyVariableCounts = true;
#else
// On a POSIX system "c:/vxipnp" would name a directory "c:" under whatever
// the current directory happens to be, so the default is absolute there,
// and an empty variable counts as not set.
inline constexpr const char* kDefaultDirectory = "/opt/vxipnp";
inline constexpr bool kEmptyVariableCounts = false;
#endif
inline constexpr const char* kRelativePathNt = "/winnt/Ambrel/wrenfold.ini";
inline constexpr const char* kRelativePathOther = "/win95/Ambrel/wrenfold.ini";

// Reads a string value of HKEY_LOCAL_MACHINE\subkey into `buffer`: found,
// found but larger than the buffer, of a type that is not a string (its
// name in `buffer`), or absent (the key does not open or the query fails).
platform::RegistryAnswer cfgReadRegString(const char* subkey, const char* valueName, char* buffer, std::uint32_t size);

// Which source named the framework directory. EmptyEnvironment: the default,
// because the variable is set but empty and that counts as not set.
enum class PathSource { Registry, Environment, Default, EmptyEnvironment };

// Writes the configuration file's path, NUL-terminated, into `out`, and the
// source of its directory into *source when that is given. A registry value
// of a type that is not a string counts as absent; *ignoredRegistryType,
// when given, then names its type ("REG_DWORD"), and is empty otherwise.
// Returns 0, or -1 when the path would be longer than 127 bytes (then `out`
// is left as it was).
std::int32_t cfgBuildConfigPath(char (&out)[kPathBufferSize], PathSource* source = nullptr,
                                std::string* ignoredRegistryType = nullptr);

}  // namespace config
