// MIDI kit: constants shared by the roster, the endpoints and watchers.
#pragma once

#include <SupportDefs.h>

// Notifications of roster changes sent to watchers (BMidiRoster::
// StartWatching). Fields: "op" (int32, below), "id" (int32, the endpoint),
// "kind" (string "producer" or "consumer"), "name" (string); connection
// changes also carry "producer" and "consumer" (int32 ids).
enum { B_MIDI_EVENT = 'MIDR' };

enum {
	B_MIDI_REGISTERED = 1,
	B_MIDI_UNREGISTERED,
	B_MIDI_CONNECTED,
	B_MIDI_DISCONNECTED,
	B_MIDI_CHANGED_NAME,
	B_MIDI_CHANGED_LATENCY,
	B_MIDI_CHANGED_PROPERTIES,
};

// The longest system-exclusive message (body, without F0 and F7) that
// crosses to and from system MIDI. Inside the process there is no limit.
constexpr size_t B_MIDI_SYSTEM_SYSEX_LIMIT = 65536;

// Why messages meant for a local consumer never reached its handlers
// (BMidiLocalConsumer::MessagesLost).
enum {
	// Its queue was full: the ring that system MIDI's real-time thread
	// fills, or the one producers in this process fill.
	B_MIDI_LOST_QUEUE_FULL = 1,
	// A system-exclusive message from system MIDI longer than
	// B_MIDI_SYSTEM_SYSEX_LIMIT.
	B_MIDI_LOST_SYSEX_TOO_LONG,
	// A system-exclusive message from system MIDI cut short by a status
	// byte other than its end.
	B_MIDI_LOST_SYSEX_CUT,
};
