// The real server binary over pipes: handshake, framings, ids, notifications and errors.
#include "session.hpp"

#include <thread>

namespace zelk::mcp::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Replies are compared with this as text, so the order of the keys and the absence of blanks
// count. The server gives this same version whether the client names another one or none.
const std::string kInitializeReply =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"zelk-mcp-server","version":"0.1.0"}}})";

}  // namespace

// One session runs through both framings, so it also checks that the server picks the reply's
// framing for each message and not once for the connection.
TEST(ServerProtocol, HandshakeListAndReservedCallInBothFramings) {
  Home h;
  Session s(h.home);
  s.child().write(frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"));
  // 23 is the header with its blank line (19 characters and two CRLF pairs) and 152 the body. The
  // raw output is checked first; next_framed then takes the same reply, so that the next call
  // reads its own.
  std::string raw = s.child().wait_stdout([](const std::string& o) { return o.size() >= 152 + 23; });
  EXPECT_EQ(raw.substr(0, 23 + 152), "Content-Length: 152\r\n\r\n" + kInitializeReply);
  ASSERT_TRUE(s.next_framed());

  // Newline-delimited JSON gets compact one-line replies.
  EXPECT_EQ(s.call_line(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"), kInitializeReply);
  // This gets no reply. If it did, the call on the next line would read that reply in place of the
  // one for "p".
  s.child().write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  EXPECT_EQ(s.call_line(R"({"jsonrpc":"2.0","id":"p","method":"ping"})"), R"({"id":"p","jsonrpc":"2.0","result":{}})");

  // The same three requests go out framed and then as lines, and must give the same results.
  for (bool lines : {false, true}) {
    std::string req = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";
    json list = json::parse(lines ? *s.call_line(req) : *s.call_raw(req));
    const auto& tools = list["result"]["tools"];
    ASSERT_EQ(tools.size(), 11u);
    EXPECT_EQ(tools[0]["name"], "zelk.get_task");
    EXPECT_EQ(tools[10]["name"], "zelk.generate_compliance_report");
    for (const auto& t : tools) {
      EXPECT_EQ(t["inputSchema"]["type"], "object") << t.dump();
      EXPECT_TRUE(t["description"].is_string());
    }
    std::string call = R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"zelk.report_cost","arguments":{}}})";
    json reply = json::parse(lines ? *s.call_line(call) : *s.call_raw(call));
    // Compared as parsed JSON, so this check is about content alone. Empty arguments are accepted
    // for this tool, while the next one names its missing field.
    EXPECT_EQ(reply, json::parse(R"({"error":{"code":-32603,"message":"zelk.report_cost is not implemented yet."},"id":4,"jsonrpc":"2.0"})"));
    std::string bad = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"zelk.generate_compliance_report","arguments":{}}})";
    reply = json::parse(lines ? *s.call_line(bad) : *s.call_raw(bad));
    EXPECT_EQ(reply["error"]["message"], "invalid params: missing field `project_id`");
  }
  EXPECT_EQ(s.finish(), 0);
}

TEST(ServerProtocol, IdsNotificationsAndErrors) {
  Home h;
  Session s(h.home);
  // The ids are JSON text pasted into the request. An explicit null is an id and is answered; a
  // request with no id member at all is a notification.
  for (const char* id : {"0", "-7", "1.5", "\"abc\"", "null"}) {
    std::string reply = *s.call_raw(std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}");
    EXPECT_EQ(reply, std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":{}})");
  }
  // No reply: notifications, initialized with an id, objects without method and id.
  s.child().write(frame(R"({"jsonrpc":"2.0","method":"ping"})"));
  // This method stays silent even though it carries an id, unlike ping.
  s.child().write(frame(R"({"jsonrpc":"2.0","method":"initialized","id":9})"));
  s.child().write(frame(R"({"jsonrpc":"2.0"})"));
  // Without an id there is no reply, not even the error that the same tool gives when called with
  // one.
  s.child().write(frame(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"zelk.report_cost"}})"));
  // The reply read here must be the one for id 8, which proves that the four frames before it were
  // silent. A missing method is treated as an empty name.
  EXPECT_EQ(*s.call_raw(R"({"jsonrpc":"2.0","id":8})"),
            R"({"error":{"code":-32601,"message":"method not found: "},"id":8,"jsonrpc":"2.0"})");
  // Method names are compared with case.
  EXPECT_EQ(*s.call_raw(R"({"jsonrpc":"2.0","id":7,"method":"Ping"})"),
            R"({"error":{"code":-32601,"message":"method not found: Ping"},"id":7,"jsonrpc":"2.0"})");
  // Null params act like params without a name: the tool name is empty, and it is the lookup that
  // fails.
  json no_name = s.call(json::parse(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":null})"));
  EXPECT_EQ(no_name["error"]["message"], "unknown tool: ");
  json null_args =
      s.call(json::parse(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"zelk.get_task","arguments":null}})"));
  EXPECT_EQ(null_args["error"]["message"], "invalid params: invalid type: null, expected struct GetTaskParams");
  // The tool name is matched as sent, without folding case or trimming the blank at the end.
  json cased = s.call(json::parse(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"zelk.Get_task "}})"));
  EXPECT_EQ(cased["error"]["message"], "unknown tool: zelk.Get_task ");

  // Parse errors answer with id null and the loop goes on, in both framings.
  json parse = json::parse(*s.call_raw("{\"id\":1,}"));
  EXPECT_EQ(parse["id"], nullptr);
  EXPECT_EQ(parse["error"]["code"], -32700);
  // rfind with position 0 can match at the very start alone, so this is a starts-with test.
  EXPECT_EQ(parse["error"]["message"].get<std::string>().rfind("parse error: ", 0), 0u);
  EXPECT_EQ(json::parse(*s.call_raw(""))["error"]["code"], -32700);
  EXPECT_EQ(json::parse(*s.call_raw("{} x"))["error"]["code"], -32700);
  EXPECT_EQ(json::parse(*s.call_line("{\"id\":1,"))["error"]["code"], -32700);
  EXPECT_EQ(json::parse(*s.call_raw(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"))["id"], 2);
  // Each call has taken one reply; anything left over would be a second answer to some request.
  EXPECT_EQ(s.unread(), "");
  EXPECT_EQ(s.finish(), 0);
}

// The first frame must be read by its length, the blank lines skipped and the faulty block refused
// together with its body, or the replies below would come in another order.
TEST(ServerProtocol, MalformedFrameIsAnsweredWithOneLogLineAndTheServerGoesOn) {
  Home h;
  Session s(h.home);
  s.child().wait_stderr([](const std::string& e) { return e.find("entering JSON-RPC stdio loop") != std::string::npos; });
  // Blank lines between frames are fine; a header block without a length is answered, and
  // its body goes with it.
  s.child().write("Content-Length: 17\r\n\r\n{\"jsonrpc\":\"2.0\"}\r\n\r\nX-Other: 1\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}");
  // The first frame, 17 bytes long, has neither method nor id and gets no reply, so the first
  // thing to read is the error. The ping with id 3 was the body of the refused block and must not
  // be answered.
  EXPECT_EQ(*s.next_framed(),
            R"({"error":{"code":-32700,"message":"parse error: missing Content-Length header"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(json::parse(*s.call_raw(R"({"jsonrpc":"2.0","id":4,"method":"ping"})"))["id"], 4);
  std::string err = s.child().err();
  EXPECT_NE(err.find(R"("level":"ERROR","fields":{"message":"invalid JSON-RPC frame","error":"missing Content-Length header"}})"),
            std::string::npos)
      << err;
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(s.unread(), "");
}

// The header promises 50 bytes and 17 arrive before the input ends. Unlike an end between
// messages, which gives exit status 0, this is a failure with status 1 and no reply.
TEST(ServerProtocol, EndOfInputInsideABodyEndsTheServer) {
  Home h;
  Session s(h.home);
  s.child().write("Content-Length: 50\r\n\r\n{\"id\":1,\"method\":");
  EXPECT_EQ(s.finish(), 1);
  EXPECT_NE(s.child().err().find("Error: early eof\n"), std::string::npos) << s.child().err();
  EXPECT_EQ(s.child().out(), "");
}

}  // namespace zelk::mcp::testing
