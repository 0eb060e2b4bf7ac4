// vantrel midi: lists the MIDI roster, so that a user can find the names
// of the endpoints to connect to.
#pragma once

#include <CLI/CLI.hpp>

struct MidiCommand {
	CLI::App* command = nullptr;
	bool json = false;

	void Add(CLI::App& app);
	int Run();
};
