/*
 * Checks path grouping and ordering in ResourceIndex, and the text form of intents. The cases rely
 * on keys built from components, so spelling differences vanish while the entries keep the text
 * they were first declared with.
 */
#include "zelk/core/resource.hpp"

#include <gtest/gtest.h>

using namespace zelk::core;

namespace {
// Fresh ids make every record distinct, so any merging comes from the path alone.
DeclaredResource res(std::string path, ResourceIntent intent, bool glob = false) {
  DeclaredResource r;
  r.id = Ulid::generate();
  r.task_id = Ulid::generate();
  r.path = std::move(path);
  r.intent = intent;
  r.glob = glob;
  return r;
}
}  // namespace

TEST(ResourceIndex, GroupsEqualPathsWrittenDifferently) {
  const ResourceIndex idx({
      res("src//lib.rs", ResourceIntent::Read),
      res("src/lib.rs/", ResourceIntent::Write),
      res("src/./lib.rs", ResourceIntent::Read),
      res("./src/lib.rs", ResourceIntent::Exclusive),  // a leading "." is a component of its own
      res("src/*.ts", ResourceIntent::Write, true),
      res("src/*.ts", ResourceIntent::Read, true),
      res("/abs/x", ResourceIntent::Read),
      res("a/../b", ResourceIntent::Read),
  });
  // The first three records share one key; "./src/lib.rs", "/abs/x" and "a/../b" add one each. The
  // two globs are not counted here.
  ASSERT_EQ(idx.exact().size(), 4u);
  const auto* lib = idx.find("src/lib.rs");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->path, "src//lib.rs") << "keeps the first record's form";
  // Read was declared twice but the set holds it once; Exclusive belongs to the "./" spelling and
  // must not appear.
  EXPECT_EQ(lib->intents, (std::set{ResourceIntent::Read, ResourceIntent::Write}));
  ASSERT_NE(idx.find("./src/lib.rs"), nullptr);
  EXPECT_EQ(idx.find("./src/lib.rs")->intents, std::set{ResourceIntent::Exclusive});
  EXPECT_EQ(idx.find("b"), nullptr) << "`..` is not resolved";
  ASSERT_EQ(idx.globs().size(), 2u) << "duplicates kept, in order";
  EXPECT_EQ(idx.globs()[0].intent, ResourceIntent::Write);

  std::vector<std::string> order;
  for (const auto& [key, entry] : idx.exact()) order.push_back(entry.path);
  // Root sorts first, then the leading ".", then names: "a" before "src". The stored spelling
  // plays no part in the order.
  EXPECT_EQ(order, (std::vector<std::string>{"/abs/x", "./src/lib.rs", "a/../b", "src//lib.rs"}));
}

TEST(ResourceIndex, OrdersByComponentNotByText) {
  // Byte order would put "a-b" (0x2d) before "a/b" (0x2f); component order compares "a" first.
  const ResourceIndex idx({res("a-b", ResourceIntent::Read), res("a/b", ResourceIntent::Read)});
  std::vector<std::string> order;
  for (const auto& [key, entry] : idx.exact()) order.push_back(entry.path);
  // The first components are "a" and "a-b", and "a" is a prefix of the other, so it sorts first.
  EXPECT_EQ(order, (std::vector<std::string>{"a/b", "a-b"}));
}

TEST(ResourceIntentText, RoundTrips) {
  for (auto i : {ResourceIntent::Read, ResourceIntent::Write, ResourceIntent::ReadWrite, ResourceIntent::Exclusive}) {
    EXPECT_EQ(intent_from_text(intent_text(i)), i);
  }
  // Matching is case-sensitive.
  EXPECT_FALSE(intent_from_text("READ"));
}
