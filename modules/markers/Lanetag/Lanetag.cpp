// Lanetag: sets the chosen mark on every channel message whose channel is
// among the selected ones, and lights each channel on the panel while it
// is active: from its first message on, or, with "Notes Only", while a
// note on it sounds.

#include <CheckBank.h>
#include <Marker.h>
#include <Packet.h>
#include <PanelElement.h>
#include <PanelLink.h>
#include <Placement.h>
#include <ZModule.h>

#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMPanel.h>

#include <atomic>

namespace {

const char* defaultlabel = "Lanetag";

// Panels cascade from (400, 20, 500, 180) and restart at (20, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 500, 180));

constexpr uint32 kChannelBox = 'KEYN';
constexpr uint32 kChannelLight = 'chan';
constexpr uint32 kNotesOnly = 'nnly';
constexpr uint32 kReset = 'rset';

constexpr rgb_color kLightOn = {255, 255, 0, 255};
constexpr rgb_color kLightOff = {255, 255, 255, 255};

}  // namespace

class MarkerPanel;

class ZMParam {
public:
	// Bit c set: events on channel c + 1 are marked.
	std::atomic<uint16> channels{0};
	std::atomic<uint8> mark{1};
	std::atomic<bool> notesOnly{false};
	// Per channel: sounding notes (notes only) or 1 once seen. Port
	// threads change them; RESET on the panel thread clears them.
	std::atomic<int32> activity[16] = {};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	MarkerPanel* panel = nullptr;
	// How port threads reach the panel: only once it has been shown.
	PanelLink link;

	void reset()
	{
		for (auto& count : activity)
			count.store(0, std::memory_order_relaxed);
	}
	void showchan(int channel, bool on);

	void save(BMessage* state)
	{
		save_mark(state, mark);
		save_value(state, "notesonly", notesOnly);
		save_bool_bits(state, "channels", channels, 16);
	}

	void restore(const BMessage* state)
	{
		read_value(state, "notesonly", notesOnly);
		read_mark(state, mark);
		read_bool_bits(state, "channels", channels, 16);
	}
};

class MarkerPanel : public ZMPanel {
public:
	MarkerPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();
	void chanEvent(int index, bool on);

private:
	ZMParam* fElement;
	BPopUpMenu* fMenu = nullptr;
	BMenuItem* fNotesOnly = nullptr;
	CheckBank<uint16> fBoxes;
};

MarkerPanel::MarkerPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element), fBoxes(kChannelBox, &element->channels, 16)
{
	BMenuBar* bar = make_mark_menu_bar(BRect(0, 0, Bounds().Width(), 18), &fMenu);
	BMenu* options = new BMenu("Options");
	options->AddItem(new BMenuItem("RESET", new BMessage(kReset)));
	fNotesOnly = new BMenuItem("Notes Only", new BMessage(kNotesOnly));
	options->AddItem(fNotesOnly);
	bar->AddItem(options);
	AddChild(bar);
	BStringView* heading = new BStringView(NextBelowAtLeft(50, 12), "heading", "Chans:");
	SetViewBoundsFromString(heading, "Chans:", 1, 1);
	AddChild(heading);
	fBoxes.Build(
		this, "chan", kNumberLabels,
		[&](int c) {
			if (c != 8)
				return NextFrameBelow(36, 14);
			// The second column starts to the right of box 1.
			BRect first = fBoxes.Box(0)->Frame();
			return BRect(first.right + Spacing(), first.top, first.right + Spacing() + 36, first.bottom);
		},
		false);
	for (int c = 0; c < 16; c++)
		fBoxes.Box(c)->SetViewColor(kLightOff);
	SetSizeLimits(50, 500, 50, Bounds().Height());
}

void MarkerPanel::chanEvent(int index, bool on)
{
	if (index < 0 || index >= 16)
		return;
	fBoxes.Box(index)->SetViewColor(on ? kLightOn : kLightOff);
	fBoxes.Box(index)->Invalidate();
}

void MarkerPanel::MessageReceived(BMessage* message)
{
	if (take_mark(message, fElement->mark) || fBoxes.Handle(message))
		return;
	switch (message->what) {
		case kChannelLight: {
			int8 chan;
			bool on;
			if (message->FindInt8("chan", &chan) == B_OK && message->FindBool("ison", &on) == B_OK)
				chanEvent(chan, on);
			break;
		}
		case kNotesOnly: {
			bool notesOnly = !fElement->notesOnly.load(std::memory_order_relaxed);
			fElement->notesOnly.store(notesOnly, std::memory_order_relaxed);
			fNotesOnly->SetMarked(notesOnly);
			break;
		}
		case kReset:
			fElement->reset();
			for (int c = 0; c < 16; c++)
				chanEvent(c, false);
			break;
		default:
			ZMPanel::MessageReceived(message);
	}
}

void MarkerPanel::update()
{
	Lock();
	show_mark(fMenu, fElement->mark.load(std::memory_order_relaxed));
	fBoxes.Update();
	fNotesOnly->SetMarked(fElement->notesOnly.load(std::memory_order_relaxed));
	Unlock();
}

// Counts a channel's activity and posts a light change to the panel when
// the count leaves or reaches 0. Nothing happens before the panel has
// been shown.
void ZMParam::showchan(int channel, bool on)
{
	if (!link.IsShown())
		return;
	std::atomic<int32>& count = activity[channel];
	bool changed;
	if (on) {
		if (!notesOnly.load(std::memory_order_relaxed) && count.load(std::memory_order_relaxed) != 0)
			return;
		changed = count.fetch_add(1, std::memory_order_relaxed) == 0;
	} else {
		int32 now = count.load(std::memory_order_relaxed);
		do {
			if (now <= 0)
				return;
		} while (!count.compare_exchange_weak(now, now - 1, std::memory_order_relaxed));
		changed = now == 1;
	}
	if (changed) {
		BMessage message(kChannelLight);
		message.AddInt8("chan", int8(channel));
		message.AddBool("ison", on);
		link.Post(&message);
	}
}

VANTREL_FILTER_MODULE(ZMParam, "Mark Selected Channels", "Tonvantrel/Lanetag",
	(panel_element::open<ZMParam, MarkerPanel>(cascade)))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	const uint16 channels = element->channels.load(std::memory_order_relaxed);
	const uint8 mark = element->mark.load(std::memory_order_relaxed);
	const bool lights = element->link.IsShown();
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data)) {
			if ((event.status & 0x70) > 0x60)
				continue;  // system messages are neither marked nor counted
			const int channel = event.status & 0x0F;
			if ((channels >> channel) & 1)
				event.marks |= mark;
			if (!lights)
				continue;
			if (!element->notesOnly.load(std::memory_order_relaxed)) {
				element->showchan(channel, true);
			} else {
				const int kind = event.status & 0x70;
				if (kind == 0x10 && event.data2 != 0)
					element->showchan(channel, true);
				else if (kind == 0x00 || kind == 0x10)
					element->showchan(channel, false);
			}
		}
	}
	return 0;
}
