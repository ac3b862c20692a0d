#pragma once

#include "zelk/shell/invoke.hpp"

#include <string>
#include <string_view>

namespace zelk::shell {

// A built-in plugin: answers the page's "plugin:{name}|{command}" calls that the grant
// table allowed. Called on the main thread; long work belongs on a worker, answering
// through the invocation's reply.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual void invoke(std::string_view command, Invocation invocation) = 0;
  // Script run at document start in every page of the application's origins (e.g. facts
  // the page reads without a command); empty for none.
  virtual std::string page_script() const { return {}; }
};

}  // namespace zelk::shell
