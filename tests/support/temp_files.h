// SPDX-License-Identifier: MIT
// What a save leaves behind: its temporary file has ".tmp-" in its name,
// and no such file may stay once the save is over, whatever became of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

// No name in the directory `dir` is a temporary file's.
inline void expectNoTempFiles(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << entry.path().generic_string();
  }
}

}  // namespace testing_support
