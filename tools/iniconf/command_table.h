// SPDX-License-Identifier: MIT
// The tool's commands as a table: each entry names the command and sets up
// its own arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <span>
#include <string>

#include "commands.h"

namespace tool {

// What runs a command once its arguments are parsed.
using Runner = std::function<int(const Globals&)>;

struct Command {
  const char* name;
  const char* what;     // one line of help
  const char* example;  // shown at the end of its help
  // Adds the command's arguments and options to its subcommand and gives
  // what runs it.
  Runner (*setup)(CLI::App& command);
};

// The commands, in the order the help lists them.
std::span<const Command> commandTable();

// "unknown command 'WORD'", with the commands it is close to.
std::string unknownCommand(const std::string& word);
// `iniconf help [COMMAND]`: the tool's help, or the command's, as --help
// prints them.
int runHelp(const CLI::App& tool, const std::string& name);

}  // namespace tool
