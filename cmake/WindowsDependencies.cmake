# The dependencies of the Windows build, prepared by scripts/windows-dependencies in
# IQO_WINDOWS_DEPS: SQLite compiled in from the amalgamation, libpq.dll beside the programs.
if(NOT IQO_WINDOWS_DEPS OR NOT EXISTS ${IQO_WINDOWS_DEPS}/sqlite/sqlite3.c)
  message(FATAL_ERROR "IQO_WINDOWS_DEPS must name the folder that scripts/windows-dependencies prints")
endif()

# Compiled with the options of Debian's libsqlite3 (column metadata, FTS3/4/5, R*Tree, math
# functions, ...), so that both builds have the same engine.
add_library(iqo_sqlite3 STATIC ${IQO_WINDOWS_DEPS}/sqlite/sqlite3.c)
target_include_directories(iqo_sqlite3 SYSTEM PUBLIC ${IQO_WINDOWS_DEPS}/sqlite)
target_compile_definitions(iqo_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_FTS3 SQLITE_ENABLE_FTS3_PARENTHESIS
  SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS5 SQLITE_ENABLE_RTREE=1 SQLITE_ENABLE_MATH_FUNCTIONS SQLITE_SOUNDEX=1
  SQLITE_SECURE_DELETE SQLITE_ENABLE_DBSTAT_VTAB SQLITE_ENABLE_UNLOCK_NOTIFY SQLITE_ENABLE_JSON1
  SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 SQLITE_LIKE_DOESNT_MATCH_BLOBS SQLITE_USE_URI=1 SQLITE_MAX_SCHEMA_RETRY=25
  SQLITE_ENABLE_PREUPDATE_HOOK SQLITE_ENABLE_SESSION SQLITE_ENABLE_STMTVTAB SQLITE_MAX_VARIABLE_NUMBER=250000
  SQLITE_OMIT_LOOKASIDE=1)
# Third-party code: its warnings are not ours to fix.
target_compile_options(iqo_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS iqo_sqlite3)

add_library(iqo_libpq SHARED IMPORTED)
set_target_properties(iqo_libpq PROPERTIES
  IMPORTED_LOCATION ${IQO_WINDOWS_DEPS}/libpq/bin/libpq.dll
  IMPORTED_IMPLIB ${IQO_WINDOWS_DEPS}/libpq/lib/libpq.dll.a
  INTERFACE_INCLUDE_DIRECTORIES ${IQO_WINDOWS_DEPS}/libpq/include)
file(COPY ${IQO_WINDOWS_DEPS}/libpq/bin/libpq.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

# The ISC API of fbclient.dll is the one of Linux's libfbclient: Debian's firebird-dev header,
# which declares it for Windows as well.
file(COPY /usr/include/ibase.h DESTINATION ${CMAKE_BINARY_DIR}/firebird/include)
add_library(iqo_firebird_api INTERFACE)
target_include_directories(iqo_firebird_api SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/firebird/include)
