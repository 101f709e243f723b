// SPDX-License-Identifier: MIT
// Resource records between the library's C layout and the package's frozen
// dataclasses (iniconf.records.Resource and SerialSettings).
//
// A read makes thousands of records, so they are made without running the
// dataclasses' __init__: each object is allocated and its slots set through
// the class's own slot descriptors, with the values that __init__ would have
// normalised them to (records.py says which).
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "iniconf.h"

namespace pyext {

// Records with the serial blocks they point to, for a set.
struct RecordList {
  std::vector<CfgRsrcRecord> records;
  std::unique_ptr<CfgAsrlAttrs[]> blocks;  // one per record; never moves
};

class RecordShapes {
 public:
  // The classes and, by code, the members of the enums that the fields
  // hold: `interfaces` every interface code, the others the serial codes
  // that have a word.
  RecordShapes(pybind11::type resource, pybind11::type serial, pybind11::dict interfaces, pybind11::dict parity,
               pybind11::dict stopBits, pybind11::dict flowControl);

  // The records as Resource objects. The serial blocks they point to are
  // cleared once read.
  pybind11::list toPython(const CfgRsrcRecord* records, std::uint32_t count) const;
  // One record from a Resource; `block` receives its serial settings. A
  // value that no record can hold is refused with a StatusError
  // (CFG_ERR_INVALID_ARG) naming the field ("resource.alias", or with
  // the index in `what`, "resources[2].alias").
  CfgRsrcRecord fromPython(pybind11::handle resource, CfgAsrlAttrs& block, const char* what) const;
  RecordList fromPython(pybind11::handle resources, const char* what) const;

 private:
  // A slot of a class: its descriptor, got and set directly.
  struct Slot {
    PyObject* descriptor = nullptr;  // borrowed: the class holds it
    PyObject* get(PyObject* object) const;
    void set(PyObject* object, PyObject* value) const;  // steals `value`
  };
  static Slot slotOf(const pybind11::type& type, const char* name);
  struct CodeTable {
    explicit CodeTable(const pybind11::dict& members);
    // The member for `code`, or the number itself (a new reference).
    PyObject* valueOf(std::uint32_t code) const;
    std::vector<PyObject*> byCode;  // borrowed: `members` holds them
    pybind11::dict members;
  };

  PyObject* makeResource(const CfgRsrcRecord& record) const;
  CfgRsrcRecord recordOf(PyObject* resource, CfgAsrlAttrs& block, const char* what, std::size_t index,
                         bool listed) const;
  PyObject* makeSerial(const CfgAsrlAttrs& block) const;

  pybind11::type resourceType_, serialType_;
  struct ResourceSlots {
    Slot name, alias, interface, enabled, isStatic, serial, address, aliasOnly;
  } resource_;
  struct SerialSlots {
    Slot systemName, baudRate, dataBits, parity, stopBits, flowControl;
  } serial_;
  CodeTable interfaceCodes_, parityCodes_, stopBitsCodes_, flowControlCodes_;
};

}  // namespace pyext
