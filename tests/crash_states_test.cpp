// SPDX-License-Identifier: MIT
// A power loss at any moment of a save leaves the old configuration or the
// new one, whole and with its rights, and the next save works.
//
// One save runs on a model disk (crash_platform.h), which records every
// file call with what it changes and what it makes durable. Then, for a
// crash after each call, every state the file system's rules allow is
// made a disk of its own, and the library opens it as the next program
// would: what the open read must be the old text or the new one byte for
// byte, the file must have the rights it had, and a save of one more
// change must succeed and leave exactly that text with those rights, and
// nothing beside the file but its lock. A crash after the save returned
// success must leave the new text.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "config/handle.h"
#include "config/tool_access.h"
#include "crash_platform.h"
#include "iniconf.h"
#include "records.h"
#include "text_edits.h"

namespace {

using testing_support::crash::CrashPlatform;
using testing_support::crash::DiskImage;
using testing_support::crash::FileImage;
using testing_support::crash::FileRights;
using testing_support::crash::Flavor;
using testing_support::crash::ModelSetup;
using testing_support::crash::Rules;

constexpr const char* kName = "wrenfold.ini";
constexpr const char* kLockName = ".wrenfold.ini.lock";
constexpr const char* kJournalName = ".wrenfold.ini.journal";

// The file with `count` resources, each with its alias, as the library
// writes it.
std::string configWith(int count) {
  std::string text = "[GPIB-CONFIG]\nSRQPollTime=250\n[ALIASES]\nNumAliases=" + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) {
    text +=
        "Alias" + std::to_string(i) + "='dev" + std::to_string(i) + "','GPIB0::" + std::to_string(i + 1) + "::INSTR'\n";
  }
  text += "[GPIB-RSRC-ALIAS]\nNumOfResources=" + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "Name" + n + "=GPIB0::" + std::to_string(i + 1) + "::INSTR\nEnabled" + n + "=1\nStatic" + n + "=0\n";
  }
  return text + "[TCPIP-RSRCS]\nSynchronizeAllSocket=5\nSynchronizeAllVxi11=6\nNumOfResources=0\n";
}

std::vector<CfgRsrcRecord> resources(int count) {
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < count; ++i) {
    records.push_back(
        testing_support::record("GPIB0::" + std::to_string(i + 1) + "::INSTR", "dev" + std::to_string(i)));
  }
  return records;
}

// The text after the next save's change.
std::string withPollTime(const std::string& text) {
  return testing_support::edited(text, {{"SRQPollTime=250\n", "SRQPollTime=777\n"}});
}

// Who saves and where.
struct SavePath {
  const char* name;
  Flavor flavor;
  bool byOwner;        // else by a member of the file's group (POSIX)
  bool takesNewFiles;  // the directory, from the saver
  bool unnamedTemps;   // POSIX: where the process may link a descriptor
  bool journalMade;    // the owner's last save left the journal of the rewrites in place
  bool inUse;          // Windows: another program keeps the file open
};

const SavePath kPaths[] = {
    {"OwnersRename", Flavor::Posix, true, true, true, true, false},
    {"OwnersRenameNamedTemp", Flavor::Posix, true, true, false, true, false},
    // A member may write the file but not the directory.
    {"InPlace", Flavor::Posix, false, false, true, true, false},
    // A member may make files there, but not give them the owner's name;
    // the first such save makes the journal.
    {"MembersInPlace", Flavor::Posix, false, true, true, true, false},
    {"MembersFirstInPlace", Flavor::Posix, false, true, true, false, false},
    {"WindowsRename", Flavor::Windows, true, true, false, true, false},
    {"WindowsInPlace", Flavor::Windows, true, false, false, true, false},
    // The file is open in another program: rewritten in place, through a
    // journal this save makes.
    {"WindowsInUse", Flavor::Windows, true, true, false, true, true},
};

struct Sizes {
  const char* name;
  int before;
  int after;
};

// A few hundred bytes to a few sectors, either way.
const Sizes kSizes[] = {{"Shrinking", 28, 5}, {"Growing", 5, 28}};

struct Case {
  SavePath path;
  Sizes sizes;
  Rules rules;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.path.name << ", " << c.sizes.name << ", " << (c.rules == Rules::Journaling ? "journaling" : "weak");
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.path.name) + info.param.sizes.name +
         (info.param.rules == Rules::Journaling ? "Journaling" : "Weak");
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const SavePath& path : kPaths) {
    for (const Sizes& sizes : kSizes) {
      for (const Rules rules : {Rules::Journaling, Rules::Weak}) cases.push_back({path, sizes, rules});
    }
  }
  return cases;
}

// Who saves where, and the configuration's rights.
struct Scenario {
  ModelSetup setup;
  DiskImage disk;
  FileRights rights;  // the configuration's
};

// The save that is interrupted, and the one before it: the list
// replaced, as a program does. Empty when it succeeded, else why not.
std::string saveList(CrashPlatform& disk, const std::string& path, int count) {
  platform::ScopedPlatform scoped(disk);
  CfgHandle* handle = nullptr;
  if (config::openConfigAt(path.c_str(), &handle) != config::Status::Ok) return "the open failed";
  if (testing_support::setList(handle, resources(count)) != CFG_SUCCESS) {
    config::discardConfig(handle);
    return "the set failed";
  }
  platform::IoError why;
  if (config::closeConfig(handle, &why) != config::Status::Ok) return "the close failed: " + why.text();
  return "";
}

// The directory as the owner's last save of the old list left it: the
// file, its lock, and whatever else such a save leaves for the writers.
Scenario scenarioFor(const SavePath& path, const std::string& text, int count) {
  Scenario s;
  s.setup.flavor = path.flavor;
  if (path.flavor == Flavor::Posix) {
    // A lab's file: rw for the owner and the group, read for a guest
    // through the access list; root's in root's directory where a member
    // may not make files.
    s.rights = FileRights{path.takesNewFiles ? 1000u : 0u, 1001, 0664, "user:1003:r--", 0};
    s.setup.newFile = FileRights{0, 0, 0644, "", 0};
    s.setup.user = path.byOwner ? s.rights.owner : 1002;
    s.setup.groups = {s.setup.user, 1001};
  } else {
    // The list the directory hands down, and the file's own attributes
    // (archive, not content-indexed).
    const std::string inherited = "D:AI(A;ID;FA;;;BA)(A;ID;0x1301bf;;;S-1-5-21-1001)";
    s.rights = FileRights{1000, 0, 0, inherited, 0x20 | 0x2000};
    s.setup.newFile = FileRights{0, 0, 0, inherited, 0x20};
    s.setup.user = 1000;
  }
  s.setup.unnamedTemps = path.unnamedTemps;
  ModelSetup owner = s.setup;
  owner.user = s.rights.owner;
  owner.groups = {s.rights.owner, 1001};
  s.setup.takesNewFiles = path.takesNewFiles;
  s.setup.targetInUse = path.inUse;

  DiskImage before;
  before.files[1] = FileImage{text, s.rights};
  before.files[2] = FileImage{"", FileRights{s.rights.owner, 1001, 0660, "", 0x20}};
  before.names[kName] = 1;
  before.names[kLockName] = 2;
  CrashPlatform disk(owner, before);
  EXPECT_EQ(saveList(disk, disk.path(kName), count), "") << "the owner's save";
  s.disk = disk.log().live().reachable();
  if (!path.journalMade) s.disk.names.erase(kJournalName);
  const FileImage* saved = s.disk.named(kName);
  EXPECT_TRUE(saved != nullptr && saved->bytes == text && saved->rights == s.rights) << "the owner's save";
  return s;
}

// One state found wrong, told so that it can be found again.
struct Finding {
  std::string what;
};

class CrashStates : public ::testing::TestWithParam<Case> {
 protected:
  CrashStates()
      : oldText_(configWith(GetParam().sizes.before)),
        newText_(configWith(GetParam().sizes.after)),
        scenario_(scenarioFor(GetParam().path, oldText_, GetParam().sizes.before)) {}

  std::string path() const { return scenario_.setup.directory + "/" + kName; }

  // What the library's next open reads from the disk: the text, or why
  // there is none.
  std::string openRead(CrashPlatform& disk) const {
    platform::ScopedPlatform scoped(disk);
    CfgHandle* handle = nullptr;
    if (config::openConfigAt(path().c_str(), &handle) != config::Status::Ok) return "(the open failed)";
    std::string read = "(nothing)";
    if (handle->loaded == platform::ReadResult::Read) {
      const auto parsed = handle->document->parsed();
      read = parsed.text ? std::string(*parsed.text) : "(a changed document)";
    } else if (handle->loaded == platform::ReadResult::Failed) {
      read = "(unreadable: " + handle->loadError.text() + ")";
    }
    config::discardConfig(handle);
    return read;
  }

  // A second power loss, at any moment of the next save (which first
  // finishes what the first one left), leaves what that save read or what
  // it wrote, with the file's rights; once it returned success, what it
  // wrote. Its states are the orderly ones (crash_disk.h), so that the
  // product of two crashes stays small.
  std::string judgeSecondCrash(const CrashPlatform& next, const std::string& before, const std::string& after) {
    const std::size_t ops = next.log().ops();
    for (std::size_t op = 0; op <= ops; ++op) {
      if (op != 0 && op != ops && !next.log().changed(op)) continue;
      std::string wrong;
      next.log().crashImages(
          op, GetParam().rules,
          [&](const DiskImage& image) {
            // Judged once for all first crashes: many leave the same next save.
            const std::string key =
                std::string(op == ops ? "done" : "") + (before == oldText_ ? "old" : "new") + '\0' + image.key();
            if (!wrong.empty() || !secondJudged_.insert(key).second) return;
            ++secondStates_;
            CrashPlatform disk(scenario_.setup, image);
            const std::string read = openRead(disk);
            const FileImage* file = image.named(kName);
            if (read != after && (read != before || op == ops)) {
              wrong = "the open read " + describe(read);
            } else if (file != nullptr && !(file->rights == scenario_.rights)) {
              wrong = "the file has lost its rights: " + rightsOf(*file);
            }
          },
          testing_support::crash::DiskLog::Breadth::Orderly);
      if (!wrong.empty())
        return "a second crash, after call " + std::to_string(op) + " (" + next.log().opName(op) +
               ") of the next save: " + wrong;
    }
    return "";
  }

  // What is wrong with the state, or nothing.
  std::string judge(const DiskImage& image, bool saved) {
    CrashPlatform disk(scenario_.setup, image);
    const std::string read = openRead(disk);
    const bool isOld = read == oldText_;
    const bool isNew = read == newText_;
    if (!isOld && !isNew) return "the next open read " + describe(read);
    if (saved && !isNew) return "the save had returned success, and the next open read the old text";
    const FileImage* file = image.named(kName);
    if (file != nullptr && !(file->rights == scenario_.rights))
      return "the file has lost its rights: " + rightsOf(*file);

    platform::ScopedPlatform scoped(disk);
    CfgHandle* handle = nullptr;
    if (config::openConfigAt(path().c_str(), &handle) != config::Status::Ok) return "the next save's open failed";
    if (cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 777u) != CFG_SUCCESS) {
      config::discardConfig(handle);
      return "the next save's set failed";
    }
    platform::IoError why;
    if (config::closeConfig(handle, &why) != config::Status::Ok) return "the next save failed: " + why.text();
    const FileImage* after = disk.log().live().named(kName);
    const std::string expected = withPollTime(isNew ? newText_ : oldText_);
    if (after == nullptr) return "the next save left no file";
    if (after->bytes != expected) return "the next save wrote " + describe(after->bytes);
    if (!(after->rights == scenario_.rights)) return "the next save left the rights " + rightsOf(*after);
    if (disk.openCount() != 0) return "the next open and save left files open";
    // What a crashed save left beside the file goes with the next save.
    for (const auto& [name, inode] : disk.log().live().names) {
      if (name != kName && name != kLockName && name != kJournalName) {
        return "the next save left " + name + " beside the file";
      }
    }
    return judgeSecondCrash(disk, isNew ? newText_ : oldText_, expected);
  }

  std::string describe(const std::string& text) const {
    std::size_t same = 0;
    const std::string& near = text.size() >= newText_.size() / 2 + oldText_.size() / 2 ? oldText_ : newText_;
    while (same < text.size() && same < near.size() && text[same] == near[same]) ++same;
    std::size_t zeros = 0;
    for (const char c : text) zeros += c == '\0';
    return std::to_string(text.size()) + " bytes (old " + std::to_string(oldText_.size()) + ", new " +
           std::to_string(newText_.size()) + "), the first " + std::to_string(same) + " as the " +
           (&near == &oldText_ ? "old" : "new") + " text's, " + std::to_string(zeros) + " zero bytes";
  }

  static std::string rightsOf(const FileImage& file) {
    const FileRights& r = file.rights;
    return "owner " + std::to_string(r.owner) + ", group " + std::to_string(r.group) + ", mode 0" +
           std::to_string((r.mode >> 6) & 7) + std::to_string((r.mode >> 3) & 7) + std::to_string(r.mode & 7) +
           ", list '" + r.acl + "', attributes " + std::to_string(r.attributes);
  }

  // Every state of every crash point judged; the wrong ones, each with
  // the first crash point that leaves it.
  std::vector<Finding> tryEveryCrash(std::size_t& states) {
    CrashPlatform disk(scenario_.setup, scenario_.disk);
    const std::string failure = saveList(disk, path(), GetParam().sizes.after);
    const bool saved = failure.empty();
    EXPECT_EQ(disk.openCount(), 0u) << "the save left files open";
    std::vector<Finding> findings;
    // A save that fails leaves the file as it was, and is wrong here all
    // the same: the saver may write it.
    if (!saved) findings.push_back({"the save failed: " + failure});
    const FileImage* result = disk.log().live().named(kName);
    if (result == nullptr || result->bytes != (saved ? newText_ : oldText_)) {
      findings.push_back({saved ? "the save did not write the new text" : "the failed save changed the file"});
    }

    std::unordered_set<std::string> judged;
    const std::size_t ops = disk.log().ops();
    for (std::size_t op = 0; op <= ops; ++op) {
      if (op != 0 && op != ops && !disk.log().changed(op)) continue;
      const bool done = saved && op == ops;
      disk.log().crashImages(op, GetParam().rules, [&](const DiskImage& image) {
        if (!judged.insert(std::string(done ? "done" : "") + '\0' + image.key()).second) return;
        ++states;
        const std::string wrong = judge(image, done);
        if (wrong.empty()) return;
        findings.push_back(
            {"a crash after " +
             (op == 0 ? std::string("nothing") : "call " + std::to_string(op) + " (" + disk.log().opName(op) + ")") +
             ", with " + std::to_string(image.names.size()) + " names: " + wrong});
      });
    }
    return findings;
  }

  std::string oldText_;
  std::string newText_;
  Scenario scenario_;
  std::size_t secondStates_ = 0;  // the states a second crash may leave, judged
  std::unordered_set<std::string> secondJudged_;
};

TEST_P(CrashStates, EveryStateHoldsTheOldOrTheNewFileAndTheNextSaveWorks) {
  ASSERT_NE(oldText_, newText_);
  std::size_t states = 0;
  const std::vector<Finding> findings = tryEveryCrash(states);
  RecordProperty("states", static_cast<int>(states));
  RecordProperty("second_crash_states", static_cast<int>(secondStates_));
  EXPECT_GT(states, 1u);
  for (std::size_t i = 0; i < findings.size() && i < 5; ++i) ADD_FAILURE() << findings[i].what;
  EXPECT_TRUE(findings.empty()) << findings.size() << " findings in " << states << " states";
}

INSTANTIATE_TEST_SUITE_P(Saves, CrashStates, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
