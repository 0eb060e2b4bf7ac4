/*
 * Drives an element's panel window through the platform_input helpers and turns a diagram's
 * "actions" list into timed steps. PanelDriver briefly locks the panel to check that it is shown,
 * then calls a helper; failures become UserError naming the element and, for an unknown name,
 * listing what the panel offers. A table maps each action key to a check run while parsing and a
 * step run later. ParseActions validates each entry and sorts by time, RunAction looks the kind up
 * again and runs it, and ActionSchedule runs due actions in order, counting each as runtime
 * activity.
 */
#include <vantrel/Actions.h>
#include <vantrel/ItemJson.h>

#include <InputAPI.h>
#include <Window.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace vantrel {

namespace {

std::string Quote(const std::string& text)
{
	return "\"" + text + "\"";
}

}  // namespace

PanelDriver::PanelDriver(Element& element) : fElement(element) {}

void PanelDriver::Fail(const std::string& action, const std::string& why)
{
	throw UserError("element '" + fElement.Id() + "': cannot " + action + ": " + why);
}

// Holds the lock only long enough to read whether the window is hidden, so the caller gets an
// unlocked window; Fail throws, so a missing or hidden panel never returns.
BWindow* PanelDriver::Window(const char* action)
{
	BWindow* window = fElement.LockPanel();
	if (!window)
		Fail(action, fElement.IsClosed() ? "the element is closed" : "it has no panel");
	bool hidden = window->IsHidden();
	window->Unlock();
	if (hidden)
		Fail(action, "its panel is not open");
	// The panel lives until CloseElem, which runs on this thread.
	return window;
}

namespace {

// What a failed lookup could have named: the panel's `what` ("controls",
// "sliders", ...) of those kinds (all when none are given), or its menu
// items.
std::string Offered(BWindow* window, const char* what, std::initializer_list<const char*> kinds = {})
{
	bool menuItems = std::string(what) == "menu items";
	std::string list;
	// When the window cannot be locked the hint is empty and the error carries only the helper's
	// own reason.
	if (!window->Lock())
		return list;
	if (menuItems) {
		for (const platform_input::MenuItemName& entry : platform_input::ListMenuItems(window))
			list += (list.empty() ? "" : ", ") + Quote(entry.item);
	} else {
		for (const platform_input::ControlName& control : platform_input::ListControls(window)) {
			// With kinds given, only controls of those kinds are listed; Drag passes {"slider"},
			// so buttons and fields are left out of its hint.
			if (kinds.size() && std::find_if(kinds.begin(), kinds.end(),
					[&](const char* kind) { return control.kind == kind; }) == kinds.end())
				continue;
			list += (list.empty() ? "" : ", ") + Quote(control.name);
		}
	}
	window->Unlock();
	// The hint starts with "; " so it can be appended straight to the helper's reason.
	return list.empty() ? std::string("; the panel has no ") + what
						: std::string("; the panel's ") + what + ": " + list;
}

}  // namespace

void PanelDriver::Click(const std::string& control)
{
	std::string why;
	BWindow* window = Window("click");
	// The helper fills `why`; only an unknown name gets the list of controls added.
	status_t status = platform_input::Click(window, control.c_str(), &why);
	if (status == B_NAME_NOT_FOUND)
		why += Offered(window, "controls");
	if (status != B_OK)
		Fail("click " + Quote(control), why);
}

void PanelDriver::Drag(const std::string& slider, int32 value)
{
	std::string why;
	BWindow* window = Window("drag");
	status_t status = platform_input::DragSlider(window, slider.c_str(), value, &why);
	// B_BAD_TYPE also gets the slider list, alongside B_NAME_NOT_FOUND.
	if (status == B_NAME_NOT_FOUND || status == B_BAD_TYPE)
		why += Offered(window, "sliders", {"slider"});
	if (status != B_OK)
		Fail("drag " + Quote(slider) + " to " + std::to_string(value), why);
}

void PanelDriver::Choose(const std::string& item, const std::string& menu)
{
	std::string why;
	BWindow* window = Window("choose");
	// An empty menu name is passed as null.
	status_t status = platform_input::ChooseMenuItem(window, item.c_str(),
		menu.empty() ? nullptr : menu.c_str(), &why);
	if (status == B_NAME_NOT_FOUND)
		why += Offered(window, "menu items");
	if (status != B_OK)
		Fail("choose " + Quote(item), why);
}

void PanelDriver::Select(const std::string& list, const std::vector<int32>& rows, bool invoke)
{
	std::string why;
	BWindow* window = Window("select");
	status_t status = platform_input::SelectRows(window, list.c_str(), rows, invoke, &why);
	if (status == B_NAME_NOT_FOUND)
		why += Offered(window, "lists", {"list"});
	if (status != B_OK)
		Fail((rows.empty() ? "clear the selection of " : "select rows of ") + Quote(list), why);
}

void PanelDriver::Type(const std::string& field, const std::string& text, bool replace)
{
	std::string why;
	BWindow* window = Window("type");
	status_t status = platform_input::TypeText(window, field.c_str(), text.c_str(), replace, &why);
	if (status == B_NAME_NOT_FOUND)
		why += Offered(window, "text fields", {"text field", "text view"});
	if (status != B_OK)
		Fail("type into " + Quote(field), why);
}

void PanelDriver::Close()
{
	std::string why;
	BWindow* window = Window("close the panel");
	if (platform_input::CloseWindow(window, &why) != B_OK)
		Fail("close the panel", why);
}

// SendMessage takes a non-const message, hence the copy; Sync then waits for the window to settle,
// so the panel is checked twice.
void PanelDriver::Post(const BMessage& message)
{
	BWindow* window = Window("post a message");
	BMessage copy(message);
	if (BMessenger(window).SendMessage(&copy) != B_OK)
		Fail("post a message", "the panel is gone");
	Sync();
}

void PanelDriver::Sync()
{
	BWindow* window = Window("wait for the panel");
	if (platform_input::WaitUntilIdle(window) != B_OK)
		Fail("wait for the panel", "it did not respond");
}

// Unlike Window, keeps the panel locked while f runs and unlocks on both return and exception; the
// hidden check is skipped.
void PanelDriver::WithPanel(const std::function<void(BWindow*)>& f)
{
	BWindow* window = fElement.LockPanel();
	if (!window)
		Fail("reach the panel", "it has no panel");
	try {
		f(window);
	} catch (...) {
		window->Unlock();
		throw;
	}
	window->Unlock();
}

// The action table.

namespace {

// Guards the kind table; every reader and RegisterAction take it, so a check called from
// ParseActions must not register or list kinds, as the mutex is not recursive.
std::mutex sKindsLock;

// The returned reference points into `entry` and lives only as long as it; a missing key and a
// wrong type give the same message.
const std::string& RequireString(const Json& entry, const std::string& key, const std::string& where)
{
	if (!entry.contains(key) || !entry[key].is_string())
		throw UserError(where + ": \"" + key + "\" must be a string");
	return entry[key].get_ref<const std::string&>();
}

// An absent key gives an empty string; a present one must still be a string.
std::string OptionalString(const Json& entry, const std::string& key, const std::string& where)
{
	if (!entry.contains(key))
		return "";
	return RequireString(entry, key, where);
}

bool OptionalBool(const Json& entry, const std::string& key, bool otherwise, const std::string& where)
{
	if (!entry.contains(key))
		return otherwise;
	if (!entry[key].is_boolean())
		throw UserError(where + ": \"" + key + "\" must be true or false");
	return entry[key].get<bool>();
}

int32 RequireInt(const Json& entry, const std::string& key, const std::string& where)
{
	if (!entry.contains(key) || !entry[key].is_number_integer())
		throw UserError(where + ": \"" + key + "\" must be a whole number");
	return entry[key].get<int32>();
}

// Every row must be an integer; the list may be empty.
std::vector<int32> RequireRows(const Json& entry, const std::string& where)
{
	// No rows clears the selection.
	if (!entry.contains("rows") || !entry["rows"].is_array())
		throw UserError(where + ": \"rows\" must be a list of row numbers ([] clears the selection)");
	std::vector<int32> rows;
	for (const Json& row : entry["rows"]) {
		if (!row.is_number_integer())
			throw UserError(where + ": \"rows\" must be a list of row numbers ([] clears the selection)");
		rows.push_back(row.get<int32>());
	}
	return rows;
}

// Packs the four bytes with the first character highest, so "ABCD" becomes 0x41424344; the uint8
// casts keep bytes of 0x80 and above from sign-extending.
uint32 ParseCode(const std::string& text, const std::string& where)
{
	if (text.size() != 4)
		throw UserError(where + ": a message code is four characters, not " + Quote(text));
	return uint32(uint8(text[0])) << 24 | uint32(uint8(text[1])) << 16 | uint32(uint8(text[2])) << 8
		| uint32(uint8(text[3]));
}

// Each kind holds a check, a run step and the extra keys it accepts. The table is allocated and
// never freed. Run steps read fields with get<> without checks and rely on the check having passed
// in ParseActions.
std::map<std::string, ActionKind>& BuiltinKinds()
{
	static auto* kinds = new std::map<std::string, ActionKind>{
		{"click", {[](const Json& e, const std::string& w) { RequireString(e, "click", w); },
					  [](ActionContext& c) {
						  PanelDriver(c.element).Click(c.entry["click"].get<std::string>());
					  },
					  {}}},
		{"drag", {[](const Json& e, const std::string& w) {
					  RequireString(e, "drag", w);
					  RequireInt(e, "to", w);
				  },
					 [](ActionContext& c) {
						 PanelDriver(c.element).Drag(c.entry["drag"].get<std::string>(),
							 c.entry["to"].get<int32>());
					 },
					 {"to"}}},
		{"choose", {[](const Json& e, const std::string& w) {
						RequireString(e, "choose", w);
						OptionalString(e, "menu", w);
					},
					   [](ActionContext& c) {
						   PanelDriver(c.element).Choose(c.entry["choose"].get<std::string>(),
							   OptionalString(c.entry, "menu", c.where));
					   },
					   {"menu"}}},
		{"select", {[](const Json& e, const std::string& w) {
						RequireString(e, "select", w);
						RequireRows(e, w);
						OptionalBool(e, "invoke", false, w);
					},
					   [](ActionContext& c) {
						   PanelDriver(c.element).Select(c.entry["select"].get<std::string>(),
							   RequireRows(c.entry, c.where), OptionalBool(c.entry, "invoke", false, c.where));
					   },
					   {"rows", "invoke"}}},
		{"type", {[](const Json& e, const std::string& w) {
					  RequireString(e, "type", w);
					  RequireString(e, "text", w);
					  OptionalBool(e, "replace", true, w);
				  },
					 [](ActionContext& c) {
						 PanelDriver(c.element).Type(c.entry["type"].get<std::string>(),
							 c.entry["text"].get<std::string>(), OptionalBool(c.entry, "replace", true, c.where));
					 },
					 {"text", "replace"}}},
		{"close", {[](const Json& e, const std::string& w) {
					   // Only the literal true is accepted; false or any other value is refused.
					   if (!e["close"].is_boolean() || !e["close"].get<bool>())
						   throw UserError(w + ": \"close\" must be true");
				   },
					  [](ActionContext& c) { PanelDriver(c.element).Close(); }, {}}},
		{"post", {[](const Json& e, const std::string& w) {
					  ParseCode(RequireString(e, "post", w), w);
					  if (e.contains("fields")) {
						  // The fields are parsed into a throwaway message so their errors appear
						  // at parse time rather than mid-run.
						  BMessage probe;
						  JsonToMessage(e["fields"], &probe, w + ": \"fields\"");
					  }
				  },
					 [](ActionContext& c) {
						 BMessage message(ParseCode(c.entry["post"].get<std::string>(), c.where));
						 if (c.entry.contains("fields"))
							 JsonToMessage(c.entry["fields"], &message, c.where + ": \"fields\"");
						 PanelDriver(c.element).Post(message);
					 },
					 {"fields"}}},
	};
	return *kinds;
}

// Callers must hold sKindsLock.
std::map<std::string, ActionKind>& Kinds()
{
	return BuiltinKinds();
}

}  // namespace

// A key already present, built-in ones included, is replaced.
void RegisterAction(const std::string& key, ActionKind kind)
{
	std::lock_guard<std::mutex> guard(sKindsLock);
	Kinds()[key] = std::move(kind);
}

std::vector<std::string> ActionKeys()
{
	std::lock_guard<std::mutex> guard(sKindsLock);
	std::vector<std::string> keys;
	for (const auto& [key, kind] : Kinds())
		keys.push_back(key);
	return keys;
}

// Element ids are checked against the plan, not the runtime. The kinds lock is held for the whole
// parse, including each kind's check.
std::vector<TimedAction> ParseActions(const DiagramPlan& plan, const std::string& where)
{
	std::set<std::string> ids;
	for (const ElementPlan& e : plan.elements)
		ids.insert(e.id);
	std::vector<TimedAction> actions;
	std::lock_guard<std::mutex> guard(sKindsLock);
	int index = 0;
	for (const Json& entry : plan.actions) {
		std::string at = where + ": action " + std::to_string(index++);
		if (!entry.is_object())
			throw UserError(at + ": an action is an object such as {\"at\": 0.5, \"element\": \"id\", \"click\": \"OK\"}");
		TimedAction action;
		action.entry = entry;
		action.element = RequireString(entry, "element", at);
		if (!ids.count(action.element))
			throw UserError(at + ": unknown element '" + action.element + "'");
		if (entry.contains("at"))
			action.at = TimeFromStart(entry["at"], at);
		const ActionKind* kind = nullptr;
		// Any entry key that names a kind selects it; a second such key is refused, naming both.
		for (auto it = entry.begin(); it != entry.end(); ++it) {
			auto found = Kinds().find(it.key());
			if (found == Kinds().end())
				continue;
			if (kind)
				throw UserError(at + ": one action per entry, but it has both \"" + action.key + "\" and \""
					+ it.key() + "\"");
			kind = &found->second;
			action.key = it.key();
		}
		if (!kind) {
			std::string known;
			for (const auto& [key, k] : Kinds())
				known += (known.empty() ? "" : ", ") + Quote(key);
			throw UserError(at + ": no action in the entry (known actions: " + known + ")");
		}
		at += " (" + action.key + " on '" + action.element + "')";
		// Every other key must be "at", "element", the kind's key or one of the kind's options.
		for (auto it = entry.begin(); it != entry.end(); ++it) {
			const std::string& key = it.key();
			if (key == "at" || key == "element" || key == action.key)
				continue;
			if (std::find(kind->options.begin(), kind->options.end(), key) == kind->options.end())
				throw UserError(at + ": unknown key \"" + key + "\"");
		}
		if (kind->check)
			kind->check(entry, at);
		action.where = at;
		actions.push_back(std::move(action));
	}
	// The stable sort keeps file order among actions with equal times.
	std::stable_sort(actions.begin(), actions.end(),
		[](const TimedAction& a, const TimedAction& b) { return a.at < b.at; });
	return actions;
}

// The element is looked up when the action runs, so an element gone since parsing fails here.
void RunAction(Runtime& runtime, const TimedAction& action)
{
	Element* element = runtime.Find(action.element);
	if (!element)
		throw UserError(action.where + ": unknown element '" + action.element + "'");
	// The kind is copied under the lock and run outside it, so a long action does not block
	// registration or other lookups.
	ActionKind kind;
	{
		std::lock_guard<std::mutex> guard(sKindsLock);
		auto found = Kinds().find(action.key);
		if (found == Kinds().end())
			throw UserError(action.where + ": unknown action \"" + action.key + "\"");
		kind = found->second;
	}
	ActionContext context{runtime, *element, action.entry, action.where};
	try {
		kind.run(context);
	} catch (const UserError& error) {
		// The action's location is prefixed to the error; PanelDriver errors already name the
		// element, so both appear.
		throw UserError(action.where + ": " + error.what());
	}
}

ActionSchedule::ActionSchedule(Runtime& runtime, std::vector<TimedAction> actions)
	: fRuntime(runtime), fActions(std::move(actions))
{
}

// Runs every action whose time has come. fNext is advanced before the run, so a throwing action is
// not retried. Example: times 0.5, 0.5, 2.0 at elapsed 1.0 run the first two and leave fNext at 2.
void ActionSchedule::RunDue(double elapsed)
{
	while (fNext < fActions.size() && fActions[fNext].at <= elapsed) {
		// An action is activity: what it sets going may take a moment to
		// start moving items, and the idle period counts from its end.
		fRuntime.BeginActivity();
		try {
			RunAction(fRuntime, fActions[fNext++]);
		} catch (...) {
			fRuntime.EndActivity();
			throw;
		}
		fRuntime.EndActivity();
	}
}

// The wait until the next action in the units of `at`: 0 when it is overdue, -1 when none is left.
double ActionSchedule::NextIn(double elapsed) const
{
	if (Done())
		return -1;
	return std::max(0.0, fActions[fNext].at - elapsed);
}

}  // namespace vantrel
