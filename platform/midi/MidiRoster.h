// MIDI kit: the process-wide roster of endpoints. It lists the registered
// local endpoints and the ports of other programs on system MIDI (named by
// their full port names), hands out endpoints by id, and tells watchers
// about changes. Without system MIDI it works inside the process alone.
#pragma once

#include <MidiConsumer.h>
#include <MidiProducer.h>

#include <Messenger.h>

#include <string>
#include <vector>

class BMidiRoster {
public:
	// Walk the roster in id order from *id = 0: each call returns the next
	// endpoint with a larger id, acquired, and sets *id to its id; null
	// at the end. Withdrawn and unregistered local endpoints are skipped.
	static BMidiEndpoint* NextEndpoint(int32* id);
	static BMidiProducer* NextProducer(int32* id);
	static BMidiConsumer* NextConsumer(int32* id);

	// Any live endpoint by id that has been registered or connected (local
	// ones also when unregistered since), acquired.
	static BMidiEndpoint* FindEndpoint(int32 id, bool localOnly = false);
	static BMidiProducer* FindProducer(int32 id, bool localOnly = false);
	static BMidiConsumer* FindConsumer(int32 id, bool localOnly = false);

	// Adds or removes a watcher that gets a B_MIDI_EVENT message per change.
	static void StartWatching(const BMessenger* messenger);
	static void StopWatching(const BMessenger* messenger);

	static status_t Register(BMidiEndpoint* endpoint);
	static status_t Unregister(BMidiEndpoint* endpoint);

	// Whether the roster reaches system MIDI; the first use of the roster
	// tries to, and says once on standard error when it cannot.
	static bool SystemMidiAvailable();
	// A line about system MIDI: the server and client reached, or why not.
	static std::string SystemMidiStatus();
	// The system MIDI connections of an endpoint (port names), for listings.
	static std::vector<std::string> SystemConnections(BMidiEndpoint* endpoint);
};
