// The program's entry: the terminal stands in for the PC's console, then the main routine runs.
#include <unistd.h>

#include "console/main_menu.h"
#include "platform/console.h"
#include "platform/terminal.h"

int main() {
  platform::Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
  platform::InstallConsole(&terminal);
  ExitProgram(RunMarbleton());
}
