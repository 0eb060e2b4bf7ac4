// What a module tells about itself besides its registration: what it does,
// its ports in words with the items each takes and gives, its settings
// (the keys of its saved state, with type, default and range) and its
// panel's controls by the names actions use. It is written once per module
// as a JSON file next to the module's source ("module.json"), embedded in
// the module file as a resource, and read back when the module is loaded:
//
//   {
//     "about": "A paragraph on what the module does.",
//     "panel": true,
//     "ports": [{"name": "", "takes": ["MIDI"], "gives": ["MIDI"], "about": "..."}],
//     "settings": [{"key": "channel", "type": "int32", "default": 0, "min": 0, "max": 15,
//                   "about": "...", "panel": true}],
//     "controls": [{"names": ["1", "2", "3"], "kind": "radio button", "about": "..."},
//                  {"name": "mark", "count": 16, "kind": "check box", "about": "..."},
//                  {"name": "Mark", "kind": "menu", "items": ["Mark 1", "Mark 2"], "about": "..."}]
//   }
//
// A setting's type is a type of the state form ("int32", "bool", "string",
// "float", "rect", ...); "count" (default 1) is how many values it holds
// (more than one is a list); "default" is what a new element saves (one
// value for all of a list, or the list); "min"/"max" bound numbers;
// "choices" maps each allowed value to its meaning; "when" says when the
// key is saved, for keys not always saved. A module with a panel also has
// the setting "window", the panel's frame. A control with a "count" is one
// of that many sharing a name, reached as "NAME#1" to "NAME#N"; "names"
// describes several controls of one kind and meaning at once; a menu's
// "items" are its labels, or a text saying how it is filled. "path":
// "file" or "folder" marks a string setting or a text field that names a
// file or a folder (the web view keeps those in its working folder).
#pragma once

#include <vantrel/State.h>

#include <Message.h>

#include <string>
#include <vector>

namespace vantrel {

struct SettingInfo {
	std::string key;
	std::string type;
	int count = 1;
	Json defaultValue;
	bool hasMin = false;
	bool hasMax = false;
	double min = 0;
	double max = 0;
	// Allowed values (as state JSON) and their meanings; empty: any value.
	std::vector<std::pair<Json, std::string>> choices;
	std::string about;
	bool onPanel = false;
	std::string when;
	// "file" or "folder" when the value is a path; empty otherwise.
	std::string path;

	// What a value must be, in words: "a whole number from 0 to 15".
	std::string Expected() const;
	// The default as a diagram writes it.
	std::string DefaultText() const;
};

struct PortDoc {
	std::string name;
	std::vector<std::string> takes;
	std::vector<std::string> gives;
	std::string about;
};

struct ControlDoc {
	// The name actions use; several controls of one kind and meaning may
	// be described together by their names.
	std::vector<std::string> names;
	std::string kind;
	int count = 1;
	// A menu's item labels; or, for a menu filled as it opens, how.
	std::vector<std::string> items;
	std::string filled;
	std::string about;
	// "file" or "folder" for a text field holding a path.
	std::string path;
};

struct ModuleInfo {
	std::string about;
	bool panel = false;
	std::vector<PortDoc> ports;
	std::vector<SettingInfo> settings;
	std::vector<ControlDoc> controls;

	const SettingInfo* FindSetting(const std::string& key) const;
	const PortDoc* FindPort(const std::string& name) const;
};

// Reads a module's description; throws UserError naming `where` and the
// field that is wrong.
ModuleInfo ParseModuleInfo(const Json& json, const std::string& where);

// The resource a module file carries its description in.
constexpr uint32 kModuleInfoType = 'ZDOC';
constexpr int32 kModuleInfoId = 1;

// Item types in words ("MIDI" -> "MIDI event packets"); "any" for items
// of every type.
std::string ItemWords(const std::string& code);
bool IsItemCode(const std::string& code);

// Checks an element's state against the module's settings: every key is a
// setting, of its type, with no more values than it holds, each within
// its range or choices. Throws UserError "WHERE: state key ..." saying
// what is expected (and the nearest known key for an unknown one).
void CheckState(const ModuleInfo& info, const std::string& module, const BMessage& state,
	const std::string& where);

// The candidate nearest to `word` by edit distance, when near enough to
// be a likely slip; empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace vantrel
