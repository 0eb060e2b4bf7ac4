// Forcetag: sets the chosen mark on note-ons whose velocity is above a
// limit, and on the note-off that ends each marked note, so that a loud
// note's note-off is routed the same way as its note-on.

#include <Marker.h>
#include <Packet.h>
#include <Placement.h>
#include <PanelElement.h>
#include <SettingSlider.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <PopUpMenu.h>
#include <ZMPanel.h>

#include <atomic>

namespace {

const char* defaultlabel = "Marker";

// Panels cascade from (400, 20, 640, 120) and restart at (20, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 640, 120));

constexpr int kKeys = 128;

}  // namespace

class FiltWindow;

class ZMParam {
public:
	// A note-on is marked when its velocity is greater than this.
	std::atomic<int32> vlimit{127};
	std::atomic<uint8> mark{1};
	// Entry k: bit c set while a marked note-on for key k on channel c + 1
	// has not been ended. Port threads update it; it is not saved.
	std::atomic<uint16> marked[kKeys] = {};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;

	void save(BMessage* state)
	{
		save_mark(state, mark);
		save_value(state, "vlimit", vlimit);
	}

	void restore(const BMessage* state)
	{
		read_value(state, "vlimit", vlimit);
		read_mark(state, mark);
	}
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	BPopUpMenu* fMenu = nullptr;
	ZMSlider* fSlider = nullptr;
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	const float width = Bounds().Width();
	AddChild(make_mark_menu_bar(BRect(0, 0, width, 18), &fMenu));
	fSlider = new SettingSlider<int32>(NextBelowAtLeft(width - 2 * Margin(), 36), 0, 127, &element->vlimit,
		"Velocity:");
	AddChild(fSlider);
	SetSizeLimits(140, 1200, 50, Bounds().Height());
}

void FiltWindow::MessageReceived(BMessage* message)
{
	if (!take_mark(message, fElement->mark))
		ZMPanel::MessageReceived(message);
}

void FiltWindow::update()
{
	Lock();
	show_mark(fMenu, fElement->mark.load(std::memory_order_relaxed));
	fSlider->SetValue(fElement->vlimit.load(std::memory_order_relaxed));
	Unlock();
}

VANTREL_FILTER_MODULE(ZMParam, "Mark Key Velocity", "Tonvantrel/Forcetag",
	(panel_element::open<ZMParam, FiltWindow>(cascade)))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	const int32 vlimit = element->vlimit.load(std::memory_order_relaxed);
	const uint8 mark = element->mark.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data)) {
			// Note events only; a key of 128 or more is malformed and is
			// neither marked nor remembered.
			if ((event.status & 0x70) > 0x10 || event.data1 >= kKeys)
				continue;
			std::atomic<uint16>& notes = element->marked[event.data1];
			const uint16 channel = uint16(1u << (event.status & 0x0F));
			const int32 velocity = event.data2;
			const bool noteOn = (event.status & 0x70) == 0x10;
			if (noteOn && velocity > vlimit) {
				event.marks |= mark;
				notes.fetch_or(channel, std::memory_order_relaxed);
			} else if (!noteOn || velocity == 0) {
				if (notes.fetch_and(uint16(~channel), std::memory_order_relaxed) & channel)
					event.marks |= mark;
			} else {
				notes.fetch_and(uint16(~channel), std::memory_order_relaxed);
			}
		}
	}
	return 0;
}
