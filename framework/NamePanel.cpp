/*
 * Builds the name panel window and its one field, sending clicks and Enter to focus handling and
 * NameEntered. Present and QuitRequested manage the pending panel message, which a user close
 * posts to the application and Close or the destructor deletes.
 */
#include "NamePanel.h"

#include <Application.h>

PSFilter::PSFilter(BTextControl* field)
	: BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE, B_MOUSE_DOWN), fField(field)
{
}

// Returning B_DISPATCH_MESSAGE lets the click carry on to the text view, so the caret is still
// placed after the window is raised.
filter_result PSFilter::Filter(BMessage*, BHandler**)
{
	if (BWindow* window = fField->Window()) {
		window->Activate(true);
		fField->MakeFocus(true);
	}
	return B_DISPATCH_MESSAGE;
}

PSTextControl::PSTextControl(BRect frame, const char* label)
	: BTextControl(frame, "Name", label, "", new BMessage(kNameEntered))
{
	// The filter goes on the text view because that is the view inside the control that receives
	// the click.
	TextView()->AddFilter(new PSFilter(this));
}

NamePanel::NamePanel(BPoint origin, const char* label)
	: BWindow(BRect(origin.x, origin.y, origin.x + 200, origin.y + 40), "Panel", B_TITLED_WINDOW,
		B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS)
{
	Lock();
	fField = new PSTextControl(BRect(10, 10, 190, 30), label);
	AddChild(fField);
	// The text area starts 5 past the label's width.
	fField->SetDivider(fField->StringWidth(label) + 5);
	SetSizeLimits(140, 1200, 40, 40);
	Unlock();
}

NamePanel::~NamePanel()
{
	delete panelMessage;
}

bool NamePanel::QuitRequested()
{
	if (!IsHidden())
		Hide();
	if (panelMessage) {
		if (be_app)
			be_app->PostMessage(panelMessage);
		delete panelMessage;
		panelMessage = nullptr;
	}
	// Returning false keeps the window alive, so a user close only hides it and hands the message
	// on once.
	return false;
}

void NamePanel::MessageReceived(BMessage* message)
{
	if (message->what == kNameEntered)
		NameEntered(fField->Text());
	else
		BWindow::MessageReceived(message);
}

void NamePanel::WindowActivated(bool active)
{
	BWindow::WindowActivated(active);
	if (active)
		fField->MakeFocus(true);
}

int NamePanel::Present(BMessage* message, const char* label)
{
	Lock();
	// A message is kept only when none is pending. Otherwise a hidden window is shown, and a
	// visible one is hidden and shown again to bring it forward.
	if (!panelMessage && message) {
		panelMessage = message;
		SetTitle(label);
		if (IsHidden())
			Show();
	} else if (IsHidden()) {
		Show();
	} else {
		Hide();
		Show();
	}
	Minimize(false);
	Unlock();
	return 0;
}

void NamePanel::Close()
{
	Lock();
	delete panelMessage;
	panelMessage = nullptr;
	// Quit is called with the window still locked, as BWindow::Quit requires.
	Quit();
}

void NamePanel::SetName(const char* name)
{
	fField->SetText(name);
}
