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
  const std::string before = loaded.render();
  const bool taken = loaded.write(section, key, value);
  require(taken == (sectionTaken && keyTaken), "exactly the valid or existing names are taken");
  if (!taken) require(loaded.render() == before, "a refused write changes nothing");
  if (taken) require(loaded.find(section, key) == storable(value), "a written value reads back");
  const std::string saved = loaded.render();
  inistore::Document reloaded;
  reloaded.parse(saved);
  require(entriesOf(reloaded) == entriesOf(loaded), "a write cannot change the file's structure");
  require(reloaded.render() == saved, "a reloaded document saves back the same text");
  return 0;
}
