# Fails when a Windows program imports a library that is none of the system's
# protected known DLLs: Windows would look for such a library in the
# program's own folder before the program's first instruction, so a file of
# that name saved beside it would run in its place.
#
#   cmake -DOBJDUMP=objdump -DPROGRAM=file.exe [-DEXPECT_REJECTED=name.dll] -P check_imports.cmake
#
# With EXPECT_REJECTED it passes only when that library, and no other, is
# found outside the list: the check shown to catch what it is for.

cmake_minimum_required(VERSION 3.20)

# In KnownDLLs on every Windows from 7 to 11 (ntdll is always the system's).
set(known_dlls advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll
    shell32.dll shlwapi.dll user32.dll ws2_32.dll)

foreach(variable OBJDUMP PROGRAM)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM} shows no import at all: not the program looked for")
endif()

set(outside "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST known_dlls)
    list(APPEND outside ${lower})
  endif()
endforeach()

if(DEFINED EXPECT_REJECTED)
  string(TOLOWER "${EXPECT_REJECTED}" expected)
  if(NOT outside STREQUAL expected)
    message(FATAL_ERROR "expected exactly ${expected} outside the known DLLs, found: '${outside}'")
  endif()
  message(STATUS "${PROGRAM}: ${expected} found outside the known DLLs, as it should be")
elseif(outside)
  message(FATAL_ERROR "${PROGRAM} imports libraries that are not known DLLs: ${outside}")
else()
  message(STATUS "${PROGRAM}: every import is a known DLL")
endif()
