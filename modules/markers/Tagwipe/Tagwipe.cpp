// Tagwipe: clears the chosen marks from every MIDI event that passes, of
// whatever type, so that marks set for one routing stage do not disturb
// the next.

#include <Marker.h>
#include <Packet.h>
#include <Placement.h>
#include <PanelElement.h>
#include <ZModule.h>

#include <Control.h>
#include <ZMCheckBox.h>
#include <ZMPanel.h>

#include <atomic>
#include <string>

namespace {

const char* defaultlabel = "Tagwipe";
ZMessage setupmsg("Mark MIDI Messages");

// Panels cascade from (400, 20, 486, 160) and restart at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 486, 160), BPoint(400, 20));

constexpr uint32 kMarkBox = 'KEYN';

}  // namespace

class FiltWindow;

class ZMParam {
public:
	// Bit n - 1 set: Mark n is removed from every event.
	std::atomic<uint8> clear{0xFF};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	ZMCheckBox* fBoxes[8];
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	for (int n = 1; n <= 8; n++) {
		std::string label = "Mark 1";
		label.back() = char('0' + n);
		BMessage* message = new BMessage(kMarkBox);
		message->AddInt8("mark", int8(mark_bit(n)));
		ZMCheckBox* box = new ZMCheckBox(NextFrameBelow(70, 14), "mark", label.c_str(), message);
		box->SetBoundsFromString(label.c_str(), 3, 0);
		box->SetValue(B_CONTROL_ON);
		AddChild(box);
		fBoxes[n - 1] = box;
	}
	SetSizeLimits(50, 500, 40, Bounds().Height());
}

void FiltWindow::MessageReceived(BMessage* message)
{
	if (message->what != kMarkBox) {
		ZMPanel::MessageReceived(message);
		return;
	}
	int8 mark;
	BControl* source = static_cast<BControl*>(message->GetPointer("source"));
	if (message->FindInt8("mark", &mark) != B_OK || !source)
		return;
	uint8 set = fElement->clear.load(std::memory_order_relaxed);
	if (source->Value() != 0)
		set |= uint8(mark);
	else
		set &= uint8(~uint8(mark));
	fElement->clear.store(set, std::memory_order_relaxed);
}

void FiltWindow::update()
{
	Lock();
	uint8 set = fElement->clear.load(std::memory_order_relaxed);
	for (int bit = 0; bit < 8; bit++)
		fBoxes[bit]->SetValue((set >> bit) & 1);
	Unlock();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Tagwipe");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new FiltWindow(element, cascade.Next());
	return element;
}

ZEXPORT void CloseElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
	close_element_panel(element);
}

ZEXPORT void TerminateElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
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
	return present_element(static_cast<ZMParam*>(elem), panelMessage);
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		save_panel_frame(state, element->panel);
	save_bool_bits(state, "marks", element->clear.load(std::memory_order_relaxed), 8);
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		restore_panel_frame(state, element->panel);
	uint32 set = element->clear.load(std::memory_order_relaxed);
	read_bool_bits(state, "marks", &set, 8);
	element->clear.store(uint8(set), std::memory_order_relaxed);
	if (element->panel)
		element->panel->update();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	const uint8 keep = uint8(~element->clear.load(std::memory_order_relaxed));
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data, kPacketSlots, PacketEvents::kBlankEnds))
			event.marks &= keep;
	}
	return 0;
}
