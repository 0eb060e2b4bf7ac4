/*
 * Renders a loaded module's registration and its optional description as plain text, as JSON and
 * as a Markdown reference. The local helpers quote, join, wrap and escape text, and compress lists
 * of control names. The public functions build on them, taking the ports from the module and the
 * settings, controls and per-port docs from its ModuleInfo when there is one. Without that info,
 * the text says so and stops after the ports, the JSON leaves out the about text, panel, settings
 * and controls, and the Markdown gives only the port table. ModuleMarkdown keeps the modules in
 * the order given.
 */
#include <vantrel/ModuleDocs.h>

#include <sstream>

namespace vantrel {

namespace {

std::string Quote(const std::string& text)
{
	return "\"" + text + "\"";
}

// Puts the separator only between parts; no parts give an empty string.
std::string Join(const std::vector<std::string>& parts, const std::string& separator)
{
	std::string out;
	for (size_t i = 0; i < parts.size(); i++)
		out += (i ? separator : "") + parts[i];
	return out;
}

// Names each item code in words followed by the code itself, except "any", which stands alone; an
// empty list reads "nothing".
std::string ItemsInWords(const std::vector<std::string>& codes)
{
	std::vector<std::string> words;
	for (const std::string& code : codes)
		words.push_back(code == "any" ? ItemWords(code) : ItemWords(code) + " (" + code + ")");
	return words.empty() ? "nothing" : Join(words, ", ");
}

// Joins the version as major.middle.minor, so 1, 2 and 0 give "1.2.0".
std::string Version(const Module& module)
{
	const version_info& v = module.Version();
	return std::to_string(v.major) + "." + std::to_string(v.middle) + "." + std::to_string(v.minor);
}

// Uppercases only the first byte; an empty text is returned as it is.
std::string Capital(std::string text)
{
	if (!text.empty())
		text[0] = char(std::toupper(uchar(text[0])));
	return text;
}

// Text wrapped at 78 columns, each line indented.
std::string Wrap(const std::string& text, size_t indent)
{
	std::istringstream words(text);
	std::string word, line, out;
	std::string pad(indent, ' ');
	// Words are split on whitespace, so runs of spaces and line breaks collapse, and a word longer
	// than the width still goes on a line of its own.
	while (words >> word) {
		// The +1 counts the joining space, so with indent 6 a line stops growing once it would
		// pass 72 characters.
		if (!line.empty() && indent + line.size() + 1 + word.size() > 78) {
			out += pad + line + "\n";
			line.clear();
		}
		line += (line.empty() ? "" : " ") + word;
	}
	if (!line.empty())
		out += pad + line + "\n";
	return out;
}

std::string PortName(const PortInfo& port)
{
	// An empty port name means the port is addressed by the element id alone.
	return port.name.empty() ? "(unnamed: the element id alone)" : Quote(port.name);
}

bool IsNumber(const std::string& text)
{
	// Fewer than nine digits keeps the value within int, so the std::stoi calls in ControlNames
	// cannot overflow.
	return !text.empty() && text.size() < 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// How actions reach the controls: "mark#1" to "mark#16" for many of one
// name, "1" to "16" for a numbered run, else every name.
std::string ControlNames(const ControlDoc& control, const std::string& open = "\"",
	const std::string& close = "\"")
{
	// names must not be empty when count exceeds one, since its first entry is used.
	const std::vector<std::string>& names = control.names;
	auto quote = [&](const std::string& name) { return open + name + close; };
	if (control.count > 1)
		return quote(names.front() + "#1") + " to " + quote(names.front() + "#" + std::to_string(control.count));
	// A run needs at least three names, each a number one above the one before: "1", "2", "3"
	// gives "1" to "3", while "1", "3", "4" lists all three.
	bool run = names.size() > 2;
	for (size_t i = 0; run && i < names.size(); i++)
		run = IsNumber(names[i]) && std::stoi(names[i]) == std::stoi(names.front()) + int(i);
	if (run)
		return quote(names.front()) + " to " + quote(names.back());
	std::vector<std::string> quoted;
	for (const std::string& name : names)
		quoted.push_back(quote(name));
	return Join(quoted, ", ");
}

std::string MenuItems(const ControlDoc& control)
{
	// A filled description replaces the item list.
	if (!control.filled.empty())
		return control.filled;
	std::vector<std::string> quoted;
	for (const std::string& item : control.items)
		quoted.push_back(Quote(item));
	return Join(quoted, ", ");
}

std::string SettingFacts(const SettingInfo& setting)
{
	std::vector<std::string> facts;
	// The facts are the expected values, the default, when the setting is saved and whether it is
	// on the panel, in that order, joined with semicolons.
	facts.push_back(setting.Expected());
	if (!setting.defaultValue.is_null())
		facts.push_back("default " + setting.DefaultText());
	if (!setting.when.empty())
		facts.push_back("saved " + setting.when);
	if (setting.onPanel)
		facts.push_back("set on the panel");
	return Join(facts, "; ");
}

// Markdown table cells hold no bars or line breaks.
std::string Cell(std::string text)
{
	std::string out;
	for (char c : text)
		out += c == '|' ? std::string("\\|") : c == '\n' ? std::string(" ") : std::string(1, c);
	return out;
}

std::string Anchor(const std::string& name)
{
	std::string out;
	for (char c : name)
		out += char(std::tolower(uchar(c)));
	return out;
}

}  // namespace

std::string PortRole(const PortInfo& port)
{
	return port.IsSource() ? "source" : "in-line";
}

std::string RolesInWords(const Module& module)
{
	// Counts ports by role and names the in-line ones first: two in-line ports and one source read
	// "2 in-line, source"; a module with no ports gives an empty string.
	int inlines = 0, sources = 0;
	for (const PortInfo& port : module.Ports())
		(port.IsSource() ? sources : inlines)++;
	std::vector<std::string> parts;
	if (inlines)
		parts.push_back(inlines == 1 ? "in-line" : std::to_string(inlines) + " in-line");
	if (sources)
		parts.push_back(sources == 1 ? "source" : std::to_string(sources) + " sources");
	return Join(parts, ", ");
}

std::string Summary(const Module& module)
{
	// The version's long text wins when the file has a version and that text is not empty;
	// otherwise the registered description is used.
	if (module.HasVersion() && module.Version().long_info[0])
		return module.Version().long_info;
	return module.Description();
}

std::string ModuleLine(const Module& module, size_t width)
{
	std::string name = module.Name();
	std::string roles = RolesInWords(module);
	// Pads the name to width and the roles to 20 columns, with at least one space when either is
	// already that long; a 6-letter name at width 10 gets four spaces.
	return name + std::string(width > name.size() ? width - name.size() : 1, ' ') + roles
		+ std::string(roles.size() < 20 ? 20 - roles.size() : 1, ' ') + Summary(module);
}

// Prints the name and summary, the registered description with help and version, the file path and
// the ports with their docs, then the settings and panel controls. Without a ModuleInfo it stops
// after the ports with a note.
std::string ModuleText(const Module& module)
{
	std::ostringstream out;
	const ModuleInfo* info = module.Info();
	out << module.Name() << ": " << Summary(module) << "\n";
	out << "  registered as " << Quote(module.Description());
	if (module.HasHelpFile())
		out << ", help " << module.HelpFile();
	if (module.HasVersion())
		out << ", version " << Version(module);
	out << "\n  file " << module.Path() << "\n";
	if (info)
		out << "\n" << Wrap(info->about, 0);
	out << "\nPorts (written element.Port in cords and options):\n";
	for (const PortInfo& port : module.Ports()) {
		out << "  " << PortName(port) << "  " << PortRole(port) << "\n";
		// Port docs are matched by name, so a port the description leaves out shows only its role.
		if (const PortDoc* doc = info ? info->FindPort(port.name) : nullptr) {
			out << "      takes " << ItemsInWords(doc->takes) << "\n";
			out << "      gives " << ItemsInWords(doc->gives) << "\n";
			out << Wrap(Capital(doc->about), 6);
		}
	}
	if (!info) {
		out << "\nThis module file carries no description of its settings and controls.\n";
		return out.str();
	}
	out << "\nSettings (keys of \"state\" in a diagram):\n";
	if (info->settings.empty())
		out << "  none\n";
	for (const SettingInfo& setting : info->settings) {
		out << "  " << Quote(setting.key) << "  " << setting.type
			<< (setting.count > 1 ? " x " + std::to_string(setting.count) : "") << "\n";
		out << Wrap(Capital(setting.about) + ".", 6);
		out << Wrap(Capital(SettingFacts(setting)) + ".", 6);
		// Each choice prints its value as JSON text next to its meaning.
		for (const auto& [value, meaning] : setting.choices)
			out << "        " << value.dump() << ": " << meaning << "\n";
	}
	if (info->panel) {
		out << "\nPanel controls (by the names actions use):\n";
		if (info->controls.empty())
			out << "  none\n";
		for (const ControlDoc& control : info->controls) {
			out << "  " << ControlNames(control) << "  " << control.kind << "\n";
			out << Wrap(Capital(control.about) + ".", 6);
			// Only menus list their items.
			if (control.kind == "menu")
				out << Wrap("Items: " + MenuItems(control) + ".", 6);
		}
	} else {
		out << "\nNo panel.\n";
	}
	return out.str();
}

// Builds one JSON object for the module. Optional fields are left out rather than set to null,
// except signature, which is always written.
Json ModuleJson(const Module& module)
{
	const ModuleInfo* info = module.Info();
	Json entry{{"name", module.Name()}, {"description", module.Description()}, {"summary", Summary(module)},
		{"roles", RolesInWords(module)}};
	if (info)
		entry["about"] = info->about;
	Json ports = Json::array();
	for (const PortInfo& port : module.Ports()) {
		Json p{{"name", port.name}, {"kind", FourCC(port.kind)}, {"role", PortRole(port)}};
		if (const PortDoc* doc = info ? info->FindPort(port.name) : nullptr) {
			p["takes"] = doc->takes;
			p["gives"] = doc->gives;
			p["about"] = doc->about;
		}
		ports.push_back(p);
	}
	entry["ports"] = ports;
	if (info) {
		entry["panel"] = info->panel;
		Json settings = Json::array();
		for (const SettingInfo& setting : info->settings) {
			Json s{{"key", setting.key}, {"type", setting.type}, {"count", setting.count}};
			// default appears only when it is not null, and min and max only when the setting has
			// them.
			if (!setting.defaultValue.is_null())
				s["default"] = setting.defaultValue;
			if (setting.hasMin)
				s["min"] = setting.min;
			if (setting.hasMax)
				s["max"] = setting.max;
			if (!setting.choices.empty()) {
				Json choices = Json::array();
				for (const auto& [value, meaning] : setting.choices)
					choices.push_back(Json{{"value", value}, {"means", meaning}});
				s["choices"] = choices;
			}
			s["about"] = setting.about;
			s["expected"] = setting.Expected();
			s["panel"] = setting.onPanel;
			if (!setting.when.empty())
				s["when"] = setting.when;
			if (!setting.path.empty())
				s["path"] = setting.path;
			settings.push_back(s);
		}
		entry["settings"] = settings;
		Json controls = Json::array();
		for (const ControlDoc& control : info->controls) {
			Json c{{"names", control.names}, {"kind", control.kind}, {"count", control.count},
				{"about", control.about}};
			if (!control.path.empty())
				c["path"] = control.path;
			// A menu carries either its filled description or its item list, never both.
			if (control.kind == "menu") {
				if (control.filled.empty())
					c["items"] = control.items;
				else
					c["filled"] = control.filled;
			}
			controls.push_back(c);
		}
		entry["controls"] = controls;
	}
	if (module.HasHelpFile())
		entry["help"] = module.HelpFile();
	entry["signature"] = module.Signature();
	if (module.HasVersion())
		entry["version"] = Json{{"version", Version(module)}, {"short", module.Version().short_info},
			{"long", module.Version().long_info}};
	return entry;
}

// Writes the fixed preamble and an index table that links each module name to its section by
// anchor, then one section per module with its ports, settings and panel controls.
std::string ModuleMarkdown(const std::vector<Module*>& modules)
{
	std::ostringstream out;
	out << "# Module reference\n\n"
		<< "Generated by `vantrel modules --markdown` from the modules themselves; the build\n"
		<< "writes it and a test checks that this copy is current.\n\n"
		<< "Each module lists its ports (written `element.Port` in cords and options; an\n"
		<< "unnamed port is written as the element id alone), the items each takes and\n"
		<< "gives, its settings (the keys of an element's `\"state\"` in a diagram, checked\n"
		<< "when the diagram is loaded) and its panel's controls by the names that\n"
		<< "actions use. Every module with a panel also saves `\"window\"`, the panel's\n"
		<< "frame (`{\"rect\": [left, top, right, bottom]}`). A control name followed by\n"
		<< "`#1` to `#N` is one of N controls sharing that name. Channels are counted\n"
		<< "from 0 (0 is channel 1) and marks are bit masks (1 is Mark 1, 128 Mark 8)\n"
		<< "wherever a setting says so.\n\n"
		<< "| Module | Ports | What it does |\n|---|---|---|\n";
	for (const Module* module : modules)
		out << "| [" << module->Name() << "](#" << Anchor(module->Name()) << ") | " << RolesInWords(*module)
			<< " | " << Cell(Summary(*module)) << " |\n";
	for (const Module* module : modules) {
		const ModuleInfo* info = module->Info();
		// The summary is followed by a period, and by the help file when there is one.
		out << "\n## " << module->Name() << "\n\n" << Summary(*module) << ".";
		if (module->HasHelpFile())
			out << " Help: `" << module->HelpFile() << "`.";
		out << "\n\n";
		if (info)
			out << info->about << "\n\n";
		out << "| Port | Role | Takes | Gives | |\n|---|---|---|---|---|\n";
		for (const PortInfo& port : module->Ports()) {
			const PortDoc* doc = info ? info->FindPort(port.name) : nullptr;
			// Cells are left empty where a port has no docs.
			out << "| " << (port.name.empty() ? "(unnamed)" : "`" + port.name + "`") << " | " << PortRole(port)
				<< " | " << (doc ? Cell(Join(doc->takes, ", ")) : "") << " | "
				<< (doc ? Cell(Join(doc->gives, ", ")) : "") << " | " << (doc ? Cell(doc->about) : "")
				<< " |\n";
		}
		if (!info)
			continue;
		// "window" is left out of the settings table because the preamble covers it for every
		// module with a panel.
		std::vector<const SettingInfo*> own;
		for (const SettingInfo& setting : info->settings)
			if (setting.key != "window")
				own.push_back(&setting);
		out << "\n";
		if (own.empty()) {
			out << "Settings: none" << (info->panel ? " besides `\"window\"`" : "") << ".\n";
		} else {
			out << "| Setting | Type | Default | Values | Panel | Meaning |\n|---|---|---|---|---|---|\n";
			for (const SettingInfo* setting : own) {
				std::string values = setting->Expected();
				std::string meaning = setting->about;
				if (!setting->when.empty())
					meaning += "; saved " + setting->when;
				out << "| `" << setting->key << "` | " << setting->type
					<< (setting->count > 1 ? " x " + std::to_string(setting->count) : "") << " | "
					<< (setting->defaultValue.is_null() ? "" : "`" + Cell(setting->DefaultText()) + "`")
					<< " | " << Cell(values) << " | " << (setting->onPanel ? "yes" : "no") << " | "
					<< Cell(meaning) << " |\n";
			}
		}
		if (!info->panel) {
			out << "\nNo panel.\n";
			continue;
		}
		out << "\n";
		if (info->controls.empty()) {
			out << "Panel controls: none.\n";
			continue;
		}
		out << "| Control | Kind | What it does |\n|---|---|---|\n";
		for (const ControlDoc& control : info->controls) {
			std::string about = control.about;
			if (control.kind == "menu")
				about += " Items: " + MenuItems(control) + ".";
			// A control whose first name is empty shows as unnamed; otherwise the names are
			// compressed as in the text output, but set in backticks.
			std::string names = control.names.front().empty() ? "(unnamed)" : ControlNames(control, "`", "`");
			out << "| " << Cell(names) << " | " << control.kind << " | " << Cell(about) << " |\n";
		}
	}
	return out.str();
}

}  // namespace vantrel
