/*
 * Reads a diagram file into a plan, checks it, builds it in a runtime and writes the running
 * diagram back out. ReadDiagram parses the text, and ParseDiagram validates keys, element ids and
 * cord endpoints, keeping actions as raw JSON. Instantiate checks modules, state and ports before
 * opening any element, then opens, connects, sets state, calls LoadComplete, sets labels and shows
 * panels in that order. SaveDiagram asks each element found in the runtime for its label, panel
 * and state, and uses the plan's values for elements it cannot find.
 */
#include <vantrel/Diagram.h>
#include <vantrel/JsonText.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace vantrel {

// Splits at the first dot: "mixer.Left" gives element "mixer" and port "Left"; with no dot the
// port is empty, meaning the element id alone. Ids may not contain '.', so the first dot is always
// the boundary.
PortRef ParsePortRef(const std::string& text)
{
	size_t dot = text.find('.');
	if (dot == std::string::npos)
		return PortRef{text, ""};
	return PortRef{text.substr(0, dot), text.substr(dot + 1)};
}

std::string FormatPortRef(const PortRef& ref)
{
	return ref.port.empty() ? ref.element : ref.element + "." + ref.port;
}

// The path also serves as the location in every error.
DiagramPlan ReadDiagram(const std::string& path)
{
	std::ifstream in(path);
	if (!in)
		throw UserError(path + ": cannot open the diagram file");
	std::stringstream text;
	text << in.rdbuf();
	Json json = ParseJsonText(text.str(), path);
	return ParseDiagram(json, path);
}

namespace {

// Unlike the check in Actions.cpp, a missing key and a wrong type give different messages.
const std::string& RequireString(const Json& object, const char* key, const std::string& where)
{
	if (!object.contains(key))
		throw UserError(where + ": missing \"" + key + "\"");
	if (!object[key].is_string())
		throw UserError(where + ": \"" + key + "\" must be a string");
	return object[key].get_ref<const std::string&>();
}

}  // namespace

DiagramPlan ParseDiagram(const Json& json, const std::string& where)
{
	if (!json.is_object())
		throw UserError(where + ": a diagram is a JSON object with \"elements\" and \"cords\"");
	DiagramPlan plan;
	static const std::vector<std::string> topLevel{"elements", "cords", "actions", "description"};
	for (auto it = json.begin(); it != json.end(); ++it) {
		// Unknown top-level keys are refused with the nearest known word as a suggestion.
		if (std::find(topLevel.begin(), topLevel.end(), it.key()) == topLevel.end()) {
			std::string nearest = NearestWord(it.key(), topLevel);
			throw UserError(where + ": unknown key \"" + it.key() + "\""
				+ (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)")
				+ "; a diagram has \"elements\", \"cords\", \"actions\" and \"description\"");
		}
		// Only "description" goes into extra, so SaveDiagram can write it back unchanged.
		if (it.key() == "description")
			plan.extra[it.key()] = it.value();
	}
	if (!json.contains("elements") || !json["elements"].is_array())
		throw UserError(where + ": \"elements\" must be a list");
	std::set<std::string> ids;
	int index = 0;
	for (const Json& e : json["elements"]) {
		std::string at = where + ": element " + std::to_string(index++);
		if (!e.is_object())
			throw UserError(at + ": must be an object");
		ElementPlan element;
		element.id = RequireString(e, "id", at);
		at = where + ": element '" + element.id + "'";
		// A dot would break ParsePortRef, which splits references at the first one.
		if (element.id.empty() || element.id.find('.') != std::string::npos)
			throw UserError(at + ": an id must be non-empty and contain no '.'");
		if (!ids.insert(element.id).second)
			throw UserError(at + ": the id is used twice");
		element.module = RequireString(e, "module", at);
		// hasLabel tells an absent label from an empty one.
		if (e.contains("label")) {
			element.label = RequireString(e, "label", at);
			element.hasLabel = true;
		}
		if (e.contains("panel")) {
			if (!e["panel"].is_boolean())
				throw UserError(at + ": \"panel\" must be true or false");
			element.panel = e["panel"].get<bool>();
		}
		if (e.contains("position")) {
			const Json& position = e["position"];
			bool numbers = position.is_array() && position.size() == 2 && position[0].is_number()
				&& position[1].is_number();
			// The short-circuit keeps get<double> from being called on values that are not
			// numbers.
			if (!numbers || std::abs(position[0].get<double>()) > 1e6 || std::abs(position[1].get<double>()) > 1e6)
				throw UserError(at + ": \"position\" must be [x, y], two numbers from -1000000 to 1000000");
			element.hasPosition = true;
			element.x = position[0].get<double>();
			element.y = position[1].get<double>();
		}
		if (e.contains("state")) {
			if (!e["state"].is_object())
				throw UserError(at + ": \"state\" must be an object");
			element.state = e["state"];
			element.hasState = true;
		}
		// Unknown keys are checked only after the known ones, so a known key with a bad value is
		// reported first.
		for (auto key = e.begin(); key != e.end(); ++key) {
			static const std::vector<std::string> known{"id", "module", "label", "panel", "position", "state"};
			if (std::find(known.begin(), known.end(), key.key()) == known.end()) {
				std::string nearest = NearestWord(key.key(), known);
				throw UserError(at + ": unknown key \"" + key.key() + "\""
					+ (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)"));
			}
		}
		plan.elements.push_back(std::move(element));
	}
	if (json.contains("cords")) {
		if (!json["cords"].is_array())
			throw UserError(where + ": \"cords\" must be a list");
		index = 0;
		for (const Json& c : json["cords"]) {
			std::string at = where + ": cord " + std::to_string(index++);
			CordPlan cord;
			// A cord is either a two-string array or an object with "from" and "to"; both forms
			// give the same plan.
			if (c.is_array() && c.size() == 2 && c[0].is_string() && c[1].is_string()) {
				cord.from = ParsePortRef(c[0].get<std::string>());
				cord.to = ParsePortRef(c[1].get<std::string>());
			} else if (c.is_object()) {
				cord.from = ParsePortRef(RequireString(c, "from", at));
				cord.to = ParsePortRef(RequireString(c, "to", at));
			} else {
				throw UserError(at + ": a cord is {\"from\": \"a.Port\", \"to\": \"b.Port\"}");
			}
			// Only element ids are checked here; ports need the module and are checked in
			// Instantiate.
			for (const PortRef* ref : {&cord.from, &cord.to})
				if (!ids.count(ref->element))
					throw UserError(at + ": unknown element '" + ref->element + "' in \""
						+ FormatPortRef(*ref) + "\"");
			plan.cords.push_back(cord);
		}
	}
	if (json.contains("actions")) {
		if (!json["actions"].is_array())
			throw UserError(where + ": \"actions\" must be a list");
		// Actions are stored unchecked; ParseActions validates them.
		plan.actions = json["actions"];
	}
	return plan;
}

void ReadState(const Module& module, const Json& state, BMessage* message, const std::string& where)
{
	JsonToMessage(state, message, where);
	// Modules without info get no check beyond the JSON conversion.
	if (const ModuleInfo* info = module.Info())
		CheckState(*info, module.Name(), *message, where);
}

void CheckPort(const Module& module, const PortRef& ref, const std::string& where)
{
	if (module.FindPort(ref.port))
		return;
	std::string known;
	// Lists every port of the module, showing an unnamed port as the element id alone.
	for (const PortInfo& port : module.Ports())
		known += (known.empty() ? "" : ", ")
			+ (port.name.empty() ? std::string("(the element id alone)") : "\"" + port.name + "\"");
	throw UserError(where + ": unknown port \"" + ref.port + "\" in \"" + FormatPortRef(ref) + "\": module "
		+ module.Name() + " has " + known);
}

void Instantiate(Runtime& runtime, const DiagramPlan& plan, const std::string& where)
{
	// Check modules, state and ports before opening anything.
	std::vector<BMessage> states(plan.elements.size());
	// Every module is resolved and every state parsed into states[i] first, so a bad module or
	// state fails before any element exists.
	for (size_t i = 0; i < plan.elements.size(); i++) {
		const ElementPlan& e = plan.elements[i];
		std::string reason;
		Module* module = runtime.Catalog().Get(e.module, &reason);
		if (!module)
			throw UserError(where + ": element '" + e.id + "': unknown module \"" + e.module
				+ "\" (" + reason + ")");
		if (e.hasState)
			ReadState(*module, e.state, &states[i], where + ": element '" + e.id + "'");
	}
	// Cord element ids are checked by ParseDiagram, which keeps this from returning null for a
	// parsed plan.
	auto moduleOf = [&](const std::string& id) -> Module* {
		for (const ElementPlan& e : plan.elements)
			if (e.id == id)
				return runtime.Catalog().Get(e.module, nullptr);
		return nullptr;
	};
	for (const CordPlan& cord : plan.cords)
		for (const PortRef* ref : {&cord.from, &cord.to})
			CheckPort(*moduleOf(ref->element), *ref, where);

	// Elements open in plan order, then cords connect; Connect errors get the diagram's location
	// prefixed.
	for (const ElementPlan& e : plan.elements)
		runtime.Open(e.module, e.id);
	for (const CordPlan& cord : plan.cords) {
		try {
			runtime.Connect(*runtime.Find(cord.from.element), cord.from.port,
				*runtime.Find(cord.to.element), cord.to.port);
		} catch (const UserError& error) {
			throw UserError(where + ": " + error.what());
		}
	}
	// States are set only after every element is open and connected; LoadComplete follows for all,
	// then labels.
	for (size_t i = 0; i < plan.elements.size(); i++)
		if (plan.elements[i].hasState)
			runtime.Find(plan.elements[i].id)->SetState(&states[i]);
	for (const ElementPlan& e : plan.elements)
		runtime.Find(e.id)->LoadComplete();
	for (const ElementPlan& e : plan.elements)
		if (e.hasLabel)
			runtime.Find(e.id)->SetLabel(e.label);
	for (const ElementPlan& e : plan.elements) {
		Element* element = runtime.Find(e.id);
		// panelRequested is set before ShowPanel; a non-zero result throws with elements already
		// open.
		if (e.panel) {
			element->panelRequested = true;
			if (element->ShowPanel() != 0)
				throw UserError(where + ": element '" + e.id + "': module " + e.module
					+ " has no panel to show (\"panel\": true)");
		}
	}
}

Json SaveDiagram(Runtime& runtime, const DiagramPlan& plan)
{
	Json out = Json::object();
	Json elements = Json::array();
	for (const ElementPlan& e : plan.elements) {
		Json entry = Json::object();
		entry["id"] = e.id;
		entry["module"] = e.module;
		Element* element = runtime.Find(e.id);
		// A live element's non-empty label wins over the plan's.
		if (element && !element->Label().empty())
			entry["label"] = element->Label();
		else if (e.hasLabel)
			entry["label"] = e.label;
		// For a live element, what counts is whether its panel is open now, not what the plan
		// asked for.
		if (element ? element->panelOpen.load() : e.panel)
			entry["panel"] = true;
		if (e.hasPosition)
			entry["position"] = Json::array({std::lround(e.x), std::lround(e.y)});
		if (element) {
			BMessage state;
			element->SaveState(&state);
			try {
				entry["state"] = MessageToJson(state);
			} catch (const UserError& error) {
				throw UserError("element '" + e.id + "': " + error.what());
			}
		} else if (e.hasState) {
			entry["state"] = e.state;
		}
		elements.push_back(entry);
	}
	out["elements"] = elements;
	Json cords = Json::array();
	// Cords are always written in object form, even when read as arrays.
	for (const CordPlan& cord : plan.cords)
		cords.push_back(Json{{"from", FormatPortRef(cord.from)}, {"to", FormatPortRef(cord.to)}});
	out["cords"] = cords;
	if (!plan.actions.empty())
		out["actions"] = plan.actions;
	// Json is ordered, so keys come out as elements, cords, actions, then description.
	for (auto it = plan.extra.begin(); it != plan.extra.end(); ++it)
		out[it.key()] = it.value();
	return out;
}

}  // namespace vantrel
