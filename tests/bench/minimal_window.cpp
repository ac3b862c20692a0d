// The smallest WebKitGTK window we can compare the desktop with: one GtkWindow, one web
// view, one static page from a custom scheme and one message handler with reply.
//
//   zelk-bench-minimal-window [--round-trips N]
//
// It prints (stdout) `first-paint-ms X`: process start to the page's first painted frame
// (the page reports its second animation frame after `load`). With --round-trips the page
// then sends N sequential trivial messages; the native side times the gap between
// arrivals (one full round trip each) and prints `round-trip-us median=.. p99=.. mean=..`.
// WebDriver may drive it (WebKitWebDriver sets WEBKIT_INSPECTOR_SERVER), like the desktop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Minimal</title>
<style>body{font:16px sans-serif;background:#101418;color:#e8e8e8;margin:40px}</style></head>
<body><h1>Minimal window</h1><p id="status">static page</p>
<script>
const port = window.webkit.messageHandlers.bench;
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(async () => {
  const rounds = await port.postMessage('painted');
  for (let i = 0; i < rounds; i++) await port.postMessage('ping');
  if (rounds > 0) port.postMessage('done');
})));
</script></body></html>)html";

constexpr size_t kMaxMessageBytes = 64;

// Seconds since the process started: its age at main() (from /proc, in clock ticks) plus
// the monotonic time since.
struct Clock {
  double age_at_main = 0;
  double main_monotonic = 0;

  static double monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }

  static Clock at_main() {
    Clock c;
    c.main_monotonic = monotonic();
    std::ifstream stat("/proc/self/stat");
    std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = line.rfind(')');
    if (close == std::string::npos) return c;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Field 22 of stat is the start time; after the name, it is the 20th.
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double now = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
    c.age_at_main = std::max(0.0, now - started);
    return c;
  }

  double since_start() const { return age_at_main + monotonic() - main_monotonic; }
};

struct Window {
  Clock clock;
  long round_trips = 0;
  WebKitWebView* view = nullptr;
  std::vector<double> arrivals;
};

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()), "text/html");
  g_object_unref(stream);
}

void report_round_trips(const std::vector<double>& arrivals) {
  std::vector<double> gaps;
  for (size_t i = 1; i < arrivals.size(); ++i) gaps.push_back((arrivals[i] - arrivals[i - 1]) * 1e6);
  if (gaps.empty()) return;
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double g : gaps) sum += g;
  const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))]; };
  std::printf("round-trip-us n=%zu median=%.1f p99=%.1f mean=%.1f\n", gaps.size(), at(0.5), at(0.99),
              sum / static_cast<double>(gaps.size()));
  std::fflush(stdout);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Window*>(data);
  const double now = Clock::monotonic();
  char text[kMaxMessageBytes] = {};
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    std::snprintf(text, sizeof text, "%s", s);
    g_free(s);
  }
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = nullptr;
  if (std::strcmp(text, "painted") == 0) {
    std::printf("first-paint-ms %.1f\n", self->clock.since_start() * 1000);
    std::fflush(stdout);
    answer = jsc_value_new_number(context, static_cast<double>(self->round_trips));
  } else if (std::strcmp(text, "ping") == 0) {
    self->arrivals.push_back(now);
    answer = jsc_value_new_string(context, "{\"ok\":\"pong\"}");
  } else if (std::strcmp(text, "done") == 0) {
    self->arrivals.push_back(now);
    report_round_trips(self->arrivals);
    self->arrivals.clear();
    answer = jsc_value_new_null(context);
  } else {
    // Anything else (the benchmark's own loop) is answered like an invoke, untimed.
    answer = jsc_value_new_string(context, "{\"ok\":null}");
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zelk-bench-minimal-window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<Window*>(d)->view;
                   }),
                   data);
}

long parse_round_trips(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) != "--round-trips") continue;
    long n = 0;
    const std::string_view v(argv[i + 1]);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 0 || n > 1'000'000) return -1;
    return n;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Window self;
  self.clock = Clock::at_main();
  self.round_trips = parse_round_trips(argc, argv);
  if (self.round_trips < 0) {
    std::fprintf(stderr, "usage: %s [--round-trips N (0..1000000)]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open a display (check DISPLAY)\n");
    return 1;
  }
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  const bool automation = inspector && *inspector;

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", serve_page, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &self);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), &self);
  self.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                           nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(self.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) {
                     gtk_widget_destroy(GTK_WIDGET(w));
                   }),
                   window);
  webkit_web_view_load_uri(self.view, "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  return 0;
}
