// Polyphony: keeps at most a set number of notes sounding across all
// sixteen channels. A note-on that would pass the limit first releases the
// oldest sounding note (a velocity-0 note-on inserted into the same
// packet); note-offs of notes that are not sounding are removed, so that
// downstream every note-on has exactly one release. A System Reset empties
// the list of sounding notes. The panel turns yellow while the limit is
// reached.

#include <BoundSlider.h>
#include <NoteStatePanel.h>
#include <PacketRewrite.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <atomic>
#include <mutex>

namespace {

const char* defaultlabel = "Polyphony";

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(315, 30, 515, 120));

constexpr uint8 kSystemReset = 0xFF;

const rgb_color kYellow = {255, 220, 0, 255};

// The sounding keys (channel * 128 + note) in note-on order, oldest at the
// head: one successor link per key in a fixed table, so that nothing is
// allocated while notes come and go.
class SoundingList {
public:
	SoundingList() { Clear(); }

	void Clear()
	{
		for (uint16& link : fNext)
			link = kOut;
		fHead = fTail = kEnd;
		fCount = 0;
	}

	int32 Count() const { return fCount; }
	bool Contains(int key) const { return fNext[key] != kOut; }

	void Append(int key)
	{
		fNext[key] = kEnd;
		if (fTail == kEnd)
			fHead = uint16(key);
		else
			fNext[fTail] = uint16(key);
		fTail = uint16(key);
		fCount++;
	}

	// Takes the oldest key off the list; the list must not be empty.
	int PopHead()
	{
		int key = fHead;
		fHead = fNext[key];
		if (fHead == kEnd)
			fTail = kEnd;
		fNext[key] = kOut;
		fCount--;
		return key;
	}

	// Takes a key that is in the list off it.
	void Remove(int key)
	{
		if (fHead == key) {
			PopHead();
			return;
		}
		uint16 before = fHead;
		while (fNext[before] != key)
			before = fNext[before];
		fNext[before] = fNext[key];
		if (fTail == key)
			fTail = before;
		fNext[key] = kOut;
		fCount--;
	}

private:
	static constexpr uint16 kEnd = 0xFFFF;  // no successor; no head or tail
	static constexpr uint16 kOut = 0xFFFE;  // the key is not sounding

	uint16 fNext[2048];
	uint16 fHead;
	uint16 fTail;
	int32 fCount;
};

}  // namespace

class PolyPanel;

// The lock guards the sounding list; the flag: whether the count has
// reached the limit.
class ZMParam : public NoteState {
public:
	std::atomic<bool> closed{false};
	const char* label = defaultlabel;
	PolyPanel* panel = nullptr;
	SoundingList sounding;
	// The panel thread writes the limit whole; ports read it once a packet.
	std::atomic<int32> polyMax{1};

	// Empties the list of sounding notes.
	void reset()
	{
		std::lock_guard<std::mutex> guard(lock);
		sounding.Clear();
		flag.Clear();
	}

	void save(BMessage* state) { save_value(state, "poly_max", polyMax); }
	// The slider brings the limit into 1 to 16.
	void restore(const BMessage* state) { read_value(state, "poly_max", polyMax); }
};

// Yellow while the limit is reached.
class PolyPanel : public SliderPanel<NoteStatePanel<ZMParam>> {
public:
	PolyPanel(ZMParam* element, BPoint origin) : SliderPanel(element, origin, defaultlabel, kYellow)
	{
		AddSlider(new BoundSlider(NextFrameBelow(160, 10), 1, 16, &element->polyMax, "Max Polyphony", element));
		AddResetButton(NextFrameBelow(50, 20), 8, 2);
		// Stretch with the panel from now on, not while it grows to hold
		// the controls.
		fSlider->SetResizingMode(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
		SetSizeLimits(80, 600, 40, Bounds().Height());
	}
};

VANTREL_FILTER_MODULE(ZMParam, "Polyphony Limiter", "Tonvantrel/Polyphony",
	(panel_element::open<ZMParam, PolyPanel>(cascade)))

namespace {

// Rewrites one packet; the caller holds the element's lock.
void limit(ZMParam* element, void* packet, int32 polyMax)
{
	SoundingList& sounding = element->sounding;
	PacketRewrite rewrite(packet);
	for (const MIDISeq& event : rewrite) {
		if (is_sounding_note_on(event)) {
			if (sounding.Count() >= polyMax) {
				if (!rewrite.TakeBudget() || sounding.Count() == 0)
					continue;
				int oldest = sounding.PopHead();
				rewrite.Put(MIDISeq{uint8(0x90 | (oldest >> 7)), uint8(oldest & 0x7F), 0, 0});
			}
			int key = note_key(event);
			if (!sounding.Contains(key)) {
				sounding.Append(key);
				rewrite.Put(event);
			}
		} else if (is_note_release(event)) {
			int key = note_key(event);
			if (sounding.Contains(key)) {
				sounding.Remove(key);
				rewrite.Put(event);
			}
		} else {
			rewrite.Put(event);
			// The notes after a System Reset start from silence.
			if (event.status == kSystemReset)
				sounding.Clear();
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
	int32 polyMax = element->polyMax.load(std::memory_order_relaxed);
	if (polyMax < 1)
		polyMax = 1;
	std::lock_guard<std::mutex> guard(element->lock);
	for (int i = 0; i < count; i++)
		if (items[i].type == Z_MIDI && items[i].data)
			limit(element, items[i].data, polyMax);
	element->flag.Set(element->sounding.Count() >= polyMax, element->link);
	return 0;
}
