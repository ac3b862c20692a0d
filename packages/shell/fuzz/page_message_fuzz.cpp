// The page's messages to the IPC bridge, with WebKit stood in for (fake_webkit.cpp): the
// real bridge reads each message, checks its origin and token, and dispatches invokes to
// the application, to a plugin through the grant table, or to the event plugin. The input
// is one message per line; "@T" stands for the token the page got from its handshake, and
// lines starting with '#' act on the page ("#reload", "#foreign", "#own", "#page ADDRESS"
// moves the page to an address of the input, "#value TEXT" posts a value that is not a
// string, "#answer" answers the held invokes).
// Every message settles its promise exactly once with {"ok":..} or {"err":..}, never with
// the guard's generic failure; an answer for a page that has gone is dropped; and every
// delivery script hands the page valid JSON. Nothing is granted (an "ok" answer or a
// dispatch) to a page whose address does not read as the application's origin both as a
// browser reads http and without those rules, nor to a message or arguments holding a NUL
// or a repeated key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "bridge.hpp"
#include "fake_webkit.hpp"
#include "zelk/shell/grant_table.hpp"
#include "zelk/core/web_authority.hpp"
#include "zelk/shell/plugin.hpp"
#include "zelk/testing/fuzz_check.hpp"
#include "zelk/testing/json_shape.hpp"

namespace {

namespace fake = zelk::shell::fake;
using zelk::shell::Invocation;
using zelk::shell::Plugin;
using nlohmann::json;

using zelk::testing::fuzz::check;

constexpr std::string_view kGenericFailure = R"({"err":"invoke failed: the shell could not handle the message"})";
constexpr std::string_view kScriptHead = "window.__ZELK_IPC__.deliver(";

struct Held {
  Invocation invocation;
  std::uint64_t page;  // the page load it belongs to
  fake::PageReply* reply;
};

struct World {
  std::vector<Held> held;
  std::uint64_t page = 1;
  fake::PageReply* current = nullptr;  // the reply of the message being handled
};

World& world() {
  static World w;
  return w;
}

// Answers what it is asked at once, or holds it ("later") until the input says so.
class EchoPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fake"; }
  void invoke(std::string_view command, Invocation inv) override {
    if (command == "later") {
      world().held.push_back({std::move(inv), world().page, world().current});
      return;
    }
    inv.reply.resolve_json(inv.args_json);
  }
};

// The application's side: echoes, streams on every channel it was given, or holds.
void application(Invocation inv) {
  if (inv.command == "hold") {
    world().held.push_back({std::move(inv), world().page, world().current});
    return;
  }
  if (inv.command == "stream") {
    const json args = json::parse(inv.args_json, nullptr, false);
    if (args.is_object()) {
      for (const auto& [key, value] : args.items()) {
        if (auto id = zelk::shell::channel_ref(value)) {
          (void)inv.channel(*id).send_json(R"({"chunk":1})");
          (void)inv.channel(*id).send_json("\"done\"");
        }
      }
    }
    return inv.reply.resolve(json(nullptr));
  }
  if (inv.command == "echo") return inv.reply.resolve_json(inv.args_json);
  inv.reply.reject_text("command " + inv.command + " not found");
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void check_answer(const std::string& value) {
  check(value != kGenericFailure);
  const json envelope = json::parse(value, nullptr, false);
  check(envelope.is_object() && envelope.size() == 1 && (envelope.contains("ok") || envelope.contains("err")));
}

void check_scripts() {
  for (const auto& script : fake::take_scripts()) {
    check(script.starts_with(kScriptHead) && script.ends_with(");"));
    const std::string inner = script.substr(kScriptHead.size(), script.size() - kScriptHead.size() - 2);
    const json call = json::parse("[" + inner + "]", nullptr, false);
    check(call.is_array() && call.size() == 2 && call[0].is_string() && call[1].is_array());
  }
}

// The page's address is the application's own by both readings of its authority.
bool own_page(std::string_view address) {
  const auto read = zelk::core::read_web_authority(address);
  if (!read || read->origin() != "zelk://localhost") return false;
  const auto sep = address.find("://");
  if (sep == std::string_view::npos) return false;
  auto authority = address.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string host(authority);
  for (char& c : host) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return host == "localhost";
}

// A message or its arguments that the strict rule refuses: a NUL, or a repeated key.
bool refused_text(std::string_view text) {
  const auto shape = zelk::testing::json_shape(text);
  return shape.nul || (shape.json && shape.repeated_key);
}

bool refused_message(std::string_view line) {
  if (refused_text(line)) return true;
  const json message = json::parse(line, nullptr, false);
  if (!message.is_object()) return false;
  const auto args = message.find("args");
  return args != message.end() && args->is_string() && refused_text(args->get_ref<const std::string&>());
}

const zelk::shell::GrantTable& grants() {
  static const zelk::shell::GrantTable table = [] {
    auto t = zelk::shell::parse_capability(
        R"({"windows":["main"],"local":true,"commands":{"fake":["echo","later"],)"
        R"("event":["listen","unlisten","emit","emit_to"]}})");
    if (!t) std::abort();
    return *t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Warnings about bad messages are the bridge's to make; the run stays quiet.
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  EchoPlugin echo;
  const std::map<std::string, Plugin*, std::less<>> plugins{{"fake", &echo}};
  auto& w = world();
  w = World{};
  std::string page = "zelk://localhost/index.html";
  fake::set_page_uri(page);

  WebKitUserContentManager* content = fake::content_manager_new();
  std::vector<fake::PageReply*> replies;
  {
    zelk::shell::detail::Bridge bridge(fake::web_view(), content,
                                       {"main", {"zelk://localhost"}, &grants(), &plugins});
    bridge.set_invoke_handler(application);
    bridge.set_listen_hook([](std::string_view, std::function<void(std::string)> send) { send("{\"now\":true}"); });
    std::string token;

    auto answer_held = [&] {
      auto held = std::move(w.held);
      w.held.clear();
      for (auto& h : held) h.invocation.reply.resolve_json("\"late\"");
      drain();
      for (auto& h : held) {
        // Only the page that asked hears the answer.
        check(h.reply->value.has_value() == (h.page == w.page));
        if (h.reply->value) check_answer(*h.reply->value);
      }
    };

    size_t start = 0;
    while (start <= input.size()) {
      size_t end = input.find('\n', start);
      if (end == std::string_view::npos) end = input.size();
      std::string line(input.substr(start, end - start));
      start = end + 1;

      if (line == "#reload") {
        bridge.on_load_committed();
        ++w.page;
        token.clear();
      } else if (line == "#foreign") {
        page = "https://elsewhere.example/page";
        fake::set_page_uri(page);
      } else if (line == "#own") {
        page = "zelk://localhost/index.html";
        fake::set_page_uri(page);
      } else if (line.starts_with("#page ")) {
        // The view reports its address as a C string.
        page = line.substr(6, line.find('\0', 6) == std::string::npos ? std::string::npos : line.find('\0', 6) - 6);
        fake::set_page_uri(page);
      } else if (line == "#answer") {
        answer_held();
      } else {
        const bool is_string = !line.starts_with("#value ");
        if (!is_string) line.erase(0, 7);
        for (size_t at = line.find("@T"); at != std::string::npos; at = line.find("@T", at + token.size())) {
          line.replace(at, 2, token);
        }
        auto* posted = new fake::PageReply;
        replies.push_back(posted);
        w.current = posted;
        const size_t held_before = w.held.size();
        fake::post(content, line, is_string, posted);
        drain();
        const bool held = w.held.size() > held_before;
        const bool may_be_granted = is_string && own_page(page) && !refused_message(line);
        if (held) check(may_be_granted);
        if (!held) {
          check(posted->value.has_value());
          check_answer(*posted->value);
          const json envelope = json::parse(*posted->value);
          if (envelope.contains("ok")) check(may_be_granted);
          if (envelope.contains("ok") && envelope["ok"].is_object() && envelope["ok"].contains("token") &&
              envelope["ok"]["token"].is_string()) {
            token = envelope["ok"]["token"].get<std::string>();
          }
        }
      }
      check_scripts();
    }
    answer_held();
  }
  drain();
  check_scripts();
  for (auto* r : replies) fake::reply_free(r);
  g_object_unref(content);
  return 0;
}
