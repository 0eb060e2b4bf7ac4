// Polyphony: keeps at most a set number of notes sounding across all
// sixteen channels. A note-on that would pass the limit first releases the
// oldest sounding note (a velocity-0 note-on inserted into the same
// packet); note-offs of notes that are not sounding are removed, so that
// downstream every note-on has exactly one release. A System Reset empties
// the list of sounding notes. The panel turns yellow while the limit is
// reached.

#include <BoundSlider.h>
#include <PacketRewrite.h>
#include <PanelElement.h>
#include <PanelFlag.h>
#include <PanelLink.h>
#include <Placement.h>
#include <ZModule.h>

#include <ZMButton.h>
#include <ZMPanel.h>

#include <atomic>
#include <mutex>

namespace {

const char* defaultlabel = "Polyphony";
ZMessage setupmsg("Polyphony Limiter");

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(315, 30, 515, 120));

constexpr uint32 kReset = 'rset';
constexpr uint8 kSystemReset = 0xFF;

const rgb_color kGrey = {127, 127, 127, 255};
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

class ZMParam {
public:
	std::atomic<bool> closed{false};
	const char* label = defaultlabel;
	PolyPanel* panel = nullptr;
	PanelLink link;
	// Held by a port call while it rewrites a packet and by the panel's
	// reset: it keeps two cords feeding the element, and the reset, from
	// interleaving on the list.
	std::mutex lock;
	SoundingList sounding;
	// The panel thread writes the limit whole; ports read it once a packet.
	std::atomic<int32> polyMax{1};
	// Whether the count has reached the limit, as the panel shows it.
	PanelFlag limitShown;

	// Empties the list of sounding notes.
	void reset()
	{
		std::lock_guard<std::mutex> guard(lock);
		sounding.Clear();
		limitShown.Clear();
	}
};

class PolyPanel : public ZMPanel {
public:
	PolyPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();
	void dirty(bool dirty);

private:
	ZMParam* fElement;
	BoundSlider* fSlider;
};

PolyPanel::PolyPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	fSlider = new BoundSlider(NextFrameBelow(160, 10), 1, 16, &element->polyMax, "Max Polyphony", element);
	AddChild(fSlider);
	AddChild(new ZMButton(NextFrameBelow(50, 20), "OK button", "RESET", new BMessage(kReset), 8, 2));
	// Stretch with the panel from now on, not while it grows to hold the
	// controls.
	fSlider->SetResizingMode(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
	SetSizeLimits(80, 600, 40, Bounds().Height());
	dirty(false);
}

void PolyPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case PanelFlag::kMessage:
			dirty(fElement->limitShown.Shown(message));
			break;
		case kReset:
			fElement->reset();
			dirty(false);
			break;
		default:
			break;
	}
}

void PolyPanel::update()
{
	Lock();
	fSlider->Reload();
	Unlock();
}

void PolyPanel::dirty(bool dirty)
{
	Background()->SetViewColor(dirty ? kYellow : kGrey);
	Background()->Invalidate();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Polyphony");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new PolyPanel(element, cascade.Next());
	element->link.Attach(element->panel);
	return element;
}

ZEXPORT void CloseElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
	element->link.Detach();
	close_element_panel(element);
}

ZEXPORT void TerminateElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
	element->link.Detach();
	if (element->panel)
		element->panel->Close();
	delete element;
}

ZEXPORT void ShutDown() {}

ZEXPORT void LabelElem(void* elem, const char* label)
{
	label_element(static_cast<ZMParam*>(elem), label);
}

ZEXPORT int Panel(void* elem, BMessage* panelMessage)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	int result = present_element(element, panelMessage);
	if (result == 0) {
		element->link.Shown();
		element->limitShown.Sync(element->link);
	}
	return result;
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		save_panel_frame(state, element->panel);
	state->AddInt32("poly_max", element->polyMax.load(std::memory_order_relaxed));
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		restore_panel_frame(state, element->panel);
	int32 polyMax;
	if (state->FindInt32("poly_max", &polyMax) == B_OK)
		element->polyMax.store(polyMax, std::memory_order_relaxed);
	// The slider brings the limit into 1 to 16.
	if (element->panel)
		element->panel->update();
}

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
	element->limitShown.Set(element->sounding.Count() >= polyMax, element->link);
	return 0;
}
