// The file-system plugin: metadata queries inside the application's own folders. Every path
// passes the scope check first, and the command then works on the resolved path it returns,
// so what was checked is what is read.
#include "zelk/shell/builtin_plugins.hpp"
#include "zelk/shell/fs_scope.hpp"

#include "plugins/plugin_args.hpp"
#include "zelk/core/utf8.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zelk::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Bounds one directory listing. A larger folder gives an error, not a shortened list.
constexpr std::size_t kMaxDirEntries = 100'000;
// Bounds the entries one size query may visit, counted over the whole tree and not per folder.
constexpr std::size_t kMaxSizeWalk = 1'000'000;

// Milliseconds since the epoch with the sub-millisecond part cut off: 12 s and 345678901 ns give
// 12000 + 345 = 12345.
double ms_of(const struct timespec& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1'000'000);
}

// Describes whatever the caller's stat call filled in, so isSymlink can be true only after lstat.
// Birth time and file attributes are null because struct stat does not supply them here.
json file_info(const struct stat& st) {
  return json{{"isFile", S_ISREG(st.st_mode)},
              {"isDirectory", S_ISDIR(st.st_mode)},
              {"isSymlink", S_ISLNK(st.st_mode)},
              {"size", static_cast<std::uint64_t>(st.st_size)},
              {"mtime", ms_of(st.st_mtim)},
              {"atime", ms_of(st.st_atim)},
              {"birthtime", nullptr},
              {"readonly", (st.st_mode & 0222) == 0},
              {"fileAttributes", nullptr},
              {"dev", static_cast<std::uint64_t>(st.st_dev)},
              {"ino", static_cast<std::uint64_t>(st.st_ino)},
              {"mode", static_cast<std::uint32_t>(st.st_mode)},
              {"nlink", static_cast<std::uint64_t>(st.st_nlink)},
              {"uid", static_cast<std::uint32_t>(st.st_uid)},
              {"gid", static_cast<std::uint32_t>(st.st_gid)},
              {"rdev", static_cast<std::uint64_t>(st.st_rdev)},
              {"blksize", static_cast<std::uint64_t>(st.st_blksize)},
              {"blocks", static_cast<std::uint64_t>(st.st_blocks)}};
}

std::string os_error(std::string_view path, int err) { return fmt::format("{}: {}", path, std::strerror(err)); }

// Bytes of a file, or of the files below a folder (links not followed).
std::expected<std::uint64_t, std::string> size_of(const fs::path& p, std::size_t& walked) {
  struct stat st {};
  // lstat reports a link as a link, so the walk neither leaves the tree through one nor loops on a
  // link to a parent folder.
  if (::lstat(p.c_str(), &st) != 0) return std::unexpected(os_error(p.native(), errno));
  // The counter is shared by reference through the recursion and includes folders and links as
  // well as files.
  if (++walked > kMaxSizeWalk) return std::unexpected(fmt::format("{}: too many entries to add up", p.native()));
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  if (!S_ISDIR(st.st_mode)) return 0;  // links, devices, sockets hold no file bytes
  std::uint64_t total = 0;
  DIR* dir = ::opendir(p.c_str());
  if (!dir) return std::unexpected(os_error(p.native(), errno));
  // An error from below is kept here and the loop left with break, so the directory handle is
  // closed before the error is returned. Each level of the walk holds one handle open.
  std::expected<std::uint64_t, std::string> result = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    // Without this skip the recursion would re-enter the same folder or climb to its parent.
    if (name == "." || name == "..") continue;
    auto sub = size_of(p / e->d_name, walked);
    if (!sub) {
      result = std::unexpected(sub.error());
      break;
    }
    total += *sub;
  }
  ::closedir(dir);
  if (!result) return result;
  return total;
}

class FsPlugin final : public Plugin {
 public:
  // scope_ is built from the dirs parameter and not from dirs_, which is declared later and so not
  // yet initialised at that point.
  FsPlugin(const ScopeValues& scope, const AppDirs& dirs) : scope_(scope, dirs), dirs_(dirs) {}
  std::string_view name() const override { return "fs"; }

  // Arguments are parsed once and run() returns a value or an error, so the reply is settled in
  // one place for each command.
  void invoke(std::string_view command, Invocation inv) override {
    auto args = detail::PluginArgs::parse(command, inv.args_json);
    if (!args) return inv.reply.reject_text(args.error());
    inv.reply.settle(run(command, *args));
  }

 private:
  // The page's path, joined to options.baseDir when it names one of the application's folders.
  std::expected<std::string, std::string> page_path(const detail::PluginArgs& args) const {
    auto path = args.text("path");
    if (!path) return path;
    auto base = args.option_text("baseDir");
    if (!base) return std::unexpected(base.error());
    // No baseDir means the path is used as given.
    if (!*base) return path;
    auto dir = dirs_.lookup(**base);
    if (!dir) {
      return std::unexpected(args.refusal(
          "options", fmt::format("unknown variant `{}`, expected one of `AppConfig`, `AppData`, `AppLocalData`, "
                                 "`AppCache`, `AppLog`",
                                 **base)));
    }
    // The / operator discards the folder when path is absolute, so the joined result has to pass
    // the scope check in run() like any other path.
    return (*dir / *path).native();
  }

  std::expected<json, std::string> run(std::string_view command, const detail::PluginArgs& args) const {
    if (command == "fstat") {
      // No command that opens a file is granted, so no resource id can be open.
      auto rid = args.u32("rid");
      if (!rid) return std::unexpected(rid.error());
      return std::unexpected(fmt::format("resource id {} is not open", *rid));
    }
    // Unknown commands are turned away before their arguments are read, so the error names the
    // command and not a missing path.
    if (command != "exists" && command != "stat" && command != "lstat" && command != "read_dir" &&
        command != "size") {
      return std::unexpected(fmt::format("plugin:fs|{} is not available in this build", command));
    }
    auto path = page_path(args);
    if (!path) return std::unexpected(path.error());
    // lstat describes the link itself, so the scope check must leave the last component
    // unresolved; the other commands work on the target.
    const bool follow = command != "lstat";
    auto real = scope_.check(*path, follow);
    if (!real) return std::unexpected(real.error());
    const std::string& p = real->native();
    struct stat st {};
    // Any stat failure, not just a missing file, answers false instead of an error.
    if (command == "exists") return json(::stat(p.c_str(), &st) == 0);
    if (command == "stat" || command == "lstat") {
      const int rc = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
      // The message carries the path the page asked for, not the resolved one.
      if (rc != 0) return std::unexpected(os_error(*path, errno));
      return file_info(st);
    }
    if (command == "size") {
      std::size_t walked = 0;
      auto total = size_of(*real, walked);
      if (!total) return std::unexpected(total.error());
      return json(*total);
    }
    return read_dir(*path, *real);
  }

  // Lists one level only. shown is used for error messages and real for the actual access.
  static std::expected<json, std::string> read_dir(const std::string& shown, const fs::path& real) {
    DIR* dir = ::opendir(real.c_str());
    if (!dir) return std::unexpected(os_error(shown, errno));
    json out = json::array();
    std::expected<json, std::string> result;
    while (dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // Checked before adding, so exactly 100,000 entries still succeed and the next one turns the
      // whole result into an error.
      if (out.size() >= kMaxDirEntries) {
        result = std::unexpected(fmt::format("{}: more than {} entries", shown, kMaxDirEntries));
        break;
      }
      struct stat st {};
      // An entry can vanish between readdir and lstat; it is then still listed, with all three
      // type flags false.
      const bool known = ::lstat((real / e->d_name).c_str(), &st) == 0;
      // A name that is not valid text reaches the page with replacement characters.
      out.push_back(json{{"name", core::utf8::lossy(name)},
                         {"isDirectory", known && S_ISDIR(st.st_mode)},
                         {"isFile", known && S_ISREG(st.st_mode)},
                         {"isSymlink", known && S_ISLNK(st.st_mode)}});
    }
    ::closedir(dir);
    if (!result) return result;
    return out;
  }

  FsScope scope_;
  AppDirs dirs_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin(const ScopeValues& scope, const AppDirs& dirs) {
  return std::make_unique<FsPlugin>(scope, dirs);
}

std::unique_ptr<Plugin> make_fs_plugin(const ShellContext& context) {
  // Static so that the reference chosen below has an object to bind to when no "fs" scope was
  // granted; the plugin then gets an empty ScopeValues.
  static const ScopeValues kNone;
  auto it = context.grants.global_scopes.find("fs");
  return make_fs_plugin(it == context.grants.global_scopes.end() ? kNone : it->second,
                        AppDirs::for_identifier(context.config.identifier));
}

}  // namespace zelk::shell
