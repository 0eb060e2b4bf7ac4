// Warpwheel: an on-screen pitch-bend wheel. A slider over the full 14-bit
// bend range sends a pitch-bend event on channel 1 at every movement and
// springs back to the centre, sending it, when the user lets go.

#include <Placement.h>
#include <TravellerElement.h>
#include <ZModule.h>

#include <ZMPanel.h>
#include <ZMSlider.h>

#include <atomic>

namespace {

const char* defaultlabel = "Warpwheel";
ZMessage setupmsg("Pitch Bend Source");

PanelCascade panelRect = PanelCascade::StepDownLeft(BRect(240, 320, 640, 390));

constexpr uint32 kSliderUp = 'smup';

}  // namespace

class PitchPanel;

// Nothing but the panel's frame is saved.
class ZMParam : public TravellerElement<PitchPanel> {
public:
	ZMParam() : TravellerElement(defaultlabel) {}

	std::atomic<int32> bend{0};
};

// Every change of the slider sends the bend.
class PBSlider : public ZMSlider {
public:
	PBSlider(BRect frame, long* bound, ZMParam* element)
		: ZMSlider(frame, -8192, 8191, bound, "Pitch Bend", element)
	{
	}

	void ValueAct(long value) override
	{
		element->bend.store(int32(value), std::memory_order_relaxed);
		element->traveller.Request();
	}
};

class PitchPanel : public ZMPanel {
public:
	PitchPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	// Moves the slider to the bend (which sends it).
	void showBend();

private:
	ZMParam* fElement;
	// The slider's own copy of the bend, touched only under the lock.
	long fSliderValue = 0;
	PBSlider* fSlider;
};

PitchPanel::PitchPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	fSlider = new PBSlider(NextFrameBelow(390, 40), &fSliderValue, element);
	fSlider->SetSnoozeAmount(10000);
	AddChild(fSlider);
	// Added at its size, then widening with the window.
	fSlider->SetResizingMode(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
	float height = Bounds().Height();
	SetSizeLimits(140, 1200, height, height);
}

void PitchPanel::MessageReceived(BMessage* message)
{
	if (message->what == kSliderUp) {
		fElement->bend.store(0, std::memory_order_relaxed);
		fElement->traveller.Request();
		showBend();
		return;
	}
	ZMPanel::MessageReceived(message);
}

void PitchPanel::showBend()
{
	Lock();
	fSlider->SetValue(fElement->bend.load(std::memory_order_relaxed));
	Unlock();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_DSRC, "Warpwheel", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Warpwheel");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new PitchPanel(element, panelRect.Next());
	return element;
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	return element->traveller.Serve(items, count, [element](PacketWriter& packet) {
		// The 14-bit value bend + 8192, low seven bits first.
		int32 bend = element->bend.load(std::memory_order_relaxed);
		packet.put(MIDISeq{0xE0, uint8(bend & 0x7F), uint8(((bend + 8192) >> 7) & 0x7F), 0});
	});
}
