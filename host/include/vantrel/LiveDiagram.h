// A diagram changed while it runs: the plan (what a save writes) and the
// runtime's elements and cords are changed together, one edit at a time.
// Each edit is checked as loading a diagram checks it, fails with a
// UserError giving the reason, and can be undone.
#pragma once

#include <vantrel/Diagram.h>
#include <vantrel/Runtime.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct Position {
	double x = 0;
	double y = 0;
};

class LiveDiagram {
public:
	// The diagram must have been instantiated in the runtime. `file` is
	// where Save writes (empty: nowhere yet).
	LiveDiagram(Runtime& runtime, DiagramPlan plan, std::string file);

	// Called for every element an edit opens, before its source threads
	// start (the web view taps monitors' output there).
	std::function<void(Element&)> onOpened;

	// Opens an element of the module; returns its id (the module's name in
	// lower case and a number).
	std::string Add(const std::string& module, std::optional<Position> position);
	void Remove(const std::string& id);
	// Moves elements; `undoable` false for what a layout placed, which
	// does not count as a change of the diagram either.
	void Move(const std::map<std::string, Position>& positions, bool undoable);
	void Connect(const PortRef& from, const PortRef& to);
	void Disconnect(const PortRef& from, const PortRef& to);
	void SetLabel(const std::string& id, const std::string& label);
	// Gives the element new settings, checked as a diagram's are: it is
	// opened again with them (OpenElem, SetState, LoadComplete) in place
	// of the old one, keeping its id, label, panel and cords, and the old
	// one is closed once what was reaching it has passed.
	void SetSettings(const std::string& id, const Json& state);
	// The element's settings as it saves them now.
	Json Settings(const std::string& id);

	// Undoes the last edit not undone yet; returns what it was ("add
	// element 'x'"), or empty when there is nothing to undo.
	std::string Undo();
	size_t UndoDepth() const;

	// The diagram as a file holds it, with every element's state now.
	Json Save();
	// Writes the diagram to the file, which becomes the diagram's file.
	void SaveTo(const std::string& path);
	std::string File() const;
	// True when the diagram changed since it was read or last saved.
	bool Modified() const;

	// Changes with every edit.
	uint64 Version() const;
	DiagramPlan Plan() const;

	// Holds the diagram still: while the lock is held no element is added,
	// removed or replaced by anyone, so an element Runtime::Find gave stays
	// valid. Take it after any lock of the caller's own that edits take too.
	std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock(fLock); }

private:
	struct Step {
		std::string what;
		std::function<void()> undo;
	};

	ElementPlan* Planned(const std::string& id);
	Element& Live(const std::string& id);
	// The planned state, checked as loading a diagram checks it.
	BMessage CheckedState(const ElementPlan& planned);
	// Sets an element up as loading does: state, load complete, label, panel.
	void SetUp(Element& element, const ElementPlan& planned, BMessage* state);
	// Opens the planned element in the runtime and sets it up.
	Element& Open(const ElementPlan& planned);
	// Opens the element again in its place with the planned state.
	void Reopen(Element& old, ElementPlan planned, BMessage& state);
	void Wire(const CordPlan& cord);
	void Unwire(const CordPlan& cord);
	// An element taken out: where it stood in the file, its plan as it was
	// then (state, label, panel) and its cords.
	struct Removed {
		size_t index = 0;
		ElementPlan planned;
		std::vector<CordPlan> cords;
	};
	Removed TakeOut(const std::string& id);
	void PutBack(const Removed& removed);
	void Record(std::string what, std::function<void()> undo);
	void Changed();

	Runtime& fRuntime;
	DiagramPlan fPlan;
	std::string fFile;
	mutable std::recursive_mutex fLock;
	std::vector<Step> fUndo;
	uint64 fVersion = 1;
	uint64 fSavedVersion = 1;
	bool fUndoing = false;
};

}  // namespace vantrel
