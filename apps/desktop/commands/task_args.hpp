/*
 * Holds the decoded form of a task disposal, with one struct per action so that each carries only
 * the fields it needs.
 */
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "ipc/args.hpp"

namespace zelk::desktop {

// The `params` of task_dispose, tagged by `kind`.
struct DispositionParams {
  struct Approve {
    std::string task_id;
  };
  struct Merge {
    std::string task_id;
    std::string pr_title;
    std::string pr_body;
    bool override_branch_protection = false;
  };
  struct Discard {
    std::string task_id;
    std::string typed_confirmation;
  };
  // Default construction gives an Approve with an empty id; decode_arg fills in the real
  // alternative.
  std::variant<Approve, Merge, Discard> value;

  static std::expected<DispositionParams, std::string> decode_arg(const ArgValue& v);
};

}  // namespace zelk::desktop
