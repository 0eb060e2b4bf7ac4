// Pressdrive: channel pressure on channel 1 from a panel slider or from
// the control input "Drive" (a 'CTRL' item of a chosen index, or the values
// of MIDI events), sent direct, inverted or folded to one half of the
// range. Every change sends one channel-pressure event on "AfterTouch".

#include <ControlInput.h>
#include <Placement.h>
#include <TravellerElement.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMPanel.h>
#include <ZMSlider.h>

#include <atomic>

namespace {

const char* defaultlabel = "AfterTouch";
ZMessage setupmsg("Aftertouch (Channel Pressure)");

ScreenCascade cascade(BPoint(240, 30));

constexpr uint32 kScalingMessage = 'scal';

enum : int32 {
	kDirect = 0,
	kInverted,
	kUpperHalf,
	kLowerHalf,
};
const char* const kScalings[] = {"direct", "inverted", "only >= 64", "only <= 64"};

}  // namespace

class AfTouchPanel;

class ZMParam : public HeldTraveller<AfTouchPanel> {
public:
	ZMParam() : HeldTraveller(defaultlabel) {}

	// Asks for a packet unless a load or the panel's showing holds it.
	void sendPacket() { traveller.Request(); }

	std::atomic<int32> pressure{0};
	std::atomic<int32> scaling{kDirect};
	std::atomic<int32> controlIndex{0};

	void save(BMessage* state)
	{
		state->AddInt32("ctrl_index", saved_control_index(controlIndex.load(std::memory_order_relaxed)));
		save_value(state, "ctrl_scaling", scaling);
	}

	// Nothing is restored without a panel.
	void restore(const BMessage* state)
	{
		if (!panel)
			return;
		int32 value;
		if (state->FindInt32("ctrl_index", &value) == B_OK && restored_control_index(value) >= 0)
			controlIndex.store(restored_control_index(value), std::memory_order_relaxed);
		// The older form kept only a choice of direct or inverted.
		int32 chosen = kDirect;
		if (state->FindInt32("ctrl_scaling", &value) == B_OK || state->FindInt32("ctrl_invert", &value) == B_OK)
			chosen = value >= kDirect && value <= kLowerHalf ? value : kDirect;
		scaling.store(chosen, std::memory_order_relaxed);
	}
};

// The pressure slider: every change sets the pressure and sends it.
class PBSlider : public ZMSlider {
public:
	PBSlider(BRect frame, long* bound, ZMParam* element)
		: ZMSlider(frame, 0, 127, bound, "Pressure:", element)
	{
	}

	void ValueAct(long value) override
	{
		element->pressure.store(int32(value), std::memory_order_relaxed);
		element->sendPacket();
	}
};

class AfTouchPanel : public ZMPanel {
public:
	AfTouchPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	// The slider's own copy of the pressure, touched only under the lock.
	long fSliderValue = 0;
	PBSlider* fSlider;
	BPopUpMenu* fIndex;
	BPopUpMenu* fScaling;
};

AfTouchPanel::AfTouchPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	BMenuBar* bar = new BMenuBar(NextFrameBelow(90, 18), "menu bar", B_FOLLOW_LEFT | B_FOLLOW_TOP);
	fScaling = new BPopUpMenu("direct", true, true);
	for (int32 s = 0; s < 4; s++) {
		BMessage* message = new BMessage(kScalingMessage);
		message->AddInt8("scaling", int8(s));
		fScaling->AddItem(new BMenuItem(kScalings[s], message));
	}
	fScaling->ItemAt(0)->SetMarked(true);
	bar->AddItem(fScaling);
	AddChild(bar);
	BStringView* heading = new BStringView(NextFrameRight(80, 18), "index label", "Control Index:");
	SetViewBoundsFromString(heading, "Control Index:", 1, 5);
	AddChild(heading);
	AddChild(make_index_menu_bar(NextFrameRight(36, 18), &fIndex));
	fSlider = new PBSlider(NextBelowAtLeft(200, 36), &fSliderValue, element);
	AddChild(fSlider);
	// Added at its size, then widening with the window.
	fSlider->SetResizingMode(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
	SetSizeLimits(140, 1200, 70, 800);
}

void AfTouchPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kIndexMessage: {
			int32 index;
			if (message->FindInt32("index", &index) == B_OK)
				fElement->controlIndex.store(index, std::memory_order_relaxed);
			break;
		}
		case kScalingMessage: {
			int8 scaling;
			if (message->FindInt8("scaling", &scaling) == B_OK && scaling >= kDirect && scaling <= kLowerHalf)
				fElement->scaling.store(scaling, std::memory_order_relaxed);
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

void AfTouchPanel::update()
{
	Lock();
	int32 pressure = fElement->pressure.load(std::memory_order_relaxed);
	if (fSlider->Value() != pressure)
		fSlider->SetValue(pressure);
	show_control_index(fIndex, fElement->controlIndex.load(std::memory_order_relaxed));
	if (BMenuItem* item = fScaling->ItemAt(fElement->scaling.load(std::memory_order_relaxed)))
		item->SetMarked(true);
	Unlock();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);
ZPORT ProcessControl(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_DSRC, "AfterTouch", ProcessPacket);
	add_port(&setupmsg, Z_FLT1, "Drive", ProcessControl);
	add_help(&setupmsg, "Tonvantrel/Pressdrive");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new AfTouchPanel(element, cascade.Origin());
	cascade.Advance(element->panel->Frame());
	return element;
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)
VANTREL_LOAD_COMPLETE(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	return element->traveller.Serve(items, count, [element](PacketWriter& packet) {
		packet.put(MIDISeq{0xD0, uint8(element->pressure.load(std::memory_order_relaxed) & 0x7F), 0, 0});
	});
}

// The first value of the call that the scaling admits sets the pressure
// and sends it; the items pass on unchanged.
ZPORT ProcessControl(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	const int32 scaling = element->scaling.load(std::memory_order_relaxed);
	return drive_input(element, items, count, element->controlIndex.load(std::memory_order_relaxed),
		[element, scaling](int32 c) {
			int32 pressure;
			switch (scaling) {
				case kInverted:
					pressure = 127 - c;
					break;
				case kUpperHalf:
					if (c <= 63)
						return false;
					pressure = 2 * c - 128;
					break;
				case kLowerHalf:
					if (c > 64)
						return false;
					pressure = c == 64 ? 0 : 2 * (63 - c);
					break;
				default:
					pressure = c;
			}
			element->pressure.store(pressure, std::memory_order_relaxed);
			return true;
		});
}
