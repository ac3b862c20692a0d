/*
 * Checks which values survive repeated keys, which pointers are recorded for them, and which
 * inputs are refused, including NUL bytes and excessive depth.
 */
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

}  // namespace
}  // namespace zelk::core
