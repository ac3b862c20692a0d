#pragma once

// Test helper: a booted state with the template commands, a recording analytics
// sink and project rows inserted straight into the database.

#include <memory>
#include "state/recording_telemetry.hpp"
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "byok/test_state.hpp"
#include "commands/template.hpp"
#include "db/db_pool.hpp"
#include "state/telemetry_sink.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::testing {


struct TemplateState {
  TemplateState()
      : telemetry(std::make_shared<RecordingTelemetry>()),
        ts(register_template_commands, [t = telemetry](const auto&) { return t; }) {}

  // A project row with the given id text; returns the id.
  std::string add_project(std::string id = core::Ulid::generate().to_string()) {
    auto r = ts.state->db->execute(
        "INSERT INTO project (id, name, path, created_at, updated_at) VALUES (?1, 'p', ?2, 1, 1)",
        {id, "/repos/" + id});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return id;
  }

  CommandOutcome create(const nlohmann::ordered_json& params) { return ts.call("template_create", {{"params", params}}); }

  std::shared_ptr<RecordingTelemetry> telemetry;
  TestState ts;
};

}  // namespace zelk::desktop::testing
