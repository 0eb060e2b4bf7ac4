/*
 * Turns a module's JSON description into a ModuleInfo and checks diagram state against it. The
 * description holds an about text, an optional panel, and lists of ports, settings and controls.
 * Each parser rejects unknown keys and bad values with a UserError whose text begins with a
 * location string that grows as it descends, such as "where: setting \"gain\"". A setting's
 * default is turned into a state message and passed through CheckState against a ModuleInfo
 * holding only that setting, so defaults and diagram values meet the same rules. CheckState
 * matches each state field to a setting, checks its type, count, choices and range, and for an
 * unknown key suggests a near spelling. Expected and DefaultText put a setting's rules and default
 * into words for those messages.
 */
#include <vantrel/ModuleInfo.h>
#include <vantrel/Runtime.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace vantrel {

namespace {

// Maps each item code a port may take or give to words for messages; "any" is accepted beside the
// four-letter codes. The static table is built on first use.
const std::map<std::string, std::string>& ItemCodes()
{
	static const std::map<std::string, std::string> codes{
		{"MIDI", "MIDI event packets"},
		{"MTIM", "time stamps"},
		{"MTPO", "tempo"},
		{"MTRK", "track numbers"},
		{"MSYX", "system-exclusive messages"},
		{"MMTD", "meta data"},
		{"CTRL", "control values"},
		{"SWCH", "switch values"},
		{"CHRD", "chord reports"},
		{"LINE", "text lines"},
		{"TEXT", "text"},
		{"DATA", "data chunks"},
		{"EODS", "end of data stream"},
		{"any", "items of any type"},
	};
	return codes;
}

std::string Quote(const std::string& text)
{
	return "\"" + text + "\"";
}

// Returns a reference into the object itself, or to a static empty string when an optional key is
// absent, so the result lives only as long as the object. A present key that is not a string is
// refused even when optional.
const std::string& String(const Json& object, const char* key, const std::string& where, bool required = true)
{
	static const std::string empty;
	if (!object.contains(key)) {
		if (required)
			throw UserError(where + ": missing " + Quote(key));
		return empty;
	}
	if (!object[key].is_string())
		throw UserError(where + ": " + Quote(key) + " must be a string");
	return object[key].get_ref<const std::string&>();
}

// Each key of the object must match one of the listed names exactly, so case matters. The first
// unknown key found in the object's iteration order is the one reported.
void OnlyKeys(const Json& object, std::initializer_list<const char*> keys, const std::string& where)
{
	for (auto it = object.begin(); it != object.end(); ++it)
		if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; }) == keys.end())
			throw UserError(where + ": unknown key " + Quote(it.key()));
}

// Covers the eight signed and unsigned integer codes from 8 to 64 bits; these are the types that
// may have integer choices.
bool IsIntegerType(type_code type)
{
	switch (type) {
		case B_INT8_TYPE: case B_UINT8_TYPE: case B_INT16_TYPE: case B_UINT16_TYPE:
		case B_INT32_TYPE: case B_UINT32_TYPE: case B_INT64_TYPE: case B_UINT64_TYPE:
			return true;
		default:
			return false;
	}
}

bool IsNumberType(type_code type)
{
	return IsIntegerType(type) || type == B_FLOAT_TYPE || type == B_DOUBLE_TYPE;
}

std::string Number(double value)
{
	// Whole values print without a decimal point, so 3.0 gives "3"; other values go through the
	// JSON dump, so 0.5 gives "0.5". The 1e15 bound keeps the int64 cast in range.
	if (value == std::floor(value) && std::fabs(value) < 1e15)
		return std::to_string(int64(value));
	Json json(value);
	return json.dump();
}

// A type of the state form in words, as a diagram writes a value of it.
std::string TypeWords(const std::string& type)
{
	if (type == "int32")
		return "a whole number";
	if (type == "bool")
		return "true or false";
	if (type == "string")
		return "a string";
	if (type == "rect")
		return "{\"rect\": [left, top, right, bottom]}";
	if (type == "point")
		return "{\"point\": [x, y]}";
	if (type == "ref")
		return "{\"ref\": \"/path\"}";
	if (type == "data")
		return "{\"data\": \"hex\", \"type\": \"CODE\"}";
	if (type == "message")
		return "{\"message\": {...}}";
	// Any other type is shown as its own JSON key, so "float" reads {"float": value}.
	return "{" + Quote(type) + ": value}";
}

// How a value given in a diagram reads, for saying what it was.
std::string GivenWords(type_code type, int32 count)
{
	std::string name = StateTypeName(type);
	std::string words = name == "int32" ? "a whole number" : name == "bool" ? "true or false"
		: name == "string" ? "a string" : "a " + Quote(name) + " value";
	// A count above one overrides the type words, so three values read "a list of 3 values"
	// whatever their type.
	return count > 1 ? "a list of " + std::to_string(count) + " values" : words;
}

// Levenshtein distance kept in a single row, ignoring case. Before row[j] is overwritten, diagonal
// holds the previous row's value at j-1. For example, "gain" against "GIAN" gives 2: two
// substitutions, since swapped letters are not a single step.
size_t EditDistance(const std::string& a, const std::string& b)
{
	std::vector<size_t> row(b.size() + 1);
	for (size_t j = 0; j <= b.size(); j++)
		row[j] = j;
	for (size_t i = 1; i <= a.size(); i++) {
		size_t diagonal = row[0];
		row[0] = i;
		for (size_t j = 1; j <= b.size(); j++) {
			size_t above = row[j];
			// Casting to uchar keeps negative chars out of tolower.
			size_t cost = std::tolower(uchar(a[i - 1])) == std::tolower(uchar(b[j - 1])) ? 0 : 1;
			// The three terms are deletion, insertion and substitution or match.
			row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
			diagonal = above;
		}
	}
	return row[b.size()];
}

// "file" or "folder" from "path", or empty without one.
std::string PathKind(const Json& json, const std::string& where)
{
	if (!json.contains("path"))
		return "";
	if (json["path"] != "file" && json["path"] != "folder")
		throw UserError(where + ": \"path\" must be \"file\" or \"folder\"");
	return json["path"].get<std::string>();
}

// The key is read first so that every later message can name the setting.
SettingInfo ParseSetting(const Json& json, const std::string& where)
{
	if (!json.is_object())
		throw UserError(where + ": a setting is an object with \"key\", \"type\" and \"about\"");
	OnlyKeys(json, {"key", "type", "count", "default", "min", "max", "choices", "about", "panel", "when", "path"},
		where);
	SettingInfo setting;
	setting.key = String(json, "key", where);
	std::string at = where + " " + Quote(setting.key);
	setting.type = String(json, "type", at);
	type_code type = StateTypeCode(setting.type);
	// StateTypeCode yields zero for a type name it does not know.
	if (!type)
		throw UserError(at + ": unknown type " + Quote(setting.type));
	// Counts from 1 to 4096 are accepted. Testing the int64 value first keeps the later get<int>
	// in range.
	if (json.contains("count")) {
		if (!json["count"].is_number_integer() || json["count"].get<int64>() < 1
			|| json["count"].get<int64>() > 4096)
			throw UserError(at + ": \"count\" must be a whole number from 1");
		setting.count = json["count"].get<int>();
	}
	setting.about = String(json, "about", at);
	setting.when = String(json, "when", at, false);
	setting.path = PathKind(json, at);
	// Only string settings may carry a path kind.
	if (!setting.path.empty() && setting.type != "string")
		throw UserError(at + ": a \"path\" setting is a string");
	if (json.contains("panel")) {
		if (!json["panel"].is_boolean())
			throw UserError(at + ": \"panel\" must be true or false");
		setting.onPanel = json["panel"].get<bool>();
	}
	// bound[1] is 'i' for "min" and 'a' for "max", which picks the flag and the value to set.
	// Bounds are stored as double whatever the number type.
	for (const char* bound : {"min", "max"}) {
		if (!json.contains(bound))
			continue;
		if (!IsNumberType(type) || !json[bound].is_number())
			throw UserError(at + ": " + Quote(bound) + " needs a number type and a number");
		(bound[1] == 'i' ? setting.hasMin : setting.hasMax) = true;
		(bound[1] == 'i' ? setting.min : setting.max) = json[bound].get<double>();
	}
	if (json.contains("choices")) {
		if (!json["choices"].is_object() || json["choices"].empty())
			throw UserError(at + ": \"choices\" maps each value to its meaning");
		// Choice keys are JSON object keys and so always strings. For integer types they are
		// parsed in base 10, so "-3" becomes -3 while "3x" and "" are refused. Float and other
		// types cannot have choices.
		for (auto it = json["choices"].begin(); it != json["choices"].end(); ++it) {
			if (!it.value().is_string())
				throw UserError(at + ": the meaning of choice " + Quote(it.key()) + " must be a string");
			Json value;
			if (type == B_STRING_TYPE) {
				value = it.key();
			} else if (IsIntegerType(type)) {
				char* end = nullptr;
				long long number = strtoll(it.key().c_str(), &end, 10);
				if (it.key().empty() || *end)
					throw UserError(at + ": choice " + Quote(it.key()) + " is not a whole number");
				value = number;
			} else {
				throw UserError(at + ": \"choices\" need a whole number or string type");
			}
			setting.choices.emplace_back(value, it.value().get<std::string>());
		}
	}
	// Simple types are placed as given; other types are wrapped in the form a diagram uses, so a
	// rect default [0,0,10,10] becomes {"rect": [0,0,10,10]}.
	if (json.contains("default")) {
		setting.defaultValue = json["default"];
		// The default is checked as a diagram's value would be.
		Json state = Json::object();
		const Json& value = setting.defaultValue;
		if (setting.type == "int32" || setting.type == "bool" || setting.type == "string")
			state[setting.key] = value;
		else
			state[setting.key] = Json{{setting.type, value}};
		BMessage message;
		JsonToMessage(state, &message, at + ": \"default\"");
		// A ModuleInfo holding only this setting means CheckState sees exactly one known key. The
		// empty module name only appears in the unknown-key message, which this key cannot reach.
		ModuleInfo alone;
		alone.settings.push_back(setting);
		// A single default stands for every value of a list.
		CheckState(alone, "", message, at + ": \"default\"");
	}
	return setting;
}

// Both "takes" and "gives" are optional. Each entry must be a known item code, and repeated codes
// within one list are kept.
PortDoc ParsePort(const Json& json, const std::string& where)
{
	if (!json.is_object())
		throw UserError(where + ": a port is an object with \"name\", \"takes\", \"gives\" and \"about\"");
	OnlyKeys(json, {"name", "takes", "gives", "about"}, where);
	PortDoc port;
	port.name = String(json, "name", where);
	std::string at = where + " " + Quote(port.name);
	port.about = String(json, "about", at);
	for (const char* key : {"takes", "gives"}) {
		// 't' selects the "takes" list, and anything else selects "gives".
		std::vector<std::string>& codes = key[0] == 't' ? port.takes : port.gives;
		if (!json.contains(key))
			continue;
		if (!json[key].is_array())
			throw UserError(at + ": " + Quote(key) + " must be a list of item types");
		for (const Json& code : json[key]) {
			if (!code.is_string() || !IsItemCode(code.get<std::string>()))
				throw UserError(at + ": " + Quote(key) + ": unknown item type " + code.dump());
			codes.push_back(code.get<std::string>());
		}
	}
	return port;
}

ControlDoc ParseControl(const Json& json, const std::string& where)
{
	if (!json.is_object())
		throw UserError(where + ": a control is an object with \"name\", \"kind\" and \"about\"");
	OnlyKeys(json, {"name", "names", "kind", "count", "items", "about", "path"}, where);
	ControlDoc control;
	// Equal answers mean that both keys, or neither, are present; both cases are refused.
	if (json.contains("names") == json.contains("name"))
		throw UserError(where + ": a control has either \"name\" or \"names\"");
	if (json.contains("name")) {
		control.names.push_back(String(json, "name", where));
	} else {
		if (!json["names"].is_array() || json["names"].empty())
			throw UserError(where + ": \"names\" must be a list of names");
		for (const Json& name : json["names"]) {
			if (!name.is_string())
				throw UserError(where + ": \"names\" must be a list of names");
			control.names.push_back(name.get<std::string>());
		}
	}
	// The first name labels the control in all later messages.
	std::string at = where + " " + Quote(control.names.front());
	control.kind = String(json, "kind", at);
	static const std::set<std::string> kinds{"button", "check box", "radio button", "slider", "text field",
		"list", "text view", "control", "menu"};
	if (!kinds.count(control.kind))
		throw UserError(at + ": unknown kind " + Quote(control.kind));
	control.about = String(json, "about", at);
	control.path = PathKind(json, at);
	if (!control.path.empty() && control.kind != "text field")
		throw UserError(at + ": only a text field holds a \"path\"");
	// "count" is allowed only for a single-named control and has no upper bound here.
	if (json.contains("count")) {
		if (!json["count"].is_number_integer() || json["count"].get<int64>() < 1
			|| control.names.size() > 1)
			throw UserError(at + ": \"count\" must be a whole number from 1, for one name");
		control.count = json["count"].get<int>();
	}
	if (control.kind == "menu" && control.names.size() > 1)
		throw UserError(at + ": a menu has one name");
	// A string "items" describes how the menu is filled at run time, while an array gives fixed
	// labels. A menu must have one of these forms, and other kinds may have neither.
	if (json.contains("items")) {
		if (control.kind != "menu")
			throw UserError(at + ": only a menu has \"items\"");
		if (json["items"].is_string()) {
			control.filled = json["items"].get<std::string>();
		} else if (json["items"].is_array()) {
			for (const Json& item : json["items"]) {
				if (!item.is_string())
					throw UserError(at + ": \"items\" must be labels");
				control.items.push_back(item.get<std::string>());
			}
		} else {
			throw UserError(at + ": \"items\" must be a list of labels or a text saying how it is filled");
		}
	} else if (control.kind == "menu") {
		throw UserError(at + ": a menu needs \"items\"");
	}
	return control;
}

}  // namespace

std::string ItemWords(const std::string& code)
{
	auto found = ItemCodes().find(code);
	// Unknown codes are returned unchanged rather than refused.
	return found == ItemCodes().end() ? code : found->second;
}

bool IsItemCode(const std::string& code)
{
	return ItemCodes().count(code) > 0;
}

// Choices take precedence over bounds. Choices 1 "slow", 2 "medium" and 3 "fast" read "one of 1
// (slow), 2 (medium) or 3 (fast)". An int32 bounded to 0 and 127 reads "a whole number from 0 to
// 127", and a count of 16 prefixes "a list of up to 16 values, each".
std::string SettingInfo::Expected() const
{
	std::string words;
	if (!choices.empty()) {
		words = "one of ";
		// No separator goes before the first choice, " or " before the last, and ", " between the
		// others.
		for (size_t i = 0; i < choices.size(); i++)
			words += (i ? i + 1 == choices.size() ? " or " : ", " : "") + choices[i].first.dump() + " ("
				+ choices[i].second + ")";
	} else if (hasMin && hasMax) {
		words = TypeWords(type) + " from " + Number(min) + " to " + Number(max);
	} else if (hasMin) {
		words = TypeWords(type) + " of at least " + Number(min);
	} else if (hasMax) {
		words = TypeWords(type) + " of at most " + Number(max);
	} else {
		words = TypeWords(type);
	}
	if (count > 1)
		return "a list of up to " + std::to_string(count) + " values, each " + words;
	return words;
}

// Returns an empty string when no default was given. Non-simple types are wrapped as in a diagram
// unless the default is already an array, and one default for a list setting gets " each", so
// count 4 with default 0 reads "0 each".
std::string SettingInfo::DefaultText() const
{
	if (defaultValue.is_null())
		return "";
	std::string text = type == "int32" || type == "bool" || type == "string" || defaultValue.is_array()
		? defaultValue.dump() : Json{{type, defaultValue}}.dump();
	return count > 1 && !defaultValue.is_array() ? text + " each" : text;
}

// Returns the first setting with a matching key; ParseModuleInfo refuses duplicate keys, so there
// is at most one.
const SettingInfo* ModuleInfo::FindSetting(const std::string& key) const
{
	for (const SettingInfo& setting : settings)
		if (setting.key == key)
			return &setting;
	return nullptr;
}

const PortDoc* ModuleInfo::FindPort(const std::string& name) const
{
	for (const PortDoc& port : ports)
		if (port.name == name)
			return &port;
	return nullptr;
}

ModuleInfo ParseModuleInfo(const Json& json, const std::string& where)
{
	if (!json.is_object())
		throw UserError(where + ": a module description is a JSON object");
	OnlyKeys(json, {"about", "panel", "ports", "settings", "controls"}, where);
	ModuleInfo info;
	info.about = String(json, "about", where);
	if (json.contains("panel")) {
		if (!json["panel"].is_boolean())
			throw UserError(where + ": \"panel\" must be true or false");
		info.panel = json["panel"].get<bool>();
	}
	// The panel's "window" setting is pushed before the declared ones, so a declared setting named
	// "window" is refused as described twice.
	if (info.panel) {
		SettingInfo window;
		window.key = "window";
		window.type = "rect";
		window.about = "the panel's frame on the screen: left, top, right, bottom";
		window.when = "once the panel has been opened";
		info.settings.push_back(window);
	}
	// A missing list yields a static empty array, so its loop does nothing. A present value must
	// be an array.
	auto list = [&](const char* key) -> const Json& {
		static const Json none = Json::array();
		if (!json.contains(key))
			return none;
		if (!json[key].is_array())
			throw UserError(where + ": " + Quote(key) + " must be a list");
		return json[key];
	};
	for (const Json& port : list("ports")) {
		info.ports.push_back(ParsePort(port, where + ": port"));
		// The count includes the port just pushed, so a result above one means an earlier port has
		// the same name.
		if (std::count_if(info.ports.begin(), info.ports.end(),
				[&](const PortDoc& p) { return p.name == info.ports.back().name; }) > 1)
			throw UserError(where + ": port " + Quote(info.ports.back().name) + " is described twice");
	}
	for (const Json& setting : list("settings")) {
		SettingInfo parsed = ParseSetting(setting, where + ": setting");
		if (info.FindSetting(parsed.key))
			throw UserError(where + ": setting " + Quote(parsed.key) + " is described twice");
		info.settings.push_back(std::move(parsed));
	}
	// Control names are not checked for repeats.
	for (const Json& control : list("controls"))
		info.controls.push_back(ParseControl(control, where + ": control"));
	// Tested after all controls parse, so a control's own errors are reported first.
	if (!info.panel && !info.controls.empty())
		throw UserError(where + ": a module without a panel has no controls");
	return info;
}

// Ties keep the earliest candidate. The allowance is a third of the shorter length, at least 1:
// "volme" against "volume" has distance 1 and allowance 1, so it is suggested, while "gian"
// against "gain" has distance 2 and allowance 1, so nothing is. With no candidates the result is
// empty.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates)
{
	std::string best;
	size_t bestDistance = std::numeric_limits<size_t>::max();
	for (const std::string& candidate : candidates) {
		size_t distance = EditDistance(word, candidate);
		if (distance < bestDistance) {
			bestDistance = distance;
			best = candidate;
		}
	}
	// A slip changes a few letters, not most of the word.
	size_t allowed = std::max<size_t>(1, std::min(word.size(), best.size()) / 3);
	return bestDistance <= allowed ? best : "";
}

void CheckState(const ModuleInfo& info, const std::string& module, const BMessage& state,
	const std::string& where)
{
	// Walks the message's fields by index until GetInfo reports no field at that index.
	for (int32 i = 0;; i++) {
		const char* name = nullptr;
		type_code type;
		int32 count;
		if (state.GetInfo(B_ANY_TYPE, i, &name, &type, &count) != B_OK)
			break;
		std::string key = name;
		const SettingInfo* setting = info.FindSetting(key);
		// The error names the nearest key when one is close enough and lists every known key.
		if (!setting) {
			std::vector<std::string> keys;
			for (const SettingInfo& s : info.settings)
				keys.push_back(s.key);
			std::string nearest = NearestWord(key, keys);
			std::string known;
			for (const std::string& k : keys)
				known += (known.empty() ? "" : ", ") + Quote(k);
			throw UserError(where + ": state key " + Quote(key) + " is not a setting of " + module
				+ (nearest.empty() ? "" : " (did you mean " + Quote(nearest) + "?)")
				+ (known.empty() ? "; it has no settings" : "; its settings: " + known));
		}
		std::string at = where + ": state key " + Quote(key) + " must be " + setting->Expected();
		// The state's type name must equal the setting's exactly, and a single-valued setting
		// refuses several values. Three int32 values for a count-1 int32 setting read "not a list
		// of 3 values"; for a list setting only the type is described.
		if (StateTypeName(type) != setting->type || (setting->count == 1 && count > 1))
			throw UserError(at + ", not " + GivenWords(type, setting->count == 1 ? count : 1));
		// A list setting may hold fewer values than its count but no more.
		if (count > setting->count)
			throw UserError(at + ", not " + std::to_string(count) + " values");
		// With neither choices nor bounds there is nothing to check value by value.
		if (setting->choices.empty() && !setting->hasMin && !setting->hasMax)
			continue;
		for (int32 k = 0; k < count; k++) {
			// Choices are compared by JSON equality, so an int32 5 in the state matches the choice
			// parsed from the key "5".
			Json value = StateValue(state, name, type, k);
			std::string which = count > 1 ? " (value " + std::to_string(k) + " is " : " (not ";
			if (!setting->choices.empty()) {
				bool found = std::any_of(setting->choices.begin(), setting->choices.end(),
					[&](const auto& choice) { return choice.first == value; });
				if (!found)
					throw UserError(at + which + value.dump() + ")");
			}
			// Infinities and NaN read as strings: outside every range.
			if (setting->hasMin || setting->hasMax) {
				double number = value.is_number() ? value.get<double>() : NAN;
				// The negated comparisons make NaN fail both bounds, so any non-number falls
				// outside the range.
				if ((setting->hasMin && !(number >= setting->min)) || (setting->hasMax && !(number <= setting->max)))
					throw UserError(at + which + value.dump() + ")");
			}
		}
	}
}

}  // namespace vantrel
