// A range marker: sets the chosen mark on the events of its message
// classes whose tested data byte lies inside (or outside) the range set
// by two sliders; everything passes on unchanged otherwise.

#include "RangeMarker.h"

#include <Marker.h>
#include <Placement.h>
#include <PanelElement.h>
#include <SettingSlider.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <ZMPanel.h>

#include <atomic>

namespace {

ZMessage setupmsg(kRangeMarker.description);

// Panels cascade from (400, 20, 640, 180) and restart at (20, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 640, 180));

constexpr uint32 kModeMessage = 'MODE';
const char* kModeNames[2] = {"Outside Range", "Within Range"};

}  // namespace

class RangePanel;

class ZMParam : public RangeSettings {
public:
	const char* label = kRangeMarker.defaultLabel;
	std::atomic<bool> closed{false};
	RangePanel* panel = nullptr;
};

class RangePanel : public ZMPanel {
public:
	RangePanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	BPopUpMenu* fMarkMenu = nullptr;
	BPopUpMenu* fModeMenu = nullptr;
	ZMSlider* fLow = nullptr;
	ZMSlider* fHigh = nullptr;
};

RangePanel::RangePanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, kRangeMarker.defaultLabel, true), fElement(element)
{
	const float width = Bounds().Width();
	BMenuBar* bar = make_mark_menu_bar(BRect(0, 0, width, 18), &fMarkMenu);
	fModeMenu = new BPopUpMenu("Mode", true, true);
	for (int32 mode = 0; mode < 2; mode++) {
		BMessage* message = new BMessage(kModeMessage);
		message->AddInt32("mode", mode);
		fModeMenu->AddItem(new BMenuItem(kModeNames[mode], message));
	}
	fModeMenu->ItemAt(1)->SetMarked(true);
	bar->AddItem(fModeMenu);
	AddChild(bar);
	const float sliderWidth = width - 2 * Margin();
	fLow = new SettingSlider<int32>(NextBelowAtLeft(sliderWidth, 36), 0, 127, &element->low, "Low Limit");
	AddChild(fLow);
	fHigh = new SettingSlider<int32>(NextFrameBelow(sliderWidth, 36), 0, 127, &element->high, "High Limit");
	AddChild(fHigh);
	SetSizeLimits(140, 1200, kRangeMarker.minHeight, Bounds().Height());
}

void RangePanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kMarkMessage:
			fElement->mark.store(chosen_mark(message), std::memory_order_relaxed);
			break;
		case kModeMessage: {
			int32 mode;
			if (message->FindInt32("mode", &mode) == B_OK)
				fElement->within.store(mode, std::memory_order_relaxed);
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

void RangePanel::update()
{
	Lock();
	show_mark(fMarkMenu, fElement->mark.load(std::memory_order_relaxed));
	fLow->SetValue(fElement->low.load(std::memory_order_relaxed));
	fHigh->SetValue(fElement->high.load(std::memory_order_relaxed));
	if (BMenuItem* item = fModeMenu->ItemAt(fElement->within.load(std::memory_order_relaxed) != 0 ? 1 : 0))
		item->SetMarked(true);
	Unlock();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, kRangeMarker.help);
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new RangePanel(element, cascade.Next());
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
	state->AddInt32("within", element->within.load(std::memory_order_relaxed));
	state->AddInt32("rangelow", element->low.load(std::memory_order_relaxed));
	state->AddInt32("rangehigh", element->high.load(std::memory_order_relaxed));
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		restore_panel_frame(state, element->panel);
	int32 value;
	if (state->FindInt32("rangelow", &value) == B_OK)
		element->low.store(value, std::memory_order_relaxed);
	if (state->FindInt32("rangehigh", &value) == B_OK)
		element->high.store(value, std::memory_order_relaxed);
	if (state->FindInt32("within", &value) == B_OK)
		element->within.store(value, std::memory_order_relaxed);
	uint8 mark = element->mark.load(std::memory_order_relaxed);
	if (read_mark(state, &mark))
		element->mark.store(mark, std::memory_order_relaxed);
	if (element->panel)
		element->panel->update();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	mark_range(kRangeMarker.rule, *element, items, count);
	return 0;
}
