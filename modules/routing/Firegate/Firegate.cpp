// Firegate: turns triggers into switch commands. Every delivery at
// "Trigger" (as the firing mode allows) sends one 'SWCH' item with the
// switch bits chosen on the panel out of "Switch Out"; "Prime" re-arms the
// Primed mode. The panel's "Trigger" button fires in any mode.

#include <CheckBank.h>
#include <Firings.h>
#include <Marker.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMButton.h>
#include <ZMPanel.h>

#include <atomic>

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

class ZMParam : public SwitchSource<TriggerPanel> {
public:
	ZMParam() : SwitchSource(defaultlabel) {}

	// Stores a mode (negative values are ignored) and marks it in the
	// menu once the panel has been shown.
	void setstatus(long newMode);

	// The switch bits of every firing: bit b is tag b + 1.
	std::atomic<uint16> selected{0};
	// Written by the ports, the panel and SetState; one word, no lock.
	std::atomic<int32> mode{kAlways};

	void shown() { setstatus(-1); }

	void save(BMessage* state)
	{
		save_bool_bits(state, "selected", selected, kTags);
		save_value(state, "mode", mode);
	}

	void restore(const BMessage* state)
	{
		read_bool_bits(state, "selected", selected, kTags);
		read_value(state, "mode", mode);
	}
};

class TriggerPanel : public ZMPanel {
public:
	TriggerPanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	// Brings the boxes and the mode menu up to date.
	void update();
	void markMode(int32 mode);

private:
	ZMParam* fElement;
	CheckBank<uint16> fBoxes;
	BPopUpMenu* fModeMenu;
};

TriggerPanel::TriggerPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element), fBoxes(kTagMessage, &element->selected, kTags)
{
	AddChild(new BStringView(NextFrameBelow(60, 14), "title", "Tags:"));
	fBoxes.Build(
		this, "chan", kNumberLabels,
		[&](int b) {
			if (b != kTags / 2)
				return NextFrameBelow(40, 16);
			// The second column starts right of tag 1.
			BRect first = fBoxes.Box(0)->Frame();
			return BRect(first.right + Spacing(), first.top, first.right + Spacing() + first.Width(), first.bottom);
		},
		false);
	BRect below = fBoxes.Box(kTags / 2 - 1)->Frame();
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
	if (fBoxes.Handle(message))
		return;
	switch (message->what) {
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
	if (!Lock())
		return;
	fBoxes.Update();
	markMode(fElement->mode);
	Unlock();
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
	return panel_element::open<ZMParam, TriggerPanel>(cascade);
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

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
