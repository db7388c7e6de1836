# Writes the desktop entry at install time, when the prefix given to `cmake --install` is known:
# the entry starts the program by its installed path. Called with TW_ENTRY_TEMPLATE (the entry
# with every other value filled in), TW_ENTRY_OUTPUT and TW_PROGRAM (the program's full path).
if(TW_PROGRAM MATCHES "[\n\r]")
  message(FATAL_ERROR "the program's path cannot stand in a desktop entry: ${TW_PROGRAM}")
endif()
# Exec is a command line: a path with a blank or another reserved character is quoted, with
# the characters that stay special inside quotes escaped; as a string value each backslash is
# doubled again, and a literal percent sign is written twice.
set(exec "${TW_PROGRAM}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" TW_EXEC "${exec}")
configure_file("${TW_ENTRY_TEMPLATE}" "${TW_ENTRY_OUTPUT}" @ONLY)
