// Wheeldrive: pitch bend on channel 1 from the control input "Drive" (a
// 'CTRL' item of a chosen index, or the values of MIDI events), optionally
// inverted. Every value received sends one pitch-bend event.

#include <ControlInput.h>
#include <Placement.h>
#include <TravellerElement.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMCheckBox.h>
#include <ZMPanel.h>

#include <algorithm>
#include <atomic>

namespace {

const char* defaultlabel = "Warpwheel";
// ZM_Init fills this with the ports and the help file and returns its address.
ZMessage setupmsg("Pitch Bend Source");

// One cascade is shared by every element opened in the process: each new panel takes the current
// origin, and the cascade then moves past that panel's frame.
ScreenCascade cascade(BPoint(240, 320));

constexpr uint32 kInvertBox = 'btn0';

}  // namespace

class PitchPanel;

class ZMParam : public TravellerElement<PitchPanel> {
public:
	ZMParam() : TravellerElement(defaultlabel) {}

	// The last drive value, 0 to 127, read by the packet builder; 64 is the centre.
	std::atomic<int32> value{64};
	std::atomic<int32> invert{0};
	std::atomic<int32> controlIndex{0};

	void save(BMessage* state)
	{
		state->AddInt32("ctrl_index", saved_control_index(controlIndex.load(std::memory_order_relaxed)));
		save_value(state, "ctrl_invert", invert);
	}

	void restore(const BMessage* state)
	{
		int32 saved;
		// An index is taken only while a panel exists and only when restored_control_index maps
		// the saved number to 0 or more; otherwise the current index stays.
		if (panel && state->FindInt32("ctrl_index", &saved) == B_OK && restored_control_index(saved) >= 0)
			controlIndex.store(restored_control_index(saved), std::memory_order_relaxed);
		// Any non-zero value counts as on, so invert holds only 0 or 1.
		if (state->FindInt32("ctrl_invert", &saved) == B_OK)
			invert.store(saved != 0 ? 1 : 0, std::memory_order_relaxed);
	}
};

class PitchPanel : public ZMPanel {
public:
	PitchPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	BPopUpMenu* fIndex;
	ZMCheckBox* fInvert;
};

PitchPanel::PitchPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	fInvert = new ZMCheckBox(NextFrameBelow(80, 16), "reverse", "Invert", new BMessage(kInvertBox));
	fInvert->SetBoundsFromString("Invert", 3, 0);
	AddChild(fInvert);
	BStringView* heading = new BStringView(NextBelowAtLeft(80, 18), "index label", "Control Index:");
	SetViewBoundsFromString(heading, "Control Index:", 1, 5);
	AddChild(heading);
	// make_index_menu_bar stores the pop-up menu in fIndex, and update later shows the current
	// index in it.
	AddChild(make_index_menu_bar(NextFrameRight(36, 18), &fIndex));
	SetSizeLimits(140, 1200, 70, 800);
}

void PitchPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kInvertBox:
			fElement->invert.store(fInvert->Value() != 0 ? 1 : 0, std::memory_order_relaxed);
			break;
		case kIndexMessage: {
			int32 index;
			// A message without an "index" field leaves the index as it was.
			if (message->FindInt32("index", &index) == B_OK)
				fElement->controlIndex.store(index, std::memory_order_relaxed);
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

void PitchPanel::update()
{
	Lock();
	show_control_index(fIndex, fElement->controlIndex.load(std::memory_order_relaxed));
	fInvert->SetValue(fElement->invert.load(std::memory_order_relaxed) != 0 ? B_CONTROL_ON : B_CONTROL_OFF);
	Unlock();
}

// Declared here because ZM_Init registers them before their definitions.
ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);
ZPORT ProcessControl(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	// Port order matters: the bend output is port 0 and Drive is port 1.
	add_port(&setupmsg, Z_DSRC, "Warpwheel", ProcessPacket);
	add_port(&setupmsg, Z_FLT1, "Drive", ProcessControl);
	add_help(&setupmsg, "Tonvantrel/Wheeldrive");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new PitchPanel(element, cascade.Origin());
	cascade.Advance(element->panel->Frame());
	return element;
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	// The value is read inside the builder each time Serve calls it.
	return element->traveller.Serve(items, count, [element](PacketWriter& packet) {
		// 0 to 64 give value x 128 (64 the centre); above it the low part
		// climbs so that 127 comes within one unit of the top.
		uint8 value = uint8(element->value.load(std::memory_order_relaxed));
		// For example, 65 gives (130 & 0x7E) = 0x02 and 127 gives (254 & 0x7E) = 0x7E, so the low
		// byte always stays within seven bits.
		uint8 low = value <= 64 ? 0 : uint8((2 * value) & 0x7E);
		packet.put(MIDISeq{0xE0, low, value, 0});
	});
}

// The first item that gives a value sends it; the items pass on unchanged.
ZPORT ProcessControl(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	return drive_input(element, items, count, element->controlIndex.load(std::memory_order_relaxed),
		[element](int32 c) {
			// Inverting turns the range end for end, so 0 becomes 127 and 100 becomes 27. The
			// clamp then holds out-of-range input at an end: 300 becomes 127, and inverted it is
			// -173, which becomes 0.
			int32 value = element->invert.load(std::memory_order_relaxed) ? 127 - c : c;
			element->value.store(std::clamp(value, int32(0), int32(127)), std::memory_order_relaxed);
			return true;
		});
}
