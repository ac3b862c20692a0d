#pragma once
// Unicode character classes and transforms the tokenizer needs (over utf8proc).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp::tok {

using CodePoints = std::vector<char32_t>;

// Invalid bytes decode as U+FFFD, one per byte.
CodePoints decode(std::string_view utf8);
// The character at byte `pos` (< size) and how many bytes it takes there: 1 for an
// invalid byte, which stands for U+FFFD although that encodes in 3.
char32_t char_at(std::string_view utf8, size_t pos, size_t& width);
std::string encode(const CodePoints& cps);
void append_utf8(std::string& out, char32_t cp);

bool is_whitespace(char32_t c);       // White_Space, plus tab, CR, LF
bool is_other(char32_t c);            // general category C*
bool is_punctuation(char32_t c);      // general category P*
bool is_ascii_punctuation(char32_t c);
bool is_mark_nonspacing(char32_t c);  // Mn
bool is_chinese_char(char32_t c);
bool is_numeric(char32_t c);          // N*

// Full lower-case mapping of one character.
void append_lower(CodePoints& out, char32_t c);

enum class Form { NFC, NFD, NFKC, NFKD };
std::string normalize(std::string_view utf8, Form form);

}  // namespace zelk::mcp::tok
