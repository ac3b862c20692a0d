/*
 * Compares the squad states carried by pushed rows with what the database holds now.
 * superseded_rows answers whether a row is too old to send, and settle_delivered records the
 * delivery once the service has taken the entry. Both read rows through pushed_squad and pass over
 * those it cannot use.
 */
#include "cloud_sync/delivery.hpp"

#include "cloud_sync/outbox.hpp"

namespace zelk::desktop::cloud_sync {

std::optional<PushedSquad> pushed_squad(const SyncPushRow& row) {
  if (row.table != "squad" || !row.payload.is_object()) return std::nullopt;
  auto name = row.payload.find("name");
  auto status = row.payload.find("status");
  if (name == row.payload.end() || status == row.payload.end() || !name->is_string() || !status->is_string()) {
    return std::nullopt;
  }
  return PushedSquad{row.id, name->get<std::string>(), status->get<std::string>()};
}

std::expected<void, db::SqlError> settle_delivered(db::DbPool& pool, std::string_view entry_id,
                                                   const std::vector<SyncPushRow>& rows, int64_t at_ms,
                                                   const std::atomic<bool>* give_up) {
  auto tx = pool.begin(give_up);
  if (!tx) return std::unexpected(tx.error());
  for (const auto& row : rows) {
    const auto squad = pushed_squad(row);
    if (!squad) continue;
    // Matching on name and status guards against edits made during the push: if "A" was sent and
    // the squad is now "B", no row matches and it stays dirty.
    auto cleared = tx->conn().execute(
        "UPDATE squad SET dirty = 0 WHERE id = ?1 AND dirty = 1 AND name = ?2 AND status = ?3",
        {squad->id, squad->name, squad->status});
    if (!cleared) return std::unexpected(cleared.error());
    // Runs even if the flag stayed set; IS NULL keeps a remote version already recorded from being
    // overwritten.
    auto versioned = tx->conn().execute(
        "UPDATE squad SET remote_lamport_clock = ?2, remote_device_id = ?3 "
        "WHERE id = ?1 AND remote_lamport_clock IS NULL",
        {squad->id, row.lamport_clock, row.device_id});
    if (!versioned) return std::unexpected(versioned.error());
  }
  if (auto sent = mark_sent(tx->conn(), entry_id, at_ms); !sent) return std::unexpected(sent.error());
  return tx->commit();
}

std::expected<std::vector<bool>, db::SqlError> superseded_rows(db::DbPool& pool,
                                                               const std::vector<SyncPushRow>& rows) {
  // Same length and order as the input, so callers can match by index; skipped rows stay false.
  std::vector<bool> out(rows.size(), false);
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto squad = pushed_squad(rows[i]);
    if (!squad) continue;
    auto local = pool.query_optional("SELECT dirty, name, status FROM squad WHERE id = ?1", {squad->id});
    if (!local) return std::unexpected(local.error());
    if (!*local) continue;  // gone here: nothing newer was delivered from here
    auto dirty = (*local)->int64(0);
    auto name = (*local)->text(1);
    auto status = (*local)->text(2);
    if (!dirty || !name || !status) continue;
    // For a row carrying "A", a clean local "B" means B was delivered later, so true. A dirty "B"
    // has yet to be pushed and will follow A, so false.
    out[i] = *dirty == 0 && (*name != squad->name || *status != squad->status);
  }
  return out;
}

}  // namespace zelk::desktop::cloud_sync
