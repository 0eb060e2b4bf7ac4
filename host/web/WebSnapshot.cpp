// The diagram and the panels' view trees as JSON, and the page's input
// turned into PanelDriver calls.

#include <vantrel/Actions.h>
#include <vantrel/WebView.h>

#include <Button.h>
#include <CheckBox.h>
#include <FilePanel.h>
#include <InputAPI.h>
#include <ListItem.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <RadioButton.h>
#include <ScrollView.h>
#include <Slider.h>
#include <StringView.h>
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>
#include <ZMButton.h>
#include <ZMCheckBox.h>
#include <ZMPanel.h>
#include <ZMPushButton.h>
#include <ZMSlider.h>
#include <ZMValueControl.h>

#include <cstdio>

namespace vantrel {

namespace {

// Long texts and lists are cut for the page: the end of a text (where
// monitors append) and the first rows of a list.
constexpr size_t kTextLimit = 65536;
constexpr int32 kRowLimit = 2000;

// Formats "#rrggbb" in lowercase hex: red 255, green 128, blue 0 gives "#ff8000". The 8-byte
// buffer holds the seven characters and the terminator.
std::string Color(rgb_color color)
{
	char text[8];
	std::snprintf(text, sizeof(text), "#%02x%02x%02x", color.red, color.green, color.blue);
	return text;
}

// The four edges, in the order left, top, right, bottom.
Json Rect(BRect rect)
{
	return Json::array({rect.left, rect.top, rect.right, rect.bottom});
}

std::string TextTail(const char* text, size_t length, bool* cut)
{
	*cut = length > kTextLimit;
	if (!*cut)
		return std::string(text, length);
	// Keeps the last kTextLimit bytes: a text of 65540 bytes starts at byte 4.
	size_t start = length - kTextLimit;
	// Start on a character, not inside one.
	while (start < length && (uchar(text[start]) & 0xC0) == 0x80)
		start++;
	// Skipping UTF-8 continuation bytes (top bits 10) can leave up to three bytes fewer than the
	// limit.
	return std::string(text + start, length - start);
}

// Any alignment other than right or center is reported as "left".
const char* AlignmentName(alignment value)
{
	switch (value) {
		case B_ALIGN_RIGHT:
			return "right";
		case B_ALIGN_CENTER:
			return "center";
		default:
			return "left";
	}
}

// One entry per item, in menu order. A separator entry carries only "separator": true.
Json MenuItems(BMenu* menu, int depth)
{
	Json items = Json::array();
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		Json entry = Json::object();
		if (dynamic_cast<BSeparatorItem*>(item)) {
			entry["separator"] = true;
		} else {
			entry["label"] = item->Label();
			entry["enabled"] = item->IsEnabled();
			entry["marked"] = item->IsMarked();
			// Submenus are followed eight levels deep. A deeper submenu's item is still listed
			// with its label, but without "menu" or "items".
			if (BMenu* sub = item->Submenu(); sub && depth < 8) {
				// The name the input layer knows the menu by.
				entry["menu"] = sub->Name() && *sub->Name() ? sub->Name() : item->Label();
				entry["items"] = MenuItems(sub, depth + 1);
			}
		}
		items.push_back(std::move(entry));
	}
	return items;
}

// Sets "kind" and the fields of that kind. A view that matches several tests is described by the
// first one it matches, and a view that matches none becomes a plain "view".
void Describe(BView* view, Json& out)
{
	if (BMenu* menu = dynamic_cast<BMenu*>(view)) {
		out["kind"] = dynamic_cast<BMenuBar*>(menu) ? "menubar" : "menu";
		out["enabled"] = menu->IsEnabled();
		out["layout"] = menu->Layout() == B_ITEMS_IN_ROW ? "row" : "column";
		out["items"] = MenuItems(menu, 0);
		out["menu"] = menu->Name() ? menu->Name() : "";
	} else if (BSlider* slider = dynamic_cast<BSlider*>(view)) {
		out["kind"] = "slider";
		out["label"] = slider->Label() ? slider->Label() : "";
		out["value"] = slider->Value();
		out["min"] = slider->MinValue();
		out["max"] = slider->MaxValue();
		out["enabled"] = slider->IsEnabled();
		out["vertical"] = slider->Orientation() == B_VERTICAL;
		out["thumb"] = Color(slider->ThumbColor());
		out["bar"] = Color(slider->BarColor());
		// "fill" is added only when the slider reports a fill color.
		rgb_color fill;
		if (slider->FillColor(&fill))
			out["fill"] = Color(fill);
		out["hashMarks"] = int(slider->HashMarks());
		out["hashCount"] = slider->HashMarkCount();
		out["minLabel"] = slider->MinLimitLabel();
		out["maxLabel"] = slider->MaxLimitLabel();
		out["barFrame"] = Rect(slider->BarFrame());
	} else if (ZMSlider* slider = dynamic_cast<ZMSlider*>(view)) {
		out["kind"] = "slider";
		out["label"] = slider->Label();
		out["value"] = int64(slider->Value());
		out["min"] = int64(slider->Minimum());
		out["max"] = int64(slider->Maximum());
		out["enabled"] = true;
		out["vertical"] = false;
		out["bar"] = Color(slider->BarColor());
		out["barFrame"] = Rect(slider->BarFrame());
	} else if (BTextControl* field = dynamic_cast<BTextControl*>(view)) {
		out["kind"] = "field";
		out["label"] = field->Label() ? field->Label() : "";
		out["text"] = field->Text() ? field->Text() : "";
		out["divider"] = field->Divider();
		out["enabled"] = field->IsEnabled();
		// Tells the page whether the field holds a number.
		out["numeric"] = bool(dynamic_cast<ZMValueControl*>(field));
	} else if (BTextView* text = dynamic_cast<BTextView*>(view)) {
		bool cut = false;
		out["kind"] = "text";
		out["text"] = TextTail(text->Text(), size_t(text->TextLength()), &cut);
		if (cut)
			out["cut"] = true;
		out["editable"] = text->IsEditable();
		out["align"] = AlignmentName(text->Alignment());
	} else if (BListView* list = dynamic_cast<BListView*>(view)) {
		out["kind"] = "list";
		out["multiple"] = list->ListType() == B_MULTIPLE_SELECTION_LIST;
		// "count" is the full item count while "rows" stops at kRowLimit. So 2500 items give count
		// 2500 and 2000 rows, and the page can tell the list was cut.
		out["count"] = list->CountItems();
		Json rows = Json::array();
		for (int32 i = 0; i < list->CountItems() && i < kRowLimit; i++) {
			BListItem* item = list->ItemAt(i);
			// Items that are not string items are listed with empty text.
			BStringItem* string = dynamic_cast<BStringItem*>(item);
			rows.push_back(Json{{"text", string ? string->Text() : ""}, {"selected", item->IsSelected()},
				{"enabled", item->IsEnabled()}, {"level", item->OutlineLevel()}});
		}
		out["rows"] = std::move(rows);
	} else if (BStringView* string = dynamic_cast<BStringView*>(view)) {
		out["kind"] = "string";
		out["text"] = string->Text();
		out["align"] = AlignmentName(string->Alignment());
	} else if (BControl* control = dynamic_cast<BControl*>(view)) {
		if (dynamic_cast<BCheckBox*>(control))
			out["kind"] = "checkbox";
		else if (dynamic_cast<BRadioButton*>(control))
			out["kind"] = "radio";
		else if (dynamic_cast<BButton*>(control))
			out["kind"] = "button";
		else
			out["kind"] = "control";
		out["label"] = control->Label() ? control->Label() : "";
		out["value"] = control->Value();
		out["enabled"] = control->IsEnabled();
		if (ZMPushButton* push = dynamic_cast<ZMPushButton*>(control))
			out["fill"] = Color(push->Color());
		if (BButton* button = dynamic_cast<BButton*>(control); button && button->IsDefault())
			out["default"] = true;
	} else if (BScrollView* scroll = dynamic_cast<BScrollView*>(view)) {
		out["kind"] = "scroll";
		out["border"] = scroll->Border() != B_NO_BORDER;
	} else {
		out["kind"] = "view";
	}
}

// Builds a view and its children depth first. Each child's path adds its index to its parent's, so
// the content view is "" and its second child's first child is "/1/0". This is the form PanelInput
// takes as "view".
Json ViewTree(BView* view, const std::string& path, int depth)
{
	Json out = Json::object();
	out["path"] = path;
	out["name"] = view->Name() ? view->Name() : "";
	out["frame"] = Rect(view->Frame());
	out["color"] = Color(view->ViewColor());
	out["high"] = Color(view->HighColor());
	out["low"] = Color(view->LowColor());
	if (view->IsHidden())
		out["hidden"] = true;
	if (view->IsFocus())
		out["focus"] = true;
	Describe(view, out);
	// A text field's own text view is shown as part of the field.
	if (out["kind"] == "field" || depth > 32)
		return out;
	// Only reached for non-field views at depth 32 or less, so deeper views are listed without
	// their children.
	Json children = Json::array();
	for (int32 i = 0; i < view->CountChildren(); i++)
		children.push_back(ViewTree(view->ChildAt(i), path + "/" + std::to_string(i), depth + 1));
	if (!children.empty())
		out["children"] = std::move(children);
	return out;
}

WebAnswer Error(int status, const std::string& text)
{
	return WebAnswer{status, Json{{"error", text}}};
}

// Returns a pointer to the member named key, or null. Checking the member's type is left to the
// caller.
const Json* Argument(const Json& request, const char* key)
{
	auto found = request.find(key);
	return found == request.end() ? nullptr : &*found;
}

}  // namespace

// Elements are listed in plan order, skipping ids the runtime no longer has. Cords are copied from
// the plan as they stand.
Json DiagramSnapshot(Runtime& runtime, const DiagramPlan& plan)
{
	Json elements = Json::array();
	for (const ElementPlan& planned : plan.elements) {
		Element* element = runtime.Find(planned.id);
		if (!element)
			continue;
		Module& module = element->GetModule();
		Json ports = Json::array();
		for (const PortInfo& port : module.Ports())
			ports.push_back(Json{{"name", port.name}, {"role", KindName(port.kind)},
				{"source", port.IsSource()}});
		// Without a label of its own an element shows its panel's title,
		// which is its module's default label.
		std::string label = element->Label();
		if (label.empty()) {
			// LockPanel returns the window locked, or null. The title is read under the lock and
			// the window is unlocked at once.
			if (BWindow* window = element->LockPanel()) {
				label = window->Title() ? window->Title() : "";
				window->Unlock();
			}
		}
		Json entry{{"id", planned.id}, {"serial", element->Serial()}, {"module", module.Name()}, {"label", label},
			{"panel", module.panel != nullptr}, {"ports", std::move(ports)}};
		// "position" appears only for elements the plan places.
		if (planned.hasPosition)
			entry["position"] = Json::array({planned.x, planned.y});
		elements.push_back(std::move(entry));
	}
	Json cords = Json::array();
	for (const CordPlan& cord : plan.cords)
		cords.push_back(Json{{"from", {{"element", cord.from.element}, {"port", cord.from.port}}},
			{"to", {{"element", cord.to.element}, {"port", cord.to.port}}}});
	return Json{{"elements", std::move(elements)}, {"cords", std::move(cords)}};
}

// A closed element, or one without a panel window, is answered with its id and "open": false
// alone.
Json PanelSnapshot(Element& element, const std::string& folder)
{
	Json out{{"id", element.Id()}, {"open", false}};
	if (element.IsClosed())
		return out;
	BWindow* window = element.LockPanel();
	if (!window)
		return out;
	out["open"] = !window->IsHidden();
	out["title"] = window->Title();
	BRect bounds = window->Bounds();
	// BRect's Width() is right minus left, so bounds from 0 to 399 give a size of 400.
	out["size"] = Json::array({bounds.Width() + 1, bounds.Height() + 1});
	out["views"] = ViewTree(window->ContentView(), "", 0);
	// The lock is released before the file choosers are examined.
	window->Unlock();
	// File choosers the panel has open, waiting for the user's choice.
	Json choosers = Json::array();
	for (BFilePanel* panel : BFilePanel::PanelsOf(window)) {
		if (!panel->IsShowing())
			continue;
		std::string directory = panel->PanelDirectoryPath();
		// The directory is shown relative to the working folder: with folder /srv/w, /srv/w/in
		// gives "in" and /srv/w gives "". A directory outside the folder, or an empty folder
		// argument, also gives "".
		if (!folder.empty() && (directory == folder || directory.rfind(folder + "/", 0) == 0))
			directory = directory.size() > folder.size() ? directory.substr(folder.size() + 1) : "";
		else
			directory = "";
		// "folders" is true when the chooser offers folders but not files.
		Json chooser{{"mode", panel->PanelMode() == B_OPEN_PANEL ? "open" : "save"},
			{"title", panel->Title() ? panel->Title() : ""}, {"folders", (panel->NodeFlavors() & B_DIRECTORY_NODE) != 0
				&& (panel->NodeFlavors() & B_FILE_NODE) == 0},
			{"dir", directory}};
		if (panel->PanelMode() == B_SAVE_PANEL)
			chooser["name"] = panel->SaveText() ? panel->SaveText() : "";
		choosers.push_back(chooser);
	}
	if (!choosers.empty())
		out["choosers"] = choosers;
	return out;
}

// Checks the request, then confirms under the window lock that the panel is open and the view
// exists, then hands the action to a PanelDriver. A malformed request gets 400. A closed element,
// hidden panel or refused action gets 409. A missing panel or view gets 404.
WebAnswer PanelInput(Element& element, const Json& request)
{
	if (!request.is_object())
		return Error(400, "an input is an object such as {\"action\": \"click\", \"view\": \"/0/1\"}");
	const Json* action = Argument(request, "action");
	if (!action || !action->is_string())
		return Error(400, "\"action\" must be one of click, drag, choose, select, type");
	const std::string& kind = action->get_ref<const std::string&>();
	// Returns false, leaving value untouched, when the key is missing or not a string.
	auto string = [&](const char* key, std::string* value) {
		const Json* field = Argument(request, key);
		if (!field || !field->is_string())
			return false;
		*value = field->get<std::string>();
		return true;
	};
	// A missing key gives the default; a present key that is not a boolean is refused.
	auto flag = [&](const char* key, bool otherwise, bool* value) {
		const Json* field = Argument(request, key);
		if (!field) {
			*value = otherwise;
			return true;
		}
		if (!field->is_boolean())
			return false;
		*value = field->get<bool>();
		return true;
	};

	std::string view;
	// "choose" names a menu item by its label, so it is the one action without a view.
	bool needsView = kind != "choose";
	if (needsView) {
		if (!string("view", &view) || view.empty() || view[0] != '/')
			return Error(400, "\"view\" must be a view path such as \"/0/1\"");
	}
	if (element.IsClosed())
		return Error(409, "element '" + element.Id() + "' is closed");
	// The view must exist now; the driver finds it again under the lock
	// when it acts, and reports it if it went away in between.
	bool open = false;
	// When no view is needed, the view check passes from the start.
	bool found = !needsView;
	BWindow* window = element.LockPanel();
	if (!window)
		return Error(404, "element '" + element.Id() + "' has no panel");
	open = !window->IsHidden();
	if (needsView)
		found = platform_input::FindViewByPath(window, view.c_str()) != nullptr;
	window->Unlock();
	if (!open)
		return Error(409, "the panel of '" + element.Id() + "' is not open");
	if (!found)
		return Error(404, "no view " + view + " in the panel of '" + element.Id() + "'");

	PanelDriver driver(element);
	try {
		if (kind == "click") {
			driver.Click(view);
		} else if (kind == "drag") {
			const Json* value = Argument(request, "value");
			// The range is checked on the 64-bit value first, so 3000000000 is refused rather than
			// narrowed.
			if (!value || !value->is_number_integer() || value->get<int64>() < INT32_MIN
				|| value->get<int64>() > INT32_MAX)
				return Error(400, "\"value\" must be a whole number");
			driver.Drag(view, value->get<int32>());
		} else if (kind == "choose") {
			std::string item, menu;
			if (!string("item", &item))
				return Error(400, "\"item\" must be the label of a menu item");
			// "menu" is optional and is passed empty when absent; when present it must be a
			// string.
			if (Argument(request, "menu") && !string("menu", &menu))
				return Error(400, "\"menu\" must be a string");
			driver.Choose(item, menu);
		} else if (kind == "select") {
			const Json* rows = Argument(request, "rows");
			bool invoke = false;
			if (!rows || !rows->is_array() || rows->empty())
				return Error(400, "\"rows\" must be a non-empty list of row numbers");
			std::vector<int32> numbers;
			for (const Json& row : *rows) {
				// Row numbers must lie between 0 and INT32_MAX.
				if (!row.is_number_integer() || row.get<int64>() < 0 || row.get<int64>() > INT32_MAX)
					return Error(400, "\"rows\" must be a non-empty list of row numbers");
				numbers.push_back(row.get<int32>());
			}
			if (!flag("invoke", false, &invoke))
				return Error(400, "\"invoke\" must be true or false");
			driver.Select(view, numbers, invoke);
		} else if (kind == "type") {
			std::string text;
			// "replace" defaults to true when absent.
			bool replace = true;
			if (!string("text", &text))
				return Error(400, "\"text\" must be a string");
			if (!flag("replace", true, &replace))
				return Error(400, "\"replace\" must be true or false");
			driver.Type(view, text, replace);
		} else {
			return Error(400, "unknown action \"" + kind + "\"");
		}
	} catch (const UserError& error) {
		// The control is disabled, hidden or covered, the menu item or row
		// is missing, or the panel did not respond.
		return Error(409, error.what());
	}
	// An empty answer means success; PanelPost turns an empty body into {"ok": true}.
	return WebAnswer{};
}

}  // namespace vantrel
