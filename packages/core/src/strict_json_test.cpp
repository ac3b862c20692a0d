#include "zelk/core/strict_json.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

TEST(StrictJson, KeepsOrderAndFirstOfRepeatedKeys) {
  // The second "x" is dropped along with its array, yet the repeat of "y" inside it must still be
  // reported.
  auto r = parse_strict_json(R"({"b":1,"a":{"x":1,"x":[{"y":1,"y":2}]},"b":3,"c/~":[{"k":1,"k":2}]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->value.dump(), R"({"b":1,"a":{"x":1},"c/~":[{"k":1}]})");
  // The nested keys of a dropped repeated value are still walked.
  EXPECT_EQ(r->repeated, (std::set<std::string>{"/b", "/a/x", "/a/x/0/y", "/c~1~0/0/k"}));
}

TEST(StrictJson, RefusesMalformedTrailingAndTooDeep) {
  for (const char* bad : {"", "{", "{\"a\":}", "{} x", "[1,]", "{\"a\":1,}", "nul"}) {
    EXPECT_FALSE(parse_strict_json(bad)) << bad;
  }
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the literal; a plain C string would end at the NUL and hide
  // the bytes after it.
  for (auto bad : {"{}\0 x"sv, "\"a\"\0"sv, "\0{}"sv}) {
    auto r = parse_strict_json(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, 8), "NUL byte");
  }
  // 200 levels exceed the default limit of 128, while the 100 levels below fit.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  auto r = parse_strict_json(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("nesting deeper than 128"), std::string::npos);
  EXPECT_TRUE(parse_strict_json(std::string(100, '[') + std::string(100, ']')));
}

TEST(OutsideJson, OneValueNoNulNoRepeatedKeyWithinTheLimits) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::string error;  // empty: accepted
  };
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  const std::string big = "\"" + std::string(kMaxOutsideJsonBytes - 2, 'a') + "\"";
  const std::string over = big + " ";
  const std::string long_key = "{\"" + std::string(300, 'k') + "\":1,\"" + std::string(300, 'k') + "\":2}";
  const Case cases[] = {
      {R"({"kind":"invoke","cmd":"x"})", ""},
      {" [1, {\"a\": null}] \r\n\t", ""},
      {R"({"a":{"b":1},"b":{"b":2}})", ""},  // the same key in different objects
      {"{}\0 x"sv, "NUL byte at offset 2"},
      {"{\"kind\":\"hello\"}\0{\"kind\":\"invoke\"}"sv, "NUL byte at offset 16"},
      {"\"a\0b\""sv, "NUL byte at offset 2"},
      {R"({"kind":"hello","kind":"invoke"})", "duplicate field `kind`"},
      {R"({"p":{"method":"ping","method":"tools/call"}})", "duplicate field `method`"},
      {R"([{"a":1},{"b":1,"b":1}])", "duplicate field `b`"},
      {long_key, "duplicate field `" + std::string(100, 'k') + "…`"},
      {"{} {}", "syntax error"},
      {"1 x", "syntax error"},
      {"", "syntax error"},
      {deep, "nesting deeper than 128 levels"},
      {over, "JSON text of 8388609 bytes is over the limit of 8388608 bytes"},
  };
  for (const auto& c : cases) {
    for (bool sorted : {false, true}) {
      std::expected<void, std::string> r;
      if (sorted) {
        if (auto v = parse_outside_json_sorted(c.text); !v) r = std::unexpected(v.error());
      } else if (auto v = parse_outside_json(c.text); !v) {
        r = std::unexpected(v.error());
      }
      if (c.error.empty()) {
        EXPECT_TRUE(r) << c.text;
      } else {
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.text.substr(0, 80) << " -> " << r.error();
      }
    }
  }
  EXPECT_EQ(parse_outside_json(R"({"b":1,"a":2})")->dump(), R"({"b":1,"a":2})");
  EXPECT_EQ(parse_outside_json_sorted(R"({"b":1,"a":2})")->dump(), R"({"a":2,"b":1})");
  EXPECT_TRUE(parse_outside_json(big));
  EXPECT_FALSE(parse_outside_json(R"([[1]])", JsonLimits{.max_depth = 1}));
  EXPECT_FALSE(parse_outside_json("[1]", JsonLimits{.max_bytes = 2}));
}

}  // namespace
}  // namespace zelk::core
