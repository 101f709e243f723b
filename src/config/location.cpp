// SPDX-License-Identifier: MIT
#include "config/location.h"

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace config {

platform::RegistryAnswer cfgReadRegString(const char* subkey, const char* valueName, char* buffer, std::uint32_t size) {
  return platform::current().queryRegistryString(subkey, valueName, buffer, size);
}

std::int32_t cfgBuildConfigPath(char (&out)[kPathBufferSize], PathSource* source, std::string* ignoredRegistryType) {
  platform::Platform& os = platform::current();
  // A source that is present wins even when it is empty.
  char value[kRegValueSize] = {};
  std::string dir;
  PathSource from = PathSource::Default;
  const platform::RegistryAnswer registry = cfgReadRegString(kRegSubkey, kFrameworkVariable, value, sizeof value);
  // A value of a type that is not a string counts as absent.
  if (ignoredRegistryType != nullptr) {
    ignoredRegistryType->clear();
    if (registry == platform::RegistryAnswer::WrongType)
      ignoredRegistryType->assign(value, strnlen(value, sizeof value));
  }
  if (registry == platform::RegistryAnswer::Found || registry == platform::RegistryAnswer::TooLarge) {
    const std::size_t length = strnlen(value, sizeof value);
    // A value larger than the buffer, or one that fills it without a NUL,
    // is too long for any path. The length counts bytes: on Windows the
    // value comes as UTF-8, and a handle keeps the path in as many bytes.
    if (registry == platform::RegistryAnswer::TooLarge || length == sizeof value) return -1;
    dir.assign(value, length);
    from = PathSource::Registry;
  } else if (auto variable = os.environment(kFrameworkVariable);
             variable && (kEmptyVariableCounts || !variable->empty())) {
    dir = std::move(*variable);
    from = PathSource::Environment;
  } else {
    dir = kDefaultDirectory;
    if (variable) from = PathSource::EmptyEnvironment;
  }
  // One trailing separator goes; nothing else is normalised.
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  const char* relative = os.osFamily() == platform::OsFamily::Nt ? kRelativePathNt : kRelativePathOther;
  const std::size_t relativeLength = std::strlen(relative);
  if (dir.size() + relativeLength > kMaxPathLength) return -1;
  std::memcpy(out, dir.data(), dir.size());
  std::memcpy(out + dir.size(), relative, relativeLength + 1);
  if (source != nullptr) *source = from;
  return 0;
}

}  // namespace config
