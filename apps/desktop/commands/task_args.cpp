/*
 * Decodes the `params` of task_dispose in two steps: the `kind` tag picks the alternative, then a
 * record with that alternative's own fields is read. The first failure ends decoding with its
 * message, so a half-filled value is never returned.
 */
#include "commands/task_args.hpp"

#include <array>

namespace zelk::desktop {

std::expected<DispositionParams, std::string> DispositionParams::decode_arg(const ArgValue& v) {
  // The position in this array is what the switch tests: "approve" gives 0, "merge" gives 1 and
  // "discard" gives 2. Reordering it without the cases would decode one action as another.
  static constexpr std::array<std::string_view, 3> kKinds = {"approve", "merge", "discard"};
  auto kind = v.tag("kind", kKinds);
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case 0: {
      auto rec = v.record("DispositionParams", {"task_id"});
      if (!rec) return std::unexpected(rec.error());
      auto id = rec->field<std::string>("task_id");
      if (!id) return std::unexpected(id.error());
      return DispositionParams{Approve{std::move(*id)}};
    }
    case 1: {
      auto rec = v.record("DispositionParams", {"task_id", "pr_title", "pr_body", "override_branch_protection"});
      if (!rec) return std::unexpected(rec.error());
      auto id = rec->field<std::string>("task_id");
      if (!id) return std::unexpected(id.error());
      auto title = rec->field<std::string>("pr_title");
      if (!title) return std::unexpected(title.error());
      auto body = rec->field<std::string>("pr_body");
      if (!body) return std::unexpected(body.error());
      auto flag = rec->field<bool>("override_branch_protection");
      if (!flag) return std::unexpected(flag.error());
      return DispositionParams{Merge{std::move(*id), std::move(*title), std::move(*body), *flag}};
    }
    // Index 2, discard. As the default it would also catch a fourth kind added to the array
    // without a case of its own.
    default: {
      auto rec = v.record("DispositionParams", {"task_id", "typed_confirmation"});
      if (!rec) return std::unexpected(rec.error());
      auto id = rec->field<std::string>("task_id");
      if (!id) return std::unexpected(id.error());
      auto typed = rec->field<std::string>("typed_confirmation");
      if (!typed) return std::unexpected(typed.error());
      return DispositionParams{Discard{std::move(*id), std::move(*typed)}};
    }
  }
}

}  // namespace zelk::desktop
