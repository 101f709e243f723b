// SPDX-License-Identifier: MIT
#include "records.h"

#include <cstring>
#include <string>

#include "status_error.h"

namespace py = pybind11;

namespace pyext {
namespace {

// Converts between the library's records and Python Resource objects, in both directions. Going
// out, toPython allocates each object and fills its slots through the descriptors gathered in the
// RecordShapes constructor, with codes turned into enum members by the CodeTables. Coming in, both
// fromPython forms hand each object to recordOf, which reads the same slots, checks type and range
// and fills a C record. Both ways the interface is worked out from the name, and it decides how
// ifaceData is used. The interpreter's lock must be held throughout, since objects are made and
// counted at nearly every step.
constexpr std::size_t kMaxText = CFG_TEXT_SIZE - 1;

// The serial settings of a new ASRL entry, as the tool's add gives them.
constexpr CfgAsrlAttrs kDefaultSerial = {"", 9600, 8, 0, 10, 0};

PyObject* newReference(PyObject* object) {
  Py_INCREF(object);
  return object;
}

// Field text as the library holds it: bytes that need not be UTF-8, which
// come back unchanged through the "surrogateescape" handler.
PyObject* textOf(const char* field) {
  // strnlen stops at 127 bytes, so a field without a terminator is not read past its end.
  PyObject* text = PyUnicode_DecodeUTF8(field, static_cast<Py_ssize_t>(strnlen(field, kMaxText)), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return text;
}

PyObject* numberOf(std::uint32_t value) {
  PyObject* number = PyLong_FromUnsignedLong(value);
  if (number == nullptr) throw py::error_already_set();
  return number;
}

// Where a value came from, for the message of a refusal.
struct Where {
  const char* what;
  std::size_t index;
  bool listed;
  std::string field(const char* name) const {
    return listed ? std::string(what) + "[" + std::to_string(index) + "]." + name : std::string(what) + "." + name;
  }
};

[[noreturn]] void refuse(const Where& where, const char* field, const char* why) {
  throw StatusError(CFG_ERR_INVALID_ARG, where.field(field) + " " + why);
}

void copyText(char (&out)[CFG_TEXT_SIZE], PyObject* value, const Where& where, const char* field) {
  if (!PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError, (where.field(field) + " must be a str").c_str());
    throw py::error_already_set();
  }
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(value, &size);
  // Declared outside the branch so that the encoded bytes live until the memcpy; `bytes` points
  // into them. On the quick way above, the str itself keeps the buffer.
  py::object encoded;
  if (bytes == nullptr) {
    // Text that was read as bytes that are not UTF-8 goes back as those bytes.
    PyErr_Clear();
    encoded = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(value, "utf-8", "surrogateescape"));
    if (!encoded) throw py::error_already_set();
    bytes = PyBytes_AS_STRING(encoded.ptr());
    size = PyBytes_GET_SIZE(encoded.ptr());
  }
  // The limit counts UTF-8 bytes, not characters: 64 characters of two bytes each make 128 and are
  // refused, while 63 make 126 and fit with room for the terminator.
  if (static_cast<std::size_t>(size) > kMaxText) refuse(where, field, "is longer than 127 bytes");
  if (std::memchr(bytes, '\0', static_cast<std::size_t>(size)) != nullptr)
    refuse(where, field, "holds a NUL character");
  std::memcpy(out, bytes, static_cast<std::size_t>(size));
  out[size] = '\0';
}

std::uint32_t unsignedOf(PyObject* value, const Where& where, const char* field) {
  // Enum members that derive from int pass this check, as does bool, so a field may hold a member
  // or a plain number, the two things valueOf gives.
  if (!PyLong_Check(value)) {
    PyErr_SetString(PyExc_TypeError, (where.field(field) + " must be an int").c_str());
    throw py::error_already_set();
  }
  const unsigned long number = PyLong_AsUnsignedLong(value);
  // The value -1 is both the error mark and, where unsigned long has 32 bits, the valid
  // 4294967295, so the pending error decides. Negative numbers end here too. The error is cleared
  // because a StatusError takes its place.
  if (number == static_cast<unsigned long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    refuse(where, field, "is not an unsigned 32-bit number");
  }
  // Needed where unsigned long has 64 bits: 4294967296 converts without an error there and would
  // be cut to 0 by the cast.
  if (number > 0xFFFFFFFFul) refuse(where, field, "is not an unsigned 32-bit number");
  return static_cast<std::uint32_t>(number);
}

}  // namespace

PyObject* RecordShapes::Slot::get(PyObject* object) const {
  // slotOf accepts only member descriptors, whose type has both tp_descr_get and tp_descr_set, so
  // neither pointer is tested here or in set. An object of another class makes the call fail with
  // a TypeError, which is how a serial value of the wrong type is refused.
  PyObject* value = Py_TYPE(descriptor)->tp_descr_get(descriptor, object, reinterpret_cast<PyObject*>(Py_TYPE(object)));
  if (value == nullptr) throw py::error_already_set();
  return value;
}

void RecordShapes::Slot::set(PyObject* object, PyObject* value) const {
  const int result = Py_TYPE(descriptor)->tp_descr_set(descriptor, object, value);
  // The slot takes its own reference, so the one handed in is dropped on success and failure
  // alike. Writing through the descriptor also passes by the __setattr__ with which a frozen
  // dataclass refuses changes.
  Py_DECREF(value);
  if (result != 0) throw py::error_already_set();
}

RecordShapes::Slot RecordShapes::slotOf(const py::type& type, const char* name) {
  PyObject* descriptor = PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(type.ptr())->tp_dict, name);
  if (descriptor == nullptr || !PyObject_TypeCheck(descriptor, &PyMemberDescr_Type)) {
    throw py::type_error(std::string(py::str(type.attr("__name__"))) + "." + name + " is not a slot");
  }
  return Slot{descriptor};
}

RecordShapes::CodeTable::CodeTable(const py::dict& byCodeMembers) : members(byCodeMembers) {
  for (const auto [code, member] : members) {
    const auto c = code.cast<std::size_t>();
    // Codes index the vector, with null in the gaps: a dict with codes 0 and 3 gives four places,
    // 1 and 2 of them null, and valueOf answers those with the plain number.
    if (c >= byCode.size()) byCode.resize(c + 1, nullptr);
    byCode[c] = member.ptr();
  }
}

PyObject* RecordShapes::CodeTable::valueOf(std::uint32_t code) const {
  if (code < byCode.size() && byCode[code] != nullptr) return newReference(byCode[code]);
  return numberOf(code);
}

RecordShapes::RecordShapes(py::type resource, py::type serial, py::dict interfaces, py::dict parity, py::dict stopBits,
                           py::dict flowControl)
    : resourceType_(std::move(resource)),
      serialType_(std::move(serial)),
      interfaceCodes_(interfaces),
      parityCodes_(parity),
      stopBitsCodes_(stopBits),
      flowControlCodes_(flowControl) {
  resource_ = {slotOf(resourceType_, "name"),    slotOf(resourceType_, "alias"),     slotOf(resourceType_, "interface"),
               slotOf(resourceType_, "enabled"), slotOf(resourceType_, "static"),    slotOf(resourceType_, "serial"),
               slotOf(resourceType_, "address"), slotOf(resourceType_, "alias_only")};
  serial_ = {slotOf(serialType_, "system_name"), slotOf(serialType_, "baud_rate"), slotOf(serialType_, "data_bits"),
             slotOf(serialType_, "parity"),      slotOf(serialType_, "stop_bits"), slotOf(serialType_, "flow_control")};
  // Checked once here so that makeResource finds a member for each of these codes. The serial
  // tables may have gaps, which valueOf fills with numbers.
  for (std::uint32_t type : {CFG_RSRC_INVALID, CFG_RSRC_VXI, CFG_RSRC_GPIB, CFG_RSRC_ASRL, CFG_RSRC_GPIB_VXI,
                             CFG_RSRC_VXI_MEMACC, CFG_RSRC_GPIB_VXI_MEMACC, CFG_RSRC_TCPIP, CFG_RSRC_OTHER}) {
    if (type >= interfaceCodes_.byCode.size() || interfaceCodes_.byCode[type] == nullptr) {
      throw py::value_error("no Interface member for type code " + std::to_string(type));
    }
  }
}

PyObject* RecordShapes::makeSerial(const CfgAsrlAttrs& block) const {
  auto* type = reinterpret_cast<PyTypeObject*>(serialType_.ptr());
  // tp_alloc gives zeroed memory without running __new__ or __init__, so each slot has to be set
  // below. `object` owns the new instance until release(), so a throw midway frees it with
  // whatever was set.
  py::object object = py::reinterpret_steal<py::object>(type->tp_alloc(type, 0));
  if (!object) throw py::error_already_set();
  PyObject* o = object.ptr();
  serial_.systemName.set(o, textOf(block.systemName));
  serial_.baudRate.set(o, numberOf(block.baudRate));
  serial_.dataBits.set(o, numberOf(block.dataBits));
  serial_.parity.set(o, parityCodes_.valueOf(block.parity));
  serial_.stopBits.set(o, stopBitsCodes_.valueOf(block.stopBits));
  serial_.flowControl.set(o, flowControlCodes_.valueOf(block.flowCtrl));
  return object.release().ptr();
}

// The fields that do not apply to a record hold None, as Resource's
// __init__ leaves them: no static flag for TCPIP and alias-only entries, an
// address only for GPIB-VXI entries, serial settings only for ASRL ones.
PyObject* RecordShapes::makeResource(const CfgRsrcRecord& record) const {
  auto* type = reinterpret_cast<PyTypeObject*>(resourceType_.ptr());
  py::object object = py::reinterpret_steal<py::object>(type->tp_alloc(type, 0));
  if (!object) throw py::error_already_set();
  PyObject* o = object.ptr();
  const std::uint32_t iface = cfgIsValidRsrcName(record.name);
  const bool aliasOnly = record.aliasOnly != 0;
  resource_.name.set(o, textOf(record.name));
  resource_.alias.set(o, textOf(record.alias));
  resource_.interface.set(o, interfaceCodes_.valueOf(iface));
  resource_.enabled.set(o, numberOf(record.enabled));
  const bool hasStatic = !aliasOnly && iface != CFG_RSRC_TCPIP;
  resource_.isStatic.set(o, hasStatic ? numberOf(record.isStatic) : newReference(Py_None));
  CfgAsrlAttrs* block = !aliasOnly && iface == CFG_RSRC_ASRL ? record.ifaceData.asrlAttrs : nullptr;
  resource_.serial.set(o, block != nullptr ? makeSerial(*block) : newReference(Py_None));
  // The library does not clear its blocks between reads, so a number that
  // the file lacks would report what the last read left there; cleared once
  // read, it reads as 0, as on the first read, whatever was read before.
  if (block != nullptr) std::memset(block, 0, sizeof *block);
  const bool hasAddress = !aliasOnly && iface == CFG_RSRC_GPIB_VXI;
  resource_.address.set(o, hasAddress ? numberOf(record.ifaceData.address) : newReference(Py_None));
  resource_.aliasOnly.set(o, newReference(aliasOnly ? Py_True : Py_False));
  return object.release().ptr();
}

namespace {

// The collector would walk the new records again and again while thousands
// are made, none of which can be garbage yet.
class CollectorPaused {
 public:
  // PyGC_Disable tells whether the collector was on, so one that the program had switched off
  // stays off afterwards.
  CollectorPaused() : wasEnabled_(PyGC_Disable() != 0) {}
  ~CollectorPaused() {
    if (wasEnabled_) PyGC_Enable();
  }
  CollectorPaused(const CollectorPaused&) = delete;
  CollectorPaused& operator=(const CollectorPaused&) = delete;

 private:
  bool wasEnabled_;
};

}  // namespace

py::list RecordShapes::toPython(const CfgRsrcRecord* records, std::uint32_t count) const {
  py::list list(count);
  const CollectorPaused paused;
  // PyList_SET_ITEM takes over the reference and drops no old item, which suits a fresh list whose
  // places are still null. If a record fails, the list is freed with the rest still null, and the
  // pause ends as well.
  for (std::uint32_t i = 0; i < count; ++i) PyList_SET_ITEM(list.ptr(), i, makeResource(records[i]));
  return list;
}

// For an ASRL name the returned record points into `block`, so the caller must keep the block in
// place for as long as the record is used. The object's own interface field is not read.
CfgRsrcRecord RecordShapes::recordOf(PyObject* resource, CfgAsrlAttrs& block, const char* what, std::size_t index,
                                     bool listed) const {
  const Where where{what, index, listed};
  if (!PyObject_TypeCheck(resource, reinterpret_cast<PyTypeObject*>(resourceType_.ptr()))) {
    const std::string place = listed ? std::string(what) + "[" + std::to_string(index) + "]" : std::string(what);
    PyErr_Format(PyExc_TypeError, "%s must be a Resource, not %s", place.c_str(), Py_TYPE(resource)->tp_name);
    throw py::error_already_set();
  }
  const auto field = [&](const Slot& slot) { return py::reinterpret_steal<py::object>(slot.get(resource)); };
  CfgRsrcRecord record{};
  copyText(record.name, field(resource_.name).ptr(), where, "name");
  copyText(record.alias, field(resource_.alias).ptr(), where, "alias");
  record.enabled = unsignedOf(field(resource_.enabled).ptr(), where, "enabled");
  const py::object isStatic = field(resource_.isStatic);
  record.isStatic = isStatic.is_none() ? 0 : unsignedOf(isStatic.ptr(), where, "static");
  record.aliasOnly = PyObject_IsTrue(field(resource_.aliasOnly).ptr()) == 1 ? 1 : 0;
  const std::uint32_t iface = cfgIsValidRsrcName(record.name);
  if (iface == CFG_RSRC_GPIB_VXI) {
    const py::object address = field(resource_.address);
    record.ifaceData.address = address.is_none() ? 0 : unsignedOf(address.ptr(), where, "address");
  } else if (iface == CFG_RSRC_ASRL) {
    const py::object serial = field(resource_.serial);
    // Set before looking at `serial`, so None leaves the defaults of a new entry. This holds for
    // an alias-only entry with an ASRL name too, as aliasOnly is not asked here.
    block = kDefaultSerial;
    if (!serial.is_none()) {
      // The outer part of the path for messages: for index 2 of "resources" it is
      // "resources[2].serial", so a refused parity is named "resources[2].serial.parity". It must
      // outlive serialWhere, which keeps only the pointer.
      const std::string prefix = where.field("serial");
      const Where serialWhere{prefix.c_str(), 0, false};
      const auto part = [&](const Slot& slot) { return py::reinterpret_steal<py::object>(slot.get(serial.ptr())); };
      copyText(block.systemName, part(serial_.systemName).ptr(), serialWhere, "system_name");
      block.baudRate = unsignedOf(part(serial_.baudRate).ptr(), serialWhere, "baud_rate");
      block.dataBits = unsignedOf(part(serial_.dataBits).ptr(), serialWhere, "data_bits");
      block.parity = unsignedOf(part(serial_.parity).ptr(), serialWhere, "parity");
      block.stopBits = unsignedOf(part(serial_.stopBits).ptr(), serialWhere, "stop_bits");
      block.flowCtrl = unsignedOf(part(serial_.flowControl).ptr(), serialWhere, "flow_control");
    }
    record.ifaceData.asrlAttrs = &block;
  }
  return record;
}

CfgRsrcRecord RecordShapes::fromPython(py::handle resource, CfgAsrlAttrs& block, const char* what) const {
  return recordOf(resource.ptr(), block, what, 0, false);
}

RecordList RecordShapes::fromPython(py::handle resources, const char* what) const {
  const py::list items = py::list(py::reinterpret_borrow<py::iterable>(resources));
  RecordList out;
  const std::size_t count = items.size();
  out.records.reserve(count);
  // Space for all blocks is taken before the first record is made: growing it later would leave
  // earlier records with stale pointers. Blocks of names other than ASRL stay zero and unused.
  out.blocks = std::make_unique<CfgAsrlAttrs[]>(count);
  for (std::size_t i = 0; i < count; ++i) {
    out.records.push_back(
        recordOf(PyList_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i)), out.blocks[i], what, i, true));
  }
  return out;
}

}  // namespace pyext
