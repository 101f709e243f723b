// SPDX-License-Identifier: MIT
// What the model disk lets a power loss leave: the states that a few
// sequences of file calls can show, so that the crash-state test of the
// saves keeps its teeth. Each sequence runs through the stand-in's calls
// as a save makes them, and every state after every call is collected.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "crash_platform.h"

namespace {

using testing_support::crash::CrashPlatform;
using testing_support::crash::DiskImage;
using testing_support::crash::FileImage;
using testing_support::crash::FileRights;
using testing_support::crash::kSector;
using testing_support::crash::ModelSetup;
using testing_support::crash::Rules;

const std::string kOld(2 * kSector, 'o');
const std::string kNew(2 * kSector, 'n');
const FileRights kShared{1000, 1001, 0664, "user:1003:r--", 0};

struct Calls {
  CrashPlatform& os;
  platform::SaveTarget target;
  platform::TargetFacts facts;
  platform::TempFile temp;
  platform::FileId file = platform::kInvalidFile;
  platform::IoError error;

  void create() { ASSERT_TRUE(os.createTemp(target, temp, error)); }
  void write(const std::string& text) { ASSERT_TRUE(os.writeAll(temp.file, text.data(), text.size(), error)); }
  void flush() { ASSERT_TRUE(os.flush(temp.file, error)); }
  void rights() { ASSERT_TRUE(os.giveRights(target, facts, temp.file, error)); }
  void rename() {
    ASSERT_TRUE(os.nameTemp(target, temp, error));
    ASSERT_TRUE(os.rename(target, temp.name, error));
  }
  void flushNames() { ASSERT_TRUE(os.flushDirectory(target, error)); }
  void openInPlace() {
    std::uint64_t size = 0;
    ASSERT_TRUE(os.openForRewrite(target, facts, file, size, error));
  }
  void writeInPlace(const std::string& text) { ASSERT_TRUE(os.writeAll(file, text.data(), text.size(), error)); }
  void reserve(std::uint64_t size) { ASSERT_TRUE(os.reserve(file, facts.size, size, error)); }
};

// The file's bytes, by their letters (o, n, 0 for zeros) a sector at a
// time, and whether it kept its rights.
std::string shown(const DiskImage& image) {
  const FileImage* file = image.named("f.ini");
  if (file == nullptr) return "missing";
  std::string out = file->bytes.empty() ? "empty" : "";
  for (std::size_t at = 0; at < file->bytes.size(); at += kSector) {
    const char c = file->bytes[at];
    out += c == '\0' ? '0' : c;
  }
  return out + (file->rights == kShared ? "" : " private");
}

struct Sequence {
  const char* what;
  std::function<void(Calls&)> run;
  std::set<std::string> journaling;  // the states under each set of rules
  std::set<std::string> weak;
};

void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.what; }

const std::set<std::string> kOldOrNew = {"oo", "nn"};
const std::set<std::string> kSectorMixes = {"oo", "no", "on", "nn"};
// Reserved room past the end reads as zeros until the data lands; without
// the new size, what lies past the old end does not show.
const std::set<std::string> kGrowthMixes = {"oo",   "no",   "on",   "nn",   "oo00", "oo0n", "oon0",
                                            "oonn", "no00", "no0n", "non0", "nonn", "on00", "on0n",
                                            "onn0", "onnn", "nn00", "nn0n", "nnn0", "nnnn"};

const Sequence kSequences[] = {
    {"a file given its rights, flushed, renamed, and the names flushed",
     [](Calls& c) {
       c.create();
       c.write(kNew);
       c.rights();
       c.flush();
       c.rename();
       c.flushNames();
     },
     kOldOrNew, kOldOrNew},
    // Journaling: the growth commits with the data, and the rename may
    // commit before either. Weak: anything but the old file private.
    {"a rename before the data is flushed",
     [](Calls& c) {
       c.create();
       c.write(kNew);
       c.rights();
       c.rename();
     },
     {"oo", "empty", "nn"},
     {"oo", "empty", "empty private", "n0", "n0 private", "0n", "0n private", "00", "00 private", "nn", "nn private"}},
    // Only the order of the journal keeps the rights with the rename.
    {"the rights set after the data flush",
     [](Calls& c) {
       c.create();
       c.write(kNew);
       c.flush();
       c.rights();
       c.rename();
       c.flushNames();
     },
     kOldOrNew,
     {"oo", "nn", "nn private"}},
    {"an overwrite in place",
     [](Calls& c) {
       c.openInPlace();
       c.writeInPlace(kNew);
     },
     kSectorMixes, kSectorMixes},
    {"a growth in place",
     [](Calls& c) {
       c.openInPlace();
       c.reserve(4 * kSector);
       c.writeInPlace(kNew + kNew);
     },
     kGrowthMixes, kGrowthMixes},
};

class ModelDisk : public ::testing::TestWithParam<Sequence> {};

TEST_P(ModelDisk, APowerLossLeavesWhatTheRulesAllow) {
  DiskImage disk;
  disk.files[1] = FileImage{kOld, kShared};
  disk.names["f.ini"] = 1;
  ModelSetup setup;
  setup.groups = {1000, 1001};
  CrashPlatform os(setup, disk);
  Calls calls{os, {}, {}, {}, platform::kInvalidFile, {}};
  ASSERT_TRUE(os.openSaveTarget(os.path("f.ini"), calls.target, calls.error));
  ASSERT_EQ(os.readTarget(
                calls.target, [](std::string_view) {}, calls.facts, calls.error),
            platform::ReadResult::Read);
  GetParam().run(calls);
  for (const Rules rules : {Rules::Journaling, Rules::Weak}) {
    std::set<std::string> states;
    for (std::size_t op = 0; op <= os.log().ops(); ++op) {
      os.log().crashImages(op, rules, [&](const DiskImage& image) { states.insert(shown(image)); });
    }
    EXPECT_EQ(states, rules == Rules::Journaling ? GetParam().journaling : GetParam().weak)
        << (rules == Rules::Journaling ? "journaling" : "weak");
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ModelDisk, ::testing::ValuesIn(kSequences));

}  // namespace
