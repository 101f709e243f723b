// SPDX-License-Identifier: MIT
// The extension module iniconf._native._core: the library's handle, its record
// conversion and its classifier, and the tool's tables of names, for the
// Python package around it (python/src/iniconf).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "admin/alias_rules.h"
#include "admin/document_input.h"
#include "admin/error.h"
#include "admin/serial_words.h"
#include "admin/settings.h"
#include "admin/transfer.h"
#include "config/tool_access.h"
#include "handle.h"
#include "iniconf.h"
#include "records.h"
#include "status_error.h"
#include "text.h"

namespace py = pybind11;

namespace pyext {
namespace {

std::uint32_t classify(const py::str& name) {
  const std::string bytes = bytesOf(name);
  // A name with a NUL in it is no name the library could be given.
  if (bytes.find('\0') != std::string::npos) return CFG_RSRC_INVALID;
  // The library sees a C string, which ends at the first NUL: without the test above, "COM1"
  // followed by a NUL and "x" would be judged as "COM1" alone.
  return cfgIsValidRsrcName(bytes.c_str());
}

std::string machinePath() {
  std::string path;
  config::PathSource from = config::PathSource::Default;
  // `from` is there only because the call takes it; just the path goes back to Python. A false
  // result becomes a StatusError, which the translator registered below turns into a Python
  // exception.
  if (!config::machinePath(path, from)) {
    throw StatusError(CFG_ERR_OPEN, "the configuration path is longer than 127 characters");
  }
  return path;
}

// Python gets a list of plain tuples through pybind11/stl.h, so callers tell the values apart by
// position alone: name, item number, meaning. Reordering them here changes what Python reads.
std::vector<std::tuple<std::string, std::int32_t, std::string>> toolSettings() {
  std::vector<std::tuple<std::string, std::int32_t, std::string>> table;
  for (const admin::Setting& s : admin::kSettings) table.emplace_back(s.name, s.item, s.meaning);
  return table;
}

// The tool's serial words by kind: "parity", "stop_bits", "flow_control".
struct SerialWords {
  const char* kind;
  // Text to code, where an empty optional reaches Python as None. Plain function pointers let the
  // table below be constexpr.
  std::optional<std::uint32_t> (*code)(const std::string&);
  std::string (*word)(std::uint32_t);
};
constexpr SerialWords kSerialWords[] = {
    {"parity", admin::parityCode, admin::parityWord},
    {"stop_bits", admin::stopBitsCode, admin::stopBitsWord},
    {"flow_control", admin::flowControlCode, admin::flowControlWord},
};
// Returns a reference into a table that lives as long as the module, so callers can use it after
// the loop. The match is exact: "parity" finds its row, "Parity" raises ValueError.
const SerialWords& serialWords(const std::string& kind) {
  for (const SerialWords& w : kSerialWords) {
    if (kind == w.kind) return w;
  }
  throw py::value_error("no serial setting " + kind);
}

// The package builds the exception object, so the choice of class lies in Python. The five values
// go by position and must keep the order that _from_status takes them in.
void raiseStatus(const StatusError& e) {
  const py::object error =
      py::module_::import("iniconf.errors").attr("_from_status")(e.code, e.what(), e.reason, e.step, e.errnum);
  // The type is read from the object itself, so whichever class the package picked is the one
  // raised. PyErr_SetObject takes its own references, so `error` can drop its one on return.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

// A refusal of an operation, as the package's exception for its kind.
void raiseAdmin(const admin::Error& e) {
  const py::object error =
      py::module_::import("iniconf.errors").attr("_from_admin")(admin::kindName(e.kind), strOf(e.what()));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

// Needs no Handle: both texts are parsed here, and swapping them reverses the direction of the
// result.
std::vector<std::string> diffTexts(const py::str& a, const py::str& b) {
  return admin::diffDocuments(admin::parseDocument(bytesOf(a), "$"), admin::parseDocument(bytesOf(b), "$"));
}

}  // namespace
}  // namespace pyext

// The name must match that of the compiled file, because Python looks for the init function
// PyInit__core that this macro defines.
PYBIND11_MODULE(_core, m) {
  using namespace pyext;
  m.doc() = "The compiled part of iniconf: the library's handle and records. Use the iniconf package instead.";

  // pybind11 asks the translator registered last first. An exception that neither catch takes
  // leaves the lambda and is offered to the earlier ones, which is how std::bad_alloc still
  // becomes MemoryError.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Rethrowing is the way to get at the type behind an exception_ptr; a null one must not be
      // rethrown.
      if (p) std::rethrow_exception(p);
    } catch (const StatusError& e) {
      raiseStatus(e);
    } catch (const admin::Error& e) {
      raiseAdmin(e);
    }
  });

  m.attr("SAVE_LOCK_TIMEOUT_MS") = CFG_SAVE_LOCK_TIMEOUT_MS;
  m.def("classify", &classify, py::arg("name"), "The interface type code of a resource name, 0 when invalid.");
  m.def("machine_path", &machinePath, "The machine's configuration path.");
  m.def(
      "path_exists", [](const std::string& path) { return config::pathExists(path); }, py::arg("path"),
      "Whether anything is at the path.");
  m.attr("DOCUMENT_LIMIT") = admin::kDocumentLimit;
  m.def("diff_documents", &diffTexts, py::arg("a"), py::arg("b"),
        "What differs from document a to document b (JSON texts), one line each.");
  m.def("tool_settings", &toolSettings, "The tool's settings: (name, item number, meaning).");
  m.def(
      "serial_word", [](const std::string& kind, std::uint32_t code) { return serialWords(kind).word(code); },
      py::arg("kind"), py::arg("code"), "The tool's word for a serial code; the number for a code without one.");
  // Two failures stay apart here: an unknown kind raises ValueError, while text that has no code
  // gives None.
  m.def(
      "serial_code", [](const std::string& kind, const std::string& text) { return serialWords(kind).code(text); },
      py::arg("kind"), py::arg("text"), "The code that the tool reads a word or a number as; None for anything else.");
  // Goes through bytesOf as Handle::setAlias does, so both judge an alias by the same bytes.
  m.def(
      "alias_problem", [](const py::str& alias) { return admin::aliasProblem(bytesOf(alias)); }, py::arg("alias"),
      "Why the tool would refuse an alias, or None.");

  // Python builds this from its own classes and tables and passes it to the Handle methods that
  // convert records. The last four arguments are all dicts, so a change of their order would still
  // compile; keep the names in step with the constructor.
  py::class_<RecordShapes>(m, "RecordShapes")
      .def(py::init<py::type, py::type, py::dict, py::dict, py::dict, py::dict>(), py::arg("resource"),
           py::arg("serial"), py::arg("interfaces"), py::arg("parity"), py::arg("stop_bits"), py::arg("flow_control"));

  // There is no init, so Python gets a Handle only from open or trial_copy, and owns it through
  // the returned unique_ptr. One that is collected without close is released unsaved. After close,
  // close_if_unchanged or discard, even a failed one, path and the other properties still answer,
  // but calls that need the configuration raise.
  py::class_<Handle>(m, "Handle")
      .def_static("open", &Handle::open, py::arg("path"))
      .def_property_readonly("path", &Handle::path)
      .def_property_readonly("existed", &Handle::existed)
      .def_property_readonly("changed", &Handle::changed)
      .def_property_readonly("closed", &Handle::closed)
      .def("close", &Handle::close)
      .def("close_if_unchanged", &Handle::closeIfUnchanged)
      .def("discard", &Handle::discard)
      .def("trial_copy", &Handle::trialCopy)
      .def("setting", &Handle::setting, py::arg("item"))
      .def("set_setting", &Handle::setSetting, py::arg("item"), py::arg("value"))
      .def("board", &Handle::board, py::arg("number"))
      .def("set_board", &Handle::setBoard, py::arg("number"), py::arg("flagged"))
      .def("boards_held", &Handle::boardsHeld)
      .def("resources", &Handle::resources, py::arg("shapes"))
      .def("replace_resources", &Handle::replaceResources, py::arg("shapes"), py::arg("resources"))
      .def("add", &Handle::add, py::arg("shapes"), py::arg("resource"), py::arg("force"))
      .def("remove", &Handle::remove, py::arg("shapes"), py::arg("name_or_alias"))
      .def("set_alias", &Handle::setAlias, py::arg("name"), py::arg("alias"), py::arg("force"))
      .def("remove_alias", &Handle::removeAlias, py::arg("alias"))
      .def("resolve", &Handle::resolve, py::arg("alias"))
      .def("find", &Handle::find, py::arg("name_or_alias"), py::arg("with_alias_only"))
      .def("export_document", &Handle::exportDocument)
      .def("import_document", &Handle::importDocument, py::arg("text"), py::arg("dry_run"));
}
