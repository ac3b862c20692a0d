#pragma once
// A reader of `tokenizer.json` for the BERT family: normaliser, pre-tokeniser, WordPiece,
// special-token template, truncation and padding, as the file configures them.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp::tok {

struct Encoding {
  std::vector<uint32_t> ids;
  std::vector<uint32_t> type_ids;
  std::vector<uint32_t> attention_mask;
  std::vector<std::string> tokens;
};

class Tokenizer {
 public:
  // Parses the file's JSON text; unsupported components are load errors.
  static std::expected<Tokenizer, std::string> from_json(std::string_view text);
  // Reads and parses a file; errors are the cause texts (I/O or JSON/shape).
  static std::expected<Tokenizer, std::string> from_file(const std::string& path);

  // At most `max_tokens` in the result, whatever the file's truncation and padding say:
  // WordPiece stops once the budget left after the special tokens is used.
  std::expected<Encoding, std::string> encode(std::string_view text, bool add_special_tokens = true,
                                              size_t max_tokens = SIZE_MAX) const;

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  struct Impl;

 private:
  explicit Tokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::mcp::tok
