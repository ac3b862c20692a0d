// The decision store: log a decision with its embedding, search decisions by meaning.
#include "logging/log.hpp"
#include "tools/bodies.hpp"
#include "tools/decision_search.hpp"
#include "tools/support.hpp"

#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

namespace zelk::mcp::tools {
namespace {

using json = nlohmann::json;

const std::vector<std::string_view> kKinds = {"tool_call",         "disposition_approve", "disposition_discard",
                                              "disposition_merge", "manual",              "auto_capture"};
constexpr size_t kEmbeddingBlobBytes = 1536;
constexpr uint32_t kDefaultSearchLimit = 20;
constexpr uint32_t kMaxSearchLimit = 50;

json hit_json(const DecisionHit& h) {
  return {{"decision_id", h.decision_id},
          {"distance", static_cast<double>(h.distance)},  // non-finite values are written as null
          {"summary", h.summary},
          {"kind", h.kind},
          {"created_at", h.created_at}};
}

std::expected<std::vector<DecisionHit>, ToolError> vector_search(Lease& l, const std::vector<uint8_t>& query,
                                                                 const std::string& project_id, uint32_t limit) {
  ZELK_TRY_ASSIGN(st, prepare(l,
                              "SELECT dv.decision_id, dv.distance, d.summary, d.kind, d.created_at FROM decision_vec dv "
                              "JOIN decision d ON d.id = dv.decision_id WHERE dv.embedding MATCH ?1 AND d.project_id = "
                              "?2 ORDER BY dv.distance LIMIT ?3"));
  ZELK_TRY(bind_all(st, core::Blob{query}, project_id, static_cast<int64_t>(limit)));
  std::vector<DecisionHit> hits;
  while (true) {
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) break;
    ZELK_TRY_ASSIGN(id, text_col(st, 0));
    ZELK_TRY_ASSIGN(summary, text_col(st, 2));
    ZELK_TRY_ASSIGN(kind, text_col(st, 3));
    ZELK_TRY_ASSIGN(created, int_col(st, 4));
    hits.push_back({id, static_cast<float>(st.column_double(1)), summary, kind, created});
  }
  return hits;
}

std::expected<std::vector<DecisionHit>, ToolError> cosine_search(Lease& l, const std::vector<float>& query,
                                                                 const std::string& project_id, uint32_t limit,
                                                                 bool onnx) {
  ZELK_TRY_ASSIGN(st, prepare(l,
                              "SELECT id, embedding, summary, kind, created_at FROM decision WHERE project_id = ?1 AND "
                              "embedding IS NOT NULL"));
  ZELK_TRY(bind_all(st, project_id));
  std::vector<DecisionHit> hits;
  std::vector<float> stored;
  while (true) {
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) break;
    ZELK_TRY_ASSIGN(id, text_col(st, 0));
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st.raw(), 1));
    const size_t len = static_cast<size_t>(sqlite3_column_bytes(st.raw(), 1));
    // The local model always stores 384 values; an Ollama model stores its own length, compared
    // on the shorter of the two so that any model finds its decisions.
    bool usable = onnx ? len == kEmbeddingBlobBytes : len % 4 == 0;
    if (!usable) {
      log::warn("zelk.mcp.tool.search_decisions", "skipped decision row with unexpected embedding byte length",
                log::Fields{{"decision_id", id}, {"len", len}});
      continue;
    }
    ZELK_TRY_ASSIGN(summary, text_col(st, 2));
    ZELK_TRY_ASSIGN(kind, text_col(st, 3));
    ZELK_TRY_ASSIGN(created, int_col(st, 4));
    embedding_floats_into(std::span<const uint8_t>(blob, len), stored);
    hits.push_back({std::move(id), cosine_distance(query, stored), std::move(summary), std::move(kind), created});
  }
  order_search_hits(hits);
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace

Outcome log_decision(const ServerContext& ctx, const LogDecisionParams& p) {
  constexpr const char* kTarget = "zelk.mcp.tool.log_decision";
  ZELK_TRY(check_ulid("project_id", p.project_id));
  if (p.task_id) ZELK_TRY(check_ulid("task_id", *p.task_id));
  if (std::find(kKinds.begin(), kKinds.end(), p.kind) == kKinds.end())
    return std::unexpected(ToolError{fmt::format("kind `{}` not in allowed set: {}", p.kind, quoted_list(kKinds))});
  if (is_blank(p.summary)) return std::unexpected(ToolError{"summary must be non-empty"});

  std::string text = p.summary;
  if (p.rationale && !p.rationale->empty()) text += "\n" + *p.rationale;
  std::optional<std::vector<uint8_t>> embedding;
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
  if (!tx) return std::unexpected(ToolError{tx.error()});
  {
    ZELK_TRY_ASSIGN(st, prepare(l,
                                "INSERT INTO decision (id, task_id, project_id, kind, summary, rationale, "
                                "files_referenced, embedding, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    std::optional<core::Blob> blob;
    if (embedding) blob = core::Blob{*embedding};
    ZELK_TRY(bind_all(st, id, p.task_id, p.project_id, p.kind, p.summary, p.rationale, files, blob, now));
    ZELK_TRY(step(st));
  }
  bool vec_indexed = false;
  if (ctx.vec_extension_ready && embedding) {
    // A savepoint keeps a failed vector insert from spoiling the decision row.
    (void)l->exec("SAVEPOINT decision_vec_insert");
    std::string failure;
    auto st = l->prepare("INSERT INTO decision_vec (decision_id, embedding) VALUES (?1, ?2)");
    if (!st) {
      failure = sql_error_text(st.error());
    } else if (auto b = bind_all(*st, id, core::Blob{*embedding}); !b) {
      failure = b.error().message;
    } else if (auto r = st->step(); !r) {
      failure = sql_error_text(r.error());
    }
    if (failure.empty()) {
      vec_indexed = l->exec("RELEASE decision_vec_insert").has_value();
    } else {
      (void)l->exec("ROLLBACK TO decision_vec_insert");
      (void)l->exec("RELEASE decision_vec_insert");
      log::warn(kTarget, "decision_vec insert failed; row only available via cosine fallback",
                log::Fields{{"error", failure}});
    }
  }
  if (auto c = tx->commit(); !c) return std::unexpected(ToolError{c.error()});
  return json{{"decision_id", id}, {"embedded", embedding.has_value()}, {"vec_indexed", vec_indexed}};
}

Outcome search_decisions(const ServerContext& ctx, const SearchDecisionsParams& p) {
  ZELK_TRY(check_ulid("project_id", p.project_id));
  if (is_blank(p.query)) return std::unexpected(ToolError{"query must be non-empty"});
  const uint32_t limit = p.k ? std::min(*p.k, kMaxSearchLimit) : kDefaultSearchLimit;
  if (limit == 0) return json{{"hits", json::array()}, {"used_fallback", !ctx.vec_extension_ready}};

  auto query = ctx.embedder->embed_text(p.query);
  if (!query) return std::unexpected(ToolError{query.error()});

  ZELK_TRY_ASSIGN(l, lease(ctx));
  std::optional<std::vector<DecisionHit>> hits;
  bool used_fallback = true;
  if (ctx.vec_extension_ready) {
    auto found = vector_search(l, embedding_bytes(*query), p.project_id, limit);
    if (found) {
      hits = std::move(*found);
      used_fallback = false;
    } else {
      // The vector table is not usable on this connection: answer from the stored embeddings.
      log::warn("zelk.mcp.tool.search_decisions", "decision_vec search failed; using cosine fallback",
                log::Fields{{"error", found.error().message}});
    }
  }
  if (!hits) {
    ZELK_TRY_ASSIGN(found, cosine_search(l, *query, p.project_id, limit, ctx.embedder->kind() == Embedder::Kind::Onnx));
    hits = std::move(found);
  }
  json out = json::array();
  for (const auto& h : *hits) out.push_back(hit_json(h));
  return json{{"hits", std::move(out)}, {"used_fallback", used_fallback}};
}

}  // namespace zelk::mcp::tools
