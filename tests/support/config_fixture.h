// SPDX-License-Identifier: MIT
// A configuration directory of its own for each test: the framework
// directory comes from VXIPNPPATH (no registry) on a non-NT system, so the
// library's file is <dir>/win95/Ambrel/wrenfold.ini.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_platform.h"
#include "iniconf.h"
#include "temp_dir.h"

namespace testing_support {

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() : scoped_(platform_) {
    platform_.family = platform::OsFamily::Other;
    platform_.variables["VXIPNPPATH"] = dir_.path();
  }

  std::string configPath() const { return dir_.path() + "/win95/Ambrel/wrenfold.ini"; }
  void writeConfig(const std::string& text) const { writeText(configPath(), text); }
  std::string configText() const { return readText(configPath()); }

  CfgHandle* open() {
    CfgHandle* handle = nullptr;
    EXPECT_EQ(cfgOpenIni(0, &handle), CFG_SUCCESS);
    return handle;
  }

  // The file's date moved into the past, so that any rewrite shows.
  void ageConfig() const {
    std::filesystem::last_write_time(configPath(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  std::filesystem::file_time_type configTime() const { return std::filesystem::last_write_time(configPath()); }

  TempDir dir_;
  FakePlatform platform_;

 private:
  platform::ScopedPlatform scoped_;
};

}  // namespace testing_support
