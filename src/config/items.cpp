// SPDX-License-Identifier: MIT
#include "config/items.h"

#include <iterator>
#include <optional>
#include <string>

#include "config/handle.h"
#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "config/reader.h"
#include "config/resources.h"
#include "config/writer.h"

namespace config {
namespace {

constexpr const char* kGpibConfig = "GPIB-CONFIG";
constexpr const char* kGpibVxiConfig = "GPIB-VXI-CONFIG";
constexpr const char* kVisaConfig = "VISA-CONFIG";
constexpr const char* kPxiConfig = "PXI-CONFIG";
constexpr const char* kBoardPrefix = "Board";

constexpr ItemInfo kItems[] = {
    {CFG_ITEM_SRQ_POLL_TIME, ItemKind::Scalar, kGpibConfig, "SRQPollTime"},
    {CFG_ITEM_DISABLE_IB_LISTEN, ItemKind::Scalar, kGpibConfig, "DisableIbListen"},
    {CFG_ITEM_DISABLE_AUTO_FIND, ItemKind::Scalar, kGpibVxiConfig, "DisableAutoFind"},
    {CFG_ITEM_START_DEBUG, ItemKind::Scalar, kGpibVxiConfig, "StartDebug"},
    {CFG_ITEM_REFRESH_FIND_LIST, ItemKind::Scalar, kVisaConfig, "RefreshFindList"},
    {CFG_ITEM_BOARD, ItemKind::Board, kGpibConfig, kBoardPrefix},
    {CFG_ITEM_RESOURCES, ItemKind::Resources, nullptr, nullptr},
    {CFG_ITEM_ALWAYS_REFRESH, ItemKind::Scalar, kVisaConfig, "AlwaysRefresh"},
    {CFG_ITEM_ADD_RESOURCE, ItemKind::AddResource, nullptr, nullptr},
    {CFG_ITEM_GPIB_VXI_RESOURCES, ItemKind::SectionList, nullptr, nullptr, layoutOf(CFG_RSRC_GPIB_VXI)},
    {CFG_ITEM_GPIB_RESOURCES, ItemKind::SectionList, nullptr, nullptr, layoutOf(CFG_RSRC_GPIB)},
    {CFG_ITEM_ASRL_RESOURCES, ItemKind::SectionList, nullptr, nullptr, layoutOf(CFG_RSRC_ASRL)},
    {CFG_ITEM_TCPIP_RESOURCES, ItemKind::SectionList, nullptr, nullptr, layoutOf(CFG_RSRC_TCPIP)},
    {CFG_ITEM_ENET_CONNECT_TMO, ItemKind::Scalar, kGpibConfig, "EnetConnectTmoSec"},
    {CFG_ITEM_MIN_ASYNC_COUNT, ItemKind::Scalar, kVisaConfig, "MinAsyncCount"},
    {CFG_ITEM_UNLOAD_PASSPORTS, ItemKind::Scalar, kVisaConfig, "UnloadPassports"},
    {CFG_ITEM_RETRY_AFTER_FAILURE, ItemKind::Scalar, kGpibVxiConfig, "RetryAfterFailure"},
    {CFG_ITEM_SYNC_ALL_SOCKET, ItemKind::Scalar, kTcpipSection, kSyncAllSocketKey},
    {CFG_ITEM_SYNC_ALL_VXI11, ItemKind::Scalar, kTcpipSection, kSyncAllVxi11Key},
    {CFG_ITEM_SHOW_REGISTERED_DEV_ONLY, ItemKind::Scalar, kPxiConfig, "ShowRegisteredDevOnly"},
};

constexpr std::uint32_t kBoardNumberMask = 0xFFFFu;
constexpr std::uint32_t kBoardFlagMask = 0xFFFF0000u;

Status setBoard(inistore::Document* doc, std::uint32_t packed) {
  const std::uint32_t flag = (packed & kBoardFlagMask) != 0 ? 1 : 0;
  doc->writeUnsigned(kGpibConfig, NumberedKey(kBoardPrefix, packed & kBoardNumberMask), flag);
  return Status::Ok;
}

Status getBoard(const inistore::Document* doc, std::uint32_t* packed) {
  // A board that the file does not list counts as flagged.
  std::uint32_t flag = 1;
  cfgReadUnsigned(doc, kGpibConfig, NumberedKey(kBoardPrefix, *packed & kBoardNumberMask), &flag);
  *packed |= flag << 16;
  return Status::Ok;
}

}  // namespace

const ItemInfo* findItem(std::int32_t number) {
  for (const ItemInfo& item : kItems) {
    if (item.number == number) return &item;
  }
  return nullptr;
}

std::span<const ItemInfo> itemTable() { return kItems; }

bool canSet(const ItemInfo& item) { return item.kind != ItemKind::SectionList; }

bool canGet(const ItemInfo& item) { return item.kind != ItemKind::AddResource; }

Status setOnDocument(inistore::Document& doc, const ItemInfo& item, ItemArg arg) {
  switch (item.kind) {
    case ItemKind::Scalar:
      // The store's result is not examined: a set succeeds whatever it did.
      doc.writeUnsigned(item.section, item.key, arg.value);
      return Status::Ok;
    case ItemKind::Board:
      return setBoard(&doc, arg.value);
    case ItemKind::Resources:
      return replaceResources(&doc, static_cast<const CfgRsrcList*>(arg.pointer));
    case ItemKind::AddResource:
      return addResource(&doc, static_cast<const CfgRsrcRecord*>(arg.pointer));
    case ItemKind::SectionList:
      break;
  }
  return Status::InvalidItem;
}

Status applySet(CfgHandle* handle, const ItemInfo& item, ItemArg arg) {
  // A set that does not return 0, running out of memory included, leaves
  // the document and the handle as they were.
  inistore::Document& doc = *handle->document;
  inistore::Transaction transaction(doc);
  const Status result = setOnDocument(doc, item, arg);
  if (result != Status::Ok) return result;
  if (handle->recording) {
    if (item.kind == ItemKind::Resources) {
      if (!handle->edits.listNoted() && doc.changedInTransaction()) {
        const std::optional<std::string_view> loaded = doc.parsed().text;
        if (!handle->listRead) {
          handle->edits.noteList(std::nullopt);
        } else if (handle->modified == 0 && handle->loaded == platform::ReadResult::Read && loaded) {
          // Nothing was set since the file was read, and this set keeps
          // the loaded bytes in place: the document as it was just before
          // it is the text it was parsed from, which is what its render
          // would give, without undoing and redoing the set.
          handle->edits.noteList(std::string(*loaded));
        } else {
          // The list as this handle saw it before its first change, so that
          // a save can apply to another program's file only what this
          // handle changed: the set is undone for a moment to take it.
          transaction.rollback();
          std::string base = doc.render();
          inistore::Transaction again(doc);
          const Status redone = setOnDocument(doc, item, arg);
          if (redone != Status::Ok) return redone;
          handle->edits.noteList(std::move(base));
          again.commit();
          handle->modified = 1;
          return Status::Ok;
        }
      }
    } else if (item.kind == ItemKind::AddResource) {
      handle->edits.noteAdded(*static_cast<const CfgRsrcRecord*>(arg.pointer));
    } else {
      handle->edits.noteValue(item.number, arg.value);
    }
  }
  transaction.commit();
  handle->modified = 1;
  return Status::Ok;
}

Status applyGet(CfgHandle* handle, const ItemInfo& item, void* out) {
  if (out == nullptr) return Status::InvalidArg;
  switch (item.kind) {
    case ItemKind::Scalar:
      // The store's result is not passed on: an absent key leaves the
      // caller's preset, and the call succeeds.
      cfgReadUnsigned(handle->document.get(), item.section, item.key, static_cast<std::uint32_t*>(out));
      return Status::Ok;
    case ItemKind::Board:
      return getBoard(handle->document.get(), static_cast<std::uint32_t*>(out));
    case ItemKind::Resources: {
      const Status result = readAllResources(handle->document.get(), static_cast<CfgRsrcList*>(out));
      if (result == Status::Ok || result == Status::NoResources) handle->listRead = true;
      return result;
    }
    case ItemKind::SectionList:
      return readSectionResources(handle->document.get(), *item.layout, static_cast<CfgRsrcList*>(out));
    case ItemKind::AddResource:
      break;
  }
  return Status::InvalidItem;
}

}  // namespace config
