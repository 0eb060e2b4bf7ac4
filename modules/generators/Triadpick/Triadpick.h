// The chord selector's element, shared by the ports and the panel.
#pragma once

#include <OutputHandshake.h>
#include <ZItem.h>

#include <Message.h>

#include <atomic>
#include <mutex>

class ZMPanel;

constexpr int kChordTypes = 23;
constexpr int kRoots = 12;
constexpr int kKeys = 128;

// Channel modes: a base channel index 0 to 7, or one of these.
constexpr int32 kSequentialMarks = -2;
constexpr int32 kOneChannel = -1;
constexpr int32 kBaseChannels = 8;

// A chord report as a 'CHRD' item carries it in its data word.
struct ChordSpec {
	uint16 pitches;  // bit p: pitch class p sounds
	uint8 type;      // index into the chord names
	uint8 root;      // pitch class of the root
};
static_assert(sizeof(ChordSpec) == 4, "a chord report is one word");

extern const char* const chord_names[kChordTypes];
extern const char* const keynames[kRoots];

// Settings are single words that the panel's thread writes and the input
// port reads without a lock. The key tables, the counts and the chord
// report belong to the input port: one input call at a time works on them
// (inputLock). The output buffer belongs to whichever side holds the
// output handshake.
class ZMParam {
public:
	ZMParam();

	// Clears the key tables, the counts and the chord report.
	void reset();

	std::atomic<bool> closed{false};
	const char* label;
	// The FiltWindow of TriadpickPanel.cpp.
	ZMPanel* panel = nullptr;

	ChordSpec chord{};
	int32 heldCount = 0;
	int32 newNotes = 0;
	uint8 velocity[kKeys] = {};
	uint8 sentChannel[kKeys] = {};
	uint8 sentMark[kKeys] = {};

	std::atomic<int32> minKeys{1};
	std::atomic<int32> maxKeys{8};
	std::atomic<int32> channelMode{kOneChannel};
	std::atomic<bool> strict{false};
	std::atomic<bool> newOnly{false};
	std::atomic<bool> types[kChordTypes] = {};
	std::atomic<bool> roots[kRoots] = {};

	// The panel's RESET, done by the next input call before it scans, so
	// that it never runs in the middle of an output pass.
	std::atomic<bool> resetRequested{false};

	MIDISeq output[kPacketSlots] = {};
	OutputHandshake handshake;
	std::mutex inputLock;

	// CloseElem: the output port, waiting or not, returns.
	void after_close() { handshake.Close(); }
	void save(BMessage* state);
	void restore(const BMessage* state);
};

// Panel side (TriadpickPanel.cpp).
void create_panel(ZMParam* params);
// Brings the controls up to date with the settings.
void update(ZMParam* params);
