#pragma once

#include <expected>
#include <string_view>

#include "db/db_pool.hpp"

namespace zelk::desktop {

// The user's analytics consent is the setting telemetry_opt_in (JSON text); only a
// value that reads as true consents. Nothing is recorded or sent without it.

// True when the stored text reads as JSON true.
bool opt_in_text_consents(std::string_view value_json);

// Whether the user has opted in; false when the setting is absent or unreadable.
bool telemetry_opted_in(db::Connection& conn);
bool telemetry_opted_in(db::DbPool& pool);

// Stores telemetry_opt_in as given and, when it does not consent, empties the queue
// of unsent events in the same transaction, so nothing recorded earlier can go out
// after a later opt-in.
std::expected<void, db::SqlError> store_telemetry_opt_in(db::DbPool& pool, std::string_view value_json);

}  // namespace zelk::desktop
