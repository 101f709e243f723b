// SPDX-License-Identifier: MIT
#include "command_table.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_commands.h"
#include "session.h"
#include "share.h"
#include "suggest.h"

namespace tool {
namespace {

// Each command's arguments live as long as its runner, which holds them.
template <class Args>
std::shared_ptr<Args> arguments() {
  // Value-initialised, so a bool starts false and a string empty: an option that is not given on
  // the command line reads as that. The storage is on the heap because CLI11 keeps a reference to
  // it and writes it while parsing, long after the setup function that asked for it has returned.
  return std::make_shared<Args>();
}

// --dry-run of a command that writes.
std::shared_ptr<bool> dryRunFlag(CLI::App& cmd) {
  // The flag is bound to the bool behind the pointer, so the caller has to capture the returned
  // pointer in its runner; otherwise the bool is gone before the command line is parsed.
  auto dryRun = arguments<bool>();
  cmd.add_flag("--dry-run", *dryRun, "Print what would change in the file and write nothing");
  return dryRun;
}

// `defaults` changes the help text only: add passes true and gets "ASRL: baud rate (default
// 9600)", edit passes false and gets "ASRL: baud rate". Nothing here stores a default in `o`, so a
// default changed elsewhere has to be changed in these strings too. `o` must outlive the parsing.
void serialOptions(CLI::App& cmd, SerialOptions& o, bool defaults) {
  const auto help = [&](const char* what, const char* byDefault) {
    return std::string(what) + (defaults ? std::string(" (default ") + byDefault + ")" : std::string());
  };
  cmd.add_option("--system-name", o.systemName, "ASRL: the system's name of the port (COM1, /dev/ttyS0)");
  cmd.add_option("--baud", o.baud, help("ASRL: baud rate", "9600"));
  cmd.add_option("--data-bits", o.dataBits, help("ASRL: data bits", "8"));
  cmd.add_option("--parity", o.parity, help("ASRL: none, odd, even, mark, space, or a code", "none"));
  cmd.add_option("--stop-bits", o.stopBits, help("ASRL: 1, 1.5, 2, or a code (10, 15, 20)", "1"));
  cmd.add_option("--flow-control", o.flowControl, help("ASRL: none, xon-xoff, rts-cts, dtr-dsr, or a code", "none"));
}

// Shared by show and list, so both spell these flags alike. `o` is bound by reference and has to
// live until the command has run.
void outputOptions(CLI::App& cmd, Output& o) {
  cmd.add_flag("--json", o.json, "Print JSON for scripts");
  cmd.add_flag("--no-header", o.noHeader, "Leave out the tables' rows of column names");
}

// The pattern of the setup functions: options are registered now, before parsing, and the returned
// runner is called after it. The runner captures the pointer and reads `*json` only when it runs;
// a copy of the bool taken here would still be false.
Runner setupPath(CLI::App& cmd) {
  auto json = arguments<bool>();
  cmd.add_flag("--json", *json, "Print JSON for scripts");
  return [json](const Globals& g) { return runPath(g, *json); };
}

Runner setupShow(CLI::App& cmd) {
  auto o = arguments<Output>();
  outputOptions(cmd, *o);
  return [o](const Globals& g) { return runShow(g, *o); };
}

Runner setupGet(CLI::App& cmd) {
  struct Args {
    std::string setting;
    bool list = false, json = false;
  };
  auto a = arguments<Args>();
  // Not marked required, since `get --list` is complete without it; the runner makes that check
  // itself.
  cmd.add_option("SETTING", a->setting, "Setting name or item number");
  cmd.add_flag("--list", a->list, "List the settings with their item numbers");
  // excludes() looks the other option up by name among those already added, so --list has to be
  // registered first. Giving both is then a parse error, whichever comes first on the command
  // line.
  cmd.add_flag("--json", a->json, "Print JSON for scripts")->excludes("--list");
  return [a](const Globals& g) {
    // Tested before the setting, so a SETTING given along with --list is ignored rather than
    // looked up.
    if (a->list) return runGetList();
    if (a->setting.empty()) throw ToolError("get needs a SETTING (iniconf get --list names them)", 2);
    return runGet(g, a->setting, a->json);
  };
}

Runner setupSet(CLI::App& cmd) {
  struct Args {
    // The value stays text here, so the parser accepts any word for it; turning it into a number
    // is left to runSet.
    std::string setting, value;
  };
  auto a = arguments<Args>();
  cmd.add_option("SETTING", a->setting, "Setting name or item number")->required();
  cmd.add_option("VALUE", a->value, "An unsigned 32-bit number")->required();
  auto dryRun = dryRunFlag(cmd);
  return [a, dryRun](const Globals& g) { return runSet(g, a->setting, a->value, *dryRun); };
}

Runner setupBoard(CLI::App& cmd) {
  struct Args {
    std::string board;
    // Optional, to tell a missing word from a given one: `board 0` leaves it without a value,
    // `board 0 off` makes it "off". runBoard gets it as it is, and the parser does not limit it to
    // the two words.
    std::optional<std::string> state;
  };
  auto a = arguments<Args>();
  cmd.add_option("N", a->board, "GPIB board number")->required();
  cmd.add_option("STATE", a->state, "on or off");
  auto dryRun = dryRunFlag(cmd);
  return [a, dryRun](const Globals& g) { return runBoard(g, a->board, a->state, *dryRun); };
}

Runner setupList(CLI::App& cmd) {
  struct Args {
    std::string table = "all";
    Output output;
    bool names = false, aliases = false;
  };
  auto a = arguments<Args>();
  // capture_default_str() takes the default for the help from the variable's present value, so
  // "all" has to be in place before this call, as the member initialiser sees to.
  cmd.add_option("TABLE", a->table, "all, vxi, gpib, gpib-vxi, asrl or tcpip")->capture_default_str();
  outputOptions(cmd, a->output);
  // Plain lists for shell completions and scripts.
  cmd.add_flag("--names", a->names, "Print only the resource names, one a line");
  cmd.add_flag("--aliases", a->aliases, "Print only the aliases, one a line")->excludes("--names");
  return [a](const Globals& g) {
    // The two flags exclude each other, so one bool is enough to pass on: true asks for aliases,
    // false for names.
    if (a->names || a->aliases) return runListNames(g, a->table, a->aliases);
    return runList(g, a->table, a->output);
  };
}

// The commands that read, plan and save (add, edit, remove, alias,
// unalias) plan again when another program saved the file before they
// could (replanned); import and repair do so past reading their input.
Runner setupAdd(CLI::App& cmd) {
  auto a = arguments<AddOptions>();
  cmd.add_option("NAME", a->name, "VISA resource name")->required();
  cmd.add_option("--alias", a->alias, "Alias of the resource");
  cmd.add_flag("--disabled", a->disabled, "Add it disabled");
  auto dynamic = arguments<bool>();
  // Static, configured by hand, unless --dynamic; --static is the default.
  cmd.add_flag("--static", a->isStatic, "Mark it static, configured by hand (the default)");
  cmd.add_flag("--dynamic", *dynamic, "Mark it not static, as one a program found")->excludes("--static");
  cmd.add_flag("--force", a->force,
               "Add it even when its name is already there, move its alias here from another, store serial "
               "numbers that have no word");
  cmd.add_option("--address", a->address, "GPIB-VXI: the address");
  serialOptions(cmd, a->serial, true);
  auto dryRun = dryRunFlag(cmd);
  return [a, dynamic, dryRun](const Globals& g) {
    // Only --dynamic decides: without either flag, or with --static, this gives true; with
    // --dynamic it gives false. It overwrites whatever the --static flag stored, and it runs
    // before planning, so a repeated plan sees the same value.
    a->isStatic = !*dynamic;
    // The lambda may run more than once, so it should do only what can be done again from the
    // start. What it captures by reference lives until replanned returns.
    return replanned([&] { return runAdd(g, *a, *dryRun); });
  };
}

Runner setupEdit(CLI::App& cmd) {
  struct Args {
    EditOptions edit;
    // Two flags for each property rather than one bool, so that "not mentioned" can be told from
    // "off": an edit must leave alone what the user did not name.
    bool enable = false, disable = false, makeStatic = false, noStatic = false;
  };
  auto a = arguments<Args>();
  cmd.add_option("NAME", a->edit.name, "VISA resource name, or its alias")->required();
  cmd.add_flag("--enable", a->enable, "Enable it");
  cmd.add_flag("--disable", a->disable, "Disable it")->excludes("--enable");
  cmd.add_flag("--static", a->makeStatic, "Mark it static");
  cmd.add_flag("--no-static", a->noStatic, "Mark it not static")->excludes("--static");
  cmd.add_option("--address", a->edit.address, "GPIB-VXI: the address");
  serialOptions(cmd, a->edit.serial, false);
  cmd.add_flag("--force", a->edit.force, "Store serial numbers that have no word");
  auto dryRun = dryRunFlag(cmd);
  return [a, dryRun](const Globals& g) {
    // A copy, so that working out the properties below leaves the parsed options as they were.
    EditOptions edit = a->edit;
    // Assigned only when one of the pair was given. With --disable, `enable` is false and so
    // `enabled` becomes false; with --enable it becomes true; with neither, the field is not
    // touched. The next line does the same for the static mark.
    if (a->enable || a->disable) edit.enabled = a->enable;
    if (a->makeStatic || a->noStatic) edit.isStatic = a->makeStatic;
    return replanned([&] { return runEdit(g, edit, *dryRun); });
  };
}

Runner setupRemove(CLI::App& cmd) {
  auto name = arguments<std::string>();
  cmd.add_option("NAME", *name, "VISA resource name, or its alias")->required();
  auto dryRun = dryRunFlag(cmd);
  return [name, dryRun](const Globals& g) { return replanned([&] { return runRemove(g, *name, *dryRun); }); };
}

Runner setupResolve(CLI::App& cmd) {
  auto alias = arguments<std::string>();
  auto json = arguments<bool>();
  cmd.add_option("ALIAS", *alias, "The alias")->required();
  cmd.add_flag("--json", *json, "Print JSON for scripts: every name that has the alias");
  return [alias, json](const Globals& g) { return runResolve(g, *alias, *json); };
}

Runner setupAlias(CLI::App& cmd) {
  struct Args {
    std::string name, alias;
    bool force = false;
  };
  auto a = arguments<Args>();
  // CLI11 fills positional arguments in the order they are added, so NAME has to stay ahead of
  // ALIAS; swapping these two calls would swap their meaning on the command line.
  cmd.add_option("NAME", a->name, "VISA resource name")->required();
  cmd.add_option("ALIAS", a->alias, "The alias")->required();
  cmd.add_flag("--force", a->force, "Move the alias here when another resource has it");
  auto dryRun = dryRunFlag(cmd);
  return [a, dryRun](const Globals& g) {
    return replanned([&] { return runAlias(g, a->name, a->alias, a->force, *dryRun); });
  };
}

Runner setupUnalias(CLI::App& cmd) {
  auto alias = arguments<std::string>();
  cmd.add_option("ALIAS", *alias, "The alias")->required();
  auto dryRun = dryRunFlag(cmd);
  return [alias, dryRun](const Globals& g) { return replanned([&] { return runUnalias(g, *alias, *dryRun); }); };
}

Runner setupExport(CLI::App& cmd) {
  auto o = arguments<Output>();
  cmd.add_flag("--json", o->json, "JSON (the only form)");
  return [](const Globals& g) { return runExport(g); };
}

Runner setupImport(CLI::App& cmd) {
  struct Args {
    std::string source;
    bool dryRun = false, json = false;
  };
  auto a = arguments<Args>();
  cmd.add_option("FILE", a->source, "The document, or - for stdin")->required();
  // Registered here rather than through dryRunFlag, because needs() below takes the option itself
  // and dryRunFlag returns only the bool. --json without --dry-run is thereby a parse error.
  auto* dryRun = cmd.add_flag("--dry-run", a->dryRun, "Print what would change and write nothing");
  cmd.add_flag("--json", a->json, "With --dry-run: print JSON for scripts")->needs(dryRun);
  return [a](const Globals& g) { return runImport(g, a->source, a->dryRun, a->json); };
}

Runner setupDiff(CLI::App& cmd) {
  struct Args {
    std::string first, second;
    bool json = false;
  };
  auto a = arguments<Args>();
  cmd.add_option("A", a->first, "A configuration file")->required();
  cmd.add_option("B", a->second, "Another")->required();
  cmd.add_flag("--json", a->json, "Print JSON for scripts");
  // The global options are left unused: both files to compare come from the command's own
  // arguments.
  return [a](const Globals&) { return runDiff(a->first, a->second, a->json); };
}

Runner setupCheck(CLI::App& cmd) {
  auto names = arguments<std::vector<std::string>>();
  auto json = arguments<bool>();
  // Bound to a vector, so it takes one name or many, and required() refuses none at all. A "-"
  // arrives in the list like any other name and is passed on to runCheck.
  cmd.add_option("NAME", *names, "VISA resource names; - reads them from stdin, one a line")->required();
  cmd.add_flag("--json", *json, "Print JSON for scripts");
  return [names, json](const Globals&) { return runCheck(*names, *json); };
}

Runner setupLint(CLI::App& cmd) {
  auto json = arguments<bool>();
  cmd.add_flag("--json", *json, "Print JSON for scripts");
  return [json](const Globals& g) { return runLint(g, *json); };
}

Runner setupRepair(CLI::App& cmd) {
  auto dryRun = arguments<bool>();
  auto noBackup = arguments<bool>();
  auto json = arguments<bool>();
  cmd.add_flag("--dry-run", *dryRun, "Print what it would mend and write nothing");
  cmd.add_flag("--no-backup", *noBackup, "Keep no copy of the old file (FILE.bak)");
  cmd.add_flag("--json", *json, "Print JSON for scripts");
  // The flag is negative but the parameter positive, hence the negation: without --no-backup
  // runRepair gets true.
  return [dryRun, noBackup, json](const Globals& g) { return runRepair(g, *dryRun, !*noBackup, *json); };
}

Runner setupShare(CLI::App& cmd) {
  auto group = arguments<std::string>();
  // An option by its spelling, yet required: the command line is refused without it.
  cmd.add_option("--group", *group, "The group of the configuration's writers")->required();
  auto dryRun = dryRunFlag(cmd);
  return [group, dryRun](const Globals& g) { return runShare(g, *group, *dryRun); };
}

Runner setupHelp(CLI::App& cmd) {
  auto name = arguments<std::string>();
  cmd.add_option("COMMAND", *name, "The command");
  // Taken during setup, so `cmd` must already be a subcommand of the tool: an app without a parent
  // gives null, which the runner would dereference. The pointer is not owned, and the tool's app
  // has to outlive the runner.
  const CLI::App* tool = cmd.get_parent();
  return [name, tool](const Globals&) { return runHelp(*tool, *name); };
}

// A new command needs a setup function above and a row here. Each name must also be registered as
// a subcommand of the tool, because runHelp checks a name against this table and then asks the app
// for it. Several examples share one string, parted by a line break and two blanks.
constexpr Command kCommands[] = {
    {"path", "Show which configuration file is used, and why", "iniconf path", setupPath},
    {"show", "Show every setting, board flag and resource", "iniconf show --json", setupShow},
    {"get", "Print one setting (by name or item number); exit 1 when the file does not hold it",
     "iniconf get srq-poll-time", setupGet},
    {"set", "Change one setting", "iniconf set min-async-count 2048", setupSet},
    {"board", "Show or change a GPIB board's flag", "iniconf board 0 off", setupBoard},
    {"list", "List the resources of one table, or all", "iniconf list tcpip --json", setupList},
    {"add", "Add a resource to the table of its interface", "iniconf add GPIB0::22::INSTR --alias dmm", setupAdd},
    {"remove", "Remove a resource and its alias", "iniconf remove dmm", setupRemove},
    {"resolve", "Print the resource an alias stands for", "iniconf resolve dmm", setupResolve},
    {"edit", "Change one resource's settings, keeping its place and its alias",
     "iniconf edit dmm --disable\n  iniconf edit ASRL1::INSTR --baud 19200 --parity even", setupEdit},
    {"alias", "Give a resource an alias", "iniconf alias GPIB0::22::INSTR dmm", setupAlias},
    {"unalias", "Remove an alias", "iniconf unalias dmm", setupUnalias},
    {"export", "Print the whole configuration as one JSON document", "iniconf export > bench3.json", setupExport},
    {"import", "Apply an exported document: settings, boards, every table",
     "iniconf --file ./station7.ini import bench3.json --dry-run", setupImport},
    {"diff", "Compare two configuration files (or exported documents) item by item; exit 1 when they differ",
     "iniconf diff ./station7.ini ./station8.ini", setupDiff},
    {"check", "Tell each name's interface, or that it is invalid (iniconf lint checks a whole file)",
     "iniconf check GPIB0::1::INSTR TCPIP0::10.0.0.5::inst0::INSTR", setupCheck},
    {"lint", "Report every problem of the file with its line; exit 1 when any is found",
     "iniconf --file ./station7.ini lint", setupLint},
    {"repair", "Mend what lint reports as errors, printing each change", "iniconf repair --dry-run\n  iniconf repair",
     setupRepair},
    {"share", "Let a group's members all write the file, each save by rename (POSIX)", "iniconf share --group lab",
     setupShare},
    {"help", "Show the help of a command, or of the tool", "iniconf help edit", setupHelp},
};

}  // namespace

// The span refers to an array of static storage, so callers may keep it for as long as the program
// runs.
std::span<const Command> commandTable() { return kCommands; }

// Returns the message only, and the caller decides how to fail with it. The candidates come from
// the table, so a command added there can be suggested without a change here.
std::string unknownCommand(const std::string& word) {
  std::vector<std::string> names;
  for (const Command& c : kCommands) names.emplace_back(c.name);
  return "unknown command '" + word + "'" + didYouMean(closeWords(word, names));
}

// Prints to standard output and returns 0; a name that is not in the table is thrown as a
// ToolError with code 2, before anything is printed.
int runHelp(const CLI::App& tool, const std::string& name) {
  // As --help prints them: made by the formatter, since help() would print
  // the help of the command parsed (this one).
  if (name.empty()) {
    std::cout << tool.get_formatter()->make_help(&tool, tool.get_name(), CLI::AppFormatMode::Normal);
    return 0;
  }
  const auto table = commandTable();
  // Checked before get_subcommand, which throws CLI11's own exception for a name it does not know;
  // this way the user gets the message with the suggestions.
  if (std::none_of(table.begin(), table.end(), [&](const Command& c) { return name == c.name; })) {
    throw ToolError(unknownCommand(name), 2);
  }
  const CLI::App* command = tool.get_subcommand(name);
  // The name passed is the tool's and the command's with a blank between, so that the usage line
  // shows what has to be typed, not the bare command.
  std::cout << command->get_formatter()->make_help(command, tool.get_name() + " " + name, CLI::AppFormatMode::Normal);
  return 0;
}

}  // namespace tool
