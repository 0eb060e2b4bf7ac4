#include <InputAPI.h>

#include <Button.h>
#include <CheckBox.h>
#include <Control.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuItem.h>
#include <RadioButton.h>
#include <Messenger.h>
#include <TextControl.h>
#include <TextView.h>
#include <View.h>
#include <Window.h>

#include <AppDefs.h>

#include "InputPrivate.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>

namespace platform_input {

namespace {

void SetWhy(std::string* why, const std::string& text)
{
	if (why)
		*why = text;
}

std::string Quote(const char* text)
{
	return std::string("\"") + (text ? text : "") + "\"";
}

std::string Trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t");
	if (start == std::string::npos)
		return "";
	size_t end = text.find_last_not_of(" \t");
	return text.substr(start, end - start + 1);
}

void Walk(BView* view, const std::function<bool(BView*)>& visit)
{
	if (!view || !visit(view))
		return;
	for (int32 i = 0; i < view->CountChildren(); i++)
		Walk(view->ChildAt(i), visit);
}

// Locks the window for the duration of a lookup.
class WindowLock {
public:
	explicit WindowLock(BWindow* window) : fWindow(window), fLocked(window && window->Lock()) {}
	explicit WindowLock(const BMessenger& messenger) : fWindow(nullptr), fLocked(false)
	{
		if (messenger.LockTargetWithTimeout(kResponseTimeout) != B_OK)
			return;
		BLooper* looper = nullptr;
		messenger.Target(&looper);
		fWindow = dynamic_cast<BWindow*>(looper);
		fLocked = fWindow != nullptr;
		if (!fLocked && looper)
			looper->Unlock();
	}
	BWindow* Window() const { return fWindow; }
	~WindowLock()
	{
		if (fLocked)
			fWindow->Unlock();
	}
	bool IsLocked() const { return fLocked; }
	void Unlock()
	{
		if (fLocked)
			fWindow->Unlock();
		fLocked = false;
	}

private:
	BWindow* fWindow;
	bool fLocked;
};

status_t CheckWindow(BWindow* window, std::string* why)
{
	if (!window) {
		SetWhy(why, "no window");
		return B_BAD_VALUE;
	}
	if (find_thread(nullptr) == window->Thread()) {
		SetWhy(why, "called from the window's own thread");
		return B_WOULD_BLOCK;
	}
	if (window->IsHidden()) {
		SetWhy(why, std::string("the window ") + Quote(window->Title()) + " is not shown");
		return B_NOT_ALLOWED;
	}
	return B_OK;
}

// Under the lock: the point a user would aim at inside the view, in window
// coordinates, checked to reach the view (or one of its descendants).
status_t AimAt(BWindow* window, BView* view, BPoint local, BView** hit, BPoint* where, std::string* why)
{
	if (view->IsHidden()) {
		SetWhy(why, Quote(view->Name()) + " is hidden");
		return B_NOT_ALLOWED;
	}
	*where = view->ConvertToWindow(local);
	BView* found = window->FindView(*where);
	for (BView* up = found; up; up = up->Parent()) {
		if (up == view) {
			*hit = found;
			return B_OK;
		}
	}
	SetWhy(why, Quote(view->Name()) + " is covered by another view or lies outside the window");
	return B_NOT_ALLOWED;
}

BPoint Center(BView* view)
{
	BRect bounds = view->Bounds();
	return BPoint(std::round((bounds.left + bounds.right) / 2), std::round((bounds.top + bounds.bottom) / 2));
}

BMessage MouseMessage(uint32 what, BPoint where, int32 clicks = 1, uint32 modifiers = 0)
{
	BMessage message(what);
	message.AddInt64("when", system_time());
	message.AddPoint("be:window_where", where);
	message.AddInt32("buttons", what == B_MOUSE_UP ? 0 : int32(B_PRIMARY_MOUSE_BUTTON));
	message.AddInt32("modifiers", int32(modifiers));
	if (what == B_MOUSE_DOWN)
		message.AddInt32("clicks", clicks);
	return message;
}


// Waits until the window behind the messenger has handled what is queued;
// a window that quit meanwhile has nothing left to handle. The window is
// reached only through the messenger: it may be gone by now.
status_t WaitForWindow(const BMessenger& messenger, bigtime_t timeout)
{
	sem_id done = create_sem(0, "input sync");
	BMessage sync(platform_private::kInputSync);
	sync.AddInt32("sem", done);
	sync.AddInt32("rounds", 100);
	status_t status = messenger.SendMessage(&sync);
	if (status != B_OK) {
		delete_sem(done);
		return messenger.IsValid() ? status : B_OK;
	}
	bigtime_t deadline = system_time() + timeout;
	while (true) {
		status = acquire_sem_etc(done, 1, B_ABSOLUTE_TIMEOUT, std::min(deadline, system_time() + 10000));
		if (status == B_OK)
			break;
		if (!messenger.IsValid()) {
			status = B_OK;
			break;
		}
		if (system_time() >= deadline) {
			status = B_TIMED_OUT;
			break;
		}
	}
	delete_sem(done);
	return status;
}

// What a call remembers of its window before it posts anything.
struct Target {
	explicit Target(BWindow* window) : messenger(window), title(window->Title()) {}
	BMessenger messenger;
	std::string title;
};

status_t Respond(const Target& target, std::string* why)
{
	status_t status = WaitForWindow(target.messenger, kResponseTimeout);
	if (status != B_OK)
		SetWhy(why, "the window " + Quote(target.title.c_str()) + " did not respond");
	return status;
}

status_t Press(const BMessenger& view, BPoint where, int32 clicks, uint32 modifiers)
{
	BMessage down = MouseMessage(B_MOUSE_DOWN, where, clicks, modifiers);
	BMessage up = MouseMessage(B_MOUSE_UP, where, 1, modifiers);
	status_t status = view.SendMessage(&down);
	if (status == B_OK)
		status = view.SendMessage(&up);
	return status;
}

}  // namespace

namespace {

// The views a name or label picks, in the order of the view tree: those of
// that view name, else those of that label, else of that trimmed label.
std::vector<BView*> Matches(BWindow* window, const std::string& control)
{
	std::vector<BView*> byName, byLabel, byTrimmed;
	std::string wanted = Trim(control);
	Walk(window->ContentView(), [&](BView* view) {
		if (view->Name() && control == view->Name())
			byName.push_back(view);
		if (BControl* c = dynamic_cast<BControl*>(view); c && c->Label()) {
			if (control == c->Label())
				byLabel.push_back(view);
			if (Trim(c->Label()) == wanted)
				byTrimmed.push_back(view);
		}
		return true;
	});
	return !byName.empty() ? byName : !byLabel.empty() ? byLabel : byTrimmed;
}

}  // namespace

BView* FindControl(BWindow* window, const char* control)
{
	if (!window || !control)
		return nullptr;
	std::vector<BView*> found = Matches(window, control);
	if (!found.empty())
		return found.front();
	// "NAME#K": the K-th of the views NAME picks.
	std::string text = control;
	size_t hash = text.rfind('#');
	if (hash != std::string::npos && hash > 0 && hash + 1 < text.size() && text.size() - hash <= 7
		&& text.find_first_not_of("0123456789", hash + 1) == std::string::npos) {
		size_t k = std::stoul(text.substr(hash + 1));
		found = Matches(window, text.substr(0, hash));
		return k >= 1 && k <= found.size() ? found[k - 1] : nullptr;
	}
	return FindViewByPath(window, control);
}

namespace {

// What kind of control a view is for a user; empty for views that take no
// action of their own.
std::string KindOf(BView* view)
{
	if (dynamic_cast<BRadioButton*>(view))
		return "radio button";
	if (dynamic_cast<BCheckBox*>(view))
		return "check box";
	if (dynamic_cast<BButton*>(view))
		return "button";
	if (dynamic_cast<BTextControl*>(view))
		return "text field";
	if (dynamic_cast<BListView*>(view))
		return "list";
	BPoint point;
	if (view->PointForValue(0, &point))
		return "slider";
	if (dynamic_cast<BTextView*>(view))
		return dynamic_cast<BTextControl*>(view->Parent()) ? "" : "text view";
	if (dynamic_cast<BControl*>(view))
		return "control";
	return "";
}

// The name that reaches the view, as a user would write it: its label
// (trimmed, else as it is), its view name, "LABEL#K" or "NAME#K", else its
// path.
std::string ReachingName(BWindow* window, BView* view)
{
	auto reaches = [&](const std::string& name) {
		return !name.empty() && FindControl(window, name.c_str()) == view;
	};
	std::string name = view->Name() ? view->Name() : "";
	BControl* control = dynamic_cast<BControl*>(view);
	std::string label = control && control->Label() ? control->Label() : "";
	for (const std::string& candidate : {Trim(label), label, name})
		if (reaches(candidate))
			return candidate;
	for (const std::string& base : {Trim(label), name}) {
		if (base.empty())
			continue;
		std::vector<BView*> found = Matches(window, base);
		auto at = std::find(found.begin(), found.end(), view);
		if (at != found.end()) {
			std::string indexed = base + "#" + std::to_string(at - found.begin() + 1);
			if (reaches(indexed))
				return indexed;
		}
	}
	return ViewPath(view);
}

// Opens the pop-ups of the window's menus that have no window yet, as a
// user's press would (they may fill themselves as they open): the one
// named `menuName` (a menu's name or the label of the item opening it), or
// every one when it is null.
void OpenMenus(BWindow* window, const char* menuName)
{
	std::function<void(BMenu*)> open = [&](BMenu* menu) {
		for (int32 i = 0; i < menu->CountItems(); i++) {
			BMenuItem* entry = menu->ItemAt(i);
			BMenu* submenu = entry->Submenu();
			if (!submenu)
				continue;
			if (!submenu->Window()
				&& (!menuName || (submenu->Name() && strcmp(submenu->Name(), menuName) == 0)
					|| strcmp(entry->Label(), menuName) == 0))
				submenu->AttachedToWindow();
			open(submenu);
		}
	};
	Walk(window->ContentView(), [&](BView* view) {
		if (BMenu* menu = dynamic_cast<BMenu*>(view)) {
			open(menu);
			return false;
		}
		return true;
	});
}

}  // namespace

std::vector<ControlName> ListControls(BWindow* window)
{
	std::vector<ControlName> controls;
	if (!window)
		return controls;
	Walk(window->ContentView(), [&](BView* view) {
		std::string kind = KindOf(view);
		if (!kind.empty())
			controls.push_back({ReachingName(window, view), kind, ViewPath(view)});
		return !dynamic_cast<BMenu*>(view);
	});
	return controls;
}

std::vector<MenuItemName> ListMenuItems(BWindow* window)
{
	std::vector<MenuItemName> items;
	if (!window)
		return items;
	OpenMenus(window, nullptr);
	// Each item with the menu holding it and the bar that menu hangs from.
	struct Found {
		BMenu* bar;
		BMenu* menu;
		std::string item;
	};
	std::vector<Found> found;
	std::function<void(BMenu*, BMenu*)> collect = [&](BMenu* bar, BMenu* menu) {
		for (int32 i = 0; i < menu->CountItems(); i++) {
			BMenuItem* item = menu->ItemAt(i);
			if (item->Submenu())
				collect(bar, item->Submenu());
			else if (item->Label())
				found.push_back({bar, menu, item->Label()});
		}
	};
	Walk(window->ContentView(), [&](BView* view) {
		if (BMenu* menu = dynamic_cast<BMenu*>(view)) {
			collect(menu, menu);
			return false;
		}
		return true;
	});
	// A menu is named by its name, else the label of the item opening it;
	// where that is empty or shared with another menu, by its bar's name.
	auto own = [](BMenu* menu) -> std::string {
		if (menu->Name() && *menu->Name())
			return menu->Name();
		return menu->Superitem() && menu->Superitem()->Label() ? menu->Superitem()->Label() : "";
	};
	for (const Found& entry : found) {
		std::string name = own(entry.menu);
		bool shared = std::any_of(found.begin(), found.end(),
			[&](const Found& other) { return other.menu != entry.menu && own(other.menu) == name; });
		if ((name.empty() || shared) && entry.bar->Name())
			name = entry.bar->Name();
		items.push_back({name, Trim(entry.item)});
	}
	return items;
}

BView* FindViewByPath(BWindow* window, const char* path)
{
	if (!window || !path || path[0] != '/')
		return nullptr;
	BView* view = window->ContentView();
	const char* p = path;
	while (view && *p == '/') {
		p++;
		if (*p < '0' || *p > '9')
			return nullptr;
		long index = 0;
		while (*p >= '0' && *p <= '9') {
			index = index * 10 + (*p++ - '0');
			if (index > 1000000)
				return nullptr;
		}
		view = index < view->CountChildren() ? view->ChildAt(int32(index)) : nullptr;
	}
	return *p == '\0' ? view : nullptr;
}

std::string ViewPath(BView* view)
{
	std::string path;
	for (BView* up = view; up && up->Parent(); up = up->Parent()) {
		BView* parent = up->Parent();
		int32 index = 0;
		while (index < parent->CountChildren() && parent->ChildAt(index) != up)
			index++;
		path = "/" + std::to_string(index) + path;
	}
	return path;
}

status_t WaitUntilIdle(BWindow* window, bigtime_t timeout)
{
	if (!window)
		return B_BAD_VALUE;
	if (find_thread(nullptr) == window->Thread())
		return B_WOULD_BLOCK;
	return WaitForWindow(BMessenger(window), timeout);
}

status_t Click(BWindow* window, const char* control, std::string* why)
{
	status_t status = CheckWindow(window, why);
	if (status != B_OK)
		return status;
	Target target(window);
	WindowLock lock(window);
	BView* view = FindControl(window, control);
	if (!view) {
		SetWhy(why, std::string("no control ") + Quote(control));
		return B_NAME_NOT_FOUND;
	}
	if (BControl* c = dynamic_cast<BControl*>(view); c && !c->IsEnabled()) {
		SetWhy(why, Quote(control) + " is disabled");
		return B_NOT_ALLOWED;
	}
	BView* hit;
	BPoint where;
	status = AimAt(window, view, Center(view), &hit, &where, why);
	if (status != B_OK)
		return status;
	BMessenger hitView(hit);
	lock.Unlock();
	status = Press(hitView, where, 1, 0);
	return status == B_OK ? Respond(target, why) : status;
}

status_t DragSlider(BWindow* window, const char* slider, int32 value, std::string* why)
{
	status_t status = CheckWindow(window, why);
	if (status != B_OK)
		return status;
	Target target(window);
	WindowLock lock(window);
	BView* view = FindControl(window, slider);
	if (!view) {
		SetWhy(why, std::string("no slider ") + Quote(slider));
		return B_NAME_NOT_FOUND;
	}
	if (BControl* c = dynamic_cast<BControl*>(view); c && !c->IsEnabled()) {
		SetWhy(why, Quote(slider) + " is disabled");
		return B_NOT_ALLOWED;
	}
	BPoint value_point;
	if (!view->PointForValue(value, &value_point)) {
		SetWhy(why, Quote(slider) + " is not a slider");
		return B_BAD_TYPE;
	}
	// Press where the thumb is now, move to the value, let go there.
	BPoint start;
	int32 now = 0;
	if (BControl* c = dynamic_cast<BControl*>(view))
		now = c->Value();
	else
		now = value;
	view->PointForValue(now, &start);
	BView* hit;
	BPoint from, to;
	status = AimAt(window, view, start, &hit, &from, why);
	if (status != B_OK)
		return status;
	to = view->ConvertToWindow(value_point);
	BMessenger pressed(view);
	lock.Unlock();
	BMessage down = MouseMessage(B_MOUSE_DOWN, from);
	BMessage moved = MouseMessage(B_MOUSE_MOVED, to);
	BMessage up = MouseMessage(B_MOUSE_UP, to);
	// While the button is held every event goes to the view pressed on.
	for (BMessage* message : {&down, &moved, &up})
		if ((status = pressed.SendMessage(message)) != B_OK)
			return status;
	return Respond(target, why);
}

status_t ChooseMenuItem(BWindow* window, const char* itemLabel, const char* menuName, std::string* why)
{
	status_t status = CheckWindow(window, why);
	if (status != B_OK)
		return status;
	Target target(window);
	WindowLock lock(window);
	BMenu* bar = nullptr;
	BMenuItem* item = nullptr;
	// A user opens the named menu before choosing in it. A menu hanging
	// from a bar is no view of the window; it is attached as it opens,
	// which lets it rebuild its items first.
	if (menuName)
		OpenMenus(window, menuName);
	std::function<BMenuItem*(BMenu*, bool)> search = [&](BMenu* menu, bool inside) -> BMenuItem* {
		bool here = inside || !menuName
			|| (menu->Name() && strcmp(menu->Name(), menuName) == 0)
			|| (menu->Superitem() && strcmp(menu->Superitem()->Label(), menuName) == 0);
		for (int32 i = 0; i < menu->CountItems(); i++) {
			BMenuItem* candidate = menu->ItemAt(i);
			if (candidate->Submenu()) {
				if (BMenuItem* found = search(candidate->Submenu(), here))
					return found;
			} else if (here && candidate->Label()
				&& (strcmp(candidate->Label(), itemLabel) == 0 || Trim(candidate->Label()) == Trim(itemLabel))) {
				return candidate;
			}
		}
		return nullptr;
	};
	auto find = [&] {
		Walk(window->ContentView(), [&](BView* view) {
			if (item)
				return false;
			if (BMenu* menu = dynamic_cast<BMenu*>(view)) {
				if ((item = search(menu, false)))
					bar = menu;
				return false;
			}
			return true;
		});
	};
	find();
	// The item may be in a pop-up that fills itself when opened.
	if (!item && !menuName) {
		OpenMenus(window, nullptr);
		find();
	}
	if (!item) {
		SetWhy(why, std::string("no menu item ") + Quote(itemLabel)
			+ (menuName ? " in the menu " + Quote(menuName) : std::string()));
		return B_NAME_NOT_FOUND;
	}
	if (!item->IsEnabled()) {
		SetWhy(why, "the menu item " + Quote(itemLabel) + " is disabled");
		return B_NOT_ALLOWED;
	}
	if (bar->IsHidden()) {
		SetWhy(why, "the menu holding " + Quote(itemLabel) + " is hidden");
		return B_NOT_ALLOWED;
	}
	BMessenger menu(bar);
	lock.Unlock();
	BMessage choose(platform_private::kMenuChoose);
	choose.AddPointer("item", item);
	choose.AddString("label", item->Label());
	status = menu.SendMessage(&choose);
	return status == B_OK ? Respond(target, why) : status;
}

namespace {

// Clicks one row of the list as a user would: under the window's lock it
// finds the list, asks `pick` for the row (none when negative: *clicked
// stays false), scrolls the row into view and aims at it; then it clicks
// with the modifiers held (and double-clicks with `invoke`) and waits for
// the window. Later calls reach the window through the messenger only.
status_t ClickRow(const Target& target, const char* list,
	const std::function<status_t(BListView*, int32*)>& pick, uint32 modifiers, bool invoke, bool* clicked,
	std::string* why)
{
	*clicked = false;
	WindowLock lock(target.messenger);
	if (!lock.IsLocked()) {
		SetWhy(why, "the window " + Quote(target.title.c_str()) + " is gone");
		return B_BAD_VALUE;
	}
	BListView* view = dynamic_cast<BListView*>(FindControl(lock.Window(), list));
	if (!view) {
		SetWhy(why, std::string("no list ") + Quote(list));
		return B_NAME_NOT_FOUND;
	}
	int32 row = -1;
	status_t status = pick(view, &row);
	if (status != B_OK || row < 0)
		return status;
	BRect frame = view->ItemFrame(row);
	BRect bounds = view->Bounds();
	if (frame.top < bounds.top || frame.bottom > bounds.bottom)
		view->ScrollTo(BPoint(bounds.left, frame.top));
	BView* hit;
	BPoint where;
	status = AimAt(lock.Window(), view, BPoint(view->Bounds().left + 2, (frame.top + frame.bottom) / 2), &hit,
		&where, why);
	if (status != B_OK)
		return status;
	BMessenger hitView(hit);
	lock.Unlock();
	if ((status = Press(hitView, where, 1, modifiers)) != B_OK)
		return status;
	if (invoke && (status = Press(hitView, where, 2, 0)) != B_OK)
		return status;
	*clicked = true;
	return Respond(target, why);
}

}  // namespace

status_t SelectRows(BWindow* window, const char* list, const std::vector<int32>& rows, bool invoke,
	std::string* why)
{
	status_t status = CheckWindow(window, why);
	if (status != B_OK)
		return status;
	Target target(window);
	bool clicked;
	// No rows: each selected row is clicked with the command key held,
	// which deselects it, until none is selected.
	for (int32 round = 0; rows.empty(); round++) {
		status = ClickRow(target, list, [&](BListView* view, int32* row) {
			*row = view->CurrentSelection(0);
			if (*row >= 0 && round > view->CountItems()) {
				SetWhy(why, "the rows of " + Quote(list) + " stay selected");
				return B_NOT_ALLOWED;
			}
			return B_OK;
		}, uint32(B_COMMAND_KEY), false, &clicked, why);
		if (status != B_OK || !clicked)
			return status;
	}
	// The first row plainly, the others with the command key held.
	for (size_t i = 0; i < rows.size(); i++) {
		status = ClickRow(target, list, [&](BListView* view, int32* row) {
			*row = rows[i];
			if (*row < 0 || *row >= view->CountItems()) {
				SetWhy(why, "row " + std::to_string(*row) + " is out of range: " + Quote(list) + " has "
					+ std::to_string(view->CountItems()) + " rows");
				return B_BAD_INDEX;
			}
			return B_OK;
		}, i == 0 ? 0 : uint32(B_COMMAND_KEY), invoke && i + 1 == rows.size(), &clicked, why);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

status_t TypeText(BWindow* window, const char* viewName, const char* text, bool replace, std::string* why)
{
	status_t status = CheckWindow(window, why);
	if (status != B_OK)
		return status;
	Target target(window);
	WindowLock lock(window);
	BView* view = FindControl(window, viewName);
	if (BTextControl* control = dynamic_cast<BTextControl*>(view)) {
		if (!control->IsEnabled()) {
			SetWhy(why, Quote(viewName) + " is disabled");
			return B_NOT_ALLOWED;
		}
		view = control->TextView();
	}
	BTextView* textView = dynamic_cast<BTextView*>(view);
	if (!textView) {
		SetWhy(why, std::string("no text field ") + Quote(viewName));
		return B_NAME_NOT_FOUND;
	}
	BView* hit;
	BPoint where;
	status = AimAt(window, textView, Center(textView), &hit, &where, why);
	if (status != B_OK)
		return status;
	BMessenger hitView(hit);
	BMessenger field(textView);
	lock.Unlock();
	if ((status = Press(hitView, where, 1, 0)) != B_OK)
		return status;
	// A user types after the click has been handled: whatever the click
	// posted (an activation that focuses and selects the field) comes
	// before the keys, not among them.
	if ((status = Respond(target, why)) != B_OK)
		return status;
	if (replace) {
		BMessage all(B_SELECT_ALL);
		if ((status = field.SendMessage(&all)) != B_OK)
			return status;
	}
	for (const char* p = text ? text : ""; *p;) {
		size_t length = 1;
		while ((uchar(p[length]) & 0xC0) == 0x80)
			length++;
		std::string bytes(p, length);
		p += length;
		if (bytes == "\b")
			bytes = std::string(1, char(B_BACKSPACE));
		BMessage key(B_KEY_DOWN);
		key.AddInt64("when", system_time());
		key.AddString("bytes", bytes.c_str());
		key.AddInt32("raw_char", uchar(bytes[0]));
		key.AddInt32("modifiers", 0);
		if ((status = field.SendMessage(&key)) != B_OK)
			return status;
	}
	return Respond(target, why);
}

status_t CloseWindow(BWindow* window, std::string* why)
{
	status_t status = CheckWindow(window, why);
	if (status != B_OK)
		return status;
	Target target(window);
	BMessage quit(B_QUIT_REQUESTED);
	if ((status = target.messenger.SendMessage(&quit)) != B_OK) {
		SetWhy(why, "the window is gone");
		return status;
	}
	// A window that agrees to close is gone afterwards; one that only
	// hides stays and is waited for.
	return Respond(target, why);
}

}  // namespace platform_input
