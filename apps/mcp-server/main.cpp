// zelk-mcp-server: the Model Context Protocol server over the shared zelk database.
#include "startup.hpp"

int main() { return zelk::mcp::run_runtime(); }
