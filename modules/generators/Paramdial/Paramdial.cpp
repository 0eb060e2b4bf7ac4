// Paramdial: sets a MIDI registered parameter from a panel. The user picks
// the parameter from a list and its value with a slider or a preset
// button; the module sends the parameter number, the data entry and the
// null parameter on channel 1. "Single" sends on the buttons only, "When
// Set" also when the slider is let go, "Continuous" at every slider step.

#include <Placement.h>
#include <ShownRows.h>
#include <TravellerElement.h>
#include <ZModule.h>

#include <ListView.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMPanel.h>
#include <ZMPushButton.h>
#include <ZMSlider.h>

#include <atomic>

namespace {

// Sends a MIDI registered-parameter setting on channel 1, built from a panel's choices. The
// element keeps the parameter number, value, mode and a pending preset in atomics. The panel
// writes them on the window thread, and ProcessPacket reads them on the port thread. A send is
// requested through traveller.Request by SEND, by the presets, by load_complete, by releasing the
// slider in When Set and by each slider step in Continuous. Each packet carries the two
// parameter-number controllers, the data entry and the null parameter. update brings the panel in
// line with the element without sending.
const char* defaultlabel = "Paramdial";
ZMessage setupmsg("RPN Setting");

PanelCascade panelRect = PanelCascade::StepDownLeft(BRect(380, 20, 620, 260));

enum : uint32 {
	kListSelect = 'lsel',
	kSendButton = 'okbt',
	kPreset0 = 'btn0',
	kPreset64 = 'btn1',
	kPreset127 = 'btn2',
	kSliderUp = 'smup',
	kModeMessage = 'mode',
};

enum : int32 {
	kSingle = 0,
	kWhenSet = 1,
	kContinuous = 2,
};

const char* const parameter_set[] = {
	"0  Pitch Bend Range (semitones)",
	"1  Fine Tuning (max +-1 semitone)",
	"2  Coarse Tuning (semitones)",
	"3  (Tuning-Standard Bank Select)",
	"4  (Tuning-Standard Program Select)",
};
// Must equal the number of entries in parameter_set.
constexpr int32 kParameters = 5;

const rgb_color kButtonGrey = make_color(180, 180, 180);

}  // namespace

class FiltWindow;

class ZMParam : public TravellerElement<FiltWindow> {
public:
	ZMParam() : TravellerElement(defaultlabel) {}

	std::atomic<int32> parameter{0};
	std::atomic<int32> value{0};
	// -1 means no preset is pending. A preset's value is sent once, in place of value.
	std::atomic<int32> oneShot{-1};
	std::atomic<int32> mode{kSingle};

	// A loaded diagram sends its parameter and value once.
	void load_complete() { traveller.Request(); }

	void save(BMessage* state)
	{
		save_value(state, "mode", mode);
		save_value(state, "parameter", parameter);
		save_value(state, "value", value);
	}

	// Parameter numbers have fourteen bits, data entry seven.
	void restore(const BMessage* state)
	{
		int32 read;
		if (state->FindInt32("parameter", &read) == B_OK)
			parameter.store(read & 0x3FFF, std::memory_order_relaxed);
		if (state->FindInt32("mode", &read) == B_OK)
			mode.store(read >= kSingle && read <= kContinuous ? read : kSingle, std::memory_order_relaxed);
		if (state->FindInt32("value", &read) == B_OK)
			value.store(read < 0 ? 0 : read > 127 ? 127 : read, std::memory_order_relaxed);
	}
};

// A heading that passes mouse clicks on to the view it sits in.
class ZMBgndString : public BStringView {
public:
	using BStringView::BStringView;
	void MouseDown(BPoint where) override
	{
		if (BView* parent = Parent())
			parent->MouseDown(ConvertToParent(where));
	}
};

// The value slider. Moving it from code (bringing the panel up to date)
// sends nothing; the user's steps send in Continuous mode.
class VSlider : public ZMSlider {
public:
	VSlider(BRect frame, long* bound, ZMParam* element)
		: ZMSlider(frame, 0, 127, bound, "Parameter Value:", element)
	{
	}

	void ValueAct(long value) override
	{
		// The value is kept on every move, so SEND and When Set send the slider's latest position.
		element->value.store(int32(value), std::memory_order_relaxed);
		if (!fQuiet && element->mode.load(std::memory_order_relaxed) == kContinuous)
			element->traveller.Request();
	}

	void SetQuietly(long value)
	{
		fQuiet = true;
		// fQuiet is cleared afterwards, so later user steps send again.
		SetValue(value);
		fQuiet = false;
	}

private:
	bool fQuiet = false;
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	~FiltWindow() override;
	void MessageReceived(BMessage* message) override;
	void update();
	void tagButton(void* source);

private:
	ZMParam* fElement;
	BListView* fList;
	ShownRows fShown;
	long fSliderValue = 0;
	VSlider* fSlider;
	// SEND, " 0 ", " 64 ", " 127 ".
	ZMPushButton* fButtons[4];
	BPopUpMenu* fMode;
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	BStringView* heading = new ZMBgndString(NextFrameBelow(80, 14), "heading", "Parameter:");
	heading->SetFont(be_bold_font);
	AddChild(heading);
	// Five rows of 14 points plus a margin, one row per entry of parameter_set.
	fList = new BListView(NextFrameBelow(228, 5 * 14 + 4), "Parameter", B_SINGLE_SELECTION_LIST);
	for (const char* entry : parameter_set)
		fList->AddItem(new BStringItem(entry));
	fList->SetSelectionMessage(new BMessage(kListSelect));
	fList->SetInvocationMessage(new BMessage(kListSelect));
	AddChild(fList);
	fSlider = new VSlider(NextFrameBelow(228, 36), &fSliderValue, element);
	AddChild(fSlider);
	fButtons[0] = new ZMPushButton(NextFrameBelow(60, 20), "OK button", "SEND", kButtonGrey,
		new BMessage(kSendButton));
	AddChild(fButtons[0]);
	BStringView* modeHeading = new ZMBgndString(NextFrameRight(40, 20), "mode heading", "Mode:");
	AddChild(modeHeading);
	BMenuBar* bar = new BMenuBar(NextFrameRight(100, 20), "menu bar", B_FOLLOW_LEFT | B_FOLLOW_TOP);
	fMode = new BPopUpMenu("Single", true, true);
	const char* modes[] = {"Single", "When Set", "Continuous"};
	for (int32 m = 0; m < 3; m++) {
		BMessage* message = new BMessage(kModeMessage);
		// The mode index travels as an int8 and is read back with FindInt8 in MessageReceived.
		message->AddInt8("mode", int8(m));
		fMode->AddItem(new BMenuItem(modes[m], message));
	}
	fMode->ItemAt(0)->SetMarked(true);
	bar->AddItem(fMode);
	AddChild(bar);
	const char* presets[] = {" 0 ", " 64 ", " 127 "};
	const uint32 codes[] = {kPreset0, kPreset64, kPreset127};
	for (int b = 0; b < 3; b++) {
		// The first preset starts a new row at the left, and the others follow to its right.
		BRect frame = b == 0 ? NextBelowAtLeft(50, 20) : NextFrameRight(50, 20);
		fButtons[b + 1] = new ZMPushButton(frame, "button 0", presets[b], kButtonGrey, new BMessage(codes[b]));
		AddChild(fButtons[b + 1]);
	}
	// Added at their sizes, then widening with the window.
	fList->SetResizingMode(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
	fSlider->SetResizingMode(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
	SetSizeLimits(160, 1200, 180, 1200);
	// The panel opens showing the element's current parameter, value and mode.
	update();
}

FiltWindow::~FiltWindow()
{
	// The list's entries are the panel's.
	while (BListItem* item = fList->RemoveItem(int32(0)))
		delete item;
}

void FiltWindow::tagButton(void* source)
{
	// Only the button that sent last shows as set; the others are cleared.
	for (ZMPushButton* button : fButtons)
		button->SetValue(button == source ? 1 : 0);
}

void FiltWindow::update()
{
	Lock();
	fSlider->SetQuietly(fElement->value.load(std::memory_order_relaxed));
	int32 parameter = fElement->parameter.load(std::memory_order_relaxed);
	if (parameter >= 0 && parameter < fList->CountItems()) {
		// The row is selected only when it differs, so the current selection is not set again.
		if (fList->CurrentSelection() != parameter)
			fList->Select(parameter);
		fList->ScrollToSelection();
	} else {
		fList->DeselectAll();
	}
	fShown.Shown(fList);
	// ItemAt is indexed by mode, whose values 0..2 match the item order.
	if (BMenuItem* item = fMode->ItemAt(fElement->mode.load(std::memory_order_relaxed)))
		item->SetMarked(true);
	Unlock();
}

void FiltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kListSelect: {
			// update records the list through fShown.Shown after setting it. This handler acts
			// only when fShown.UserChanged reports a change.
			if (!fShown.UserChanged(fList))
				break;
			int32 selected = fList->CurrentSelection();
			// No selection, or the parameter already chosen, changes nothing.
			if (selected < 0 || selected == fElement->parameter.load(std::memory_order_relaxed))
				break;
			fElement->parameter.store(selected, std::memory_order_relaxed);
			// The tunings start from their centre.
			fElement->value.store(selected == 1 || selected == 2 ? 64 : 0, std::memory_order_relaxed);
			update();
			break;
		}
		case kSendButton:
			tagButton(fButtons[0]);
			fElement->traveller.Request();
			break;
		case kPreset0:
		case kPreset64:
		case kPreset127: {
			// index picks the button in fButtons, after SEND at 0. The preset value leaves value
			// and the slider unchanged. For example, pressing " 64 " with the slider at 10 sends
			// 64, and a later SEND sends 10.
			int index = message->what == kPreset0 ? 1 : message->what == kPreset64 ? 2 : 3;
			fElement->oneShot.store(index == 1 ? 0 : index == 2 ? 64 : 127, std::memory_order_relaxed);
			tagButton(fButtons[index]);
			fElement->traveller.Request();
			break;
		}
		case kSliderUp: {
			int32 mode = fElement->mode.load(std::memory_order_relaxed);
			// In Continuous the steps have already sent, so only the button marking changes. In
			// Single, releasing the slider does nothing.
			if (mode != kSingle)
				tagButton(fButtons[0]);
			if (mode == kWhenSet)
				fElement->traveller.Request();
			break;
		}
		case kModeMessage: {
			int8 mode;
			if (message->FindInt8("mode", &mode) == B_OK && mode >= kSingle && mode <= kContinuous)
				fElement->mode.store(mode, std::memory_order_relaxed);
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_DSRC, "Parameter Out", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Paramdial");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	return panel_element::open<ZMParam, FiltWindow>(panelRect);
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)
VANTREL_LOAD_COMPLETE(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	return element->traveller.Serve(items, count, [element](PacketWriter& packet) {
		// The preset is taken and reset in one step, so each preset is used by one packet only.
		int32 v = element->oneShot.exchange(-1, std::memory_order_relaxed);
		if (v < 0)
			v = element->value.load(std::memory_order_relaxed);
		int32 parameter = element->parameter.load(std::memory_order_relaxed);
		// Status 0xB0 is a control change on channel 1. Controller 101 takes the upper seven bits
		// of the parameter and controller 100 the lower seven, so parameter 2 gives 0 and 2.
		packet.put(MIDISeq{0xB0, 101, uint8((parameter >> 7) & 0x7F), 0});
		packet.put(MIDISeq{0xB0, 100, uint8(parameter & 0x7F), 0});
		// Controller 6, the data entry, takes the value's low seven bits.
		packet.put(MIDISeq{0xB0, 6, uint8(v & 0x7F), 0});
		// The null parameter: later data entry changes nothing.
		packet.put(MIDISeq{0xB0, 101, 127, 0});
		packet.put(MIDISeq{0xB0, 100, 127, 0});
	});
}
