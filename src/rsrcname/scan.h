// SPDX-License-Identifier: MIT
// The small pieces of formatted scanning that the classifier is built from.
//
// They reproduce what the C library's scan conversions do on these inputs
// ("%hu", "%[^:]", "%6[A-Za-z]"), without the undefined behaviour that the
// real conversions have on out-of-range numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace rsrcname {

// "%hu" at the start of `text`: leading white space, an optional sign and at
// least one decimal digit, the value reduced to 16 bits as strtoul's result
// would be. Returns the number of characters consumed, 0 when nothing was
// read.
std::size_t scanUnsigned16(std::string_view text, std::uint16_t& value);

// The TCPIP name forms after "TCPIP" are a board number (optional), then
// the host, the device (optional) and the class, as the scan formats read
// them:
//   "%hu::%[^:]::%6[A-Za-z]"          "::%[^:]::%6[A-Za-z]"
//   "%hu::%[^:]::%[^:]::%6[A-Za-z]"   "::%[^:]::%[^:]::%6[A-Za-z]"
// The board number is read by scanUnsigned16; what follows it (or the
// whole text, for the forms without one) by scanTcpipTails, which reads
// both the form without a device and the one with it at once, since they
// share the host.
struct TcpipFields {
  std::string_view host;
  std::string_view device;
  std::string_view resourceClass;
};
struct TcpipTails {
  bool withClass = false;   // "::%[^:]::%6[A-Za-z]" assigns all its fields
  TcpipFields classForm;    // the fields it assigns
  bool withDevice = false;  // "::%[^:]::%[^:]::%6[A-Za-z]" assigns all its fields
  TcpipFields deviceForm;   // the fields it assigns
};
TcpipTails scanTcpipTails(std::string_view text);

}  // namespace rsrcname
