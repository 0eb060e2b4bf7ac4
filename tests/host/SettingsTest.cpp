// Module descriptions against the modules themselves, and the examples
// still loading and reloading now that diagrams are checked against them.

#include <VantrelTest.h>

#include <vantrel/ModuleInfo.h>
#include <vantrel/State.h>

#include <InputAPI.h>
#include <Window.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Collects the stem of each ".so" file in the module directory, so "Eventlog.so" gives "Eventlog".
// The names are sorted because directory_iterator gives no fixed order, and the sorted names set
// the order of the parameterized tests.
std::vector<std::string> ModuleNames()
{
	std::vector<std::string> names;
	for (const auto& entry : fs::directory_iterator(VANTREL_MODULE_DIR))
		if (entry.path().extension() == ".so")
			names.push_back(entry.path().stem().string());
	std::sort(names.begin(), names.end());
	return names;
}

// A saved value without its type tag: {"float": 1.5} is 1.5.
Json Untagged(const Json& value, const std::string& type)
{
	// The value is unwrapped only when it is an object with exactly one key, and that key is the
	// expected type. So {"float": 1.5} with type "float" gives 1.5, while {"int32": 2} with type
	// "float" is returned whole and fails the later comparison.
	if (value.is_object() && value.size() == 1 && value.contains(type))
		return value[type];
	return value;
}

// "mark#3" -> "mark"
std::string BaseName(const std::string& name)
{
	// Only a '#' after the first character and followed by digits alone is stripped. "mark#3"
	// gives "mark", while "#3", "mark#" and "a#b2" come back unchanged.
	size_t hash = name.rfind('#');
	if (hash != std::string::npos && hash > 0 && hash + 1 < name.size()
		&& name.find_first_not_of("0123456789", hash + 1) == std::string::npos)
		return name.substr(0, hash);
	return name;
}

class ModuleDescription : public ::testing::TestWithParam<std::string> {};

// The description is checked against what the module does: its ports
// against its registration, its settings against what a new element with
// its panel open saves (every key, type, number of values and default),
// and its controls against the panel's views and menus as actions reach
// them.
TEST_P(ModuleDescription, MatchesTheModule)
{
	Runtime runtime(TestOptions());
	Element& element = runtime.Open(GetParam());
	const Module& module = element.GetModule();
	const ModuleInfo* info = module.Info();
	ASSERT_NE(info, nullptr) << module.Name() << " has no module.json";
	EXPECT_FALSE(info->about.empty());

	std::set<std::string> registered;
	for (const PortInfo& port : module.Ports()) {
		registered.insert(port.name);
		const PortDoc* doc = info->FindPort(port.name);
		if (!doc) {
			ADD_FAILURE() << "port \"" << port.name << "\" is not described";
			continue;
		}
		EXPECT_FALSE(doc->about.empty()) << port.name;
		EXPECT_FALSE(port.IsInline() && doc->takes.empty()) << "port \"" << port.name << "\" takes nothing";
		EXPECT_FALSE(doc->gives.empty() && doc->takes.empty()) << port.name;
	}
	for (const PortDoc& doc : info->ports)
		EXPECT_TRUE(registered.count(doc.name)) << "described port \"" << doc.name << "\" is not registered";

	// A panel counts as present only when ShowPanel returns 0, and the description's panel flag
	// must agree with that.
	bool panel = element.ShowPanel() == 0;
	EXPECT_EQ(panel, info->panel) << "panel";

	BMessage state;
	element.SaveState(&state);
	Json saved = MessageToJson(state);
	for (auto it = saved.begin(); it != saved.end(); ++it) {
		const std::string& key = it.key();
		const SettingInfo* setting = info->FindSetting(key);
		if (!setting) {
			ADD_FAILURE() << "saved key \"" << key << "\" is not a setting: " << it.value().dump();
			continue;
		}
		type_code type;
		int32 count;
		// Reads the stored type code and how many values the key holds, to compare with the
		// description's type name and count.
		state.GetInfo(key.c_str(), &type, &count);
		EXPECT_EQ(StateTypeName(type), setting->type) << key;
		EXPECT_EQ(count, setting->count) << key << " holds " << count << " values";
		// A null default means there is no default to check. Type and count have already been
		// checked above.
		if (setting->defaultValue.is_null())
			continue;
		Json value = Untagged(it.value(), setting->type);
		// A scalar default for a setting with several values applies to each of them. For example,
		// count 4 and default 0 expects [0,0,0,0]. An array default is compared with the whole
		// value.
		if (setting->count > 1 && !setting->defaultValue.is_array()) {
			for (const Json& one : value)
				EXPECT_EQ(Untagged(one, setting->type), setting->defaultValue) << key << ": " << value.dump();
		} else {
			EXPECT_EQ(value, setting->defaultValue) << key;
		}
	}
	// A setting with a non-empty "when" may be missing from a fresh element's state. Every other
	// setting must be saved.
	for (const SettingInfo& setting : info->settings) {
		EXPECT_TRUE(!setting.when.empty() || saved.contains(setting.key))
			<< "setting \"" << setting.key << "\" is not saved";
	}
	// What the module saves, it loads.
	EXPECT_NO_THROW(CheckState(*info, module.Name(), state, "saved state"));

	// Without a panel there are no controls or menus to compare.
	if (!panel)
		return;
	std::vector<platform_input::ControlName> controls;
	std::vector<platform_input::MenuItemName> items;
	// The controls and menus are listed while the panel window is locked. The lock is released
	// before any comparison.
	BWindow* window = element.LockPanel();
	ASSERT_NE(window, nullptr);
	controls = platform_input::ListControls(window);
	items = platform_input::ListMenuItems(window);
	window->Unlock();

	// name -> (kind, count) as the panel has them
	std::map<std::string, std::pair<std::string, int>> found;
	for (const platform_input::ControlName& control : controls) {
		// Numbered copies such as "mark#1" and "mark#2" fold into one entry "mark" with count 2.
		// The kind kept is the one from the last copy seen.
		auto& entry = found[BaseName(control.name)];
		entry.first = control.kind;
		entry.second++;
	}
	// Items are kept in panel order, because a described menu's items are compared as an ordered
	// list.
	std::map<std::string, std::vector<std::string>> menus;
	for (const platform_input::MenuItemName& item : items)
		menus[item.menu].push_back(item.item);
	std::set<std::string> described;
	for (const ControlDoc& control : info->controls) {
		described.insert(control.names.begin(), control.names.end());
		// Assumes each described control lists at least one name. Menus are looked up by their
		// first name only.
		const std::string& first = control.names.front();
		if (control.kind == "menu") {
			auto menu = menus.find(first);
			if (menu == menus.end()) {
				ADD_FAILURE() << "described menu \"" << first << "\" is not on the panel";
				continue;
			}
			// A menu whose "filled" is non-empty is only required to exist. Its items are not
			// compared.
			EXPECT_TRUE(!control.filled.empty() || menu->second == control.items) << "menu \"" << first << "\"";
			continue;
		}
		for (const std::string& name : control.names) {
			auto entry = found.find(name);
			if (entry == found.end()) {
				ADD_FAILURE() << "described control \"" << name << "\" is not on the panel";
				continue;
			}
			EXPECT_EQ(entry->second.first, control.kind) << name;
			EXPECT_EQ(entry->second.second, control.count) << name;
		}
	}
	// The reverse check: every control and menu found on the panel must be among the described
	// names.
	for (const auto& [name, entry] : found)
		EXPECT_TRUE(described.count(name)) << "control \"" << name << "\" (" << entry.first << " x "
										   << entry.second << ") is not described";
	for (const auto& [name, labels] : menus) {
		std::string list;
		for (const std::string& label : labels)
			list += "\"" + label + "\" ";
		EXPECT_TRUE(described.count(name)) << "menu \"" << name << "\" is not described: " << list;
	}
}

// Each test is named after its module.
INSTANTIATE_TEST_SUITE_P(EveryModule, ModuleDescription, ::testing::ValuesIn(ModuleNames()),
	[](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Every example loads, and what --save writes of it loads again the same.
TEST(CheckedDiagrams, EveryExampleLoadsAndItsSavedFormReloads)
{
	fs::path examples = fs::path(VANTREL_SOURCE_DIR) / "examples";
	// The examples name their files from the repository's root.
	fs::path previous = fs::current_path();
	// Switches the process directory to the source tree. The previous directory is restored after
	// the loop.
	fs::current_path(VANTREL_SOURCE_DIR);
	int count = 0;
	for (const auto& entry : fs::directory_iterator(examples)) {
		if (entry.path().extension() != ".json")
			continue;
		count++;
		std::string name = entry.path().filename().string();
		SCOPED_TRACE(name);
		// The first round reads the example file, builds it and saves it. Its runtime shuts down
		// before the saved form is loaded into a fresh one.
		Json saved;
		{
			Runtime runtime(TestOptions());
			DiagramPlan plan;
			ASSERT_NO_THROW(plan = ReadDiagram(entry.path().string()));
			ASSERT_NO_THROW(Instantiate(runtime, plan, name));
			saved = SaveDiagram(runtime, plan);
			runtime.Shutdown();
		}
		Runtime runtime(TestOptions());
		DiagramPlan plan;
		// The saved JSON is parsed directly rather than read from a file. Saving it again must
		// give the same JSON, so the saved form is stable under a reload.
		ASSERT_NO_THROW(plan = ParseDiagram(saved, name + " as saved"));
		ASSERT_NO_THROW(Instantiate(runtime, plan, name + " as saved"));
		EXPECT_EQ(SaveDiagram(runtime, plan), saved);
		runtime.Shutdown();
	}
	fs::current_path(previous);
	// Requiring more than 10 examples keeps an empty or misplaced examples directory from passing
	// unnoticed.
	EXPECT_GT(count, 10);
}

}  // namespace
