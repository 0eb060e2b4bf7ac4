// The panel of the published MIDI endpoints: a window of its own with one
// name field. Enter in the field sends 'ecmd', which hands the text to
// NameEntered(). A click into the field activates the window and gives
// the field the focus, as does activating the window. A user close hides
// the window and posts the panel message to the application.
#pragma once

#include <MessageFilter.h>
#include <TextControl.h>
#include <Window.h>

#include "Placement.h"

constexpr uint32 kNameEntered = 'ecmd';

// Activates the window and focuses the field on every click into it.
class PSFilter : public BMessageFilter {
public:
	explicit PSFilter(BTextControl* field);
	filter_result Filter(BMessage* message, BHandler** target) override;

private:
	BTextControl* fField;
};

class PSTextControl : public BTextControl {
public:
	PSTextControl(BRect frame, const char* label);
};

class NamePanel : public BWindow {
public:
	// A hidden window titled "Panel" at the origin, 200 by 40.
	NamePanel(BPoint origin, const char* label);
	~NamePanel() override;

	bool QuitRequested() override;
	void MessageReceived(BMessage* message) override;
	void WindowActivated(bool active) override;

	// The element's Panel export: keeps the first message, titles and
	// shows the window; otherwise raises it. Returns 0.
	int Present(BMessage* message, const char* label);
	// CloseElem: deletes the panel message and quits the window.
	void Close();

	// Puts the text in the field (the caller holds the lock).
	void SetName(const char* name);

	BMessage* panelMessage = nullptr;

protected:
	// Called on the window's thread with the field's text.
	virtual void NameEntered(const char* name) = 0;

	PSTextControl* fField;
};
