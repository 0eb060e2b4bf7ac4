// Firegate: turns triggers into switch commands. Every delivery at
// "Trigger" (as the firing mode allows) sends one 'SWCH' item with the
// switch bits chosen on the panel out of "Switch Out"; "Prime" re-arms the
// Primed mode. The panel's "Trigger" button fires in any mode.

#include <Firings.h>
#include <PanelElement.h>
#include <PanelLink.h>
#include <Placement.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMButton.h>
#include <ZMCheckBox.h>
#include <ZMPanel.h>

#include <atomic>
#include <cstdio>

namespace {

const char* defaultlabel = "Firegate";
ZMessage splitsetupmsg("Trigger to Switch Selector");

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 500, 220));

enum : int32 {
	kAlways = 0,
	kPrimed = 1,
	kPrimable = 2,
	kOneShot = 3,
	kOff = 4,
	kModeCount = 5,
};

const char* const kModeLabels[kModeCount] = {"Always", "Primed", "Primable", "OneShot", "Off"};

constexpr uint32 kTagMessage = 'KEYN';
constexpr uint32 kModeMessage = 'mode';
constexpr uint32 kTriggerMessage = 'okbt';
constexpr int kTags = 16;

}  // namespace

class TriggerPanel;

class ZMParam {
public:
	// Stores a mode (negative values are ignored) and marks it in the
	// menu once the panel has been shown.
	void setstatus(long newMode);

	std::atomic<bool> closed{false};
	const char* label = defaultlabel;
	// The switch bits of every firing: bit b is tag b + 1.
	std::atomic<uint16> selected{0};
	// Written by the ports, the panel and SetState; one word, no lock.
	std::atomic<int32> mode{kAlways};
	Firings firings;
	TriggerPanel* panel = nullptr;
	// Port threads reach the panel only through this.
	PanelLink link;
};

class TriggerPanel : public ZMPanel {
public:
	TriggerPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	// Brings the boxes and the mode menu up to date; the caller holds the
	// window lock.
	void update();
	void markMode(int32 mode);

private:
	ZMParam* fElement;
	ZMCheckBox* fBoxes[kTags];
	BPopUpMenu* fModeMenu;
};

TriggerPanel::TriggerPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	AddChild(new BStringView(NextFrameBelow(60, 14), "title", "Tags:"));
	for (int b = 0; b < kTags; b++) {
		BRect frame;
		if (b == 0) {
			frame = NextFrameBelow(40, 16);
		} else if (b == kTags / 2) {
			// The second column starts right of tag 1.
			BRect first = fBoxes[0]->Frame();
			frame = BRect(first.right + Spacing(), first.top, first.right + Spacing() + first.Width(),
				first.bottom);
		} else {
			frame = NextFrameBelow(40, 16);
		}
		char text[4];
		snprintf(text, sizeof(text), "%2d", b + 1);
		BMessage* message = new BMessage(kTagMessage);
		message->AddInt16("chan", int16(uint16(1u << b)));
		fBoxes[b] = new ZMCheckBox(frame, "chan", text, message);
		AddChild(fBoxes[b]);
	}
	BRect below = fBoxes[kTags / 2 - 1]->Frame();
	BRect buttonFrame(below.left, below.bottom + Spacing(), below.left + 80, below.bottom + Spacing() + 20);
	ZMButton* trigger = new ZMButton(buttonFrame, "OK button", "Trigger", new BMessage(kTriggerMessage), 8, 0);
	trigger->SetLowColor(180, 180, 180);
	AddChild(trigger);

	BMenuBar* bar = new BMenuBar(NextBelowAtLeft(80, 18), "menubar");
	fModeMenu = new BPopUpMenu("", true, true);
	for (int32 k = 0; k < kModeCount; k++) {
		BMessage* message = new BMessage(kModeMessage);
		message->AddInt32("mode", k);
		fModeMenu->AddItem(new BMenuItem(kModeLabels[k], message));
	}
	fModeMenu->ItemAt(kAlways)->SetMarked(true);
	bar->AddItem(fModeMenu);
	AddChild(bar);
	SetSizeLimits(50, 500, 50, Bounds().Height());
}

void TriggerPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kTagMessage: {
			void* source = nullptr;
			int16 chan;
			if (message->FindPointer("source", &source) != B_OK || !source
				|| message->FindInt16("chan", &chan) != B_OK)
				break;
			uint16 bits = uint16(chan);
			if (static_cast<BControl*>(source)->Value() != 0)
				fElement->selected.fetch_or(bits);
			else
				fElement->selected.fetch_and(uint16(~bits));
			break;
		}
		case kModeMessage: {
			int32 mode;
			if (message->FindInt32("mode", &mode) == B_OK)
				fElement->mode = mode;
			break;
		}
		case kTriggerMessage:
			// Fires whatever the mode, and leaves it as it is.
			fElement->firings.Fire();
			break;
		default:
			ZMPanel::MessageReceived(message);
	}
}

void TriggerPanel::update()
{
	uint16 selected = fElement->selected;
	for (int b = 0; b < kTags; b++)
		fBoxes[b]->SetValue((selected >> b) & 1 ? B_CONTROL_ON : B_CONTROL_OFF);
	markMode(fElement->mode);
}

void TriggerPanel::markMode(int32 mode)
{
	if (BMenuItem* item = fModeMenu->ItemAt(mode))
		item->SetMarked(true);
}

void ZMParam::setstatus(long newMode)
{
	if (newMode >= 0)
		mode = int32(newMode);
	int32 shown = mode;
	link.WithLocked<TriggerPanel>([shown](TriggerPanel* window) { window->markMode(shown); });
}

namespace {

ZMParam* element_of(void* elem)
{
	return static_cast<ZMParam*>(elem);
}

}  // namespace

ZPORT ProcessDirector(void* elem, ZItem*& items, int& count);
ZPORT ProcessTrigIn(void* elem, ZItem*& items, int& count);
ZPORT ProcessPrimer(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&splitsetupmsg, Z_DSRC, "Switch Out", ProcessDirector);
	add_port(&splitsetupmsg, Z_FILT, "Trigger", ProcessTrigIn);
	add_port(&splitsetupmsg, Z_FILT, "Prime", ProcessPrimer);
	add_help(&splitsetupmsg, "Firegate");
	return &splitsetupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new TriggerPanel(element, cascade.Next());
	element->link.Attach(element->panel);
	return element;
}

ZEXPORT void CloseElem(void* elem)
{
	ZMParam* element = element_of(elem);
	if (!element)
		return;
	element->link.Detach();
	close_element_panel(element);
	element->firings.Close();
}

ZEXPORT void TerminateElem(void* elem)
{
	ZMParam* element = element_of(elem);
	if (!element)
		return;
	element->link.Detach();
	if (element->panel)
		element->panel->Close();
	delete element;
}

ZEXPORT void ShutDown() {}

ZEXPORT void LabelElem(void* elem, const char* label)
{
	label_element(element_of(elem), label);
}

ZEXPORT int Panel(void* elem, BMessage* panelMessage)
{
	ZMParam* element = element_of(elem);
	int result = present_element(element, panelMessage);
	if (result == 0) {
		element->link.Shown();
		element->setstatus(-1);
	}
	return result;
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	ZMParam* element = element_of(elem);
	if (!element || !state)
		return;
	if (element->panel)
		save_panel_frame(state, element->panel);
	uint16 selected = element->selected;
	for (int b = 0; b < kTags; b++)
		state->AddBool("selected", (selected >> b) & 1);
	state->AddInt32("mode", element->mode);
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	ZMParam* element = element_of(elem);
	if (!element || !state)
		return;
	if (element->panel)
		restore_panel_frame(state, element->panel);
	bool on;
	for (int b = 0; b < kTags && state->FindBool("selected", b, &on) == B_OK; b++) {
		uint16 bit = uint16(1u << b);
		if (on)
			element->selected.fetch_or(bit);
		else
			element->selected.fetch_and(uint16(~bit));
	}
	int32 mode;
	if (state->FindInt32("mode", &mode) == B_OK)
		element->mode = mode;
	if (element->panel && element->panel->Lock()) {
		element->panel->update();
		element->panel->Unlock();
	}
}

ZPORT ProcessTrigIn(void* elem, ZItem*&, int&)
{
	ZMParam* element = element_of(elem);
	if (element->closed)
		return -1;
	int32 mode = element->mode;
	while (true) {
		if (mode == kPrimable || mode == kOff)
			return 0;
		if (mode == kPrimed || mode == kOneShot) {
			// One trigger wins the change, so two at once cannot both fire
			// a mode that fires once.
			int32 next = mode == kPrimed ? kPrimable : kOff;
			if (!element->mode.compare_exchange_weak(mode, next))
				continue;
			element->setstatus(-1);
		}
		element->firings.Fire();
		return 0;
	}
}

ZPORT ProcessPrimer(void* elem, ZItem*&, int&)
{
	ZMParam* element = element_of(elem);
	if (element->closed)
		return -1;
	int32 primable = kPrimable;
	if (element->mode.compare_exchange_strong(primable, kPrimed))
		element->setstatus(-1);
	return 0;
}

ZPORT ProcessDirector(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = element_of(elem);
	if (element->closed || !element->firings.Await())
		return -1;
	send_value_item(items, count, Z_SWCH, int32(uint32(element->selected.load())));
	return 0;
}
