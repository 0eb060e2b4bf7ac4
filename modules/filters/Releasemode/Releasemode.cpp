// Releasemode: makes every note release in a stream use one style. "True
// Note Off" turns velocity-0 note-ons into note-offs with release velocity
// 64; "Zero Note On" turns note-offs into velocity-0 note-ons. Everything
// else passes unchanged.

#include <Packet.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <ZMPanel.h>

#include <atomic>

namespace {

const char* defaultlabel = "Filter";

// Placement for this element's panels, passed to panel_element::open when the module is
// registered.
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(280, 20, 390, 60));

constexpr uint32 kModeMessage = 'mode';
// Indexed by the mode as a number: 0 for false, 1 for true. The menu's items, their messages and
// update all rely on this order.
const char* kModeNames[2] = {"Zero Note On", "True Note Off"};

}  // namespace

class FiltWindow;

// The panel thread writes the mode byte whole; ports read it every call.
class ZMParam {
public:
	// Starts true, which matches the item the constructor marks and the pop-up's starting title.
	std::atomic<bool> mode{true};  // true: "True Note Off"
	const char* label = defaultlabel;
	// Once set, ProcessPacket returns -1 and leaves every item untouched.
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;

	// Saved as 1 or 0. restore takes any nonzero value as true, so a stored 7 comes back as "True
	// Note Off".
	void save(BMessage* state) { state->AddInt32("truereleaser", mode.load(std::memory_order_relaxed) ? 1 : 0); }

	void restore(const BMessage* state)
	{
		int32 value;
		// If the key is missing, the current mode stays as it is.
		if (state->FindInt32("truereleaser", &value) == B_OK)
			mode.store(value != 0, std::memory_order_relaxed);
	}
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	BPopUpMenu* fMenu;
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	BMenuBar* bar = new BMenuBar(BRect(0, 0, Bounds().Width(), 18), "menu bar");
	// A radio-mode pop-up whose title follows the marked item, so the title starts as the default
	// mode's name.
	fMenu = new BPopUpMenu(kModeNames[1], true, true);
	for (int index = 0; index < 2; index++) {
		BMessage* message = new BMessage(kModeMessage);
		// Each item's message carries the mode it selects; only index 1 carries true.
		message->AddBool("mode", index == 1);
		fMenu->AddItem(new BMenuItem(kModeNames[index], message));
	}
	// Marks the default. A mode set later from a saved state reaches the menu only through update.
	fMenu->ItemAt(1)->SetMarked(true);
	bar->AddItem(fMenu);
	AddChild(bar);
	// Sized to fit the longer mode name with some padding.
	float width = bar->StringWidth("  True Note Off  ");
	ResizeTo(width, Bounds().Height());
	SetSizeLimits(0, 600, 0, 60);
}

void FiltWindow::MessageReceived(BMessage* message)
{
	bool mode;
	if (message->what == kModeMessage && message->FindBool("mode", &mode) == B_OK) {
		// Only the flag changes. Ports read it at their next call, and no other data is published
		// with it, so a relaxed store is enough.
		fElement->mode.store(mode, std::memory_order_relaxed);
		return;
	}
	ZMPanel::MessageReceived(message);
}

void FiltWindow::update()
{
	// The window is locked because menu items are changed here, possibly from outside the window's
	// own thread.
	Lock();
	// Marking one item of the radio menu unmarks the other, and the title follows it.
	fMenu->ItemAt(fElement->mode.load(std::memory_order_relaxed) ? 1 : 0)->SetMarked(true);
	Unlock();
}

VANTREL_FILTER_MODULE(ZMParam, "Note On to Note Off", "Tonvantrel/Releasemode",
	(panel_element::open<ZMParam, FiltWindow>(cascade)))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	// Read once per call, so every event in this call gets the same style even if the panel
	// switches mode meanwhile.
	bool trueNoteOff = element->mode.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		// Non-MIDI items, and items without data, are skipped.
		if (items[i].type != Z_MIDI || !items[i].data)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data)) {
			// The channel nibble is kept, and the key in data1 and the marks are never touched.
			uint8 channel = event.status & 0x0F;
			if (trueNoteOff) {
				// Masking with 0x70 picks the message kind: 0x93 gives 0x10 (note-on) and 0x83
				// gives 0x00 (note-off). So Ev(0x93, 60, 0) becomes Ev(0x83, 60, 64), while 0xB0,
				// 0xA2 and 0xF8 give 0x30, 0x20 and 0x70 and pass unchanged.
				if ((event.status & 0x70) == 0x10 && event.data2 == 0) {
					event.status = uint8(0x80 | channel);
					event.data2 = 64;
				}
			} else if ((event.status & 0x70) == 0x00) {
				// Any note-off becomes a velocity-0 note-on and its release velocity is dropped:
				// 0x85, 40, 64 becomes 0x95, 40, 0.
				event.status = uint8(0x90 | channel);
				event.data2 = 0;
			}
		}
	}
	return 0;
}
