// vantrel: lists modules and runs diagrams from the command line.

#include <vantrel/Actions.h>
#include <vantrel/Diagram.h>
#include <vantrel/FileActions.h>
#include <vantrel/ItemStreams.h>
#include <vantrel/ModuleDocs.h>
#include <vantrel/MidiPlayback.h>
#include <vantrel/Runtime.h>
#include <vantrel/Streams.h>
#include <vantrel/WebView.h>

#include "MidiCommand.h"

#include <Alert.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

using namespace vantrel;

namespace {

std::atomic<bool> sInterrupted{false};

// The exit status of a run that lost items (each element that dropped
// any is named on standard error).
constexpr int kExitLostItems = 4;

void OnSignal(int)
{
	sInterrupted = true;
}

// The module folder must be there: an empty list from a mistyped path
// would look like a folder without modules.
void CheckModuleFolder(const std::string& directory)
{
	std::string folder = directory.empty() ? DefaultModuleDirectory() : directory;
	std::error_code error;
	if (folder.empty() || !std::filesystem::exists(folder, error))
		throw UserError("module folder " + (folder.empty() ? std::string("(none found)") : folder)
			+ " does not exist");
	if (!std::filesystem::is_directory(folder, error))
		throw UserError("module folder " + folder + " is not a folder");
}

struct ListOptions {
	std::string name;
	bool json = false;
	bool markdown = false;
};

int ListModules(const std::string& directory, const std::string& joysticks, const ListOptions& list)
{
	CheckModuleFolder(directory);
	RuntimeOptions options;
	options.moduleDirectory = directory;
	options.joystickDirectory = joysticks;
	Runtime runtime(options);
	ModuleCatalog& catalog = runtime.Catalog();
	if (!list.name.empty()) {
		std::string reason;
		Module* module = catalog.Get(list.name, &reason);
		if (!module) {
			std::string nearest = NearestWord(list.name, catalog.Available());
			throw UserError("no module \"" + list.name + "\" in " + catalog.Directory() + " (" + reason + ")"
				+ (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
		}
		if (list.json)
			std::cout << ModuleJson(*module).dump(2) << "\n";
		else
			std::cout << ModuleText(*module);
		return 0;
	}
	catalog.LoadAll();
	if (list.markdown) {
		std::cout << ModuleMarkdown(catalog.Loaded());
	} else if (list.json) {
		Json out = Json::object();
		out["directory"] = catalog.Directory();
		Json modules = Json::array();
		for (Module* module : catalog.Loaded())
			modules.push_back(ModuleJson(*module));
		out["modules"] = modules;
		Json problems = Json::array();
		for (const ScanProblem& problem : catalog.Problems())
			problems.push_back(Json{{"file", problem.file}, {"reason", problem.reason}});
		out["problems"] = problems;
		std::cout << out.dump(2) << "\n";
	} else {
		size_t width = 0;
		for (Module* module : catalog.Loaded())
			width = std::max(width, module->Name().size() + 2);
		std::cout << "Modules in " << catalog.Directory() << " (vantrel modules NAME tells more):\n";
		for (Module* module : catalog.Loaded())
			std::cout << "  " << ModuleLine(*module, width) << "\n";
	}
	for (const ScanProblem& problem : catalog.Problems())
		std::cerr << "vantrel: " << problem.file << ": " << problem.reason << "\n";
	return 0;
}

// Numbers on the command line: one clear line for anything else.
double ParseNumber(const std::string& option, const std::string& text, const char* what, double minimum,
	bool allowZero)
{
	char* end = nullptr;
	errno = 0;
	double value = text.empty() ? 0 : strtod(text.c_str(), &end);
	bool ok = !text.empty() && end && *end == '\0' && errno == 0 && std::isfinite(value)
		&& (value > minimum || (allowZero && value == minimum));
	if (!ok)
		throw UserError(option + " " + text + ": expected " + what);
	return value;
}

struct RunOptions {
	std::string diagram;
	std::string modules;
	std::string joysticks;
	// As given: "--for SECONDS" (or "inf") and "--idle-ms MS".
	std::string seconds;
	bool untilIdle = false;
	std::string idleMs;
	std::string save;
	std::string stdinTo;
	std::vector<std::string> stdoutFrom;
	// Typed item lists: (port, file) pairs fed in, ports dumped.
	std::vector<std::pair<std::string, std::string>> itemsTo;
	std::vector<std::string> dumpFrom;
	// Standard MIDI files: (port, file) pairs played and recorded.
	std::vector<std::pair<std::string, std::string>> play;
	std::vector<std::pair<std::string, std::string>> record;
	double speed = 1;
	// "[HOST:]PORT" of the live web view; empty for none.
	std::string serve;
};

int RunDiagram(const RunOptions& run)
{
	// A closed standard output ends the printing, not the run.
	std::signal(SIGPIPE, SIG_IGN);
	if (!run.serve.empty())
		ParseServeAddress(run.serve);
	// --for inf runs until Ctrl-C.
	bool forever = run.seconds == "inf";
	double seconds = run.seconds.empty() || forever
		? -1 : ParseNumber("--for", run.seconds, "a number of seconds, or inf", 0, true);
	double idleMs = run.idleMs.empty()
		? 300 : ParseNumber("--idle-ms", run.idleMs, "a number of milliseconds above 0", 0, false);
	CheckModuleFolder(run.modules);
	DiagramPlan plan = ReadDiagram(run.diagram);
	RegisterFileActions();
	std::vector<TimedAction> actions = ParseActions(plan, run.diagram);
	RuntimeOptions options;
	options.moduleDirectory = run.modules;
	options.joystickDirectory = run.joysticks;
	Runtime runtime(options);
	Instantiate(runtime, plan, run.diagram);
	std::vector<std::unique_ptr<StreamTap>> taps;
	// With several taps each line says which port it came from.
	for (const std::string& port : run.stdoutFrom)
		taps.push_back(std::make_unique<StreamTap>(runtime, port, stdout, run.stdoutFrom.size() > 1));
	std::unique_ptr<StreamFeeder> feeder;
	if (!run.stdinTo.empty())
		feeder = std::make_unique<StreamFeeder>(runtime, run.stdinTo);

	// Typed item lists in and out. Times count from here.
	bigtime_t start = system_time();
	std::vector<std::unique_ptr<ItemDump>> dumps;
	for (const std::string& port : run.dumpFrom)
		dumps.push_back(std::make_unique<ItemDump>(runtime, port, start));
	std::vector<std::unique_ptr<ItemFeeder>> itemFeeders;
	for (const auto& [port, file] : run.itemsTo)
		itemFeeders.push_back(std::make_unique<ItemFeeder>(runtime, port, file));
	std::vector<std::unique_ptr<MidiFilePlayer>> players;
	for (const auto& [port, file] : run.play)
		players.push_back(std::make_unique<MidiFilePlayer>(runtime, port, file, run.speed));
	// A recording counts time as the first file played does.
	std::vector<std::unique_ptr<MidiFileRecorder>> recorders;
	for (const auto& [port, file] : run.record) {
		recorders.push_back(std::make_unique<MidiFileRecorder>(runtime, port, file,
			players.empty() ? smf::Division{} : players[0]->File().division));
		recorders.back()->Start(start);
	}

	runtime.Start();
	if (feeder)
		feeder->Start();
	for (auto& itemFeeder : itemFeeders)
		itemFeeder->Start(start);
	for (auto& player : players)
		player->Start(start);
	ActionSchedule schedule(runtime, std::move(actions));

	// The live web view: a run serving it lasts until --for or Ctrl-C,
	// unless --until-idle asks otherwise.
	std::unique_ptr<WebView> web;
	if (!run.serve.empty()) {
		web = std::make_unique<WebView>(runtime, plan, ParseServeAddress(run.serve));
		web->Start();
		std::cerr << "vantrel: serving the diagram at " << web->Url() << std::endl;
	}

	std::signal(SIGINT, OnSignal);
	std::signal(SIGTERM, OnSignal);
	bigtime_t limit = seconds >= 0 ? bigtime_t(std::min(seconds, 1e12) * 1e6) : -1;
	bool untilIdle = !forever && (run.untilIdle || (seconds < 0 && !web));
	bigtime_t quiet = bigtime_t(std::min(idleMs, 1e12) * 1000);
	std::string feedError;
	while (!sInterrupted) {
		bigtime_t elapsed = system_time() - start;
		schedule.RunDue(double(elapsed) / 1e6);
		if (limit >= 0 && elapsed >= limit)
			break;
		for (auto& itemFeeder : itemFeeders)
			if (feedError.empty())
				feedError = itemFeeder->Error();
		if (!feedError.empty())
			break;
		// Idle only counts once every action has run; an action counts as
		// activity, so the idle period runs from the last one. Feeders are
		// busy until their last list has been delivered.
		if (untilIdle && schedule.Done() && runtime.WaitIdle(quiet, 20000))
			break;
		if (!untilIdle || !schedule.Done()) {
			bigtime_t pause = 20000;
			if (limit >= 0)
				pause = std::min(pause, limit - elapsed);
			if (!schedule.Done())
				pause = std::min(pause, bigtime_t(schedule.NextIn(double(elapsed) / 1e6) * 1e6));
			snooze(std::max<bigtime_t>(pause, 100));
		}
	}
	// Alerts cannot be seen without a screen; list them.
	for (const platform_alert_record& alert : platform_shown_alerts())
		std::cerr << "vantrel: alert \"" << alert.title << "\": " << alert.text << "\n";

	// No input from the page once the run is over, and no producer waits
	// for room any longer.
	if (web)
		web->Stop();
	runtime.EndWaits();
	if (feeder)
		feeder->Stop();
	for (auto& itemFeeder : itemFeeders)
		itemFeeder->Stop();
	for (auto& player : players)
		player->Stop();
	if (!run.save.empty()) {
		Json saved = SaveDiagram(runtime, plan);
		std::ofstream out(run.save);
		if (!out)
			throw UserError(run.save + ": cannot write the diagram file");
		out << saved.dump(2) << "\n";
		if (!out)
			throw UserError(run.save + ": writing the diagram file failed");
	}
	std::vector<std::string> stuck = runtime.Shutdown();
	taps.clear();
	dumps.clear();
	for (const std::string& port : stuck)
		std::cerr << "vantrel: module " << port << " did not return after the element was closed\n";
	for (const auto& [element, dropped] : runtime.Drops())
		std::cerr << "vantrel: module " << element << " dropped " << dropped
				  << (dropped == 1 ? " item" : " items") << " that could not be delivered\n";
	// Recordings are written once every port is quiet.
	for (auto& recorder : recorders)
		recorder->Finish();
	if (!feedError.empty())
		throw UserError(feedError);
	if (!stuck.empty())
		return 3;
	return runtime.Drops().empty() ? 0 : kExitLostItems;
}

}  // namespace

int main(int argc, char** argv)
{
	CLI::App app{"vantrel: loads stream-processing modules and runs diagrams"};
	app.require_subcommand(1);
	// Options of vantrel itself may also come after the command.
	app.fallthrough();
	app.set_version_flag("--version", "vantrel " VANTREL_VERSION);
	std::string modules;
	app.add_option("--modules", modules, "folder of module files (default: this build's)");
	std::string joysticks;
	app.add_option("--joysticks", joysticks, "folder of joystick devices js0, js1, ... (default: /dev/input)");

	ListOptions listing;
	CLI::App* list = app.add_subcommand("modules",
		"list every module with its roles, or tell all about one (ports, settings, panel controls)");
	list->add_option("name", listing.name, "the module to tell about");
	list->add_flag("--json", listing.json, "print as JSON");
	list->add_flag("--markdown", listing.markdown, "print the module reference (docs/modules.md)");

	RunOptions run;
	CLI::App* runCommand = app.add_subcommand("run", "run a diagram");
	runCommand->add_option("diagram", run.diagram, "diagram file (JSON)")->required();
	runCommand->add_option("--for", run.seconds, "run for this many seconds; inf runs until Ctrl-C")
		->type_name("SECONDS|inf");
	runCommand->add_flag("--until-idle", run.untilIdle,
		"stop when no items have moved for a while (the default)");
	runCommand->add_option("--idle-ms", run.idleMs, "how long counts as idle, in milliseconds (300)")
		->type_name("MS");
	runCommand->add_option("--save", run.save, "write the diagram with every element's state");
	runCommand->add_option("--stdin-to", run.stdinTo,
		"feed standard input into this in-line port (element.Port) as data chunks");
	runCommand->add_option("--stdout-from", run.stdoutFrom,
		"print the text and data items leaving this port (element.Port) on standard output; "
		"with several, each line starts with its port");
	runCommand->add_option("--serve", run.serve,
		"show the diagram and its panels in a web page at [HOST:]PORT (host 127.0.0.1 by default)")
		->type_name("[HOST:]PORT");

	// Typed item lists in and out of any port.
	runCommand->add_option("--items-to", run.itemsTo,
		"send each line of FILE (JSON item lists, \"-\" for standard input) into this in-line port")
		->type_name("ELEMENT.PORT FILE");
	runCommand->add_option("--dump-from", run.dumpFrom,
		"print every item list leaving this port (element.Port) as one JSON line");
	runCommand->add_option("--play", run.play,
		"play a Standard MIDI File into this in-line port, each event at its time")
		->type_name("ELEMENT.PORT FILE.mid");
	runCommand->add_option("--speed", run.speed,
		"play files this many times as fast (0: as fast as the diagram takes them)")
		->check(CLI::NonNegativeNumber);
	runCommand->add_option("--record", run.record,
		"write what leaves this port (element.Port) as a format-1 Standard MIDI File")
		->type_name("ELEMENT.PORT FILE.mid");
	// vantrel midi: the MIDI roster.
	MidiCommand midi;
	midi.Add(app);

	try {
		app.parse(argc, argv);
	} catch (const CLI::CallForHelp& help) {
		return app.exit(help);
	} catch (const CLI::CallForAllHelp& help) {
		return app.exit(help);
	} catch (const CLI::CallForVersion& version) {
		return app.exit(version);
	} catch (const CLI::ParseError& error) {
		// One line, and the status of every other mistake of the user's.
		std::cerr << "vantrel: " << error.what() << " (vantrel --help tells more)\n";
		return 2;
	}
	run.modules = modules;
	int stdinUsers = int(!run.stdinTo.empty());
	for (const auto& feed : run.itemsTo)
		stdinUsers += feed.second == "-";
	if (stdinUsers > 1) {
		std::cerr << "vantrel: standard input can feed only one of --stdin-to and --items-to ... -\n";
		return 2;
	}
	run.joysticks = joysticks;
	try {
		if (list->parsed())
			return ListModules(modules, joysticks, listing);
		if (midi.command->parsed())
			return midi.Run();
		return RunDiagram(run);
	} catch (const UserError& error) {
		std::cerr << "vantrel: " << error.what() << "\n";
		return 2;
	} catch (const std::exception& error) {
		// Not a fault of the input that was foreseen; still no abort.
		std::cerr << "vantrel: " << error.what() << "\n";
		return 1;
	}
}
