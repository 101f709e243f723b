// SPDX-License-Identifier: MIT
// The resource tables' layout in the file: which interface goes to which
// section, the keys of an entry, and the serial attribute blocks that list
// reads hand out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "iniconf.h"
#include "inistore/line_break.h"

namespace config {

inline constexpr const char* kVxiSection = "VXI-RSRC-ALIAS";
inline constexpr const char* kGpibSection = "GPIB-RSRC-ALIAS";
inline constexpr const char* kAsrlSection = "ASRL-RSRC-ALIAS";
inline constexpr const char* kGpibVxiSection = "GPIB-VXI-RSRC-ALIAS";
inline constexpr const char* kTcpipSection = "TCPIP-RSRCS";
inline constexpr const char* kVxiMemaccSection = "VXI-MEMACC-RSRC-ALIAS";
inline constexpr const char* kGpibVxiMemaccSection = "GPIB-VXI-MEMACC-RSRC-ALIAS";

inline constexpr const char* kNumOfResourcesKey = "NumOfResources";
inline constexpr const char* kSyncAllSocketKey = "SynchronizeAllSocket";
inline constexpr const char* kSyncAllVxi11Key = "SynchronizeAllVxi11";

inline constexpr const char* kNamePrefix = "Name";
inline constexpr const char* kEnabledPrefix = "Enabled";
inline constexpr const char* kStaticPrefix = "Static";
inline constexpr const char* kAddressPrefix = "Address";
inline constexpr const char* kSystemNamePrefix = "SystemName";

// What one interface's section holds for each entry: Name and Enabled
// always, and the keys flagged here.
struct SectionLayout {
  std::uint32_t type;
  const char* section;
  bool hasStatic;
  bool hasAddress;  // GPIB-VXI: ifaceData.address
  bool hasSerial;   // ASRL: the block that ifaceData.asrlAttrs points to
};

// The five resource sections, in the order the full list reads them.
inline constexpr SectionLayout rsrcSections[] = {
    {CFG_RSRC_VXI, kVxiSection, true, false, false},      {CFG_RSRC_GPIB, kGpibSection, true, false, false},
    {CFG_RSRC_ASRL, kAsrlSection, true, false, true},     {CFG_RSRC_GPIB_VXI, kGpibVxiSection, true, true, false},
    {CFG_RSRC_TCPIP, kTcpipSection, false, false, false},
};

// The section of an interface type; null for types that have none (memory
// access, other, invalid).
const SectionLayout* rsrcSectionOf(std::uint32_t type);
// The same, where the type is known when compiling (the item table).
constexpr const SectionLayout* layoutOf(std::uint32_t type) {
  for (const SectionLayout& layout : rsrcSections) {
    if (layout.type == type) return &layout;
  }
  return nullptr;
}

// The numeric serial settings and their key prefixes, in the order written.
struct SerialNumberKey {
  const char* prefix;
  std::uint32_t CfgAsrlAttrs::*field;
};
inline constexpr SerialNumberKey kSerialNumberKeys[] = {
    {"BaudRate", &CfgAsrlAttrs::baudRate}, {"DataBits", &CfgAsrlAttrs::dataBits}, {"Parity", &CfgAsrlAttrs::parity},
    {"StopBits", &CfgAsrlAttrs::stopBits}, {"FlowCtrl", &CfgAsrlAttrs::flowCtrl},
};

// The library's serial attribute blocks, shared by all handles, zero when
// the library is loaded and never cleared between reads.
extern CfgAsrlAttrs asrlAttrTable[CFG_ASRL_ATTR_BLOCKS];
// Block k: the static table for k < 512, then further chunks that are made
// as needed and never move, so every pointer handed out stays valid.
CfgAsrlAttrs* asrlAttrBlock(std::size_t k);

// A caller's text field, read no further than its 127th character. The
// fields are short and read several times a record, so the NUL is looked
// for a machine word at a time in a register, within the field's 128 bytes,
// rather than through a library search whose call costs more than the name.
inline std::string_view fieldText(const char (&field)[CFG_TEXT_SIZE]) {
  static_assert(CFG_TEXT_SIZE % inistore::detail::kWordBytes == 0);
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t pos = 0; pos < CFG_TEXT_SIZE; pos += inistore::detail::kWordBytes) {
      const inistore::detail::Word marks = inistore::detail::zeroBytes(inistore::detail::loadWord(field + pos));
      if (marks != 0) {
        const std::size_t length = pos + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        return std::string_view(field, length < CFG_TEXT_SIZE - 1 ? length : CFG_TEXT_SIZE - 1);
      }
    }
    return std::string_view(field, CFG_TEXT_SIZE - 1);
  }
  const char* end = std::char_traits<char>::find(field, CFG_TEXT_SIZE - 1, '\0');
  return std::string_view(field, end != nullptr ? static_cast<std::size_t>(end - field) : CFG_TEXT_SIZE - 1);
}

// Stores `text`, cut to 127 characters, NUL-terminated.
void copyField(char (&field)[CFG_TEXT_SIZE], std::string_view text);

}  // namespace config
