// SPDX-License-Identifier: MIT
#include "config/resources.h"

#include <cstring>
#include <memory>
#include <vector>

#include "inistore/fold.h"

namespace config {

CfgAsrlAttrs asrlAttrTable[CFG_ASRL_ATTR_BLOCKS];

namespace {
// Only the chunks that hold a block handed out are made: the serial records
// of a large list sit at high positions, after every VXI and GPIB record.
constexpr std::size_t kExtraChunkBlocks = 64;
std::vector<std::unique_ptr<CfgAsrlAttrs[]>> extraBlockChunks;
}  // namespace

CfgAsrlAttrs* asrlAttrBlock(std::size_t k) {
  if (k < CFG_ASRL_ATTR_BLOCKS) return &asrlAttrTable[k];
  const std::size_t extra = k - CFG_ASRL_ATTR_BLOCKS;
  const std::size_t chunk = extra / kExtraChunkBlocks;
  if (extraBlockChunks.size() <= chunk) extraBlockChunks.resize(chunk + 1);
  if (!extraBlockChunks[chunk]) extraBlockChunks[chunk] = std::make_unique<CfgAsrlAttrs[]>(kExtraChunkBlocks);
  return &extraBlockChunks[chunk][extra % kExtraChunkBlocks];
}

const SectionLayout* rsrcSectionOf(std::uint32_t type) {
  for (const SectionLayout& layout : rsrcSections) {
    if (layout.type == type) return &layout;
  }
  return nullptr;
}

void copyField(char (&field)[CFG_TEXT_SIZE], std::string_view text) {
  const std::size_t n = text.size() < CFG_TEXT_SIZE - 1 ? text.size() : CFG_TEXT_SIZE - 1;
  if (n > 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace config
