/*
 * Keeps a running diagram and its plan in step while it is edited, and gives each edit an undo.
 * Every public method takes the recursive fLock, so SetSettings can call Settings. Edits change
 * the runtime and the plan together through Open/SetUp, Wire/Unwire, TakeOut/PutBack and Reopen.
 * Each then records a closure that reverses the change and advances fVersion through Changed. Undo
 * runs the latest closure, and Record ignores calls made while fUndoing is set. Modified compares
 * fVersion with the version at the last save or at a layout-only move.
 */
#include <vantrel/LiveDiagram.h>

#include <Window.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace vantrel {

namespace {

// Edits beyond this many are forgotten, oldest first.
constexpr size_t kUndoLimit = 500;

bool Touches(const CordPlan& cord, const std::string& id)
{
	return cord.from.element == id || cord.to.element == id;
}

// Two cords are the same when both endpoints match in element and port.
bool Same(const CordPlan& a, const CordPlan& b)
{
	return a.from.element == b.from.element && a.from.port == b.from.port && a.to.element == b.to.element
		&& a.to.port == b.to.port;
}

std::string CordText(const CordPlan& cord)
{
	return FormatPortRef(cord.from) + " -> " + FormatPortRef(cord.to);
}

// What the panel's title says before any label was given: the module's
// own default label.
std::string PanelTitle(Element& element)
{
	// LockPanel returns a locked window or null, and the window is unlocked once its title is
	// read.
	BWindow* window = element.LockPanel();
	if (!window)
		return "";
	std::string title = window->Title() ? window->Title() : "";
	window->Unlock();
	return title;
}

}  // namespace

LiveDiagram::LiveDiagram(Runtime& runtime, DiagramPlan plan, std::string file)
	: fRuntime(runtime), fPlan(std::move(plan)), fFile(std::move(file))
{
}

// The pointer refers into fPlan.elements and is invalidated when that vector inserts or erases.
ElementPlan* LiveDiagram::Planned(const std::string& id)
{
	for (ElementPlan& element : fPlan.elements)
		if (element.id == id)
			return &element;
	return nullptr;
}

Element& LiveDiagram::Live(const std::string& id)
{
	// An element counts only when it is both planned and open in the runtime.
	Element* element = Planned(id) ? fRuntime.Find(id) : nullptr;
	if (!element)
		throw UserError("there is no element '" + id + "'");
	return *element;
}

// The state goes in before LoadComplete. The label comes after, so it overrides any default. Then
// onOpened runs, and the panel is shown last.
void LiveDiagram::SetUp(Element& element, const ElementPlan& planned, BMessage* state)
{
	if (state)
		element.SetState(state);
	element.LoadComplete();
	if (planned.hasLabel)
		element.SetLabel(planned.label);
	if (onOpened)
		onOpened(element);
	if (planned.panel) {
		element.panelRequested = true;
		element.ShowPanel();
	}
}

// Checks the module and reads the planned state before anything is opened, so an unknown module or
// bad state throws with the runtime untouched.
BMessage LiveDiagram::CheckedState(const ElementPlan& planned)
{
	std::string where = "element '" + planned.id + "'";
	std::string reason;
	Module* module = fRuntime.Catalog().Get(planned.module, &reason);
	if (!module)
		throw UserError(where + ": unknown module \"" + planned.module + "\" (" + reason + ")");
	BMessage state;
	if (planned.hasState)
		ReadState(*module, planned.state, &state, where);
	return state;
}

Element& LiveDiagram::Open(const ElementPlan& planned)
{
	BMessage state = CheckedState(planned);
	Element& element = fRuntime.Open(planned.module, planned.id);
	SetUp(element, planned, planned.hasState ? &state : nullptr);
	return element;
}

// Both ports are checked and duplicates refused before connecting. The plan gains the cord only if
// Connect did not throw.
void LiveDiagram::Wire(const CordPlan& cord)
{
	Element& from = Live(cord.from.element);
	Element& to = Live(cord.to.element);
	CheckPort(from.GetModule(), cord.from, "the cord " + CordText(cord));
	CheckPort(to.GetModule(), cord.to, "the cord " + CordText(cord));
	for (const CordPlan& existing : fPlan.cords)
		if (Same(existing, cord))
			throw UserError("the cord " + CordText(cord) + " is there already");
	fRuntime.Connect(from, cord.from.port, to, cord.to.port);
	fPlan.cords.push_back(cord);
}

void LiveDiagram::Unwire(const CordPlan& cord)
{
	auto found = std::find_if(fPlan.cords.begin(), fPlan.cords.end(),
		[&](const CordPlan& existing) { return Same(existing, cord); });
	if (found == fPlan.cords.end())
		throw UserError("there is no cord " + CordText(cord));
	// The runtime is disconnected before the plan entry is erased, so a throw leaves the cord
	// planned.
	fRuntime.Disconnect(Live(cord.from.element), cord.from.port, Live(cord.to.element), cord.to.port);
	fPlan.cords.erase(found);
}

// Captures everything needed to put the element back: its current state, whether its panel is
// open, every cord touching it, and its index in the plan. Then it drops those cords from the
// plan, removes the element from the runtime and erases its plan entry.
LiveDiagram::Removed LiveDiagram::TakeOut(const std::string& id)
{
	Element& element = Live(id);
	ElementPlan planned = *Planned(id);
	BMessage state;
	element.SaveState(&state);
	planned.state = MessageToJson(state);
	// An empty saved state is treated as having no state.
	planned.hasState = !planned.state.empty();
	planned.panel = element.panelOpen.load();
	std::vector<CordPlan> cords;
	for (const CordPlan& cord : fPlan.cords)
		if (Touches(cord, id))
			cords.push_back(cord);
	fPlan.cords.erase(std::remove_if(fPlan.cords.begin(), fPlan.cords.end(),
		[&](const CordPlan& cord) { return Touches(cord, id); }), fPlan.cords.end());
	fRuntime.Remove(element);
	auto at = std::find_if(fPlan.elements.begin(), fPlan.elements.end(),
		[&](const ElementPlan& e) { return e.id == id; });
	size_t index = size_t(at - fPlan.elements.begin());
	fPlan.elements.erase(at);
	return Removed{index, planned, cords};
}

void LiveDiagram::PutBack(const Removed& removed)
{
	const ElementPlan& planned = removed.planned;
	// Elements may have been removed since, so the old index is clamped to the end.
	size_t index = std::min(removed.index, fPlan.elements.size());
	// The entry goes in before Open because Wire looks elements up in the plan. If Open throws,
	// the entry is taken out again.
	fPlan.elements.insert(fPlan.elements.begin() + long(index), planned);
	Element* element = nullptr;
	try {
		element = &Open(planned);
	} catch (...) {
		fPlan.elements.erase(fPlan.elements.begin() + long(index));
		throw;
	}
	// Cords to elements that are gone meanwhile stay gone.
	for (const CordPlan& cord : removed.cords)
		if (Planned(cord.from.element) && Planned(cord.to.element))
			Wire(cord);
	// An element put back into a diagram that is already running starts its sources at once.
	if (fRuntime.Started())
		element->StartSources();
}

void LiveDiagram::Record(std::string what, std::function<void()> undo)
{
	if (fUndoing)
		return;
	fUndo.push_back(Step{std::move(what), std::move(undo)});
	// Past 500 steps the oldest one is dropped.
	if (fUndo.size() > kUndoLimit)
		fUndo.erase(fUndo.begin());
}

void LiveDiagram::Changed()
{
	fVersion++;
}

std::string LiveDiagram::Add(const std::string& module, std::optional<Position> position)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	std::string reason;
	Module* found = fRuntime.Catalog().Get(module, &reason);
	if (!found) {
		std::string nearest = NearestWord(module, fRuntime.Catalog().Available());
		throw UserError("there is no module \"" + module + "\""
			+ (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
	}
	std::string stem = found->Name();
	std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
	std::string id;
	// The id is the lowercased module name plus the first number unused in both plan and runtime:
	// with echo1 taken, "Echo" gives echo2.
	for (int n = 1; id.empty() || Planned(id) || fRuntime.Find(id); n++)
		id = stem + std::to_string(n);
	ElementPlan planned;
	planned.id = id;
	planned.module = found->Name();
	if (position) {
		planned.hasPosition = true;
		planned.x = position->x;
		planned.y = position->y;
	}
	// Adding is putting back a new element at the end with no cords.
	PutBack(Removed{fPlan.elements.size(), planned, {}});
	Record("add element '" + id + "'", [this, id] { TakeOut(id); });
	Changed();
	return id;
}

void LiveDiagram::Remove(const std::string& id)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	Removed removed = TakeOut(id);
	Record("remove element '" + id + "'", [this, removed] { PutBack(removed); });
	Changed();
}

void LiveDiagram::Move(const std::map<std::string, Position>& positions, bool undoable)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	// Every id is checked before any is moved, so a bad id leaves no partial move.
	for (const auto& [id, position] : positions)
		if (!Planned(id))
			throw UserError("there is no element '" + id + "'");
	// Remembered before the change so that a layout-only move can leave an unmodified diagram
	// unmodified.
	bool wasModified = fVersion != fSavedVersion;
	std::vector<ElementPlan> before;
	for (const auto& [id, position] : positions) {
		ElementPlan* planned = Planned(id);
		before.push_back(*planned);
		planned->hasPosition = true;
		planned->x = position.x;
		planned->y = position.y;
	}
	if (undoable) {
		Record(positions.size() == 1 ? "move '" + positions.begin()->first + "'" : "move elements",
			[this, before] {
				for (const ElementPlan& old : before)
					if (ElementPlan* planned = Planned(old.id)) {
						planned->hasPosition = old.hasPosition;
						planned->x = old.x;
						planned->y = old.y;
					}
			});
	}
	Changed();
	// Places a layout gave are not the user's changes.
	if (!undoable && !wasModified)
		fSavedVersion = fVersion;
}

void LiveDiagram::Connect(const PortRef& from, const PortRef& to)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	CordPlan cord{from, to};
	Wire(cord);
	Record("add the cord " + CordText(cord), [this, cord] { Unwire(cord); });
	Changed();
}

void LiveDiagram::Disconnect(const PortRef& from, const PortRef& to)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	CordPlan cord{from, to};
	Unwire(cord);
	Record("remove the cord " + CordText(cord), [this, cord] { Wire(cord); });
	Changed();
}

void LiveDiagram::SetLabel(const std::string& id, const std::string& label)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	// Live throws for an unknown id, so planned below is never null.
	Element& element = Live(id);
	ElementPlan* planned = Planned(id);
	if (label.size() > 200)
		throw UserError("a label may be 200 bytes long at most");
	ElementPlan before = *planned;
	// Without a label of its own the element shows its module's default.
	std::string shown = before.hasLabel ? before.label : PanelTitle(element);
	// apply looks the element up by id on each call, so the undo still works after the element was
	// removed and put back. It does nothing once the element is gone. An empty label clears the
	// element's own label and shows the fallback.
	auto apply = [this, id](bool has, const std::string& text, const std::string& fallback) {
		ElementPlan* target = Planned(id);
		Element* live = fRuntime.Find(id);
		if (!target || !live)
			return;
		target->hasLabel = has;
		target->label = has ? text : "";
		live->SetLabel(has ? text : fallback);
	};
	apply(!label.empty(), label, shown);
	// The undo restores the old label, or if there was none, shows the title that was on display
	// before.
	Record("label of '" + id + "'", [apply, before, shown] { apply(before.hasLabel, before.label, shown); });
	Changed();
}

Json LiveDiagram::Settings(const std::string& id)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	BMessage state;
	Live(id).SaveState(&state);
	return MessageToJson(state);
}

void LiveDiagram::SetSettings(const std::string& id, const Json& state)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	Element& element = Live(id);
	if (!state.is_object())
		throw UserError("element '" + id + "': settings are an object of keys and values");
	// The new state is checked before the current settings are taken and the element reopened, so
	// a bad state changes nothing.
	ElementPlan next = *Planned(id);
	next.state = state;
	next.hasState = !state.empty();
	BMessage checked = CheckedState(next);
	// The state to undo to is read from the live element, not from the plan.
	Json before = Settings(id);
	Reopen(element, next, checked);
	Record("settings of '" + id + "'", [this, id, before] {
		ElementPlan back = *Planned(id);
		back.state = before;
		back.hasState = !before.empty();
		BMessage message = CheckedState(back);
		Reopen(Live(id), back, message);
	});
	Changed();
}

// The panel's open state carries over. The runtime calls SetUp on the new element, and the plan
// entry is replaced afterwards.
void LiveDiagram::Reopen(Element& old, ElementPlan planned, BMessage& state)
{
	planned.panel = old.panelOpen.load();
	fRuntime.Reopen(old, [&](Element& element) { SetUp(element, planned, planned.hasState ? &state : nullptr); });
	*Planned(planned.id) = planned;
}

std::string LiveDiagram::Undo()
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	if (fUndo.empty())
		return "";
	// The step is removed before it runs, so an undo that throws is not tried again; the version
	// advances either way.
	Step step = std::move(fUndo.back());
	fUndo.pop_back();
	fUndoing = true;
	try {
		step.undo();
	} catch (...) {
		fUndoing = false;
		Changed();
		throw;
	}
	fUndoing = false;
	Changed();
	return step.what;
}

size_t LiveDiagram::UndoDepth() const
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	return fUndo.size();
}

Json LiveDiagram::Save()
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	return SaveDiagram(fRuntime, fPlan);
}

void LiveDiagram::SaveTo(const std::string& path)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	std::string text = Save().dump(2) + "\n";
	// Written beside it and renamed: a failed save leaves the old file whole.
	std::string temporary = path + ".saving";
	{
		std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
		if (!out)
			throw UserError(path + ": cannot write the diagram file");
		out << text;
		out.close();
		if (!out) {
			std::remove(temporary.c_str());
			throw UserError(path + ": writing the diagram file failed");
		}
	}
	// rename replaces the existing file in one step. On failure the temporary file is removed.
	if (std::rename(temporary.c_str(), path.c_str()) != 0) {
		std::remove(temporary.c_str());
		throw UserError(path + ": cannot write the diagram file");
	}
	fFile = path;
	// The version advances, so watchers see the new file name, and the saved version then matches
	// it.
	Changed();
	fSavedVersion = fVersion;
}

bool LiveDiagram::Modified() const
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	return fVersion != fSavedVersion;
}

std::string LiveDiagram::File() const
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	return fFile;
}

uint64 LiveDiagram::Version() const
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	return fVersion;
}

DiagramPlan LiveDiagram::Plan() const
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	return fPlan;
}

}  // namespace vantrel
