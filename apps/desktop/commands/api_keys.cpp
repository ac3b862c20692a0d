/*
 * Connects the API key commands to the cloud calls that list, create and revoke keys. A handler
 * first decodes its arguments, if it has some, and returns a decoding error as it stands; after
 * that the cloud result passes through from(), which turns success into the command's JSON and
 * failure into a rejection object. The handlers keep no state of their own and hand the database
 * to the cloud call.
 */
#include "commands/api_keys.hpp"

#include "cloud_sync/api_keys.hpp"
#include "commands/api_keys_args.hpp"
#include "db/db_pool.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"

namespace zelk::desktop {
namespace {

using cloud_sync::ApiKeyError;

// These failures are not CommandErrors: the page receives the cloud's {code, message}.
CommandRejection rejection(const ApiKeyError& e) { return CommandRejection::object(e.to_json()); }

// Takes the result by value so that the JSON can be moved, not copied, into the outcome.
CommandOutcome from(std::expected<nlohmann::ordered_json, ApiKeyError> r) {
  if (!r) return std::unexpected(rejection(r.error()));
  return std::move(*r);
}

CommandOutcome api_keys_list(AppState& state, const Args&) { return from(cloud_sync::list_api_keys(*state.db)); }

CommandOutcome api_keys_create(AppState& state, const Args& args) {
  auto request = args.get<CreateApiKeyRequest>("request");
  if (!request) return std::unexpected(request.error());
  return from(cloud_sync::create_api_key(*state.db, request->name));
}

CommandOutcome api_keys_revoke(AppState& state, const Args& args) {
  auto id = args.get<std::string>("id");
  if (!id) return std::unexpected(id.error());
  return from(cloud_sync::revoke_api_key(*state.db, *id));
}

}  // namespace

void register_api_keys_commands(CommandTable& table) {
  table.add("api_keys_list", api_keys_list);
  table.add("api_keys_create", api_keys_create);
  table.add("api_keys_revoke", api_keys_revoke);
}

}  // namespace zelk::desktop
