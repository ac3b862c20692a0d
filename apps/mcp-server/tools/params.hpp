#pragma once
// The tools' parameter records and the strict reader that fills them from `arguments`.
#include "error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zelk::mcp {

enum class FieldType { String, OptString, OptU32, Bool, StringList, ItemList, OptJson };

struct FieldSpec {
  const char* key;
  FieldType type;
  bool required;
  bool may_end_before;
};

struct RecordSpec {
  const char* name;
  std::vector<FieldSpec> fields;
};

struct GetTaskParams {
  std::string task_id;
  static const RecordSpec& spec();
};
struct UpdateTaskStatusParams {
  std::string task_id;
  std::string status;
  static const RecordSpec& spec();
};
struct LogDecisionParams {
  std::string project_id;
  std::optional<std::string> task_id;
  std::string kind;
  std::string summary;
  std::optional<std::string> rationale;
  std::vector<std::string> files_referenced;
  static const RecordSpec& spec();
};
struct GetProjectContextParams {
  std::string project_id;
  std::optional<uint32_t> squad_limit;
  static const RecordSpec& spec();
};
struct SearchDecisionsParams {
  std::string project_id;
  std::string query;
  std::optional<uint32_t> k;
  static const RecordSpec& spec();
};
struct ListActiveTasksParams {
  std::string squad_id;
  static const RecordSpec& spec();
};
struct RequestHumanReviewParams {
  std::string task_id;
  std::string reason;
  std::optional<nlohmann::json> context;
  static const RecordSpec& spec();
};
struct DeclareResourceItem {
  std::string path;
  std::string intent;
  bool glob = false;
  bool exclusive = false;
  static const RecordSpec& spec();
};
struct DeclareResourcesParams {
  std::string task_id;
  std::vector<DeclareResourceItem> resources;
  static const RecordSpec& spec();
};
struct PredictConflictsParams {
  std::string squad_id;
  static const RecordSpec& spec();
};
struct ReportCostParams {
  std::optional<std::string> task_id;
  std::optional<std::string> squad_id;
  std::optional<std::string> feature_tag;
  static const RecordSpec& spec();
};
struct GenerateComplianceReportParams {
  std::string project_id;
  std::optional<std::string> period;
  static const RecordSpec& spec();
};

// Checks a value against a record; one pointer per field into `value` (null: not given).
std::expected<std::vector<nlohmann::json*>, std::string> read_record(const RecordSpec& spec, nlohmann::json& value);

// "invalid params: {reader message}" on failure. Texts are moved out of `arguments`.
template <class T>
std::expected<T, Error> parse_params(nlohmann::json arguments);

// A JSON Schema object for a record: properties, types and required keys.
nlohmann::json input_schema(const RecordSpec& spec);

// The reader's description of an offending value ("null", "integer `5`", "map", ...).
std::string describe_json(const nlohmann::json& value);

}  // namespace zelk::mcp
