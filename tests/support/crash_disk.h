// SPDX-License-Identifier: MIT
// A model of one directory's disk under a power loss, for trying every
// state a crash in the middle of a save can leave.
//
// The disk holds a durable image: the directory's names and the files they
// name, each with its bytes and its rights. Every change a program makes is
// an effect in a log: a write of the bytes of one 512-byte sector, a growth
// of a file by a write past its end, a change of its size or its rights, a
// name made, moved or removed. What the program sees at once (the live
// view) is the image with every effect applied; what survives a power loss
// is the image with the effects that a flush made durable, plus any of the
// others that the file system's rules allow to have reached the disk.
//
// Two sets of rules:
//  - Journaling, like ext4 with data=ordered (and NTFS): the changes of
//    names, sizes and rights commit in the order they were made, so what
//    survives of them is a prefix of them; a flush of any file or of the
//    directory commits all of them made before it. A file's data reaches
//    the disk sector by sector in any order, unless flushed; the growth of
//    a file by a write commits with that write's data, never without it.
//    Nothing is counted on that a file system adds beyond that (such as
//    flushing a file that is renamed over another).
//  - Weak, like ext2 or FAT: every change of a name, a size or the rights
//    reaches the disk or not independently of every other; a flush of a
//    file makes its data, size and rights durable and nothing else, a
//    flush of the directory its names and nothing else. A file may keep
//    its growth without the data, which then reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace testing_support::crash {

inline constexpr std::size_t kSector = 512;

using Inode = std::uint64_t;

// What a file grants: its owner, group and mode, its access list (or
// security descriptor) as a tag, and Windows' attribute bits.
struct FileRights {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
  std::string acl;
  std::uint32_t attributes = 0;
  friend bool operator==(const FileRights&, const FileRights&) = default;
};

struct FileImage {
  std::string bytes;
  FileRights rights;
};

// The directory's names and the files, named or not.
struct DiskImage {
  std::map<std::string, Inode> names;
  std::map<Inode, FileImage> files;

  const FileImage* named(const std::string& name) const;
  // The same image with the files no name reaches left out: what a fresh
  // mount shows.
  DiskImage reachable() const;
  // The image as a short text, equal for equal images and, but for a
  // 64-bit hash's collisions, different for different ones.
  std::string key() const;
};

enum class Rules { Journaling, Weak };

struct Effect {
  enum class Kind : std::uint8_t {
    Write,      // `bytes` at `offset`, all within one sector
    Grow,       // the file made `offset` long by a write past its end
    SetSize,    // the file cut or extended with zeros to `offset`
    SetRights,  // the file's rights made `rights`
    Link,       // `name` made to name the file
    Rename,     // `name`, naming the file, moved to `to`
    Unlink,     // `name`, naming the file, removed
  };
  Kind kind = Kind::Write;
  Inode inode = 0;
  std::uint64_t offset = 0;
  std::string bytes;
  FileRights rights;
  std::string name;
  std::string to;
  std::size_t write = 0;  // Write, Grow: the program's write call it belongs to
  std::size_t op = 0;     // the operation (from 1) that made it
};

void apply(DiskImage& disk, const Effect& effect);

// The effects of one run, recorded operation by operation, and the disk
// images that a power loss after any operation may leave.
class DiskLog {
 public:
  explicit DiskLog(DiskImage initial);

  // Starts the next operation; effects and flushes from now on are its.
  // Returns its number (from 1).
  std::size_t beginOp(std::string what);
  std::size_t ops() const { return opNames_.size(); }
  // Whether operation `op` changed anything or flushed: a crash after one
  // that did not leaves what a crash before it does.
  bool changed(std::size_t op) const;
  const std::string& opName(std::size_t op) const { return opNames_.at(op - 1); }

  // A new file, unnamed, with no bytes.
  Inode newFile(const FileRights& rights);
  void write(Inode inode, std::uint64_t offset, const char* data, std::size_t size);
  void setSize(Inode inode, std::uint64_t size);
  void setRights(Inode inode, const FileRights& rights);
  void link(const std::string& name, Inode inode);
  void rename(const std::string& from, const std::string& to);
  void unlink(const std::string& name);
  // A flush of one file's data and rights, or of the directory's names.
  void flushFile(Inode inode);
  void flushNames();

  // What the program sees now.
  const DiskImage& live() const { return live_; }

  // Calls `visit` with every distinct image, files no name reaches left
  // out, that a power loss after operation `op` (0: before the first) may
  // leave under `rules`. `Breadth::Orderly` tries fewer: only the changes
  // that landed in the order they were made, with each single exception
  // (one lost, or one alone kept), and not every combination.
  enum class Breadth { Every, Orderly };
  void crashImages(std::size_t op, Rules rules, const std::function<void(const DiskImage&)>& visit,
                   Breadth breadth = Breadth::Every) const;

 private:
  struct Flush {
    std::size_t op = 0;
    std::size_t before = 0;  // forces effects made before the effect of this index
    bool names = false;
    Inode inode = 0;
  };
  void add(Effect effect);
  // The operation after which the effect is durable under the rules;
  // npos when none makes it so.
  std::size_t durableAfter(std::size_t index, Rules rules) const;

  DiskImage base_;  // the initial image with every new file, empty
  DiskImage live_;
  std::vector<Effect> effects_;
  std::vector<Flush> flushes_;
  std::vector<std::string> opNames_;
  Inode nextInode_ = 1;
  std::size_t writes_ = 0;
  static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();
};

}  // namespace testing_support::crash
