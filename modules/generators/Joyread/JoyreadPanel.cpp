// The game-port source's panel: the device pop-up, rebuilt from the
// devices present each time it opens, and the range pop-up.

#include "Joyread.h"

#include <Placement.h>

#include <Autolock.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMPanel.h>

#include <algorithm>

namespace {

// Builds the element's panel, with a device pop-up and a range pop-up, and applies their choices
// to the element. TMenu rebuilds its entries from the shared device list each time it is attached
// and marks the element's current device. Its last entry is NONE, whose null device detaches the
// element. GPortPanel's MessageReceived opens the chosen device under stickLock or stores the
// chosen range, which ProcessPacket reads for each packet. show_device and show_range lock the
// panel and mark the restored choices.
constexpr uint32 kDeviceMessage = 'devc';
constexpr uint32 kScaleMessage = 'scal';

PanelCascade panelRect = PanelCascade::StepDownLeft(BRect(360, 20, 460, 100));

}  // namespace

// An entry of the device pop-up; "NONE" has no device.
class PortItem : public BMenuItem {
public:
	PortItem(const char* label, StickRef* stick) : BMenuItem(label, new BMessage(kDeviceMessage)), stick(stick)
	{
	}

	StickRef* const stick;
};

// The device pop-up: lists the devices present whenever it opens.
class TMenu : public BPopUpMenu {
public:
	TMenu(ZMParam* params) : BPopUpMenu("<Select>", true, true), fParams(params) {}

	void AttachedToWindow() override
	{
		// The element's device stays marked while it is still listed.
		StickRef* current = nullptr;
		// The old entries are deleted first. Each opening lists what getSticks finds at that
		// moment, so a device plugged in later appears.
		while (CountItems() > 0)
			delete RemoveItem(int32(0));
		std::vector<StickRef*> present;
		{
			BAutolock lock(stickLock);
			// The entries are collected under stickLock, and the menu is built after the lock is
			// released.
			getSticks();
			current = fParams->stick;
			for (StickRef* stick = StickRef::list; stick; stick = stick->next)
				if (stick->present)
					present.push_back(stick);
		}
		for (StickRef* stick : present) {
			PortItem* item = new PortItem(stick->name ? stick->name : "NONE", stick);
			AddItem(item);
			if (stick == current)
				item->SetMarked(true);
		}
		// Choosing NONE calls open(nullptr), which closes the element's device and leaves it with
		// none.
		AddItem(new PortItem("NONE", nullptr));
		BPopUpMenu::AttachedToWindow();
	}

	void DetachedFromWindow() override { BPopUpMenu::DetachedFromWindow(); }

private:
	ZMParam* fParams;
};

class GPortPanel : public ZMPanel {
public:
	GPortPanel(BPoint origin, ZMParam* params);
	void MessageReceived(BMessage* message) override;

	// The caller holds the lock.
	void ShowDevice(StickRef* stick);
	void ShowRange(int32 range);

private:
	ZMParam* fParams;
	TMenu* fDevices;
	BPopUpMenu* fRanges;
};

GPortPanel::GPortPanel(BPoint origin, ZMParam* params)
	: ZMPanel(origin, params, params->label, true), fParams(params)
{
	Lock();
	const float width = 100;
	AddChild(new BStringView(NextFrameBelow(width, 14), "dev-label", "Device:"));
	BMenuBar* deviceBar = new BMenuBar(NextFrameBelow(width, 18), "device bar", B_FOLLOW_LEFT | B_FOLLOW_TOP);
	fDevices = new TMenu(params);
	deviceBar->AddItem(fDevices);
	AddChild(deviceBar);
	AddChild(new BStringView(NextFrameBelow(width, 14), "mode-label", "Range:"));
	BMenuBar* rangeBar = new BMenuBar(NextFrameBelow(width, 18), "range bar", B_FOLLOW_LEFT | B_FOLLOW_TOP);
	fRanges = new BPopUpMenu("0..127", true, true);
	const char* labels[2] = {"  0..127  ", "-32K..32K"};
	// The item index is scale - 1, which ShowRange relies on: 1 puts "  0..127  " at index 0, and
	// 2 puts "-32K..32K" at index 1.
	for (int32 scale = kRangeScaled; scale <= kRangeRaw; scale++) {
		BMessage* message = new BMessage(kScaleMessage);
		message->AddInt32("scale", scale);
		fRanges->AddItem(new BMenuItem(labels[scale - 1], message));
	}
	// Marked to match the element's default range, kRangeScaled.
	fRanges->ItemAt(0)->SetMarked(true);
	rangeBar->AddItem(fRanges);
	AddChild(rangeBar);
	Unlock();
}

void GPortPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kDeviceMessage: {
			// The item is looked up among the pop-up's own: a pointer in a
			// message is not trusted.
			void* source = nullptr;
			message->FindPointer("source", &source);
			PortItem* chosen = nullptr;
			for (int32 i = 0; i < fDevices->CountItems(); i++)
				if (fDevices->ItemAt(i) == source)
					chosen = dynamic_cast<PortItem*>(fDevices->ItemAt(i));
			if (!chosen)
				break;
			BAutolock lock(stickLock);
			fParams->open(chosen->stick);
			break;
		}
		case kScaleMessage: {
			int32 scale;
			// Any other value is ignored, and the range stays as it was.
			if (message->FindInt32("scale", &scale) == B_OK && (scale == kRangeScaled || scale == kRangeRaw))
				fParams->range = scale;
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

void GPortPanel::ShowDevice(StickRef* stick)
{
	// The added entry is marked now. It is replaced when the pop-up is next opened and rebuilt.
	PortItem* item = new PortItem(stick->name, stick);
	fDevices->AddItem(item);
	item->SetMarked(true);
}

void GPortPanel::ShowRange(int32 range)
{
	// ItemAt returns null outside the menu, so an unknown range marks nothing.
	if (BMenuItem* item = fRanges->ItemAt(range - 1))
		item->SetMarked(true);
}

void create_panel(ZMParam* params)
{
	params->panel = new GPortPanel(panelRect.Next(), params);
}

void show_device(ZMParam* params, StickRef* stick)
{
	GPortPanel* panel = static_cast<GPortPanel*>(params->panel);
	// If there is no panel, or its lock cannot be taken, the restored choice is not shown.
	if (!panel || !panel->Lock())
		return;
	panel->ShowDevice(stick);
	panel->Unlock();
}

void show_range(ZMParam* params, int32 range)
{
	GPortPanel* panel = static_cast<GPortPanel*>(params->panel);
	if (!panel || !panel->Lock())
		return;
	panel->ShowRange(range);
	panel->Unlock();
}
