// SPDX-License-Identifier: MIT
// iniconf: look at and edit a machine's instrument configuration.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <vector>

#include "command_table.h"
#include "commands.h"
#include "session.h"

namespace {

constexpr const char* kGlobals = "iniconf [--file PATH [--create]]";
const std::string kUsage =
    std::string("usage: ") + kGlobals + " COMMAND [ARGS]...   (iniconf --help lists the commands)";

// A command's usage from its arguments as they are set up: its positionals,
// then each option, a value named by its kind (N for a number) or its name.
std::string usageOf(const CLI::App& command) {
  std::string usage = std::string("usage: ") + kGlobals + " " + command.get_name();
  std::string options;
  for (const CLI::Option* option : command.get_options()) {
    if (option == command.get_help_ptr()) continue;
    if (option->get_positional()) {
      std::string name = option->get_name(true);
      if (option->get_items_expected_max() > 1) name += "...";
      usage += option->get_required() ? " " + name : " [" + name + "]";
      continue;
    }
    std::string name = option->get_name();
    if (option->get_expected_max() != 0) {  // not a flag
      std::string value = option->get_type_name() == "UINT" ? "N" : name.substr(name.find_first_not_of('-'));
      std::transform(value.begin(), value.end(), value.begin(),
                     [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
      name += " " + value;
    }
    options += " [" + name + "]";
  }
  return usage + options + "   (iniconf " + command.get_name() + " --help tells more)";
}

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
  const CLI::App* named = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--file") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    const auto table = tool::commandTable();
    if (std::none_of(table.begin(), table.end(), [&](const tool::Command& c) { return word == c.name; })) {
      std::cerr << "iniconf: " << tool::unknownCommand(word) << '\n' << kUsage << '\n';
      return 2;
    }
    named = app.get_subcommand(word);
    break;
  }
  // A usage mistake is answered with the command's own usage.
  const auto usage = [&]() { return named != nullptr ? usageOf(*named) : kUsage; };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::cerr << "iniconf: " << e.what() << '\n' << usage() << '\n';
    return 2;
  }
  // --create makes the file that --file names; the machine's own file is
  // made by whatever installs it.
  if (globals.create && !globals.file) {
    std::cerr << "iniconf: --create is only for a --file\n" << kUsage << '\n';
    return 2;
  }

  try {
    for (std::size_t i = 0; i < subcommands.size(); ++i) {
      if (*subcommands[i]) return runners[i](globals);
    }
  } catch (const admin::Error& e) {
    const int status = tool::exitStatusOf(e);
    std::cerr << "iniconf: " << e.what() << '\n';
    if (status == 2) std::cerr << usage() << '\n';
    return status;
  } catch (const std::exception& e) {
    std::cerr << "iniconf: " << e.what() << '\n';
    return 1;
  }
  return 2;
}
