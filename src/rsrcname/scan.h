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

// The TCPIP name forms after "TCPIP": the board number (optional), host,
// device (optional) and class, as the scan formats read them.
struct TcpipFields {
  std::string_view host;
  std::string_view device;
  std::string_view resourceClass;
};

enum class TcpipForm {
  BoardHostClass,        // "%hu::%[^:]::%6[A-Za-z]"
  HostClass,             // "::%[^:]::%6[A-Za-z]"
  BoardHostDeviceClass,  // "%hu::%[^:]::%[^:]::%6[A-Za-z]"
  HostDeviceClass,       // "::%[^:]::%[^:]::%6[A-Za-z]"
};

// True when the scan of `text` with `form` assigns all of its fields; the
// fields assigned are stored either way.
bool scanTcpip(std::string_view text, TcpipForm form, TcpipFields& fields);

}  // namespace rsrcname
