// Scaletag: sets the chosen mark on note events whose pitch class (key
// number modulo 12) is among the selected ones, so that, for example, the
// notes of a scale can be routed apart.

#include <Marker.h>
#include <Packet.h>
#include <Placement.h>
#include <PanelElement.h>
#include <ZModule.h>

#include <Control.h>
#include <MenuBar.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMCheckBox.h>
#include <ZMPanel.h>

#include <atomic>

namespace {

const char* defaultlabel = "Marker";
ZMessage setupmsg("Mark Notes of the Scale");

// Panels cascade from (400, 20, 460, 240) and restart at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 460, 240), BPoint(400, 20));

constexpr uint32 kKeyBox = 'KEYN';

// The check-box label of each pitch class, in bit order.
const char* keynames[12] = {"C", "C#Db", "D", "D#Eb", "E", "F", "F#Gb", "G", "G#Ab", "A", "A#Bb", "B"};

}  // namespace

class MarkerPanel;

class ZMParam {
public:
	// Bit p (0 to 11) set: notes of pitch class p are marked.
	std::atomic<uint16> keys{0};
	std::atomic<uint8> mark{1};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	MarkerPanel* panel = nullptr;
};

class MarkerPanel : public ZMPanel {
public:
	MarkerPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	BPopUpMenu* fMenu = nullptr;
	ZMCheckBox* fBoxes[12];
};

MarkerPanel::MarkerPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	AddChild(make_mark_menu_bar(BRect(0, 0, Bounds().Width(), 18), &fMenu));
	BStringView* heading = new BStringView(NextBelowAtLeft(40, 12), "heading", "Keys:");
	SetViewBoundsFromString(heading, "Keys:", 1, 1);
	AddChild(heading);
	for (int p = 0; p < 12; p++) {
		BMessage* message = new BMessage(kKeyBox);
		message->AddInt16("key", int16(1 << p));
		fBoxes[p] = new ZMCheckBox(NextFrameBelow(50, 14), "key", keynames[p], message);
		fBoxes[p]->SetBoundsFromString(keynames[p], 3, 0);
		AddChild(fBoxes[p]);
	}
	SetSizeLimits(40, 400, 30, Bounds().Height());
}

void MarkerPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kMarkMessage:
			fElement->mark.store(chosen_mark(message), std::memory_order_relaxed);
			break;
		case kKeyBox: {
			int16 key;
			BControl* source = static_cast<BControl*>(message->GetPointer("source"));
			if (message->FindInt16("key", &key) != B_OK || !source)
				break;
			uint16 keys = fElement->keys.load(std::memory_order_relaxed);
			if (source->Value() != 0)
				keys |= uint16(key);
			else
				keys &= uint16(~uint16(key));
			fElement->keys.store(keys & 0x0FFF, std::memory_order_relaxed);
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

void MarkerPanel::update()
{
	Lock();
	show_mark(fMenu, fElement->mark.load(std::memory_order_relaxed));
	uint16 keys = fElement->keys.load(std::memory_order_relaxed);
	for (int p = 0; p < 12; p++)
		fBoxes[p]->SetValue((keys >> p) & 1);
	Unlock();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Scaletag");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new MarkerPanel(element, cascade.Next());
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
	save_mark(state, element->mark.load(std::memory_order_relaxed));
	save_bool_bits(state, "keys", element->keys.load(std::memory_order_relaxed), 12);
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		restore_panel_frame(state, element->panel);
	uint8 mark = element->mark.load(std::memory_order_relaxed);
	if (read_mark(state, &mark))
		element->mark.store(mark, std::memory_order_relaxed);
	uint32 keys = element->keys.load(std::memory_order_relaxed);
	read_bool_bits(state, "keys", &keys, 12);
	element->keys.store(uint16(keys), std::memory_order_relaxed);
	if (element->panel)
		element->panel->update();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	const uint32 keys = element->keys.load(std::memory_order_relaxed);
	const uint8 mark = element->mark.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data, kPacketSlots, PacketEvents::kBlankEnds)) {
			// Note-offs and note-ons, whatever the velocity; the key is
			// taken unsigned, so the pitch class is always 0 to 11.
			if ((event.status & 0x70) <= 0x10 && (keys >> (event.data1 % 12)) & 1)
				event.marks |= mark;
		}
	}
	return 0;
}
