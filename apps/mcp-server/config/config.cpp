/*
 * Finds, reads and, when it is missing, creates the server's TOML configuration. Loading parses an
 * existing file; without one, the defaults are rendered to a temporary file that is then moved
 * into place. Parsing first scans the text for characters the reader can't take, then runs toml++,
 * then copies each value into an McpConfig through a table of fields. Errors travel as plain
 * texts, and those with a position go through Reporter, which keeps values out of the quoted line.
 */
#include "config/config.hpp"

#include "logging/log.hpp"
#include "util/home.hpp"
#include "zelk/core/utf8.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <toml++/toml.h>
#include <vector>

namespace zelk::mcp {
namespace {

namespace fs = std::filesystem;

// Names a value's type for the "invalid type" messages.
std::string describe(const toml::node& node) {
  switch (node.type()) {
    // A string may be a secret put under the wrong key: its value is never shown.
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point: {
      double v = node.as_floating_point()->get();
      std::string text = fmt::format("{}", v);
      // fmt prints 3.0 as 3, which would read like an integer, so .0 is added. The n in the list
      // leaves inf and nan as they are.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case toml::node_type::boolean: return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::table: return "map";
    case toml::node_type::array: return "sequence";
    default: return "datetime";
  }
}

// Renders the reader's position report around a message. The offending line is shown only
// up to its first '=', so that no value (a password in a URL, a token) reaches the report.
class Reporter {
 public:
  explicit Reporter(std::string_view text) {
    size_t start = 0;
    // The <= keeps a last line that is empty, so a text ending in a newline has one more entry and
    // an empty text has one.
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      std::string_view line = text.substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.emplace_back(line);
      start = nl + 1;
    }
  }

  std::string at(const toml::source_region& where, std::string_view message) const {
    // toml++ counts lines from 1, so 0 means that there is no position to show.
    if (where.begin.line == 0) return std::string(message);
    size_t line_no = where.begin.line;
    size_t col = where.begin.column == 0 ? 1 : where.begin.column;
    std::string line = line_no <= lines_.size() ? lines_[line_no - 1] : std::string();
    size_t eq = line.find('=');
    std::string shown = eq == std::string::npos ? "\u2026" : line.substr(0, eq + 1) + " \u2026";
    // As many spaces as the line number has digits, so that the bars stand under each other.
    std::string gutter(fmt::format("{}", line_no).size(), ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} |\n{}", line_no, col, gutter,
                       line_no, shown, gutter, message);
  }

 private:
  std::vector<std::string> lines_;
};

// Ties a key to the place its value goes. The flag must match the real type behind out, bool or
// std::string, because read_value casts the pointer by it with no further check.
struct Field {
  const char* key;
  bool boolean;  // else text
  void* out;
};

std::expected<void, std::string> read_value(const Reporter& rep, const toml::node& node, const Field& f) {
  if (f.boolean) {
    if (auto* b = node.as_boolean()) {
      *static_cast<bool*>(f.out) = b->get();
      return {};
    }
    return std::unexpected(rep.at(node.source(), "invalid type: " + describe(node) + ", expected a boolean"));
  }
  if (auto* s = node.as_string()) {
    *static_cast<std::string*>(f.out) = s->get();
    return {};
  }
  return std::unexpected(rep.at(node.source(), "invalid type: " + describe(node) + ", expected a string"));
}

std::expected<void, std::string> read_section(const Reporter& rep, const toml::node& node, const char* record,
                                              const std::vector<Field>& fields) {
  // A section may also be an array, whose values are taken by position: server = ["info", "x"]
  // sets log_level and then db_path. The order of the field list is therefore part of the accepted
  // format.
  if (auto* arr = node.as_array()) {
    size_t want = fields.size();
    if (arr->size() < want) {
      return std::unexpected(rep.at(node.source(), fmt::format("invalid length {}, expected struct {} with {} {}",
                                                              arr->size(), record, want,
                                                              want == 1 ? "element" : "elements")));
    }
    if (arr->size() > want) {
      return std::unexpected(
          rep.at(node.source(), fmt::format("invalid length {}, expected fewer elements in array", arr->size())));
    }
    for (size_t i = 0; i < want; ++i) {
      if (auto r = read_value(rep, *arr->get(i), fields[i]); !r) return r;
    }
    return {};
  }
  const auto* table = node.as_table();
  if (!table) {
    return std::unexpected(rep.at(node.source(), "invalid type: " + describe(node) + ", expected struct " + record));
  }
  // Visit the keys in document order so the first faulty value is the one reported.
  for (const auto& f : fields) {
    const toml::node* v = table->get(f.key);
    if (!v) continue;
    if (auto r = read_value(rep, *v, f); !r) return r;
  }
  // Missing keys are looked for only after the present ones have been read, so a value of the
  // wrong type is reported first. Keys that aren't in the list are ignored.
  for (const auto& f : fields) {
    if (!table->get(f.key)) return std::unexpected(rep.at(node.source(), fmt::format("missing field `{}`", f.key)));
  }
  return {};
}

// write may take only part of the text, so the rest is offered again until nothing is left.
std::expected<void, std::string> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    // Without this a write that makes no progress would loop for ever.
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Creates the missing folders of `dir` readable by the owner only (as ~/.zelk, which holds
// the database and the configuration); folders that exist are left as they are.
std::expected<void, std::string> create_private_dirs(const fs::path& dir) {
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    // The mode given to mkdir is reduced by the umask, so a new folder gets its exact mode set
    // afterwards.
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      (void)::chmod(prefix.c_str(), 0700);
      continue;
    }
    // The name may also belong to a plain file; the check after the loop catches that for the last
    // part.
    if (errno == EEXIST) continue;
    return std::unexpected(os_error_text(errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(ENOTDIR));
  return {};
}

// Writes the defaults beside the target and moves them into place without replacing a file
// that appeared meanwhile. Returns false when someone else created the file first.
std::expected<bool, std::string> bootstrap(const std::string& path, const std::string& text) {
  fs::path target(path);
  fs::path parent = target.parent_path();
  // A bare file name has no parent, and the file then goes into the current folder.
  if (!parent.empty()) {
    if (auto made = create_private_dirs(parent); !made) return std::unexpected(made.error());
  }
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  // O_EXCL makes open fail on a name that is taken, and only then is another random name tried, up
  // to 16 times.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // The temporary file sits in the target's own folder because neither a rename nor a hard link
    // can cross file systems.
    tmp = (parent.empty() ? fs::path(".") : parent) / fmt::format(".{}.{:08x}.tmp", target.filename().string(), rd());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  }
  if (fd < 0) return std::unexpected(os_error_text(EEXIST));
  (void)::fchmod(fd, 0600);  // whatever the umask: the file may come to hold an address with credentials
  auto written = write_all(fd, text);
  // Flushes the contents before the file gets its real name, so that a crash is less likely to
  // leave an empty or cut-off configuration under it.
  if (written && ::fsync(fd) != 0) written = std::unexpected(os_error_text(errno));
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    return std::unexpected(written.error());
  }
  // Fails with EEXIST when the target is there. The link used as a fallback fails in the same way,
  // so both lead to the same answer below.
  int rc = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) rc = ::link(tmp.c_str(), path.c_str());  // file systems without renameat2 flags
  // Saved now because unlink may overwrite errno. After a rename the temporary name is already
  // gone and unlink does nothing; after a link it removes the second name.
  int err = errno;
  ::unlink(tmp.c_str());
  // Must be tested first, as err may hold a stale value when the move succeeded.
  if (rc == 0) return true;
  if (err == EEXIST) return false;
  return std::unexpected(os_error_text(err));
}

std::expected<McpConfig, std::string> load_existing(const std::string& path) {
  auto data = read_file(path);
  if (!data) return std::unexpected(data.error());
  if (!core::utf8::is_valid(*data)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return parse_config(*data, path);
}

// toml++ 3.3.0 reaches an unreachable branch (undefined behaviour) when it asks whether a
// character of U+FCC6..U+FEFE is white space, which it may do anywhere in the text. Escaped
// in a basic string the character is fine.
bool unsafe_for_reader(char32_t c) { return c >= 0xFCC6 && c <= 0xFEFE; }

}  // namespace

// The initialisers go by position, so they depend on the order in which the structs declare their
// fields.
McpConfig default_config() {
  McpConfig c;
  c.server = {"info", "~/.zelk/db.sqlite"};
  c.embeddings = {"onnx", "", "", std::string(kDefaultOllamaUrl)};
  c.features = {true};
  return c;
}

std::string render_config(const McpConfig& c) {
  // TOML basic strings: quotes, backslashes and control characters escaped.
  // The characters the reader refuses raw are escaped too, so that the file reads back.
  auto str = [](const std::string& s) {
    std::string out = "\"";
    // Walks byte by byte and takes only a character the reader can't handle as a whole; other
    // multi-byte characters are copied one byte at a time and come out unchanged.
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      auto scalar = core::utf8::decode_at(s, i);
      if (scalar && unsafe_for_reader(scalar->value)) {
        out += fmt::format("\\u{:04X}", static_cast<unsigned>(scalar->value));
        i += scalar->width;
        continue;
      }
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c < 0x20 || c == 0x7f) {
        out += fmt::format("\\u{:04X}", c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
    }
    return out + "\"";
  };
  // Writes every section and key that parse_config asks for, because a missing one is an error
  // there and is not filled in with a default.
  return fmt::format(
      "[server]\nlog_level = {}\ndb_path = {}\n\n[embeddings]\nbackend = {}\nmodel_path = {}\ntokenizer_path = {}\n"
      "ollama_url = {}\n\n[features]\nsearch_decisions_local = {}\n",
      str(c.server.log_level), str(c.server.db_path), str(c.embeddings.backend), str(c.embeddings.model_path),
      str(c.embeddings.tokenizer_path), str(c.embeddings.ollama_url), c.features.search_decisions_local);
}

std::expected<std::string, std::string> config_path() {
  auto home = home_dir();
  if (!home) return std::unexpected(std::string("could not resolve home directory"));
  return (fs::path(*home) / ".zelk" / "mcp.toml").string();
}

namespace {

// A text holding one of those characters raw is refused before the reader sees it.
std::expected<void, std::string> refuse_unsafe_characters(const Reporter& rep, std::string_view text) {
  // Both count from 1, and the column counts characters, not bytes. In a line that starts with a =
  // " and then the refused character, the column reported is 6.
  size_t line = 1, column = 1;
  for (size_t i = 0; i < text.size();) {
    auto scalar = core::utf8::decode_at(text, i);
    // A byte that can't be decoded counts as one column and moves the index by one, so the loop
    // always goes forward.
    const size_t width = scalar ? scalar->width : 1;
    if (scalar && unsafe_for_reader(scalar->value)) {
      toml::source_region where;
      where.begin = {static_cast<toml::source_index>(line), static_cast<toml::source_index>(column)};
      const auto cp = static_cast<unsigned>(scalar->value);
      return std::unexpected(rep.at(
          where, fmt::format("the character U+{:04X} cannot be read safely (U+FCC6 to U+FEFE are refused); "
                             "in a basic string write it as \\u{:04X}",
                             cp, cp)));
    }
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    i += width;
  }
  return {};
}

}  // namespace

std::expected<McpConfig, std::string> parse_config(std::string_view text, std::string_view source_name) {
  Reporter rep(text);
  // Has to run before toml::parse, which must not meet such a character at all.
  if (auto safe = refuse_unsafe_characters(rep, text); !safe) return std::unexpected(safe.error());
  toml::table doc;
  try {
    doc = toml::parse(text, source_name);
  } catch (const toml::parse_error& e) {
    // Turns the exception into an ordinary error, worded with the position like the other reports.
    return std::unexpected(rep.at(e.source(), e.description()));
  }
  McpConfig c;
  struct Section {
    const char* key;
    const char* record;
    std::vector<Field> fields;
  };
  // The entries point into the local c, so they are valid only inside this function and c must
  // stay where it is until all sections are read.
  std::vector<Section> sections = {
      {"server", "ServerConfig", {{"log_level", false, &c.server.log_level}, {"db_path", false, &c.server.db_path}}},
      {"embeddings",
       "EmbeddingsConfig",
       {{"backend", false, &c.embeddings.backend},
        {"model_path", false, &c.embeddings.model_path},
        {"tokenizer_path", false, &c.embeddings.tokenizer_path},
        {"ollama_url", false, &c.embeddings.ollama_url}}},
      {"features", "FeaturesConfig", {{"search_decisions_local", true, &c.features.search_decisions_local}}},
  };
  // All the sections present are read before absent ones are looked for. A wrong type in [server]
  // is therefore reported even when [embeddings] is missing.
  for (const auto& s : sections) {
    if (const toml::node* node = doc.get(s.key)) {
      if (auto r = read_section(rep, *node, s.record, s.fields); !r) return std::unexpected(r.error());
    }
  }
  for (const auto& s : sections) {
    // There is no node for an absent section, so this message carries no position.
    if (!doc.get(s.key)) return std::unexpected(fmt::format("missing field `{}`", s.key));
  }
  return c;
}

// Gives the configuration at path, creating the file with the defaults if nothing is there. A file
// that exists but can't be read or parsed is an error and is never overwritten.
std::expected<McpConfig, std::string> load_or_bootstrap_config(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return load_existing(path);
  // Only a missing file leads to creation; a failure such as a denied permission says nothing
  // about whether one exists.
  if (errno != ENOENT) return std::unexpected(os_error_text(errno));
  McpConfig defaults = default_config();
  auto created = bootstrap(path, render_config(defaults));
  if (!created) return std::unexpected(created.error());
  if (!*created) return load_existing(path);  // another writer won the race; read theirs
  log::info("zelk.mcp.config", "bootstrapped mcp.toml", log::Fields{{"path", path}});
  // Returned without reading the new file back, so render_config and parse_config must agree for
  // the next start to see the same values.
  return defaults;
}

}  // namespace zelk::mcp
