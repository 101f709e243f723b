// SPDX-License-Identifier: MIT
// The INI store on arbitrary bytes: an untouched document saves back byte
// for byte, a save loads back to the same entries, and no write can change
// the file's structure.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "inistore/document.h"
#include "inistore/fold.h"

namespace {

using Entries = std::vector<std::tuple<std::string, std::string, std::string>>;

Entries entriesOf(const inistore::Document& doc) {
  Entries out;
  doc.forEachEntry([&](std::string_view s, std::string_view k, std::string_view v) {
    out.emplace_back(std::string(s), std::string(k), std::string(v));
  });
  return out;
}

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

std::string storable(std::string value) {
  for (char& c : value) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(24);
  const std::string key = input.ConsumeRandomLengthString(24);
  const std::string value = input.ConsumeRandomLengthString(64);
  const auto changes = input.ConsumeIntegral<std::uint16_t>();  // which changes the transaction makes
  const std::string text = input.ConsumeRemainingBytesAsString();

  inistore::Document loaded;
  loaded.parse(text);
  require(loaded.render() == text, "an untouched document saves back byte for byte");
  const Entries entries = entriesOf(loaded);
  inistore::Document again;
  again.parse(loaded.render());
  require(entriesOf(again) == entries, "a saved document loads back to the same entries");

  // One write: the store takes it or refuses it; either way what it holds
  // is what a save and a load give back.
  // A name already in the document is taken even when a new one of that
  // spelling would be refused, since its line is in the file already.
  const bool sectionTaken = loaded.hasSection(section) || inistore::Document::isValidName(section);
  const bool keyTaken = loaded.find(section, key).has_value() || inistore::Document::isValidName(key);
  // A value that would turn an existing key's line into a header is not.
  const bool headerLike = loaded.find(section, key).has_value() && !key.empty() && key.front() == '[' &&
                          value.find(']') != std::string::npos;
  const std::string before = loaded.render();
  const bool taken = loaded.write(section, key, value);
  require(taken == (sectionTaken && keyTaken && !headerLike), "exactly the valid or existing names are taken");
  if (!taken) require(loaded.render() == before, "a refused write changes nothing");
  if (taken) require(loaded.find(section, key) == storable(value), "a written value reads back");
  const std::string saved = loaded.render();
  inistore::Document reloaded;
  reloaded.parse(saved);
  require(entriesOf(reloaded) == entriesOf(loaded), "a write cannot change the file's structure");
  require(reloaded.render() == saved, "a reloaded document saves back the same text");

  // A transaction of some changes: rolled back, the document is as it was;
  // committed, it holds what a save and a load give back.
  const auto transact = [&](inistore::Document& doc) {
    doc.begin();
    std::string body;
    inistore::Document::appendEntry(body, "Name0", value);
    body += doc.lineEnd();
    inistore::Document::appendEntry(body, "NumOfResources", "1");
    body += doc.lineEnd();
    if (changes & 1) doc.write(section, key, value + "x");
    if (changes & 2) doc.removeSection(section);
    if (changes & 4) doc.addSectionText(key, body);
    if (changes & 8) doc.write(key, "Enabled0", value);
    if (changes & 16) doc.write(section, "k" + value, value);
    if (changes & 32) doc.removeSection(key);
    if (changes & 64) doc.write(key, key, section);
    if (changes & 128) (void)doc.find(section, key);  // a lookup may index a section midway
    if (changes & 256) doc.write(section, key, value);
    if (changes & 512) {
      // The section written back from its own entries, the first of each
      // key, and with one entry more when asked: as a full replacement
      // writes a table back.
      inistore::SectionBody body = doc.bodyFor(section);
      std::vector<std::string> keys;
      doc.scanEntries(section, [&](std::string_view k, std::string_view v) {
        for (const std::string& seen : keys) {
          if (inistore::foldEqual(seen, k)) return true;
        }
        keys.emplace_back(k);
        body.entry(k, v);
        return true;
      });
      const std::string extra = "Extra" + std::to_string(keys.size());
      bool extraTaken = false;
      for (const std::string& seen : keys) extraTaken = extraTaken || inistore::foldEqual(seen, extra);
      if ((changes & 1024) && !extraTaken) body.entry(extra, value);
      doc.updateSection(section, std::move(body));
    }
  };
  inistore::Document rolled;
  rolled.parse(saved);
  (void)rolled.find(section, key);
  transact(rolled);
  rolled.rollback();
  require(rolled.render() == saved, "a rolled back transaction changes nothing");
  require(entriesOf(rolled) == entriesOf(reloaded), "a rolled back transaction leaves every entry");
  require(rolled.find(section, key) == reloaded.find(section, key), "a rolled back transaction leaves every value");
  inistore::Document committed;
  committed.parse(saved);
  transact(committed);
  committed.commit();
  inistore::Document committedAgain;
  committedAgain.parse(committed.render());
  require(entriesOf(committedAgain) == entriesOf(committed), "a committed transaction is what the file says");
  require(committedAgain.render() == committed.render(), "a committed transaction saves back the same text");
  return 0;
}
