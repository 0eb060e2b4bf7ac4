// Triadpick: a chord gate. It follows the notes played into "Input" and
// the chord reports ('CHRD') that a recogniser upstream adds to the same
// lists, and re-sends the held notes on "Chord Out" while the chord held
// matches the chosen chord types and roots and the number of held keys
// lies within the bounds. Re-sent notes may be spread over successive
// channels or numbered in their marks byte, one voice each.

#include "Triadpick.h"

#include <Packet.h>
#include <Placement.h>
#include <PanelElement.h>
#include <ZModule.h>

#include <ZMPanel.h>

#include <cstring>

const char* const chord_names[kChordTypes] = {"Other", "Single", "Fifth", "Third", "Minor 3rd",
	"Dim 5th", "Min Seventh", "Maj Seventh", "Major Chord", "Minor Chord", "Augmented", "Dim Triad",
	"Diminished (7th)", "Seventh Chord", "Major 7th Chord", "Minor 7th Chord", "Half-Dim 7th Chord",
	"Minor-Major 7th Chord", "Fourth (Subdom 5th)", "Dominant Major", "Subdominant Major",
	"Seventh Dim Triad", "Dominant Seventh"};

const char* const keynames[kRoots] = {"C    ", "C#/Db", "D    ", "D#/Eb", "E    ", "F    ", "F#/Gb",
	"G    ", "G#/Ab", "A    ", "A#/Bb", "B    "};

namespace {

const char* defaultlabel = "Triadpick";
ZMessage strmsetupmsg("Chord Selector");

// Chord types with alternative readings, and the selections they consult.
enum : int {
	kOther = 0,
	kFifth = 2,
	kMajor = 8,
	kAugmented = 10,
	kDimTriad = 11,
	kDiminished7 = 12,
	kSeventh = 13,
	kFourth = 18,
	kDominantMajor = 19,
	kSubdominantMajor = 20,
	kSeventhDimTriad = 21,
	kDominantSeventh = 22,
};

constexpr int kPercussionIndex = 9;

ZMParam* element_of(void* elem)
{
	return static_cast<ZMParam*>(elem);
}

// The selection a chord report names. A type or root outside the boxes
// matches no box.
bool type_selected(const ZMParam* params, int type)
{
	return type >= 0 && type < kChordTypes && params->types[type].load(std::memory_order_relaxed);
}

bool root_selected(const ZMParam* params, int root)
{
	return root >= 0 && root < kRoots && params->roots[root].load(std::memory_order_relaxed);
}

template <size_t N>
bool any_of(const std::atomic<bool> (&set)[N])
{
	for (const std::atomic<bool>& entry : set)
		if (entry.load(std::memory_order_relaxed))
			return true;
	return false;
}

// Whether the held chord lets the notes through.
bool accepts(const ZMParam* params)
{
	const int t = params->chord.type;
	const int r = params->chord.root;
	const bool anyType = any_of(params->types);
	const bool anyRoot = any_of(params->roots);
	bool accept = (!anyType || type_selected(params, t)) && (!anyRoot || root_selected(params, r));

	// Alternative readings of the chord with another root.
	if (!accept && anyRoot && params->heldCount > 0) {
		auto root = [&](int offset) { return root_selected(params, (r + offset) % kRoots); };
		// Without wrapping past B.
		auto rootUpTo = [&](int offset) { return r + offset < kRoots && root_selected(params, r + offset); };
		const bool validRoot = r < kRoots;
		switch (t) {
			case kOther:
				if (type_selected(params, kOther))
					for (int p = 0; p < kRoots && !accept; p++)
						accept = (params->chord.pitches >> p & 1) && root_selected(params, p);
				break;
			case kFifth:
				accept = validRoot && root(7) && (!anyType || type_selected(params, kFourth));
				break;
			case kMajor:
				accept = validRoot
					&& ((root(5) && type_selected(params, kDominantMajor))
						|| (root(7) && type_selected(params, kSubdominantMajor)));
				break;
			case kAugmented:
				accept = validRoot && (rootUpTo(4) || rootUpTo(8));
				break;
			case kDimTriad:
				accept = validRoot && root(1) && type_selected(params, kSeventhDimTriad);
				break;
			case kDiminished7:
				accept = validRoot && (rootUpTo(3) || rootUpTo(6) || rootUpTo(9));
				break;
			case kSeventh:
				accept = validRoot && root(5) && type_selected(params, kDominantSeventh);
				break;
			default:
				break;
		}
	}

	const int32 held = params->heldCount;
	if (held < params->minKeys.load(std::memory_order_relaxed)
		|| held > params->maxKeys.load(std::memory_order_relaxed))
		return false;
	if (params->newOnly.load(std::memory_order_relaxed) && params->newNotes <= 0)
		return false;
	return accept;
}

// Ends the notes whose keys were released (all of them, when strict) and
// starts those held and accepted, key by key from the lowest. A key's
// note-off and note-on always go in one packet: when the packet has no room
// for what a key needs, it is handed over and the scan goes on in the next.
// False when the element was closed while waiting to hand over.
bool send_chord(ZMParam* params)
{
	if (!params->handshake.BeginOutput())
		return false;
	const bool accept = accepts(params);
	const bool strict = params->strict.load(std::memory_order_relaxed);
	const int32 mode = params->channelMode.load(std::memory_order_relaxed);
	const int base = mode >= 0 ? mode : 0;
	int channel = base == kPercussionIndex ? kPercussionIndex + 1 : base;
	int mark = 0;
	int written = 0;
	MIDISeq* out = params->output;

	for (int key = 0; key < kKeys; key++) {
		const uint8 velocity = params->velocity[key];
		const bool ending = params->sentChannel[key] != 0 && (velocity == 0 || strict);
		const bool starting = velocity != 0 && accept && (ending || params->sentChannel[key] == 0);
		const int needed = int(ending) + int(starting);
		if (written + needed > kPacketSlots) {
			if (written < kPacketSlots)
				out[written] = MIDISeq{0, 0, 0, 0};
			params->handshake.Publish();
			if (!params->handshake.BeginOutput())
				return false;
			written = 0;
		}
		if (ending) {
			out[written++] = MIDISeq{uint8(0x90 | (params->sentChannel[key] - 1)), uint8(key), 0,
				params->sentMark[key]};
			params->sentChannel[key] = 0;
			params->sentMark[key] = 0;
		}
		if (starting) {
			out[written++] = MIDISeq{uint8(0x90 | channel), uint8(key), velocity, uint8(mark)};
			params->sentChannel[key] = uint8(channel + 1);
			params->sentMark[key] = uint8(mark);
		}
		if (params->sentChannel[key] != 0) {
			if (mode >= 0) {
				// Channel 10 is left to percussion; past channel 16 the
				// voices start again at the base channel.
				if (++channel == kPercussionIndex)
					channel++;
				if (channel > 15)
					channel = base;
			} else if (mode <= kSequentialMarks) {
				mark++;
			}
		}
	}
	if (written == 0) {
		params->handshake.Abandon();
		return true;
	}
	if (written < kPacketSlots)
		out[written] = MIDISeq{0, 0, 0, 0};
	params->handshake.Publish();
	return true;
}

void release_items(ZItem* items, int count)
{
	for (int i = 0; items && i < count; i++)
		clear_item(items[i]);
}

// Clamps a channel mode to the ones the panel offers: any value below
// "Sequential Marks" means marks; base channels stop at 8.
int32 valid_mode(int32 mode)
{
	if (mode < kSequentialMarks)
		return kSequentialMarks;
	return mode >= kBaseChannels ? kBaseChannels - 1 : mode;
}

}  // namespace

ZMParam::ZMParam() : label(defaultlabel) {}

void ZMParam::reset()
{
	memset(velocity, 0, sizeof(velocity));
	memset(sentChannel, 0, sizeof(sentChannel));
	memset(sentMark, 0, sizeof(sentMark));
	heldCount = 0;
	newNotes = 0;
	chord = ChordSpec{};
}

ZPORT ProcessChord(void* elem, ZItem*& items, int& count);
ZPORT ProcessInput(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&strmsetupmsg, Z_DSRC, "Chord Out", ProcessChord);
	add_port(&strmsetupmsg, Z_FILT, "Input", ProcessInput);
	add_help(&strmsetupmsg, "Tonvantrel/Triadpick");
	return &strmsetupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* params = new ZMParam;
	params->reset();
	create_panel(params);
	return params;
}

void ZMParam::save(BMessage* state)
{
	save_value(state, "chanmode", channelMode);
	for (const std::atomic<bool>& type : types)
		save_value(state, "chords", type);
	for (const std::atomic<bool>& root : roots)
		save_value(state, "roots", root);
	save_value(state, "min_keys", minKeys);
	save_value(state, "max_keys", maxKeys);
	save_value(state, "strict", strict);
	save_value(state, "new_notes_only", newOnly);
}

void ZMParam::restore(const BMessage* state)
{
	int32 value;
	bool flag;
	if (state->FindInt32("chanmode", &value) == B_OK)
		channelMode = valid_mode(value);
	for (int i = 0; i < kChordTypes && state->FindBool("chords", i, &flag) == B_OK; i++)
		types[i] = flag;
	for (int i = 0; i < kRoots && state->FindBool("roots", i, &flag) == B_OK; i++)
		roots[i] = flag;
	read_value(state, "min_keys", minKeys);
	read_value(state, "max_keys", maxKeys);
	read_value(state, "strict", strict);
	read_value(state, "new_notes_only", newOnly);
	update(this);
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessInput(void* elem, ZItem*& items, int& count)
{
	ZMParam* params = element_of(elem);
	if (params->closed)
		return -1;
	std::lock_guard<std::mutex> guard(params->inputLock);
	if (params->resetRequested.exchange(false))
		params->reset();
	bool noteSeen = false;
	bool resetAllowed = true;
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		if (item.type == Z_MIDI) {
			params->newNotes = 0;
			if (!item.data || (item.size != 0 && item.size < kPacketBytes))
				continue;
			for (const MIDISeq& event : PacketEvents(item.data)) {
				const uint8 status = event.status;
				if (status == 0xFF) {
					params->reset();
				} else if (resetAllowed && (status & 0xF0) == 0xB0
					&& (event.data1 == 120 || event.data1 == 123)) {
					params->reset();
					resetAllowed = false;
				}
				if (status < 0x80 || status > 0x9F || event.data1 >= kKeys)
					continue;
				noteSeen = true;
				const int key = event.data1;
				if ((status & 0xF0) == 0x90 && event.data2 > 0) {
					params->velocity[key] = event.data2;
					params->heldCount++;
					params->newNotes++;
				} else {
					params->velocity[key] = 0;
					if (params->heldCount > 0)
						params->heldCount--;
				}
			}
		} else if (item.type == Z_CHRD && noteSeen) {
			const uint32 word = uint32(zvalue(item));
			memcpy(&params->chord, &word, sizeof(word));
		}
	}
	if (!noteSeen)
		return 0;
	return send_chord(params) ? 0 : -1;
}

ZPORT ProcessChord(void* elem, ZItem*& items, int& count)
{
	ZMParam* params = element_of(elem);
	if (!params)
		return -1;
	if (params->closed) {
		release_items(items, count);
		return -1;
	}
	if (count == 0 || !items) {
		items = new ZItem[6];
		count = 6;
		items[0].type = Z_MTIM;
		items[1].type = Z_MIDI;
		items[1].data = new_packet();
		items[1].size = kPacketBytes;
	}
	if (!params->handshake.AwaitOutput()) {
		release_items(items, count);
		return -1;
	}
	// The packet buffer is this port's own from the first call on; a list
	// that lost it (it never should) gets a new one.
	if (items[1].type != Z_MIDI || !items[1].data || items[1].size != kPacketBytes) {
		clear_item(items[1]);
		items[1].type = Z_MIDI;
		items[1].data = new_packet();
		items[1].size = kPacketBytes;
	}
	memcpy(items[1].data, params->output, kPacketBytes);
	params->handshake.Collected();
	items[0].type = Z_MTIM;
	set_zvalue(items[0], now_ms());
	return 0;
}
