# SPDX-License-Identifier: MIT
# The seven functions the library exports: the one list that the Linux
# version script, the Windows module definition file and the export check
# are made from.
set(INICONF_EXPORTS cfgOpen cfgOpenIni cfgClose cfgSetConfigItem cfgGetConfigItem cfgIsValidRsrcName
                    cfgFreeRsrcList)

# Writes the version script and the module definition file into `dir`.
function(iniconf_write_export_lists dir)
  set(map "{\nglobal:\n")
  set(def "LIBRARY iniconf.dll\nEXPORTS\n")
  foreach(name IN LISTS INICONF_EXPORTS)
    string(APPEND map "  ${name};\n")
    string(APPEND def "  ${name}\n")
  endforeach()
  string(APPEND map "local:\n  *;\n};\n")
  file(CONFIGURE OUTPUT ${dir}/exports.map CONTENT "${map}")
  file(CONFIGURE OUTPUT ${dir}/iniconf.def CONTENT "${def}")
endfunction()
