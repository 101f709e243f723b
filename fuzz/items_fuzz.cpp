// SPDX-License-Identifier: MIT
// The item interface driven by arbitrary bytes: a sequence of sets and gets
// on one handle, closed and reopened at random. Nothing may crash, and after
// a full replacement (set item 7) the full list read gives back what the
// file keeps of that list, checked against a small model written here.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/handle.h"
#include "config/tool_access.h"
#include "iniconf.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash, and unlike assert the check stays in when
// NDEBUG is defined.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// The fuzzer's own scratch directory, removed when it exits.
struct ScratchDir {
  // The process id in the name keeps fuzzers that run side by side from sharing one configuration
  // file.
  ScratchDir() : dir(std::filesystem::temp_directory_path() / ("iniconf-items-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir);
  }
  ~ScratchDir() {
    // The overload with an error code reports a failed removal without throwing, since an
    // exception leaving a destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
};

// Both statics are built on the first call, the directory before the path that needs it, and last
// until the process exits, so the returned reference stays good across all inputs.
const std::string& configPath() {
  static const ScratchDir scratch;
  static const std::string path = (scratch.dir / "wrenfold.ini").string();
  return path;
}

// The items that hold one plain number. The board flag (6), the list and record items (7, 9) and
// the get-only tables (10 to 13) are left out because they take other arguments.
constexpr std::int32_t kScalarItems[] = {1, 2, 3, 4, 5, 8, 14, 20, 25, 26, 27, 28, 30};

// A text field of the caller: any bytes, terminated or not.
void fillText(FuzzedDataProvider& in, char (&field)[CFG_TEXT_SIZE]) {
  // Up to 136 bytes are drawn for a field of 128, so a long text is cut by the copy and can fill
  // the field with no NUL. A shorter one ends in the zeros of the memset.
  const std::string text = in.ConsumeRandomLengthString(CFG_TEXT_SIZE + 8);
  std::memset(field, 0, CFG_TEXT_SIZE);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// Numbers stay within 0 to 40 so that names repeat often and duplicates get exercised. A template
// without %u ignores the spare argument. The index range must follow the table's ten entries.
std::string pick(FuzzedDataProvider& in) {
  static const char* const kTemplates[] = {"GPIB0::%u::INSTR", "GPIB%u::7",          "VXI0::%u::INSTR",
                                           "VXI::MEMACC",      "ASRL%u::INSTR",      "GPIB-VXI0::%u::INSTR",
                                           "GPIB-VXI::MEMACC", "TCPIP0::h%u::INSTR", "TCPIP::%u::inst0::INSTR",
                                           "PXI0::%u::INSTR"};
  char name[64];
  std::snprintf(name, sizeof name, kTemplates[in.ConsumeIntegralInRange<std::size_t>(0, 9)],
                in.ConsumeIntegralInRange<unsigned>(0, 40));
  return name;
}

// A record: mostly valid names (sometimes with text of any kind in the
// host part), sometimes anything.
CfgRsrcRecord makeRecord(FuzzedDataProvider& in, std::vector<CfgAsrlAttrs>& blocks) {
  CfgRsrcRecord r{};
  // Of the four draws, 0 gives raw bytes, 1 a TCPIP name with a random host, and 2 and 3 both a
  // template, so about half the names are well formed.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      fillText(in, r.name);
      break;
    case 1: {
      const std::string name = "TCPIP0::" + in.ConsumeRandomLengthString(40) + "::INSTR";
      // The record starts zeroed and at most 127 characters are copied, so the name stays
      // terminated. A NUL inside the random host ends the name there.
      std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
      break;
    }
    default:
      std::strncpy(r.name, pick(in).c_str(), sizeof r.name - 1);
  }
  if (in.ConsumeBool()) fillText(in, r.alias);
  r.enabled = in.ConsumeIntegral<std::uint32_t>();
  r.isStatic = in.ConsumeIntegral<std::uint32_t>();
  r.aliasOnly = in.ConsumeIntegralInRange<std::uint32_t>(0, 3) == 0 ? in.ConsumeIntegral<std::uint32_t>() : 0;
  // The name's type decides which union member counts. An ASRL record leaves here with the null
  // pointer of the zeroed record: its settings go into blocks, and the replacement step attaches
  // them afterwards. Other records get an address, which the model compares only for GPIB-VXI.
  if (cfgIsValidRsrcName(r.name) == CFG_RSRC_ASRL) {
    if (in.ConsumeIntegralInRange(0, 7) != 0) {
      CfgAsrlAttrs& a = blocks.emplace_back();
      fillText(in, a.systemName);
      a.baudRate = in.ConsumeIntegral<std::uint32_t>();
      a.dataBits = in.ConsumeIntegral<std::uint32_t>();
      a.parity = in.ConsumeIntegral<std::uint32_t>();
      a.stopBits = in.ConsumeIntegral<std::uint32_t>();
      a.flowCtrl = in.ConsumeIntegral<std::uint32_t>();
    }
  } else {
    r.ifaceData.address = in.ConsumeIntegral<std::uint32_t>();
  }
  return r;
}

// --- The model of what the file keeps of a full replacement.

std::string bounded(const char (&field)[CFG_TEXT_SIZE]) {
  // A field with no NUL counts as its first 127 characters, hence the limit one below the field
  // size.
  return std::string(field, strnlen(field, CFG_TEXT_SIZE - 1));
}

// What a text becomes in the file: line breaks are stored as blanks.
std::string stored(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// matched is set once a resource has taken the alias. Entries still unmatched at the end come back
// as alias-only records.
struct AliasEntry {
  std::string alias;
  std::string name;
  bool matched = false;
};

// 'alias','name' read back as the scan "'%[^']','%[^']'" reads it.
AliasEntry entryOf(const std::string& alias, const std::string& name) {
  const std::string text = "'" + alias + "','" + name + "'";
  AliasEntry e;
  std::size_t p = 1;
  std::size_t end = text.find('\'', p);
  // A %[ conversion needs at least one character, so an empty alias stops the scan with both
  // fields empty.
  if (end == p) return e;
  e.alias = text.substr(p, end - p).substr(0, 127);
  p = end;
  // Without the exact separator after the alias the scan ends early: the alias is kept and the
  // name stays empty.
  if (text.compare(p, 3, "','") != 0) return e;
  p += 3;
  end = text.find('\'', p);
  if (end == std::string::npos) end = text.size();
  e.name = text.substr(p, end - p).substr(0, 127);
  return e;
}

// The defaults are what an alias-only record reads back as: enabled 1, isStatic 0, no address and
// no serial settings. Type 0 stands for an entry that is in no table.
struct Expected {
  std::string name;
  std::string alias;
  std::uint32_t enabled = 1;
  std::uint32_t isStatic = 0;
  std::uint32_t aliasOnly = 0;
  std::uint32_t type = 0;
  std::uint32_t address = 0;
  std::optional<CfgAsrlAttrs> serial;
};

// Builds the expected list in the order of the full read: table by table, each in the caller's
// order, then the leftover aliases. A list of a TCPIP name followed by a GPIB name is thus
// expected as GPIB, TCPIP. Call it only for a list the set accepted.
std::vector<Expected> modelOf(const std::vector<CfgRsrcRecord>& list) {
  std::vector<Expected> out;
  for (std::uint32_t type : {1u, 2u, 3u, 4u, 7u}) {
    for (const CfgRsrcRecord& r : list) {
      // Types 5, 6 and 9 have no table, so such a record can show up only through its alias, as
      // does one marked aliasOnly.
      if (r.aliasOnly != 0 || cfgIsValidRsrcName(r.name) != type) continue;
      Expected e;
      e.name = stored(bounded(r.name));
      e.enabled = r.enabled;
      e.isStatic = type == CFG_RSRC_TCPIP ? 1 : r.isStatic;
      e.type = type;
      if (type == CFG_RSRC_GPIB_VXI) e.address = r.ifaceData.address;
      if (type == CFG_RSRC_ASRL) {
        // The pointer can be followed because a set refuses a list in which an ASRL record to be
        // written has no block.
        CfgAsrlAttrs a = *r.ifaceData.asrlAttrs;
        const std::string systemName = stored(bounded(a.systemName));
        std::memset(a.systemName, 0, sizeof a.systemName);
        std::memcpy(a.systemName, systemName.data(), systemName.size());
        e.serial = a;
      }
      out.push_back(e);
    }
  }
  // An alias entry that repeats another exactly (alias and name, as they
  // are read back) is written, or read, once.
  std::vector<AliasEntry> entries;
  for (const CfgRsrcRecord& r : list) {
    if (r.alias[0] == '\0') continue;
    const AliasEntry entry = entryOf(stored(bounded(r.alias)), stored(bounded(r.name)));
    // Repeats are compared in the form they read back in. Were a second copy kept, it would never
    // be matched below, and the model would expect an alias-only record that does not exist.
    const bool repeated = std::any_of(entries.begin(), entries.end(), [&](const AliasEntry& other) {
      return other.alias == entry.alias && other.name == entry.name;
    });
    if (!repeated) entries.push_back(entry);
  }
  // The first entry with the same name wins and is not used up. If one name is listed twice with
  // aliases "a" and "b", both resources get "a", and "b" is left over as an alias-only record.
  for (Expected& e : out) {
    for (AliasEntry& entry : entries) {
      if (entry.name == e.name) {
        e.alias = entry.alias;
        entry.matched = true;
        break;
      }
    }
  }
  for (const AliasEntry& entry : entries) {
    if (entry.matched) continue;
    Expected e;
    e.name = entry.name;
    e.alias = entry.alias;
    e.aliasOnly = 1;
    out.push_back(e);
  }
  return out;
}

// Compares by position, so the order of the records is checked along with their contents. For an
// empty model the loop does not run and the final free gets NULL.
void checkAgainstModel(CfgHandle* handle, const std::vector<Expected>& model) {
  CfgRsrcList list{};
  const std::int32_t status = cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list);
  require(status == (model.empty() ? CFG_ERR_NO_RESOURCES : CFG_SUCCESS), "the full list's status");
  require(list.count == model.size(), "the full list's count");
  for (std::size_t i = 0; i < model.size(); ++i) {
    const CfgRsrcRecord& r = list.records[i];
    const Expected& e = model[i];
    require(r.name == e.name, "name");
    require(r.alias == e.alias, "alias");
    require(r.enabled == e.enabled && r.isStatic == e.isStatic && r.aliasOnly == e.aliasOnly, "flags");
    if (e.type == CFG_RSRC_GPIB_VXI) require(r.ifaceData.address == e.address, "address");
    if (e.serial) {
      // Past its NUL a block's text holds whatever an earlier read left.
      const CfgAsrlAttrs& got = *r.ifaceData.asrlAttrs;
      const CfgAsrlAttrs& want = *e.serial;
      require(std::strcmp(got.systemName, want.systemName) == 0, "serial system name");
      require(got.baudRate == want.baudRate && got.dataBits == want.dataBits && got.parity == want.parity &&
                  got.stopBits == want.stopBits && got.flowCtrl == want.flowCtrl,
              "serial numbers");
    }
    if (e.aliasOnly != 0 && cfgIsValidRsrcName(e.name.c_str()) == CFG_RSRC_ASRL) {
      // An alias-only serial name points to a zeroed block.
      const CfgAsrlAttrs zero{};
      require(r.ifaceData.asrlAttrs != nullptr && std::memcmp(r.ifaceData.asrlAttrs, &zero, sizeof zero) == 0,
              "a zeroed block");
    } else if (e.aliasOnly != 0 || (e.type != CFG_RSRC_ASRL && e.type != CFG_RSRC_GPIB_VXI)) {
      // GPIB-VXI table records are left out because their union holds an address, which may be
      // nonzero. An alias-only GPIB-VXI name must still carry zero.
      require(r.ifaceData.asrlAttrs == nullptr, "no interface data");
    }
  }
  // Releases only the record array; the serial blocks belong to the library and are reused by
  // later reads.
  std::free(list.records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Every input starts with no file, hence from the factory defaults, so a result does not depend
  // on the inputs run before it.
  std::filesystem::remove(configPath());
  CfgHandle* handle = nullptr;
  require(config::openConfigAt(configPath().c_str(), &handle) == config::Status::Ok, "open");
  // Both maps hold just what this input has set, so defaults are not checked. They outlive each
  // close and reopen, which makes the later gets a test of the saved file too.
  std::map<std::int32_t, std::uint32_t> scalars;
  std::map<std::uint32_t, bool> boards;

  // Once its bytes run out the provider keeps returning the lowest value, which would only repeat
  // case 0, so the loop ends there.
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange(0, 8)) {
      case 0: {
        const std::int32_t item = in.PickValueInArray(kScalarItems);
        const std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
        require(cfgSetConfigItem(handle, item, value) == CFG_SUCCESS, "scalar set");
        scalars[item] = value;
        break;
      }
      case 1: {
        const std::int32_t item = in.PickValueInArray(kScalarItems);
        std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
        require(cfgGetConfigItem(handle, item, &value) == CFG_SUCCESS, "scalar get");
        const auto known = scalars.find(item);
        if (known != scalars.end()) require(value == known->second, "a scalar reads back");
        break;
      }
      case 2: {
        const std::uint32_t packed = in.ConsumeIntegral<std::uint32_t>();
        require(cfgSetConfigItem(handle, CFG_ITEM_BOARD, packed) == CFG_SUCCESS, "board set");
        // Any bit in the high half sets the flag: 0x00800005 turns board 5 on, 0x00000005 turns it
        // off.
        boards[packed & 0xFFFF] = (packed & 0xFFFF0000u) != 0;
        break;
      }
      case 3: {
        // Only 16 bits are drawn so that bit 16 starts clear. The get ORs the flag in, and a bit
        // already set would hide a 0. Board 5 in use reads back as 0x10005.
        std::uint32_t value = in.ConsumeIntegral<std::uint16_t>();
        const std::uint32_t board = value;
        require(cfgGetConfigItem(handle, CFG_ITEM_BOARD, &value) == CFG_SUCCESS, "board get");
        const auto known = boards.find(board);
        if (known != boards.end()) require(((value >> 16) & 1) == (known->second ? 1u : 0u), "a board reads back");
        break;
      }
      case 4: {
        std::vector<CfgAsrlAttrs> blocks;
        blocks.reserve(2);
        const CfgRsrcRecord r = makeRecord(in, blocks);
        const std::int32_t status = cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &r);
        require(status == CFG_SUCCESS || status == CFG_ERR_INVALID_ARG, "add");
        break;
      }
      case 5: {
        const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 24);
        std::vector<CfgAsrlAttrs> blocks;
        blocks.reserve(count + 1);  // the records point into it
        std::vector<CfgRsrcRecord> records;
        for (std::size_t i = 0; i < count; ++i) records.push_back(makeRecord(in, blocks));
        // Blocks are handed out in order through their own index b. An ASRL record is left with a
        // null pointer on one draw in eight, or when the blocks run out, to reach the refusal.
        // Other types are skipped, since writing the pointer would overwrite their address.
        for (std::size_t i = 0, b = 0; i < records.size(); ++i) {
          CfgRsrcRecord& r = records[i];
          if (cfgIsValidRsrcName(r.name) != CFG_RSRC_ASRL) continue;
          r.ifaceData.asrlAttrs = nullptr;
          if (b < blocks.size() && in.ConsumeIntegralInRange(0, 7) != 0) r.ifaceData.asrlAttrs = &blocks[b++];
        }
        CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.empty() ? nullptr : records.data()};
        const std::int32_t status = cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list);
        require(status == CFG_SUCCESS || status == CFG_ERR_INVALID_RSRC_NAME || status == CFG_ERR_INVALID_ARG,
                "replace");
        // A refused list leaves the handle as it was, so there is nothing new to compare.
        if (status != CFG_SUCCESS) break;
        const std::vector<Expected> model = modelOf(records);
        // Half the time the list is checked after a save and a load, otherwise straight from the
        // open handle; both must match the same model.
        if (in.ConsumeBool()) {
          require(cfgClose(handle) == CFG_SUCCESS, "close after a replacement");
          require(config::openConfigAt(configPath().c_str(), &handle) == config::Status::Ok, "reopen");
        }
        checkAgainstModel(handle, model);
        break;
      }
      case 6: {
        static constexpr std::int32_t kLists[] = {7, 10, 11, 12, 13};
        CfgRsrcList list{};
        const std::int32_t status = cfgGetConfigItem(handle, in.PickValueInArray(kLists), &list);
        require(status == CFG_SUCCESS || status == CFG_ERR_NO_RESOURCES, "list get");
        require((status == CFG_SUCCESS) == (list.records != nullptr), "a list has records exactly on success");
        std::free(list.records);
        break;
      }
      case 7:
        require(cfgClose(handle) == CFG_SUCCESS, "close");
        require(config::openConfigAt(configPath().c_str(), &handle) == config::Status::Ok, "reopen");
        break;
      default: {
        // Any item number; null for the pointer items, 0 for the others.
        const std::int32_t item = in.ConsumeIntegral<std::int32_t>();
        // The variadic call reads its argument by item, so the type passed must fit: a pointer for
        // items 7 and 9, a 32-bit number for the rest.
        const bool pointerItem = item == CFG_ITEM_RESOURCES || item == CFG_ITEM_ADD_RESOURCE;
        const std::int32_t set = pointerItem ? cfgSetConfigItem(handle, item, static_cast<void*>(nullptr))
                                             : cfgSetConfigItem(handle, item, 0u);
        const std::int32_t get = cfgGetConfigItem(handle, item, static_cast<void*>(nullptr));
        require(set == CFG_SUCCESS || set == CFG_ERR_INVALID_ITEM || set == CFG_ERR_INVALID_ARG, "odd set");
        require(get == CFG_ERR_INVALID_ITEM || get == CFG_ERR_INVALID_ARG, "odd get");
        // A random number can hit a real item, and the set then stored 0. The maps must follow, or
        // a later get would be compared with an outdated value. For the board item, 0 means board
        // 0 turned off.
        if (set == CFG_SUCCESS) {
          if (item == CFG_ITEM_BOARD) boards[0] = false;
          for (std::int32_t s : kScalarItems) {
            if (s == item) scalars[item] = 0;
          }
        }
      }
    }
  }
  require(cfgClose(handle) == CFG_SUCCESS, "the last close");
  return 0;
}
