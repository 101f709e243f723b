// SPDX-License-Identifier: MIT
// The numbered configuration items and their dispatch.
#pragma once

#include <cstdint>
#include <span>

#include "config/status.h"
#include "iniconf.h"

struct CfgHandle;
namespace inistore {
class Document;
}

namespace config {

enum class ItemKind : std::uint8_t {
  Scalar,       // one unsigned value under one key
  Board,        // a GPIB board's flag, packed with its number
  Resources,    // item 7: every resource table and the alias list
  AddResource,  // item 9: set only
  SectionList,  // items 10-13: one resource section, get only
};

struct SectionLayout;

struct ItemInfo {
  std::int32_t number;
  ItemKind kind;
  const char* section;                    // scalar and board items: the section of their key
  const char* key;                        // scalar items: the key; the board item: its keys' prefix
  const SectionLayout* layout = nullptr;  // items 10-13: the resource table they read
};

// The item's entry in the table, or null when the number has no case in
// either direction.
const ItemInfo* findItem(std::int32_t number);
// Every item, in number order.
std::span<const ItemInfo> itemTable();
bool canSet(const ItemInfo& item);
bool canGet(const ItemInfo& item);

// The argument of a set: a value or a pointer, as the item says.
struct ItemArg {
  std::uint32_t value = 0;
  const void* pointer = nullptr;
  static ItemArg of(std::uint32_t v) { return ItemArg{v, nullptr}; }
  static ItemArg at(const void* p) { return ItemArg{0, p}; }
};

// Carry out an item whose handle and number were checked already (the C
// entry points check them before they read their argument). A set that
// returns 0 marks the handle modified; one that fails or throws leaves the
// mark as it was. A get never changes the document or the mark.
Status applySet(CfgHandle* handle, const ItemInfo& item, ItemArg arg);
// The set itself, on a document: no transaction, no mark, no note.
Status setOnDocument(inistore::Document& doc, const ItemInfo& item, ItemArg arg);
Status applyGet(CfgHandle* handle, const ItemInfo& item, void* out);

}  // namespace config
