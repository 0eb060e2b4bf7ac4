/*
 * Lists the MIDI roster. Add registers the "midi" subcommand and its --json flag, and must run
 * before parsing so that json is set when Run is called. Run walks every endpoint into a row
 * holding its kind, ID, name, locality and connections. It then prints the rows as JSON, or as a
 * status line followed by an aligned table.
 */
#include "MidiCommand.h"

#include <MidiRoster.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

void MidiCommand::Add(CLI::App& app)
{
	command = app.add_subcommand("midi",
		"list the MIDI roster: endpoints of system MIDI and of this process, with their connections");
	command->add_flag("--json", json, "print the list as JSON");
}

int MidiCommand::Run()
{
	struct Row {
		std::string kind;
		int32 id;
		std::string name;
		bool local;
		// Starts as the system connections; for a producer, the names of connected local consumers
		// are appended after them.
		std::vector<std::string> connections;
	};
	std::vector<Row> rows;
	int32 id = 0;
	// Each endpoint is released once its row is built.
	while (BMidiEndpoint* endpoint = BMidiRoster::NextEndpoint(&id)) {
		Row row{endpoint->IsProducer() ? "producer" : "consumer", endpoint->ID(), endpoint->Name(),
			endpoint->IsLocal(), BMidiRoster::SystemConnections(endpoint)};
		if (endpoint->IsProducer()) {
			// The list is deleted after use, and each consumer in it is released once its name has
			// been read.
			BList* list = static_cast<BMidiProducer*>(endpoint)->Connections();
			for (int32 i = 0; i < list->CountItems(); i++) {
				BMidiEndpoint* consumer = static_cast<BMidiEndpoint*>(list->ItemAt(i));
				if (consumer->IsLocal())
					row.connections.push_back(consumer->Name());
				consumer->Release();
			}
			delete list;
		}
		rows.push_back(row);
		endpoint->Release();
	}
	std::string status = BMidiRoster::SystemMidiStatus();
	if (json) {
		nlohmann::json out;
		out["system"] = status;
		out["available"] = BMidiRoster::SystemMidiAvailable();
		out["endpoints"] = nlohmann::json::array();
		for (const Row& row : rows)
			out["endpoints"].push_back({{"kind", row.kind}, {"id", row.id}, {"name", row.name},
				{"local", row.local}, {"connections", row.connections}});
		std::cout << out.dump(2) << "\n";
		return 0;
	}
	std::cout << status << "\n";
	if (rows.empty()) {
		std::cout << "no MIDI endpoints\n";
		return 0;
	}
	// Starts at 4, the length of "NAME", so neither padding below can underflow; names "in" and
	// "synth out" give a width of 9.
	size_t width = 4;
	for (const Row& row : rows)
		width = std::max(width, row.name.size());
	char line[64];
	snprintf(line, sizeof line, "%-8s %4s  ", "KIND", "ID");
	std::cout << line << std::string("NAME") + std::string(width - 4, ' ') << "  CONNECTIONS\n";
	for (const Row& row : rows) {
		snprintf(line, sizeof line, "%-8s %4d  ", row.kind.c_str(), int(row.id));
		std::string connections;
		for (const std::string& c : row.connections)
			connections += (connections.empty() ? "" : ", ") + c;
		std::cout << line << row.name << std::string(width - row.name.size(), ' ') << "  "
				  << (connections.empty() ? "-" : connections) << "\n";
	}
	return 0;
}
