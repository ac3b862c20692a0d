// Test program standing in for zelk-mcp-server. Behaviour from ZELK_FAKE_MCP_MODE:
//   serve (default)  report, then wait for end of input and exit 0
//   exit             report "fatal: cannot open database" and exit 1 at once
//   chatty           report, write blank lines and a line holding a canary key, then serve
//   die:<ms>         report, live <ms> milliseconds, exit 3
// The first stderr line reports what the child received.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char**) {
  const char* mode_env = std::getenv("ZELK_FAKE_MCP_MODE");
  const std::string mode = mode_env ? mode_env : "serve";
  std::fprintf(stderr, "fake-mcp argc=%d session_token=%s posthog_key=%s\n", argc,
               std::getenv("ZELK_CLOUD_SESSION_TOKEN") ? "present" : "absent",
               std::getenv("ZELK_POSTHOG_KEY") ? "present" : "absent");
  std::fflush(stderr);
  if (mode == "exit") {
    std::fprintf(stderr, "fatal: cannot open database\n");
    return 1;
  }
  if (mode == "chatty") {
    std::fprintf(stderr, "\n   \nleaked sk-ant-api03-CANARYcanary123\nsecond line\r\n");
    std::fflush(stderr);
  }
  if (mode.rfind("die:", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode.c_str() + 4)));
    std::fprintf(stderr, "going away\n");
    return 3;
  }
  char buf[256];
  while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  std::fprintf(stderr, "end of input\n");
  return 0;
}
