// SPDX-License-Identifier: MIT
// The operations on the resource list of an open configuration: add, edit,
// remove, alias, unalias and resolve, each with its rules (a name once in
// its table, an alias for one resource, an alias moved only when forced).
// Each plans on the list as read and sets the whole change on the session;
// the front end saves it. None saves, prints or reads a command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/session.h"

namespace admin {

// Serial settings as a person gives them; parity, stop bits and flow
// control in words or codes.
struct SerialOptions {
  std::optional<std::string> systemName;
  std::optional<std::uint32_t> baud, dataBits;
  std::optional<std::string> parity, stopBits, flowControl;
  bool any() const { return systemName || baud || dataBits || parity || stopBits || flowControl; }
};

struct AddOptions {
  std::string name;
  std::string alias;
  bool disabled = false;
  // Static ("configured by hand") unless told it is dynamic: a resource a
  // person adds is one she configured.
  bool isStatic = true;
  bool force = false;  // add a name again, move an alias here, store serial numbers the tool does not know
  std::optional<std::uint32_t> address;
  SerialOptions serial;
};

// What `edit` changes; what is not given stays as it is.
struct EditOptions {
  std::string name;  // or an alias
  std::optional<bool> enabled;
  std::optional<bool> isStatic;
  std::optional<std::uint32_t> address;
  SerialOptions serial;
  bool force = false;  // store serial numbers the tool does not know
};

// What an operation did beyond the plain request (an alias moved, an
// alias-only entry made), one line each, for the front end to tell once
// the change is saved.
using Notes = std::vector<std::string>;

// Why `alias` cannot be used, thrown: BadValue.
void checkAlias(const std::string& alias);
// What setAlias() checks before it reads the file: an alias given and
// usable, a valid name.
void checkAliasRequest(const std::string& name, const std::string& alias);

// The entry that `add` makes of the options, checked; throws before any
// file need be read. Serial settings start at 9600 baud, 8 data bits, one
// stop bit, no parity and no flow control.
Resource newResource(const AddOptions& options);
// Checks an entry to add as newResource() checks its own: a valid name, a
// table for it or an alias, an alias the list can hold. An entry of a name
// without a table is alias-only.
void checkNewEntry(Resource& entry);

// Adds an entry at the end of its table (alias-only entries at the end of
// the list). Without `force` a name already in its table and an alias that
// another resource has are refused (Conflict); with it the name is added
// again and the alias moved here, an entry that was only that alias going.
Notes add(Session& session, Resource entry, bool force);
// Changes one resource found by name or, failing that, by alias.
void edit(Session& session, const EditOptions& options);
// Removes every entry of the resource that `nameOrAlias` names (by name,
// or failing that by alias, alias-only entries included), and returns the
// first of them as it was.
Resource remove(Session& session, const std::string& nameOrAlias);
// Gives the resource `name` the alias: it replaces the aliases of the
// name's table entries; a name in no table gets an alias-only entry. An
// alias another resource has is refused without `force`, moved with it.
Notes setAlias(Session& session, const std::string& name, const std::string& alias, bool force);
// Takes the alias from whatever has it; an alias-only entry goes.
void removeAlias(Session& session, const std::string& alias);
// The names that have the alias, each once, in list order: one when the
// alias resolves, several when the file gives it to more than one.
std::vector<std::string> resolve(const Session& session, const std::string& alias);

// The entry that a name or, failing that, an alias names (regardless of
// ASCII case): its index in `list`, or none.
std::optional<std::size_t> findResource(const std::vector<Resource>& list, const std::string& nameOrAlias,
                                        bool withAliasOnly);

}  // namespace admin
