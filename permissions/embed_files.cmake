# Build-time step: turns data files into one C++ source with raw string literals, so the
# permission set is part of the binary and never read from disk.
#
# Inputs (-D): OUTPUT (the .cpp to write), NAMESPACE, and CAPABILITY_FILES and (for a
# build of the permission set alone, such as its benchmark) MANIFEST_FILES, each a
# "|"-separated list of files; the function of the same name in lower case returns them as
# std::span<const EmbeddedFile> in the order given. A list not given makes no function.
cmake_minimum_required(VERSION 3.25)

set(delimiter "dorvi_embed")
set(body "// Generated at build time from data files. Do not edit.\n")
string(APPEND body "#include \"permissions/embedded_data.h\"\n\nnamespace ${NAMESPACE} {\n")

foreach(group CAPABILITY_FILES MANIFEST_FILES)
  if(NOT DEFINED ${group})
    continue()
  endif()
  string(TOLOWER "${group}" function)
  string(REPLACE "|" ";" files "${${group}}")
  string(APPEND body "\nstd::span<const EmbeddedFile> ${function}() {\n  static constexpr EmbeddedFile files[] = {\n")
  foreach(file IN LISTS files)
    file(READ "${file}" text)
    string(FIND "${text}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${file} contains the raw string delimiter ${delimiter}")
    endif()
    get_filename_component(name "${file}" NAME)
    string(APPEND body "      {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
  endforeach()
  string(APPEND body "  };\n  return files;\n}\n")
endforeach()

string(APPEND body "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${body}")
