// SPDX-License-Identifier: MIT
// The limit of the round trip: the least that open / get item 7 / set item 7
// with the list just read / close must do, for the benchmark's generated
// files. The benchmark measures the library against it.
//
// It reads the file; fills a calloc'd record array exactly as the list read
// does (names, aliases, every field, the serial blocks chosen by a record's
// place in the list, the alias-only records); checks and files every record
// of the list given back as a full replacement must (each name's interface,
// an alias that its entry could not hold, a serial record without a block,
// alias entries that an earlier record gives already); composes the text
// that the replacement gives each section and compares it with the
// section's text; and saves as the library does: under the save lock, the
// file read again and compared with what the open read, a new file beside it
// with the old one's mode, flushed and renamed over it, the directory
// flushed.
//
// What it is specialised to is the layout: the sections, keys in the order
// the library writes them, names of the forms the generated files hold, no
// comments, no quoted values. Anything else makes it fail rather than
// guess. What it does not skip is work: every number is parsed, every name
// and alias copied, looked up and checked, every byte of the text composed
// and compared.
#pragma once

#include <memory>
#include <string>

#include "iniconf.h"

namespace limit {

class Handle {
 public:
  Handle();
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Reads the file at `path`; false when it cannot be read or is not laid
  // out as the generated files are.
  bool open(const std::string& path);
  // Item 7: every resource, then the alias-only ones, into a calloc'd array
  // that becomes the caller's.
  bool getResources(CfgRsrcList& list);
  // Item 7 set: the list replaces every table and the alias list.
  bool setResources(const CfgRsrcList& list);
  // Saves when something was set.
  bool close();

  // What the handle holds between the calls: the file's text and where its
  // sections lie, and what a replacement changes.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The round trip on the file at `path`, the list read handed over as a list
// read hands it (the caller frees `list.records`). False when any step
// failed.
bool roundTrip(const std::string& path, CfgRsrcList& list);

// Whether a serial block is one of the limit's, which its list reads point
// to as the library's point to the library's.
bool ownsBlock(const CfgAsrlAttrs* block);

}  // namespace limit
