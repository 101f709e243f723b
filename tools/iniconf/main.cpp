// iniconf: look at and edit a machine's instrument configuration.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "commands.h"
#include "session.h"

namespace {

constexpr const char* kUsage = "usage: iniconf [--file PATH] COMMAND [ARGS]...   (iniconf --help lists the commands)";

// The serial settings of add and edit; `defaults` says what add takes when
// one is not given.
void serialOptions(CLI::App* cmd, tool::SerialOptions& o, bool defaults) {
  const auto help = [&](const char* what, const char* byDefault) {
    return std::string(what) + (defaults ? std::string(" (default ") + byDefault + ")" : std::string());
  };
  cmd->add_option("--system-name", o.systemName, "ASRL: the system's name of the port (COM1, /dev/ttyS0)");
  cmd->add_option("--baud", o.baud, help("ASRL: baud rate", "9600"));
  cmd->add_option("--data-bits", o.dataBits, help("ASRL: data bits", "8"));
  cmd->add_option("--parity", o.parity, help("ASRL: none, odd, even, mark, space, or a code", "none"));
  cmd->add_option("--stop-bits", o.stopBits, help("ASRL: 1, 1.5, 2, or a code (10, 15, 20)", "1"));
  cmd->add_option("--flow-control", o.flowControl, help("ASRL: none, xon-xoff, rts-cts, dtr-dsr, or a code", "none"));
}

CLI::App* command(CLI::App& app, const char* name, const char* what, const char* example) {
  CLI::App* sub = app.add_subcommand(name, what);
  sub->footer(std::string("Example:\n  ") + example);
  return sub;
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

  bool json = false;
  CLI::App* path = command(app, "path", "Show which configuration file is used, and why", "iniconf path");
  CLI::App* show = command(app, "show", "Show every setting, board flag and resource", "iniconf show --json");
  show->add_flag("--json", json, "Print JSON for scripts");
  show->add_flag("--no-header", globals.noHeader, "Leave out the tables' rows of column names");

  std::string setting;
  bool listSettings = false;
  CLI::App* get = command(app, "get", "Print one setting (by name or item number)", "iniconf get srq-poll-time");
  get->add_option("SETTING", setting, "Setting name or item number");
  get->add_flag("--list", listSettings, "List the settings with their item numbers");
  std::string value;
  CLI::App* set = command(app, "set", "Change one setting", "iniconf set min-async-count 2048");
  set->add_option("SETTING", setting, "Setting name or item number")->required();
  set->add_option("VALUE", value, "An unsigned 32-bit number")->required();

  std::string board;
  std::optional<std::string> boardState;
  CLI::App* boardCmd = command(app, "board", "Show or change a GPIB board's flag", "iniconf board 0 off");
  boardCmd->add_option("N", board, "GPIB board number")->required();
  boardCmd->add_option("STATE", boardState, "on or off");

  std::string table = "all";
  CLI::App* list = command(app, "list", "List the resources of one table, or all", "iniconf list tcpip --json");
  list->add_option("TABLE", table, "all, gpib, gpib-vxi, asrl or tcpip")->capture_default_str();
  list->add_flag("--json", json, "Print JSON for scripts");
  list->add_flag("--no-header", globals.noHeader, "Leave out the tables' rows of column names");

  tool::AddOptions add;
  CLI::App* addCmd = command(app, "add", "Add a resource to the table of its interface",
                             "iniconf add GPIB0::22::INSTR --alias dmm --static");
  addCmd->add_option("NAME", add.name, "VISA resource name")->required();
  addCmd->add_option("--alias", add.alias, "Alias of the resource");
  addCmd->add_flag("--disabled", add.disabled, "Add it disabled");
  addCmd->add_flag("--static", add.isStatic, "Mark it static");
  addCmd->add_flag("--force", add.force, "Add it even when its name or alias is already there");
  addCmd->add_option("--address", add.address, "GPIB-VXI: the address");
  serialOptions(addCmd, add.serial, true);

  std::string name;
  std::string alias;
  bool force = false;
  CLI::App* remove = command(app, "remove", "Remove a resource and its alias", "iniconf remove dmm");
  remove->add_option("NAME", name, "VISA resource name, or its alias")->required();
  CLI::App* resolve = command(app, "resolve", "Print the resource an alias stands for", "iniconf resolve dmm");
  resolve->add_option("ALIAS", alias, "The alias")->required();

  tool::EditOptions edit;
  CLI::App* editCmd = command(app, "edit", "Change one resource's settings, keeping its place and its alias",
                              "iniconf edit dmm --disable\n  iniconf edit ASRL1::INSTR --baud 19200 --parity even");
  editCmd->add_option("NAME", edit.name, "VISA resource name, or its alias")->required();
  bool enable = false, disable = false, makeStatic = false, noStatic = false;
  editCmd->add_flag("--enable", enable, "Enable it");
  editCmd->add_flag("--disable", disable, "Disable it")->excludes("--enable");
  editCmd->add_flag("--static", makeStatic, "Mark it static");
  editCmd->add_flag("--no-static", noStatic, "Mark it not static")->excludes("--static");
  editCmd->add_option("--address", edit.address, "GPIB-VXI: the address");
  serialOptions(editCmd, edit.serial, false);
  CLI::App* aliasCmd = command(app, "alias", "Give a resource an alias", "iniconf alias GPIB0::22::INSTR dmm");
  aliasCmd->add_option("NAME", name, "VISA resource name")->required();
  aliasCmd->add_option("ALIAS", alias, "The alias")->required();
  aliasCmd->add_flag("--force", force, "Move the alias here when another resource has it");
  CLI::App* unalias = command(app, "unalias", "Remove an alias", "iniconf unalias dmm");
  unalias->add_option("ALIAS", alias, "The alias")->required();

  CLI::App* exportCmd =
      command(app, "export", "Print the whole configuration as one JSON document", "iniconf export > bench3.json");
  exportCmd->add_flag("--json", json, "JSON (the only form)");
  std::string source;
  bool dryRun = false;
  CLI::App* importCmd = command(app, "import", "Apply an exported document: settings, boards, every table",
                                "iniconf --file ./station7.ini import bench3.json --dry-run");
  importCmd->add_option("FILE", source, "The document, or - for stdin")->required();
  importCmd->add_flag("--dry-run", dryRun, "Print what would change and write nothing");
  std::string first, second;
  CLI::App* diffCmd = command(app, "diff", "Compare two configuration files item by item; exit 1 when they differ",
                              "iniconf diff ./station7.ini ./station8.ini");
  diffCmd->add_option("A", first, "A configuration file")->required();
  diffCmd->add_option("B", second, "Another")->required();

  std::vector<std::string> names;
  CLI::App* check = command(app, "check", "Tell each name's interface, or that it is invalid",
                            "iniconf check GPIB0::1::INSTR TCPIP0::10.0.0.5::inst0::INSTR");
  check->add_option("NAME", names, "VISA resource names; - reads them from stdin, one a line")->required();

  // The first word that is not an option names the command.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--file") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    const auto& commands = app.get_subcommands([](const CLI::App*) { return true; });
    const bool known =
        std::any_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return c->get_name() == word; });
    if (!known) {
      std::cerr << "iniconf: unknown command '" << word << "'\n" << kUsage << '\n';
      return 2;
    }
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::cerr << "iniconf: " << e.what() << '\n' << kUsage << '\n';
    return 2;
  }

  try {
    if (*path) return tool::runPath(globals);
    if (*show) return tool::runShow(globals, json);
    if (*get) {
      if (listSettings) return tool::runGetList();
      if (setting.empty()) throw tool::ToolError("get needs a SETTING (iniconf get --list names them)", 2);
      return tool::runGet(globals, setting);
    }
    if (*set) return tool::runSet(globals, setting, value);
    if (*boardCmd) return tool::runBoard(globals, board, boardState);
    if (*list) return tool::runList(globals, table, json);
    if (*addCmd) return tool::runAdd(globals, add);
    if (*remove) return tool::runRemove(globals, name);
    if (*aliasCmd) return tool::runAlias(globals, name, alias, force);
    if (*unalias) return tool::runUnalias(globals, alias);
    if (*check) return tool::runCheck(names);
    if (*resolve) return tool::runResolve(globals, alias);
    if (*exportCmd) return tool::runExport(globals);
    if (*importCmd) return tool::runImport(globals, source, dryRun);
    if (*diffCmd) return tool::runDiff(first, second);
    if (*editCmd) {
      if (enable || disable) edit.enabled = enable;
      if (makeStatic || noStatic) edit.isStatic = makeStatic;
      return tool::runEdit(globals, edit);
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
