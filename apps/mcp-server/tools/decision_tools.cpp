// The decision store: log a decision with its embedding, search decisions by meaning.
#include "logging/log.hpp"
#include "tools/bodies.hpp"
#include "tools/decision_scan.hpp"
#include "tools/decision_search.hpp"
#include "tools/support.hpp"

#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/core/utf8.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

namespace zelk::mcp::tools {
namespace {

using json = nlohmann::json;

// The kinds log_decision accepts, compared as exact text. The refusal message prints this same
// list, so an entry added here shows up there without further change.
const std::vector<std::string_view> kKinds = {"tool_call",         "disposition_approve", "disposition_discard",
                                              "disposition_merge", "manual",              "auto_capture"};
constexpr const char* kSearchTarget = "zelk.mcp.tool.search_decisions";
constexpr uint32_t kDefaultSearchLimit = 20;
constexpr uint32_t kMaxSearchLimit = 50;

json hit_json(const DecisionHit& h) {
  return {{"decision_id", h.decision_id},
          {"distance", static_cast<double>(h.distance)},  // non-finite values are written as null
          {"summary", h.summary},
          {"kind", h.kind},
          {"created_at", h.created_at}};
}

// The row's texts, or nullopt (with a warning) when a text column does not decode: such a
// row is left out instead of failing the search.
std::optional<DecisionHit> decode_hit(core::Statement& st, int id_col, float distance, int first_text_col) {
  // All four columns are read before the check, and the warning carries the first error in the
  // order id, summary, kind, created_at. Summary, kind and created_at must stand side by side in
  // the SELECT, starting at first_text_col: vector_search passes 2 because the distance sits in
  // column 1, cosine_search passes 1.
  auto id = text_col(st, id_col);
  auto summary = text_col(st, first_text_col);
  auto kind = text_col(st, first_text_col + 1);
  auto created = int_col(st, first_text_col + 2);
  if (id && summary && kind && created) return DecisionHit{std::move(*id), distance, std::move(*summary), std::move(*kind), *created};
  const Error& e = !id ? id.error() : !summary ? summary.error() : !kind ? kind.error() : created.error();
  // The id is converted lossily because it may itself be the column that failed to decode.
  log::warn(kSearchTarget, "skipped decision row that cannot be read",
            log::Fields{{"decision_id", core::utf8::lossy(st.column_text(id_col))}, {"error", e.message}});
  return std::nullopt;
}

// Best first, as the SQL orders them. A row that decode_hit rejects is not replaced, so the result
// can be shorter than the limit, whereas cosine_search looks for the next best row.
std::expected<std::vector<DecisionHit>, Error> vector_search(Lease& l, const std::vector<uint8_t>& query,
                                                             const std::string& project_id, uint32_t limit) {
  ZELK_TRY_ASSIGN(st, prepare(l,
                              "SELECT dv.decision_id, dv.distance, d.summary, d.kind, d.created_at FROM decision_vec dv "
                              "JOIN decision d ON d.id = dv.decision_id WHERE dv.embedding MATCH ?1 AND d.project_id = "
                              "?2 ORDER BY dv.distance LIMIT ?3"));
  ZELK_TRY(bind_all(st, core::Blob{query}, project_id, static_cast<int64_t>(limit)));
  std::vector<DecisionHit> hits;
  while (true) {
    // An error on a later step drops the hits gathered so far, so search_decisions never mixes a
    // partial vector result with cosine hits.
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) break;
    if (auto hit = decode_hit(st, 0, static_cast<float>(st->column_double(1)), 2)) hits.push_back(std::move(*hit));
  }
  return hits;
}

// Works in two phases: the scan yields row ids with distances, then the texts are fetched by
// rowid. With a limit of 3 and winners A, B, C where B is unreadable, B goes into `excluded` and
// the whole pass runs again. A pass is repeated only if it made the set larger.
std::expected<std::vector<DecisionHit>, Error> cosine_search(Lease& l, Pool& pool, const std::vector<float>& query,
                                                             const std::string& project_id, uint32_t limit) {
  const CosineQuery cq(query);
  std::unordered_set<int64_t> excluded;
  while (true) {
    ZELK_TRY_ASSIGN(winners, scan_decisions(l, pool, cq, project_id, limit, excluded));
    // Texts only for the winners.
    ZELK_TRY_ASSIGN(st, prepare(l, "SELECT id, summary, kind, created_at FROM decision WHERE rowid = ?1"));
    // Rebuilt on each pass, so rows accepted in an earlier pass do not appear twice.
    std::vector<DecisionHit> hits;
    hits.reserve(winners.size());
    const size_t excluded_before = excluded.size();
    for (const auto& w : winners) {
      // One statement serves all winners. SQLite refuses new bindings on a statement that has been
      // stepped and not reset.
      st->reset();
      ZELK_TRY(bind_all(st, w.row));
      ZELK_TRY_ASSIGN(row, step(st));
      // A vanished row is not put into `excluded`, so by itself it causes no further pass and the
      // result may come out one shorter.
      if (!row) continue;  // deleted meanwhile
      if (auto hit = decode_hit(st, 0, w.distance, 1)) hits.push_back(std::move(*hit));
      else excluded.insert(w.row);
    }
    // A winner that could not be read leaves a place that the next best row takes.
    if (excluded.size() == excluded_before) return hits;
  }
}

}  // namespace

// Checks the input, computes the embedding, then writes the decision row and, where possible, its
// vector row in one transaction. The embedder runs before the lease is taken, so no lease is held
// while it works.
Outcome log_decision(const ServerContext& ctx, const LogDecisionParams& p) {
  constexpr const char* kTarget = "zelk.mcp.tool.log_decision";
  ZELK_TRY(check_ulid("project_id", p.project_id));
  if (p.task_id) ZELK_TRY(check_ulid("task_id", *p.task_id));
  if (std::find(kKinds.begin(), kKinds.end(), p.kind) == kKinds.end())
    return std::unexpected(Error{fmt::format("kind `{}` not in allowed set: {}", p.kind, quoted_list(kKinds))});
  if (core::utf8::is_blank(p.summary)) return std::unexpected(Error{"summary must be non-empty"});

  // `text` is only a view, into either p.summary or `joined`, so `joined` has to live at least as
  // long as the embed call. Summary "a" with rationale "b" is embedded as "a\nb"; an empty
  // rationale adds no trailing newline.
  std::string joined;
  std::string_view text = p.summary;
  if (p.rationale && !p.rationale->empty()) {
    joined.reserve(p.summary.size() + 1 + p.rationale->size());
    joined.append(p.summary).append("\n").append(*p.rationale);
    text = joined;
  }
  std::optional<std::vector<uint8_t>> embedding;
  // A failing embedder costs only the embedding: the decision is still stored and the reply says
  // `embedded` false.
  if (auto v = ctx.embedder->embed_text(text)) {
    embedding = embedding_bytes(*v);
  } else {
    log::warn(kTarget, "embedder failed; logging decision without embedding", log::Fields{{"error", v.error()}});
  }

  const std::string id = core::Ulid::generate().to_string();
  const int64_t now = core::now_ms();
  const std::string files = json(p.files_referenced).dump();

  ZELK_TRY_ASSIGN(l, lease(ctx));
  auto tx = Transaction::begin(l);
  if (!tx) return std::unexpected(Error{tx.error(), ErrorKind::Database, {}});
  {
    ZELK_TRY_ASSIGN(st, prepare(l,
                                "INSERT INTO decision (id, task_id, project_id, kind, summary, rationale, "
                                "files_referenced, embedding, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    std::optional<core::Blob> blob;
    if (embedding) blob = core::Blob{*embedding};
    ZELK_TRY(bind_all(st, id, p.task_id, p.project_id, p.kind, p.summary, p.rationale, files, blob, now));
    ZELK_TRY(step(st));
  }
  // Turns true only when the vector insert and the release of its savepoint have both succeeded.
  bool vec_indexed = false;
  if (ctx.vec_extension_ready && embedding) {
    // A savepoint keeps a failed vector insert from spoiling the decision row.
    (void)l->exec("SAVEPOINT decision_vec_insert");
    // Prepare, bind and step form a chain in which each runs only if the one before it succeeded;
    // the first error lands here, and no text means that all three passed.
    std::string failure;
    auto st = l->prepare("INSERT INTO decision_vec (decision_id, embedding) VALUES (?1, ?2)");
    if (!st) {
      failure = sql_error_text(st.error());
    } else if (auto b = bind_all(*st, id, core::Blob{*embedding}); !b) {
      failure = b.error().message;
    } else if (auto r = st->step(); !r) {
      failure = sql_error_text(r.error());
    }
    // RELEASE folds the insert into the outer transaction, which still has to commit. ROLLBACK TO
    // undoes the insert but leaves the savepoint open, which is why the failure branch releases it
    // as well.
    if (failure.empty()) {
      vec_indexed = l->exec("RELEASE decision_vec_insert").has_value();
    } else {
      (void)l->exec("ROLLBACK TO decision_vec_insert");
      (void)l->exec("RELEASE decision_vec_insert");
      log::warn(kTarget, "decision_vec insert failed; row only available via cosine fallback",
                log::Fields{{"error", failure}});
    }
  }
  // The id is handed out only after the commit, so a failed commit returns an error even though
  // the inserts went through.
  if (auto c = tx->commit(); !c) return std::unexpected(Error{c.error(), ErrorKind::Database, {}});
  return json{{"decision_id", id}, {"embedded", embedding.has_value()}, {"vec_indexed", vec_indexed}};
}

Outcome search_decisions(const ServerContext& ctx, const SearchDecisionsParams& p) {
  ZELK_TRY(check_ulid("project_id", p.project_id));
  if (core::utf8::is_blank(p.query)) return std::unexpected(Error{"query must be non-empty"});
  // A larger k is lowered, not refused: 80 becomes 50. The default of 20 applies only when k is
  // not given.
  const uint32_t limit = p.k ? std::min(*p.k, kMaxSearchLimit) : kDefaultSearchLimit;
  // k = 0 is answered before the embedder or the database is used, but after the id and query
  // checks.
  if (limit == 0) return json{{"hits", json::array()}, {"used_fallback", !ctx.vec_extension_ready}};

  auto query = ctx.embedder->embed_text(p.query);
  // Unlike in log_decision, an embedder failure ends the call, because both search paths need the
  // query vector.
  if (!query) return std::unexpected(Error{query.error(), ErrorKind::Embedding, {}});

  ZELK_TRY_ASSIGN(l, lease(ctx));
  // No value means that no search has answered yet. A vector search that finds nothing still sets
  // an empty list, and so does not trigger the cosine path.
  std::optional<std::vector<DecisionHit>> hits;
  bool used_fallback = true;
  if (ctx.vec_extension_ready) {
    auto found = vector_search(l, embedding_bytes(*query), p.project_id, limit);
    if (found) {
      hits = std::move(*found);
      used_fallback = false;
    } else {
      // The vector table is not usable on this connection: answer from the stored embeddings.
      log::warn(kSearchTarget, "decision_vec search failed; using cosine fallback",
                log::Fields{{"error", found.error().message}});
    }
  }
  if (!hits) {
    ZELK_TRY_ASSIGN(found, cosine_search(l, *ctx.db, *query, p.project_id, limit));
    hits = std::move(found);
  }
  json out = json::array();
  for (const auto& h : *hits) out.push_back(hit_json(h));
  return json{{"hits", std::move(out)}, {"used_fallback", used_fallback}};
}

}  // namespace zelk::mcp::tools
