// SPDX-License-Identifier: MIT
#include "crash_disk.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>
#include <utility>

namespace testing_support::crash {
namespace {

using Kind = Effect::Kind;

// Up to this many changes that the rules let land independently, every
// combination of them is tried; past it (never in a save of one small
// file: at most six of each here), the orderly ones and every single
// exception (independentChoices()).
constexpr std::size_t kEveryCombination = 10;

bool isNameChange(Kind kind) { return kind == Kind::Link || kind == Kind::Rename || kind == Kind::Unlink; }

// A change that the journal commits in order.
bool isJournaled(Kind kind) { return kind == Kind::SetSize || kind == Kind::SetRights || isNameChange(kind); }

using Choice = std::vector<bool>;

void addPrefixes(std::set<Choice>& out, std::size_t n) {
  for (std::size_t kept = 0; kept <= n; ++kept) {
    Choice c(n, false);
    std::fill(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(kept), true);
    out.insert(c);
  }
}

// Every choice of which of `n` changes reach the disk, or, past
// kEveryCombination of them, those in order (the first few and none
// after), and each one alone lost or alone kept.
std::set<Choice> independentChoices(std::size_t n, bool every = true) {
  std::set<Choice> out;
  if (every && n <= kEveryCombination) {
    for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
      Choice c(n);
      for (std::size_t i = 0; i < n; ++i) c[i] = ((bits >> i) & 1u) != 0;
      out.insert(c);
    }
    return out;
  }
  addPrefixes(out, n);
  for (std::size_t i = 0; i < n; ++i) {
    Choice one(n, false);
    one[i] = true;
    out.insert(one);
    Choice allBut(n, true);
    allBut[i] = false;
    out.insert(allBut);
  }
  return out;
}

}  // namespace

const FileImage* DiskImage::named(const std::string& name) const {
  const auto it = names.find(name);
  if (it == names.end()) return nullptr;
  const auto file = files.find(it->second);
  return file == files.end() ? nullptr : &file->second;
}

DiskImage DiskImage::reachable() const {
  DiskImage out;
  out.names = names;
  for (const auto& [name, inode] : names) out.files[inode] = files.at(inode);
  return out;
}

std::string DiskImage::key() const {
  // Names and what they name, files by their order of first mention, so
  // that two names of one file show as such whatever its number; a file's
  // bytes by their size and a 64-bit hash, which tells apart the few
  // thousand images of a test with all but certainty.
  std::map<Inode, std::size_t> order;
  std::string out;
  for (const auto& [name, inode] : names) {
    const auto [it, fresh] = order.emplace(inode, order.size());
    out.append(name).append(1, '\0').append(std::to_string(it->second)).append(1, '\0');
    if (!fresh) continue;
    const FileImage& file = files.at(inode);
    const FileRights& r = file.rights;
    for (const std::uint64_t n :
         {std::uint64_t{r.owner}, std::uint64_t{r.group}, std::uint64_t{r.mode}, std::uint64_t{r.attributes},
          std::uint64_t{file.bytes.size()}, std::uint64_t{std::hash<std::string>{}(file.bytes)}}) {
      out.append(std::to_string(n)).append(1, ':');
    }
    out.append(r.acl).append(1, '\0');
  }
  return out;
}

void apply(DiskImage& disk, const Effect& effect) {
  switch (effect.kind) {
    case Kind::Write: {
      std::string& bytes = disk.files.at(effect.inode).bytes;
      // Past the file's end (a growth that did not reach the disk), the
      // sector holds nothing the file shows.
      if (effect.offset >= bytes.size()) return;
      const std::size_t at = static_cast<std::size_t>(effect.offset);
      bytes.replace(at, std::min(effect.bytes.size(), bytes.size() - at), effect.bytes, 0,
                    std::min(effect.bytes.size(), bytes.size() - at));
      return;
    }
    case Kind::Grow: {
      std::string& bytes = disk.files.at(effect.inode).bytes;
      if (bytes.size() < effect.offset) bytes.resize(static_cast<std::size_t>(effect.offset), '\0');
      return;
    }
    case Kind::SetSize:
      disk.files.at(effect.inode).bytes.resize(static_cast<std::size_t>(effect.offset), '\0');
      return;
    case Kind::SetRights:
      disk.files.at(effect.inode).rights = effect.rights;
      return;
    case Kind::Link:
      disk.names[effect.name] = effect.inode;
      return;
    case Kind::Rename: {
      disk.names[effect.to] = effect.inode;
      const auto from = disk.names.find(effect.name);
      if (from != disk.names.end() && from->second == effect.inode) disk.names.erase(from);
      return;
    }
    case Kind::Unlink: {
      const auto it = disk.names.find(effect.name);
      if (it != disk.names.end() && it->second == effect.inode) disk.names.erase(it);
      return;
    }
  }
}

DiskLog::DiskLog(DiskImage initial) : base_(std::move(initial)), live_(base_) {
  for (const auto& [inode, file] : base_.files) nextInode_ = std::max(nextInode_, inode + 1);
}

std::size_t DiskLog::beginOp(std::string what) {
  opNames_.push_back(std::move(what));
  return opNames_.size();
}

Inode DiskLog::newFile(const FileRights& rights) {
  const Inode inode = nextInode_++;
  base_.files[inode] = FileImage{"", rights};
  live_.files[inode] = FileImage{"", rights};
  return inode;
}

void DiskLog::add(Effect effect) {
  effect.op = opNames_.size();
  apply(live_, effect);
  effects_.push_back(std::move(effect));
}

void DiskLog::write(Inode inode, std::uint64_t offset, const char* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t call = ++writes_;
  const std::uint64_t end = offset + size;
  if (end > live_.files.at(inode).bytes.size()) {
    Effect grow;
    grow.kind = Kind::Grow;
    grow.inode = inode;
    grow.offset = end;
    grow.write = call;
    add(std::move(grow));
  }
  for (std::uint64_t at = offset; at < end;) {
    const std::uint64_t sectorEnd = std::min<std::uint64_t>(end, (at / kSector + 1) * kSector);
    Effect piece;
    piece.kind = Kind::Write;
    piece.inode = inode;
    piece.offset = at;
    piece.bytes.assign(data + (at - offset), static_cast<std::size_t>(sectorEnd - at));
    piece.write = call;
    add(std::move(piece));
    at = sectorEnd;
  }
}

void DiskLog::setSize(Inode inode, std::uint64_t size) {
  Effect e;
  e.kind = Kind::SetSize;
  e.inode = inode;
  e.offset = size;
  add(std::move(e));
}

void DiskLog::setRights(Inode inode, const FileRights& rights) {
  Effect e;
  e.kind = Kind::SetRights;
  e.inode = inode;
  e.rights = rights;
  add(std::move(e));
}

void DiskLog::link(const std::string& name, Inode inode) {
  Effect e;
  e.kind = Kind::Link;
  e.inode = inode;
  e.name = name;
  add(std::move(e));
}

void DiskLog::rename(const std::string& from, const std::string& to) {
  Effect e;
  e.kind = Kind::Rename;
  e.inode = live_.names.at(from);
  e.name = from;
  e.to = to;
  add(std::move(e));
}

void DiskLog::unlink(const std::string& name) {
  Effect e;
  e.kind = Kind::Unlink;
  e.inode = live_.names.at(name);
  e.name = name;
  add(std::move(e));
}

bool DiskLog::changed(std::size_t op) const {
  return std::any_of(effects_.begin(), effects_.end(), [op](const Effect& e) { return e.op == op; }) ||
         std::any_of(flushes_.begin(), flushes_.end(), [op](const Flush& f) { return f.op == op; });
}

void DiskLog::flushFile(Inode inode) { flushes_.push_back(Flush{opNames_.size(), effects_.size(), false, inode}); }

void DiskLog::flushNames() { flushes_.push_back(Flush{opNames_.size(), effects_.size(), true, 0}); }

std::size_t DiskLog::durableAfter(std::size_t index, Rules rules) const {
  const Effect& e = effects_[index];
  for (const Flush& f : flushes_) {
    if (f.before <= index) continue;
    const bool ofTheFile = !f.names && e.inode == f.inode && !isNameChange(e.kind);
    const bool forced =
        rules == Rules::Journaling ? ofTheFile || isJournaled(e.kind) : ofTheFile || (f.names && isNameChange(e.kind));
    if (forced) return f.op;
  }
  return npos;
}

void DiskLog::crashImages(std::size_t op, Rules rules, const std::function<void(const DiskImage&)>& visit,
                          Breadth breadth) const {
  const bool every = breadth == Breadth::Every;
  // The effects made so far: durable, or left to the rules.
  std::size_t made = 0;
  while (made < effects_.size() && effects_[made].op <= op) ++made;
  Choice forced(made, false);
  std::vector<std::size_t> metadata;  // left to the rules: names, sizes, rights (and, weak, growths)
  std::vector<std::size_t> data;      // left to the rules: sectors' writes
  for (std::size_t i = 0; i < made; ++i) {
    forced[i] = durableAfter(i, rules) <= op;
    if (forced[i]) continue;
    const Kind kind = effects_[i].kind;
    if (kind == Kind::Write) {
      data.push_back(i);
    } else if (kind != Kind::Grow || rules == Rules::Weak) {
      metadata.push_back(i);
    }
  }

  std::set<Choice> metadataChoices;
  if (rules == Rules::Journaling) {
    addPrefixes(metadataChoices, metadata.size());
  } else {
    metadataChoices = independentChoices(metadata.size(), every);
  }

  std::unordered_set<std::string> seen;
  for (const Choice& metadataChoice : metadataChoices) {
    Choice keep = forced;
    for (std::size_t m = 0; m < metadata.size(); ++m) keep[metadata[m]] = metadataChoice[m];
    // The files that the names reach after it: only their data can show.
    DiskImage names;
    names.names = base_.names;
    for (std::size_t i = 0; i < made; ++i) {
      if (keep[i] && isNameChange(effects_[i].kind)) apply(names, effects_[i]);
    }
    std::set<Inode> shown;
    for (const auto& [name, inode] : names.names) shown.insert(inode);
    std::vector<std::size_t> visible;
    for (const std::size_t i : data) {
      if (shown.count(effects_[i].inode) != 0) visible.push_back(i);
    }

    // The data's states: the writes reaching the disk in the order they
    // were made, up to any sector (a write torn at any 512-byte boundary
    // after all those before it); each sector that was written holding
    // its old or its new bytes, in every combination while there are at
    // most kEveryCombination such sectors (all a small file has); and each
    // one sector's write alone lost or alone kept.
    std::set<Choice> dataChoices;
    addPrefixes(dataChoices, visible.size());
    std::map<std::pair<Inode, std::uint64_t>, std::vector<std::size_t>> sectors;
    for (std::size_t v = 0; v < visible.size(); ++v) {
      const Effect& e = effects_[visible[v]];
      sectors[{e.inode, e.offset / kSector}].push_back(v);
    }
    if (every && sectors.size() <= kEveryCombination) {
      for (const Choice& bySector : independentChoices(sectors.size())) {
        Choice c(visible.size(), false);
        std::size_t s = 0;
        for (const auto& [where, pieces] : sectors) {
          for (const std::size_t v : pieces) c[v] = bySector[s];
          ++s;
        }
        dataChoices.insert(c);
      }
    }
    for (std::size_t v = 0; v < visible.size(); ++v) {
      Choice one(visible.size(), false);
      one[v] = true;
      dataChoices.insert(one);
      Choice allBut(visible.size(), true);
      allBut[v] = false;
      dataChoices.insert(allBut);
    }

    for (const Choice& dataChoice : dataChoices) {
      Choice all = keep;
      for (std::size_t v = 0; v < visible.size(); ++v) all[visible[v]] = dataChoice[v];
      if (rules == Rules::Journaling) {
        // A growth commits with its write's data: kept when every sector
        // of the write that was still to reach the disk did.
        std::map<std::size_t, bool> whole;
        for (std::size_t i = 0; i < made; ++i) {
          if (effects_[i].kind == Kind::Write && !forced[i]) {
            auto [it, fresh] = whole.emplace(effects_[i].write, true);
            it->second = it->second && all[i];
          }
        }
        for (std::size_t i = 0; i < made; ++i) {
          if (effects_[i].kind != Kind::Grow || forced[i]) continue;
          const auto it = whole.find(effects_[i].write);
          all[i] = it == whole.end() || it->second;
        }
      }
      // Only the files the names reach are built.
      DiskImage image;
      image.names = names.names;
      for (const Inode inode : shown) image.files[inode] = base_.files.at(inode);
      for (std::size_t i = 0; i < made; ++i) {
        const Effect& e = effects_[i];
        if (all[i] && !isNameChange(e.kind) && shown.count(e.inode) != 0) apply(image, e);
      }
      if (seen.insert(image.key()).second) visit(image);
    }
  }
}

}  // namespace testing_support::crash
