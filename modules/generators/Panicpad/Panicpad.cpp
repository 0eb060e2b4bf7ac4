// Panicpad: a panic button. Each press of "RESET" sends one MIDI System
// Reset (0xFF) on the source port "System Reset".

#include <Placement.h>
#include <TravellerElement.h>
#include <ZModule.h>

#include <ZMButton.h>
#include <ZMPanel.h>

#include <atomic>

namespace {

// Sends one MIDI System Reset on the source port for each press of the panel's RESET button. The
// panel's handler calls traveller.Request on the window thread. ProcessPacket, on the port thread,
// serves each request through traveller.Serve by writing a single 0xFF event. The panel frame is
// the only state kept.
const char* defaultlabel = "Reset";
ZMessage setupmsg("MIDI System Reset");

PanelCascade panelRect = PanelCascade::StepDownLeft(BRect(380, 20, 470, 40));

constexpr uint32 kResetButton = 'okbt';

}  // namespace

class ResetPanel;

// Nothing but the panel's frame is saved.
class ZMParam : public TravellerElement<ResetPanel> {
public:
	ZMParam() : TravellerElement(defaultlabel) {}
};

class ResetPanel : public ZMPanel {
public:
	ResetPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;

private:
	ZMParam* fElement;
};

ResetPanel::ResetPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	AddChild(new ZMButton(NextFrameBelow(70, 20), "OK button", "RESET", new BMessage(kResetButton), 8, 0));
	// The minimum and maximum heights are both the laid-out height, so the panel resizes only in
	// width, between 30 and 500.
	SetSizeLimits(30, 500, 20, Bounds().Height());
}

void ResetPanel::MessageReceived(BMessage* message)
{
	if (message->what == kResetButton) {
		fElement->traveller.Request();
		return;
	}
	ZMPanel::MessageReceived(message);
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_DSRC, "System Reset", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Panicpad");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new ResetPanel(element, panelRect.Next());
	return element;
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	// 0xFF alone is the MIDI System Reset status; the other bytes stay zero.
	return element->traveller.Serve(items, count, [](PacketWriter& packet) { packet.put(MIDISeq{0xFF, 0, 0, 0}); });
}
