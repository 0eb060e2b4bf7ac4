// Unstutter: serialises overlapping notes on the same key. It counts, per
// channel and note, the note-ons still waiting for their release. A
// note-on for a key already sounding is preceded by an inserted release of
// that key, so that the instrument restarts the note cleanly; a release
// passes only when it ends the last outstanding note-on of its key, and
// releases of keys that are not sounding are removed. All Sound Off and
// All Notes Off clear their channel; a System Reset clears every key. The
// panel glows red while any key is held.

#include <NoteStatePanel.h>
#include <PacketRewrite.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

const char* defaultlabel = "Unstutter";

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(380, 30, 480, 62));

constexpr uint8 kSystemReset = 0xFF;
constexpr uint8 kAllSoundOff = 120;
constexpr uint8 kAllNotesOff = 123;

const rgb_color kRed = {255, 0, 0, 255};

// Outstanding note-ons per key. Wide enough that no run of note-ons a
// player can make wraps a held key round to a released one; a counter at
// the top stays there.
typedef uint16 NoteCount;
constexpr NoteCount kMostOutstanding = 0xFFFF;

}  // namespace

class FiltWindow;

// The lock guards the counters and held keys; the flag: whether any key
// is held.
class ZMParam : public NoteState {
public:
	std::atomic<bool> closed{false};
	const char* label = defaultlabel;
	FiltWindow* panel = nullptr;
	NoteCount counters[2048] = {};
	int32 heldKeys = 0;

	// All counters and held keys to 0; the caller holds the lock.
	void clearAll()
	{
		memset(counters, 0, sizeof(counters));
		heldKeys = 0;
	}

	void reset()
	{
		std::lock_guard<std::mutex> guard(lock);
		clearAll();
		flag.Clear();
	}
};

// Red while a key is held.
class FiltWindow : public NoteStatePanel<ZMParam> {
public:
	FiltWindow(ZMParam* element, BPoint origin) : NoteStatePanel(element, origin, defaultlabel, kRed)
	{
		SetSpacing(5);
		AddResetButton(NextFrameBelow(60, 12), 8, 0);
	}
};

VANTREL_FILTER_MODULE(ZMParam, "Unstutter/Serialize", "Tonvantrel/Unstutter",
	(panel_element::open<ZMParam, FiltWindow>(cascade)))

namespace {

// Rewrites one packet; the caller holds the counter lock.
void serialise(ZMParam* element, void* packet)
{
	NoteCount* counters = element->counters;
	PacketRewrite rewrite(packet);
	for (const MIDISeq& event : rewrite) {
		if (is_sounding_note_on(event)) {
			NoteCount& counter = counters[note_key(event)];
			// The restart needs room in the packet; without it the note-on
			// still passes, and counts, on its own.
			if (counter > 0 && rewrite.TakeBudget()) {
				MIDISeq release = event;
				release.data2 = 0;
				rewrite.Put(release);
			}
			rewrite.Put(event);
			if (counter < kMostOutstanding && ++counter == 1)
				element->heldKeys++;
		} else if (is_note_release(event)) {
			NoteCount& counter = counters[note_key(event)];
			if (counter == 0)
				continue;  // nothing sounding on the key
			if (--counter == 0) {
				rewrite.Put(event);
				element->heldKeys--;
			}
		} else {
			rewrite.Put(event);
			if (event.status == kSystemReset) {
				element->clearAll();
			} else if ((event.status & 0x70) == 0x30
				&& (event.data1 == kAllSoundOff || event.data1 == kAllNotesOff)) {
				NoteCount* channel = counters + (event.status & 0x0F) * 128;
				for (int note = 0; note < 128; note++) {
					if (channel[note] != 0)
						element->heldKeys--;
					channel[note] = 0;
				}
			}
		}
	}
	rewrite.Finish();
}

}  // namespace

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	std::lock_guard<std::mutex> guard(element->lock);
	for (int i = 0; i < count; i++)
		if (items[i].type == Z_MIDI && items[i].data)
			serialise(element, items[i].data);
	element->flag.Set(element->heldKeys > 0, element->link);
	return 0;
}
