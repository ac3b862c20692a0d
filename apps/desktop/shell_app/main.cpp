#include "shell_app/run.hpp"

int main() { return zelk::desktop::run_desktop(); }
