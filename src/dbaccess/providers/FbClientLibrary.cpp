/*
 * Loads the Firebird client library from a path and stores each ISC entry point the provider calls
 * in a public function pointer, so a fully constructed object has none null. Check and StatusText
 * turn a status vector into an exception or its message text. A process-wide flag, set by an exit
 * handler, lets ShutDown report that the process has begun to exit.
 */
#include "FbClientLibrary.h"

#include <atomic>
#include <cstdlib>

#include "platform/Exception.h"

namespace iqo {

namespace {

// It is atomic so that ShutDown may read it from any thread while the exit handler sets it.
std::atomic<bool> gExiting{false};

void NoteExit() { gExiting = true; }

}  // namespace

bool TFbClientLibrary::ShutDown() { return gExiting; }

TFbClientLibrary::TFbClientLibrary(const std::string& path) : FPath(path) {
    // Only the first load in the process registers NoteExit. A later object finds the library
    // already resident and skips the registration.
    const bool resident = TDynamicLibrary::IsLoaded(path);
    try {
        FLibrary = std::make_unique<TDynamicLibrary>(path);
    } catch (const Exception& e) {
        // The new message keeps the loader's reason and adds the path.
        throw Exception("Cannot load the Firebird client library \"" + path + "\": " + e.what());
    }

    // Entry points are resolved in this order, and the first missing one raises. Because FLibrary
    // is already constructed, it is released as the constructor fails.
    Resolve(isc_attach_database, "isc_attach_database");
    Resolve(isc_detach_database, "isc_detach_database");
    Resolve(isc_start_transaction, "isc_start_transaction");
    Resolve(isc_commit_transaction, "isc_commit_transaction");
    Resolve(isc_rollback_transaction, "isc_rollback_transaction");
    Resolve(isc_dsql_allocate_statement, "isc_dsql_allocate_statement");
    Resolve(isc_dsql_prepare, "isc_dsql_prepare");
    Resolve(isc_dsql_describe, "isc_dsql_describe");
    Resolve(isc_dsql_execute, "isc_dsql_execute");
    Resolve(isc_dsql_execute2, "isc_dsql_execute2");
    Resolve(isc_dsql_fetch, "isc_dsql_fetch");
    Resolve(isc_dsql_free_statement, "isc_dsql_free_statement");
    Resolve(isc_dsql_sql_info, "isc_dsql_sql_info");
    Resolve(isc_open_blob2, "isc_open_blob2");
    Resolve(isc_get_segment, "isc_get_segment");
    Resolve(isc_close_blob, "isc_close_blob");
    Resolve(fb_interpret, "fb_interpret");
    Resolve(isc_sqlcode, "isc_sqlcode");
    Resolve(fb_cancel_operation, "fb_cancel_operation");
    // Registered after the library's own exit handlers, so it runs before them.
    if (!resident) std::atexit(NoteExit);
}

TFbClientLibrary::~TFbClientLibrary() = default;

template <typename TEntry>
void TFbClientLibrary::Resolve(TEntry& entry, const char* name) {
    // The symbol's address is cast to the pointer type declared from the library's own prototype.
    entry = reinterpret_cast<TEntry>(FLibrary->Symbol(name));
    if (!entry)
        throw Exception("\"" + FPath + "\" is not a Firebird client library: it has no entry point " + name);
}

std::string TFbClientLibrary::StatusText(const ISC_STATUS* status) const {
    std::string text;
    const ISC_STATUS* cursor = status;
    char line[1024];
    // fb_interpret formats one message per call, moves cursor past it and returns its length. The
    // loop stops when it returns 0.
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    // When no message yields text, the SQL code of the vector is reported instead.
    if (text.empty()) text = "Firebird error, SQL code " + std::to_string(isc_sqlcode(status));
    return text;
}

void TFbClientLibrary::Check(const ISC_STATUS* status) const {
    // In a status vector, element 0 equal to 1 opens the vector and a nonzero element 1 is the
    // error code. A zero code means success.
    if (status[0] == 1 && status[1] != 0) throw Exception(StatusText(status));
}

}  // namespace iqo
