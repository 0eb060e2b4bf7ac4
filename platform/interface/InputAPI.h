// Acting on windows as a user would, without a screen: every call finds
// its control under the window's lock, then posts the mouse and key events
// a user's hand would cause to the window's thread, and waits until the
// window has handled them and whatever they posted to the window in turn.
//
// A control is named by its view name or, failing that, by its label (the
// label also matches with surrounding blanks trimmed, so " 1" is "1").
// Where several controls share a name or label, "NAME#K" is the K-th of
// them (from 1, in the order of the view tree), and a path of child
// indices such as "/0/3" names any one view.
// Calls fail, with a reason in *why, when the window is hidden, the control
// is missing, disabled, hidden or covered, or the window does not respond.
// The window must stay alive during a call; calls from the window's own
// thread return B_WOULD_BLOCK.
#pragma once

#include <OS.h>

#include <string>
#include <vector>

class BView;
class BWindow;

namespace platform_input {

// How long a call waits for the window to handle what it posted.
constexpr bigtime_t kResponseTimeout = 5000000;

// A click: a check box toggles, a radio button comes on, a button sends
// its message, a text view takes the focus.
status_t Click(BWindow* window, const char* control, std::string* why = nullptr);
// Presses on a slider's thumb, drags it to the value and lets go.
status_t DragSlider(BWindow* window, const char* slider, int32 value, std::string* why = nullptr);
// Chooses the menu item with that label (blanks around it aside), in any
// menu of the window or in the menu named `menu` (a menu's name or the
// label of the item opening it).
// A named pop-up is opened first (its AttachedToWindow runs), as a user's
// press on it would; without a name, pop-ups that fill themselves when
// opened are opened when no item already there has the label.
status_t ChooseMenuItem(BWindow* window, const char* item, const char* menu = nullptr,
	std::string* why = nullptr);
// Clicks the rows of a list: the first plainly, the others with the
// command key held (extending a multiple-selection list); with `invoke`,
// the last click is a double click. No rows clears the selection: each
// selected row is clicked with the command key held.
status_t SelectRows(BWindow* window, const char* list, const std::vector<int32>& rows,
	bool invoke = false, std::string* why = nullptr);
// Clicks into the text view (or text control), selects all when
// `replace` is set, and types the text key by key; "\n" is Enter,
// "\b" Backspace, "\t" Tab.
status_t TypeText(BWindow* window, const char* view, const char* text, bool replace = true,
	std::string* why = nullptr);
// Asks the window to close, as its close button does (QuitRequested).
status_t CloseWindow(BWindow* window, std::string* why = nullptr);
// Waits until the window has handled everything queued so far.
status_t WaitUntilIdle(BWindow* window, bigtime_t timeout = kResponseTimeout);

// The control a name or label stands for; the caller holds the lock.
// When no view has that name or label, a path such as "/0/3" (child
// indices from the content view) picks one view even where several share
// a name.
BView* FindControl(BWindow* window, const char* control);
// A control of the window as actions reach it: the shortest of its name,
// its label, "NAME#K" and its path that finds it, and what kind it is
// ("button", "check box", "radio button", "slider", "text field", "list",
// "text view").
struct ControlName {
	std::string name;
	std::string kind;
	std::string path;
};
// Every control of the window in the order of the view tree; the caller
// holds the lock.
std::vector<ControlName> ListControls(BWindow* window);
// Every menu item of the window that can be chosen (not those opening a
// submenu), by its label without blanks around it, with the name of its
// menu (the menu's name, else the label of the item opening it; the bar's
// name where that is empty or shared), opening pop-ups that fill
// themselves when opened; the caller holds the lock.
struct MenuItemName {
	std::string menu;
	std::string item;
};
std::vector<MenuItemName> ListMenuItems(BWindow* window);

// The view at a path of child indices; null when there is none.
BView* FindViewByPath(BWindow* window, const char* path);
// The path of a view inside its window ("" for the content view).
std::string ViewPath(BView* view);

}  // namespace platform_input
