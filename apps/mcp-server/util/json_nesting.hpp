#pragma once
// Follows the nesting of JSON text byte by byte without parsing it, strings skipped: for
// passing over or measuring input the parser should not see.

namespace zelk::mcp {

class JsonNesting {
 public:
  // +1 for a bracket or brace that opens, -1 for one that closes, 0 for any other byte.
  int step(char c) {
    if (in_string_) {
      if (escaped_) escaped_ = false;
      else if (c == '\\') escaped_ = true;
      else if (c == '"') in_string_ = false;
      return 0;
    }
    if (c == '"') in_string_ = true;
    else if (c == '{' || c == '[') return 1;
    else if (c == '}' || c == ']') return -1;
    return 0;
  }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace zelk::mcp
