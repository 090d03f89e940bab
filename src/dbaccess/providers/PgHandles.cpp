/*
 * Turns libpq messages and results into error texts. A result that is null, or whose status
 * differs from the one expected, raises an Exception carrying the connection's or the result's
 * message.
 */
#include "PgHandles.h"

#include "platform/Exception.h"

namespace iqo {

std::string PgMessageText(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string PgCheckFailure(const PGresult* result) {
    std::string text = PgMessageText(PQresultErrorMessage(result));
    // An empty message on a result with the wrong status still gives a text, so no exception is
    // raised with an empty message.
    if (text.empty()) text = "Unexpected result from the PostgreSQL server: " + std::string(PQresStatus(PQresultStatus(result)));
    return text;
}

TPgResultHandle PgCheckResult(PGconn* connection, PGresult* result, ExecStatusType expected) {
    TPgResultHandle handle(result);
    if (!handle) throw Exception(PgMessageText(PQerrorMessage(connection)));
    if (PQresultStatus(result) != expected) throw Exception(PgCheckFailure(result));
    return handle;
}

}  // namespace iqo
