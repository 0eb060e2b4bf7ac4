// The metronome's panel window.
#pragma once

#include "Metronome.h"

#include <ZMPanel.h>

class BPopUpMenu;
class BStringView;
class BoundSlider;
class ZMCheckBox;
class ZMPushButton;
class ZMValueControl;

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	// Every control from the element, under the window lock.
	void update();

private:
	void SetPanel(BMessage* message);
	// Sets the run button's value; the panel tests expect 2 while running and 0 after STOP.
	void ShowRunning(int32 lit);
	void SetTempo(int64 interval);

	ZMParam* fElement;
	// The BPM and interval entries show one tempo: typing 90 BPM stores an interval of 666666 µs
	// and shows 666.67 in the interval entry.
	ZMValueControl* fBpm;
	ZMValueControl* fInterval;
	ZMPushButton* fRun;
	BPopUpMenu* fModeMenu;
	BStringView* fCurrent;
	BoundSlider* fCapture;
	BoundSlider* fTickSensitivity;
	BoundSlider* fRateSensitivity;
	ZMCheckBox* fSendTempo;
};
