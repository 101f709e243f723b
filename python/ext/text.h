// SPDX-License-Identifier: MIT
// Text between Python and the library: a str is the bytes the library
// keeps, UTF-8 with the bytes that were not UTF-8 when read
// ("surrogateescape") as they were.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>

namespace pyext {

inline std::string bytesOf(const pybind11::str& text) {
  const pybind11::bytes encoded =
      pybind11::reinterpret_steal<pybind11::bytes>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
  if (!encoded) throw pybind11::error_already_set();
  return std::string(encoded);
}

inline pybind11::str strOf(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw pybind11::error_already_set();
  return pybind11::reinterpret_steal<pybind11::str>(text);
}

}  // namespace pyext
