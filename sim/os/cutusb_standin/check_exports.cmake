# Checks a stand-in CUTUSB.DLL as the build makes it, from its PE headers as objdump -p prints
# them: it exports exactly the ordinals given, by ordinal alone (its export table holds no names),
# under the library name given, and it imports only the system's own DLLs, so that it loads
# wherever it is copied. Fails the build otherwise.
#
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> -DNAME=CUTUSB.DLL "-DORDINALS=2;3;4;8;9"
#         -P check_exports.cmake
foreach(variable IN ITEMS OBJDUMP DLL NAME ORDINALS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_exports.cmake: ${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${errors}")
endif()

set(problems "")

# The export directory: its name, and the number of names (0 for exports by ordinal alone).
string(REGEX MATCH "\nName[ \t]+[0-9a-fA-F]+ ([^\n]*)\n" _ "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL NAME)
  list(APPEND problems "the export directory names the library '${CMAKE_MATCH_1}', not '${NAME}'")
endif()
string(REGEX MATCH "\\[Name Pointer/Ordinal\\] Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
set(names "${CMAKE_MATCH_1}")
if(NOT names MATCHES "^0+$")
  list(APPEND problems "the export table holds names (0x${names} of them)")
endif()

# Every entry of the export address table: "[   0] +base[   2] 4a36 Export RVA".
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ [A-Za-z]+ RVA" entries "${dump}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\\+base\\[ *([0-9]+)\\] [0-9a-fA-F]+ ([A-Za-z]+)" _ "${entry}")
  list(APPEND exported ${CMAKE_MATCH_1})
  if(NOT CMAKE_MATCH_2 STREQUAL "Export")
    list(APPEND problems "ordinal ${CMAKE_MATCH_1} is a ${CMAKE_MATCH_2}, not a function")
  endif()
endforeach()
list(SORT exported COMPARE NATURAL)
set(expected ${ORDINALS})
list(SORT expected COMPARE NATURAL)
if(NOT exported STREQUAL expected)
  list(APPEND problems "exports the ordinals '${exported}', not '${expected}'")
endif()

# Imports: the system's DLLs only, not MinGW's runtime (libstdc++-6.dll, libgcc_s_*.dll,
# libwinpthread-1.dll).
string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${dump}")
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" import "${import}")
  if(import MATCHES "^lib")
    list(APPEND problems "it needs ${import} beside it")
  endif()
endforeach()

if(problems)
  list(JOIN problems "; " text)
  message(FATAL_ERROR "${DLL}: ${text}")
endif()
