#include "rsrcname/rsrc_name.h"

#include <algorithm>
#include <string_view>

#include "iniconf.h"
#include "rsrcname/scan.h"

namespace rsrcname {
namespace {

constexpr std::size_t kMaxNameLength = 255;

// The position after a number advances by the digit count of its value, not
// by the characters the scan consumed: a number written with a leading zero,
// a sign or a blank leaves characters behind, and the test after it fails.
// Deliberate; it is what makes "GPIB0::01" invalid.
std::size_t digitsOf(unsigned value) { return value < 10 ? 1 : value < 100 ? 2 : 3; }

// The number at `pos`, when one can be read there.
bool readNumber(std::string_view name, std::size_t pos, std::uint16_t& value) {
  return pos <= name.size() && scanUnsigned16(name.substr(pos), value) > 0;
}

bool separatorAt(std::string_view name, std::size_t pos) { return pos <= name.size() && name.substr(pos, 2) == "::"; }

bool restIs(std::string_view name, std::size_t pos, std::string_view text) {
  return pos <= name.size() && name.substr(pos) == text;
}

// What follows the last number: nothing, or exactly "::INSTR".
bool endsWell(std::string_view name, std::size_t pos) { return restIs(name, pos, "") || restIs(name, pos, "::INSTR"); }

std::uint32_t classifyVxi(std::string_view b) {
  std::size_t p = 5;
  if (!separatorAt(b, 3)) {
    std::uint16_t board = 0;
    if (!readNumber(b, 3, board) || board != 0 || !separatorAt(b, 4)) return CFG_RSRC_INVALID;
    p = 6;
  }
  if (restIs(b, p, "MEMACC")) return CFG_RSRC_VXI_MEMACC;
  std::uint16_t la = 0;
  if (!readNumber(b, p, la) || la > 511) return CFG_RSRC_INVALID;
  return endsWell(b, p + digitsOf(la)) ? CFG_RSRC_VXI : CFG_RSRC_INVALID;
}

// The optional GPIB board number at `pos` and the "::" after it; gives the
// position after them.
bool readGpibBoard(std::string_view b, std::size_t pos, std::size_t& p) {
  if (separatorAt(b, pos)) {
    p = pos + 2;
    return true;
  }
  std::uint16_t board = 0;
  if (!readNumber(b, pos, board) || board > 127) return false;
  p = pos + digitsOf(board);
  if (!separatorAt(b, p)) return false;
  p += 2;
  return true;
}

std::uint32_t classifyGpibVxi(std::string_view b) {
  std::size_t p = 0;
  if (!readGpibBoard(b, 8, p)) return CFG_RSRC_INVALID;
  if (restIs(b, p, "MEMACC")) return CFG_RSRC_GPIB_VXI_MEMACC;
  std::uint16_t la = 0;
  if (!readNumber(b, p, la) || la > 255) return CFG_RSRC_INVALID;
  return endsWell(b, p + digitsOf(la)) ? CFG_RSRC_GPIB_VXI : CFG_RSRC_INVALID;
}

std::uint32_t classifyGpib(std::string_view b) {
  std::size_t p = 0;
  if (!readGpibBoard(b, 4, p)) return CFG_RSRC_INVALID;
  std::uint16_t primary = 0;
  if (!readNumber(b, p, primary)) return CFG_RSRC_INVALID;
  p += primary < 10 ? 1 : 2;
  std::uint16_t secondary = 0;
  bool hasSecondary = false;
  if (separatorAt(b, p) && readNumber(b, p + 2, secondary)) {
    hasSecondary = true;
    p += secondary < 10 ? 3 : 4;
  }
  if (primary > 30 || (hasSecondary && secondary > 30)) return CFG_RSRC_INVALID;
  return endsWell(b, p) ? CFG_RSRC_GPIB : CFG_RSRC_INVALID;
}

std::uint32_t classifyAsrl(std::string_view b) {
  std::uint16_t port = 0;
  if (!readNumber(b, 4, port) || port < 1 || port > 256) return CFG_RSRC_INVALID;
  return endsWell(b, 4 + digitsOf(port)) ? CFG_RSRC_ASRL : CFG_RSRC_INVALID;
}

bool isTcpipClass(std::string_view c) { return c == "INSTR" || c == "SOCKET"; }

std::uint32_t classifyTcpip(std::string_view b) {
  const std::string_view t = b.substr(5);
  // The first form that assigns all its fields decides the class. The forms
  // without a device read a device name that starts with a letter (inst0,
  // hislip0) as the class; so the forms with a device count on their own as
  // well, and such names are accepted too. Each form is scanned once.
  for (TcpipForm form : {TcpipForm::BoardHostClass, TcpipForm::HostClass}) {
    TcpipFields fields;
    if (!scanTcpip(t, form, fields)) continue;
    if (isTcpipClass(fields.resourceClass)) return CFG_RSRC_TCPIP;
    break;
  }
  for (TcpipForm form : {TcpipForm::BoardHostDeviceClass, TcpipForm::HostDeviceClass}) {
    TcpipFields fields;
    if (scanTcpip(t, form, fields) && isTcpipClass(fields.resourceClass)) return CFG_RSRC_TCPIP;
  }
  return CFG_RSRC_INVALID;
}

// A name of another interface: its first colon begins a "::" that at least
// two more characters follow.
std::uint32_t classifyOther(std::string_view b) {
  const std::size_t colon = std::min(b.find(':'), b.size());
  return colon + 3 < b.size() && b[colon + 1] == ':' ? CFG_RSRC_OTHER : CFG_RSRC_INVALID;
}

}  // namespace

std::uint32_t classify(std::string_view name) {
  // The upper-cased working copy; only ASCII letters are folded.
  char copy[kMaxNameLength + 1];
  std::size_t length = 0;
  for (; length < name.size() && length < kMaxNameLength && name[length] != '\0'; ++length) {
    const char c = name[length];
    copy[length] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  const std::string_view upper(copy, length);
  if (upper.rfind("VXI", 0) == 0) return classifyVxi(upper);
  if (upper.rfind("GPIB-VXI", 0) == 0) return classifyGpibVxi(upper);
  if (upper.rfind("GPIB", 0) == 0) return classifyGpib(upper);
  if (upper.rfind("ASRL", 0) == 0) return classifyAsrl(upper);
  if (upper.rfind("TCPIP", 0) == 0) return classifyTcpip(upper);
  return classifyOther(upper);
}

}  // namespace rsrcname
