// The metronome's panel: tempo as beats per minute or as an interval, RUN
// and STOP, the sync mode, the current (entrained) interval, the capture
// range and sensitivities, and whether tempo changes are announced. The
// element operations inform it only by posting 'setp'.

#include "MetronomePanel.h"

#include <BoundSlider.h>

#include <Autolock.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMCheckBox.h>
#include <ZMPanel.h>
#include <ZMPushButton.h>
#include <ZMValueControl.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Labels are indexed by mode value, so a menu item's index equals the mode. ItemAt(kFixed) and
// ItemAt(fElement->mode) depend on this.
const char* const kModeLabels[kModeCount] = {"Fixed", "Trig Start", "Entrain", "Unforced"};

const rgb_color kRunLit = {90, 210, 90, 255};
const rgb_color kRunDark = {200, 200, 200, 255};
const rgb_color kStopColor = {210, 120, 110, 255};

// A caption that passes mouse clicks on to the view behind it.
class ZMBgndString : public BStringView {
public:
	ZMBgndString(BRect frame, const char* name, const char* text) : BStringView(frame, name, text) {}

	// The click is converted to the parent's coordinates, so clicking a caption acts like clicking
	// the view behind it.
	void MouseDown(BPoint where) override
	{
		if (Parent())
			Parent()->MouseDown(ConvertToParent(where));
	}
};

// snprintf keeps the text within the 32-byte buffer.
void format2(char (&text)[32], double value)
{
	snprintf(text, sizeof(text), "%.2f", value);
}

}  // namespace


FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, element->label, true), fElement(element)
{
	AddChild(new ZMBgndString(NextFrameBelow(90, 16), "bpm", "Beats/Min:"));
	AddChild(new ZMBgndString(NextFrameBelow(90, 16), "interval caption", "Interval (msec):"));
	fBpm = new ZMValueControl(NextRightAtTop(70, 16), "BPM", nullptr, new BMessage(kBpmEntry));
	fBpm->SetText("120.0");
	// The BPM bounds come from the interval limits: 60000000 / 60000000 gives 1 BPM and 60000000 /
	// 20000 gives 3000 BPM.
	fBpm->Constrain(1, 60000000.0f / kMaxInterval, 60000000.0f / kMinInterval);
	AddChild(fBpm);
	fInterval = new ZMValueControl(NextFrameBelow(70, 16), "Intvl", nullptr, new BMessage(kIntervalEntry));
	fInterval->SetText("500.0");
	// In milliseconds this allows 20 to 60000.
	fInterval->Constrain(1, kMinInterval / 1000.0f, kMaxInterval / 1000.0f);
	AddChild(fInterval);

	fRun = new ZMPushButton(NextBelowAtLeft(60, 20), "OK button", " RUN ", kRunDark, new BMessage(kRunButton));
	AddChild(fRun);
	AddChild(new ZMPushButton(NextFrameRight(60, 20), "STOP", "STOP", kStopColor, new BMessage(kStopButton)));

	BMenuBar* bar = new BMenuBar(NextBelowAtLeft(90, 18), "menubar");
	fModeMenu = new BPopUpMenu("", true, true);
	for (int32 k = 0; k < kModeCount; k++) {
		BMessage* message = new BMessage(kModeMessage);
		message->AddInt32("syncmode", k);
		fModeMenu->AddItem(new BMenuItem(kModeLabels[k], message));
	}
	fModeMenu->ItemAt(kFixed)->SetMarked(true);
	bar->AddItem(fModeMenu);
	AddChild(bar);
	fCurrent = new BStringView(NextFrameRight(60, 16), "currintvl", "");
	SetViewBoundsFromString(fCurrent, "0000.00", 5, 1);
	AddChild(fCurrent);

	// Each slider writes straight into the element's atomic field. The ranges 0–50 and 0–100 match
	// what restore clamps to.
	fCapture = new BoundSlider(NextBelowAtLeft(170, 30), 0, 50, &element->capture, "Capture Range %", element);
	fCapture->SetMessage(new BMessage('capt'));
	AddChild(fCapture);
	fTickSensitivity = new BoundSlider(NextFrameBelow(170, 30), 0, 100, &element->tickSensitivity,
		"Tick Sensitivity %", element);
	fTickSensitivity->SetMessage(new BMessage('adjt'));
	AddChild(fTickSensitivity);
	fRateSensitivity = new BoundSlider(NextFrameBelow(170, 30), 0, 100, &element->rateSensitivity,
		"Rate Sensitivity %", element);
	fRateSensitivity->SetMessage(new BMessage('adjr'));
	AddChild(fRateSensitivity);
	fSendTempo = new ZMCheckBox(NextFrameBelow(170, 18), "tempo", "Send Tempo Changes", new BMessage(kTempoBox));
	AddChild(fSendTempo);
	// The height is fixed to the panel's laid-out height, and only the width can change.
	SetSizeLimits(80, 600, 80, Bounds().Height());
}

// Intervals outside 20000 to 60000000 µs are ignored. Setting currentInterval as well drops any
// rate correction built up while entraining.
void FiltWindow::SetTempo(int64 interval)
{
	if (!valid_interval(interval))
		return;
	fElement->setInterval = int32(interval);
	fElement->currentInterval = int32(interval);
	// The beat being waited for follows the new tempo.
	release_sem(fElement->wake);
}

void FiltWindow::MessageReceived(BMessage* message)
{
	char text[32];
	switch (message->what) {
		case kBpmEntry: {
			// strtod returns 0 for text it cannot parse, and !(bpm > 0) also rejects NaN and
			// negatives. For example, 120 BPM gives 500 ms, so SetTempo receives 500000 µs and the
			// interval field shows "500.00".
			double bpm = strtod(fBpm->Text(), nullptr);
			if (!(bpm > 0))
				break;
			SetTempo(int64(60000.0 / bpm * 1000));
			format2(text, 60000.0 / bpm);
			fInterval->SetText(text);
			break;
		}
		case kIntervalEntry: {
			double milliseconds = strtod(fInterval->Text(), nullptr);
			if (!(milliseconds > 0))
				break;
			SetTempo(int64(milliseconds * 1000));
			// For example, an entry of 250 ms shows "240.00" in the BPM field.
			format2(text, 60000.0 / milliseconds);
			fBpm->SetText(text);
			break;
		}
		case kRunButton:
			fElement->start();
			break;
		case kStopButton:
			fElement->stop();
			break;
		case kModeMessage: {
			int32 mode;
			if (message->FindInt32("syncmode", &mode) == B_OK && mode >= 0 && mode < kModeCount)
				fElement->mode = mode;
			break;
		}
		case kTempoBox:
			// The element reads the checkbox state at the time the message arrives.
			fElement->sendTempo = fSendTempo->Value() != 0;
			break;
		case kSetPanel:
			SetPanel(message);
			break;
		case 'capt':
		case 'adjt':
		case 'adjr':
			// The sliders have stored their values already.
			break;
		default:
			ZMPanel::MessageReceived(message);
	}
}

// Each field of 'setp' is optional. A non-positive "currintvl", such as the -1 that start posts,
// clears the current-interval text.
void FiltWindow::SetPanel(BMessage* message)
{
	int32 lit;
	if (message->FindInt32("startbtn", &lit) == B_OK)
		ShowRunning(lit);
	char text[32];
	float value;
	if (message->FindFloat("currintvl", &value) == B_OK) {
		if (value > 0)
			format2(text, value);
		else
			text[0] = '\0';
		fCurrent->SetText(text);
	}
	if (message->FindFloat("intvl", &value) == B_OK) {
		format2(text, value);
		fInterval->SetText(text);
	}
	if (message->FindFloat("bpm", &value) == B_OK) {
		format2(text, value);
		fBpm->SetText(text);
	}
}

void FiltWindow::ShowRunning(int32 lit)
{
	fRun->SetValue(lit);
	// start posts 2 and stop posts 0, and any non-zero value lights the button.
	fRun->SetColor(lit ? kRunLit : kRunDark);
	fRun->Invalidate();
}

void FiltWindow::update()
{
	// The window is locked because this runs on the host's interface thread, not the window's own
	// thread.
	BAutolock lock(this);
	char text[32];
	double interval = fElement->setInterval;
	format2(text, interval / 1000);
	fInterval->SetText(text);
	// This shows the set tempo, not the entrained one. For example, 500000 µs displays as "500.00"
	// ms and "120.00" BPM.
	format2(text, 60000000.0 / interval);
	fBpm->SetText(text);
	fCapture->Reload();
	fTickSensitivity->Reload();
	fRateSensitivity->Reload();
	fSendTempo->SetValue(fElement->sendTempo ? B_CONTROL_ON : B_CONTROL_OFF);
	// ItemAt returns null for an index outside the menu, in which case no item is marked.
	if (BMenuItem* item = fModeMenu->ItemAt(fElement->mode))
		item->SetMarked(true);
	// 'setp' is posted only once the panel is shown: catch up here.
	ShowRunning(fElement->running ? 2 : 0);
}

void create_panel(ZMParam* element, BPoint origin)
{
	element->panel = new FiltWindow(element, origin);
	// Only after Attach do the element's 'setp' posts reach this window.
	element->link.Attach(element->panel);
}

void update(ZMParam* element)
{
	// panel stays null until create_panel has run, and then nothing is updated.
	if (FiltWindow* panel = element->panel)
		panel->update();
}

void ZMParam::shown()
{
	update(this);
}
