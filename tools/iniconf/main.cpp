// iniconf: look at and edit a machine's instrument configuration.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <vector>

#include "command_table.h"
#include "commands.h"
#include "session.h"

namespace {

constexpr const char* kUsage = "usage: iniconf [--file PATH] COMMAND [ARGS]...   (iniconf --help lists the commands)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Look at and edit the VISA instrument configuration of this machine.", "iniconf");
  app.footer("Example:\n  iniconf show\n  iniconf --file ./wrenfold.ini list gpib");
  app.require_subcommand(1);
  app.fallthrough();
  tool::Globals globals;
  app.add_option("--file", globals.file, "Work on this configuration file instead of the machine's");
  app.add_flag("--create", globals.create, "Let a command that writes make the --file when it is missing");
  app.set_version_flag("--version", INICONF_VERSION, "Print the version");

  std::vector<CLI::App*> subcommands;
  std::vector<tool::Runner> runners;
  for (const tool::Command& command : tool::commandTable()) {
    CLI::App* sub = app.add_subcommand(command.name, command.what);
    sub->footer(std::string("Example:\n  ") + command.example);
    subcommands.push_back(sub);
    runners.push_back(command.setup(*sub));
  }

  // The first word that is not an option names the command.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--file") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    const auto table = tool::commandTable();
    if (std::none_of(table.begin(), table.end(), [&](const tool::Command& c) { return word == c.name; })) {
      std::cerr << "iniconf: unknown command '" << word << "'\n" << kUsage << '\n';
      return 2;
    }
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::cerr << "iniconf: " << e.what() << '\n' << kUsage << '\n';
    return 2;
  }

  try {
    for (std::size_t i = 0; i < subcommands.size(); ++i) {
      if (*subcommands[i]) return runners[i](globals);
    }
  } catch (const tool::ToolError& e) {
    std::cerr << "iniconf: " << e.what() << '\n';
    if (e.exitStatus == 2) std::cerr << kUsage << '\n';
    return e.exitStatus;
  } catch (const std::exception& e) {
    std::cerr << "iniconf: " << e.what() << '\n';
    return 1;
  }
  return 2;
}
