# Fails unless a Windows program's load configuration tells the loader to
# take the libraries its imports need from the system folder only
# (DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32, 0x800). Read from the
# file's bytes at the PE32+ offsets written out below.
#
#   cmake -DPROGRAM=file.exe [-DEXPECT_MISSING=ON] -P check_load_config.cmake
#
# With EXPECT_MISSING it passes only for a program that has no load
# configuration: the check shown to catch what it is for.

cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED PROGRAM)
  message(FATAL_ERROR "PROGRAM is not set")
endif()

# The little-endian number of LENGTH bytes at OFFSET.
function(read_number out offset length)
  file(READ ${PROGRAM} hex OFFSET ${offset} LIMIT ${length} HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR expected "${length} * 2")
  if(NOT digits EQUAL expected)
    message(FATAL_ERROR "${PROGRAM} ends before offset ${offset} + ${length}")
  endif()
  set(big "")
  foreach(i RANGE 0 ${length})
    if(i LESS length)
      math(EXPR at "${i} * 2")
      string(SUBSTRING "${hex}" ${at} 2 byte)
      set(big "${byte}${big}")
    endif()
  endforeach()
  math(EXPR value "0x${big}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

read_number(header 60 4)                      # e_lfanew
read_number(signature ${header} 4)
if(NOT signature EQUAL 17744)                 # "PE\0\0"
  message(FATAL_ERROR "${PROGRAM} has no PE header")
endif()
math(EXPR optional "${header} + 24")
read_number(magic ${optional} 2)
if(NOT magic EQUAL 523)                       # 0x20b, PE32+
  message(FATAL_ERROR "${PROGRAM} is not a PE32+ image")
endif()
math(EXPR at "${optional} + 108")
read_number(directories ${at} 4)              # NumberOfRvaAndSizes
set(rva 0)
set(directory_size 0)
if(directories GREATER 10)
  math(EXPR at "${optional} + 112 + 10 * 8")  # IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG
  read_number(rva ${at} 4)
  math(EXPR at "${at} + 4")
  read_number(directory_size ${at} 4)
endif()

if(rva EQUAL 0)
  if(EXPECT_MISSING)
    message(STATUS "${PROGRAM}: no load configuration, as it should be")
    return()
  endif()
  message(FATAL_ERROR "${PROGRAM} has no load configuration: the loader seeks its imports' libraries beside it")
endif()
if(EXPECT_MISSING)
  message(FATAL_ERROR "${PROGRAM} was expected to have no load configuration, and has one at ${rva}")
endif()

# The section whose file data holds the structure.
math(EXPR at "${header} + 6")
read_number(section_count ${at} 2)
math(EXPR at "${header} + 20")
read_number(optional_size ${at} 2)
math(EXPR sections "${optional} + ${optional_size}")
set(offset "")
math(EXPR last "${section_count} - 1")
foreach(i RANGE 0 ${last})
  math(EXPR section "${sections} + ${i} * 40")
  math(EXPR at "${section} + 12")
  read_number(start ${at} 4)                  # VirtualAddress
  math(EXPR at "${section} + 16")
  read_number(raw_size ${at} 4)               # SizeOfRawData
  math(EXPR at "${section} + 20")
  read_number(raw_start ${at} 4)              # PointerToRawData
  math(EXPR end "${start} + ${raw_size}")
  if(NOT rva LESS start AND rva LESS end)
    math(EXPR offset "${raw_start} + ${rva} - ${start}")
  endif()
endforeach()
if(offset STREQUAL "")
  message(FATAL_ERROR "${PROGRAM}: the load configuration at ${rva} lies in no section")
endif()

read_number(size ${offset} 4)
if(NOT size EQUAL directory_size)
  message(FATAL_ERROR "${PROGRAM}: the load configuration says it has ${size} bytes, its directory entry ${directory_size}")
endif()
if(size LESS 80)
  message(FATAL_ERROR "${PROGRAM}: a load configuration of ${size} bytes ends before DependentLoadFlags")
endif()
math(EXPR at "${offset} + 78")
read_number(flags ${at} 2)                    # DependentLoadFlags
if(NOT flags EQUAL 2048)
  message(FATAL_ERROR "${PROGRAM}: DependentLoadFlags is ${flags}, not LOAD_LIBRARY_SEARCH_SYSTEM32 (2048)")
endif()
message(STATUS "${PROGRAM}: its imports' libraries come from the system folder only")
