// The web view: the page, the JSON API and the event stream fed by a
// poller that compares snapshots of the diagram, the panels, the monitors'
// lines and the elements' notes. Who may use it, and which files it may
// reach, is WebAccess's to decide; the bytes are HttpServer's to move.

#include <vantrel/Actions.h>
#include <vantrel/FileActions.h>
#include <vantrel/HttpServer.h>
#include <vantrel/ModuleDocs.h>
#include <vantrel/WebAccess.h>
#include <vantrel/WebView.h>

#include <Alert.h>
#include <FilePanel.h>
#include <InputAPI.h>
#include <View.h>
#include <Window.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace vantrel {

// The page's files, built into the binary; the list ends with a null name.
extern const WebPageFile kWebPageFiles[];

namespace {

// How often the page's subjects are compared with what was sent: a change
// reaches the page within this period plus the time to send it.
constexpr auto kPollPeriod = std::chrono::milliseconds(40);
// A monitor's lines kept for the page, and the length of one line.
constexpr size_t kLineLimit = 200;
constexpr size_t kLineLength = 2000;
// Entries listed of one folder.
constexpr size_t kFileLimit = 5000;

// Compact output without ASCII escaping; invalid UTF-8 is replaced instead of throwing.
std::string Dump(const Json& json)
{
	// Texts from panels need not be UTF-8; never throw on them.
	return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

HttpResponse JsonAnswer(int status, const Json& body)
{
	HttpResponse response;
	response.status = status;
	response.body = Dump(body);
	return response;
}

HttpResponse ErrorAnswer(int status, const std::string& text)
{
	return JsonAnswer(status, Json{{"error", text}});
}

// The latest lines leaving a monitor's output port.
struct LineBuffer {
	// Guards every field, because ports' threads write through Take while the poller reads through
	// Snapshot.
	std::mutex lock;
	// The newest completed lines, at most kLineLimit of them.
	std::deque<std::string> lines;
	// The line not yet ended by a newline.
	std::string pending;
	// Counts every line ever completed, dropped ones included, so the page can tell how many went
	// by.
	uint64 total = 0;

	// Reads only Z_LINE and Z_TEXT items that have data and a positive size, each up to its size
	// or its first NUL. Every newline closes a line, so "ab\ncd" adds "ab" and leaves "cd"
	// pending.
	void Take(const ZItem* items, int count)
	{
		std::lock_guard<std::mutex> guard(lock);
		for (int i = 0; i < count; i++) {
			const ZItem& item = items[i];
			if ((item.type != Z_LINE && item.type != Z_TEXT) || !item.data || item.size <= 0)
				continue;
			const char* text = static_cast<const char*>(item.data);
			size_t length = strnlen(text, size_t(item.size));
			for (size_t at = 0; at < length; at++) {
				if (text[at] == '\n') {
					lines.push_back(std::move(pending));
					pending.clear();
					total++;
					// The 201st line pushes out the oldest one.
					if (lines.size() > kLineLimit)
						lines.pop_front();
				} else if (pending.size() < kLineLength) {
					// Characters past kLineLength are dropped until the next newline; a carriage
					// return is kept as text.
					pending += text[at];
				}
			}
		}
	}

	Json Snapshot(const std::string& id)
	{
		std::lock_guard<std::mutex> guard(lock);
		Json out{{"id", id}, {"total", total}, {"lines", Json(std::vector<std::string>(lines.begin(), lines.end()))}};
		// "partial" carries the unfinished line when there is one.
		if (!pending.empty())
			out["partial"] = pending;
		return out;
	}
};

// Source ports whose module says they give text lines: a monitor's output.
std::vector<PortState*> TextOutputs(Element& element)
{
	std::vector<PortState*> ports;
	const ModuleInfo* info = element.GetModule().Info();
	for (int i = 0; info && i < element.PortCount(); i++) {
		PortState& port = element.Port(i);
		// Only source ports are looked up in the module's docs.
		const PortDoc* doc = port.info->IsSource() ? info->FindPort(port.info->name) : nullptr;
		if (doc && (std::count(doc->gives.begin(), doc->gives.end(), "LINE")
				|| std::count(doc->gives.begin(), doc->gives.end(), "TEXT")))
			ports.push_back(&port);
	}
	return ports;
}

// The path settings and path text fields of an element's module.
const SettingInfo* PathSetting(const Element& element, const std::string& key)
{
	const ModuleInfo* info = element.GetModule().Info();
	const SettingInfo* setting = info ? info->FindSetting(key) : nullptr;
	// A setting counts only when its description gives a non-empty path.
	return setting && !setting->path.empty() ? setting : nullptr;
}

// True when a control description with a non-empty path lists this view name; an empty name never
// matches.
bool IsPathControl(const Element& element, const std::string& name)
{
	const ModuleInfo* info = element.GetModule().Info();
	if (!info || name.empty())
		return false;
	for (const ControlDoc& control : info->controls)
		if (!control.path.empty() && std::count(control.names.begin(), control.names.end(), name))
			return true;
	return false;
}

const Json* Field(const Json& request, const char* key)
{
	auto found = request.find(key);
	return found == request.end() ? nullptr : &*found;
}

// Throws a UserError naming the key when the field is missing or not a string; Edit turns that
// into an error answer.
std::string StringField(const Json& request, const char* key)
{
	const Json* field = Field(request, key);
	if (!field || !field->is_string())
		throw UserError(std::string("\"") + key + "\" must be a string");
	return field->get<std::string>();
}

// Needs an object whose "element" and "port" are strings; anything else throws.
PortRef PortField(const Json& request, const char* key)
{
	const Json* field = Field(request, key);
	if (field && field->is_object() && field->contains("element") && (*field)["element"].is_string()
		&& field->contains("port") && (*field)["port"].is_string())
		return PortRef{(*field)["element"].get<std::string>(), (*field)["port"].get<std::string>()};
	throw UserError(std::string("\"") + key + "\" must be a port: {\"element\": ID, \"port\": NAME}");
}

// Both numbers must lie within ±1e6, so [10, 2e6] is refused.
std::optional<Position> PositionField(const Json& value)
{
	if (value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number()) {
		Position position{value[0].get<double>(), value[1].get<double>()};
		if (std::abs(position.x) <= 1e6 && std::abs(position.y) <= 1e6)
			return position;
	}
	return std::nullopt;
}

}  // namespace

// "8080" gives an empty host and port 8080, and "[::1]:8080" gives host "::1". "::1:8080" and
// ":8080" both throw.
ServeAddress ParseServeAddress(const std::string& text)
{
	ServeAddress address;
	std::string port = text;
	size_t colon = text.rfind(':');
	if (colon != std::string::npos) {
		address.host = text.substr(0, colon);
		port = text.substr(colon + 1);
		if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
			address.host = address.host.substr(1, address.host.size() - 2);
		else if (address.host.find(':') != std::string::npos)
			throw UserError("--serve " + text + ": write an IPv6 address in brackets, as [::1]:8080");
		if (address.host.empty())
			throw UserError("--serve " + text + ": the host before the colon is missing");
	}
	// Allowing at most five digits keeps stoi from overflowing before the 65535 check; "99999"
	// passes the digit test and is then refused.
	bool digits = !port.empty() && port.size() <= 5
		&& std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
	if (!digits || std::stoi(port) > 65535)
		throw UserError("--serve " + text + ": the port must be a number from 0 to 65535");
	address.port = std::stoi(port);
	return address;
}

// Holds the state behind WebView. Members are initialized in declaration order, so options is
// filled before server and access read it through this->options rather than through the moved-from
// parameter.
struct WebView::Impl {
	Impl(Runtime& runtime, LiveDiagram& diagram, WebOptions options)
		: runtime(runtime), diagram(diagram), options(std::move(options)), server(this->options.limits),
		  access(this->options.address.host)
	{
		if (!this->options.folder.empty())
			access.SetFolder(this->options.folder);
	}

	Runtime& runtime;
	LiveDiagram& diagram;
	// Set only by the view-only constructor, so that the diagram reference stays valid as long as
	// this object does.
	std::unique_ptr<LiveDiagram> ownDiagram;
	WebOptions options;
	HttpServer server;
	WebAccess access;
	std::thread poller;
	// The port actually listened on, set by Start.
	int port = 0;
	bool started = false;

	// What the page was sent, and when (in `version` steps) each changed.
	struct Sent {
		// The value of the version counter when this entry's text last changed.
		uint64 version = 0;
		std::string text;
	};
	// Guards stopping, kicked, the version counters and every Sent entry, which the poller and the
	// event streams share.
	std::mutex lock;
	std::condition_variable kick;  // poll now, or stopping
	bool stopping = false;
	bool kicked = false;
	// Goes up by one with each change recorded, whether diagram or element.
	uint64 version = 0;
	// The diagram's own version at its last snapshot, so the diagram is rebuilt only when that
	// value moves.
	uint64 diagramVersion = 0;
	Sent diagramSent;
	std::map<std::string, Sent> panels;
	std::map<std::string, Sent> lines;
	std::map<std::string, Sent> notes;

	// The monitors' lines, by element id; written by the ports' threads.
	std::mutex tapLock;
	// At most one line buffer per element; elements without text outputs have none.
	std::map<std::string, std::shared_ptr<LineBuffer>> taps;

	// One input or edit at a time, in the order requests arrive.
	std::mutex inputLock;
	// Held while an element is used: the input lock, then the diagram held
	// still, so that no edit, from the page or elsewhere, frees the element.
	struct Still {
		// Members are built in declaration order, the input lock first and the diagram hold
		// second, and released in reverse.
		std::lock_guard<std::mutex> input;
		std::unique_lock<std::recursive_mutex> diagram;
		explicit Still(Impl& impl) : input(impl.inputLock), diagram(impl.diagram.Hold()) {}
	};

	void Tap(Element& element);
	HttpResponse Handle(const HttpRequest& request);
	HttpResponse Route(const HttpRequest& request);
	HttpResponse PanelPost(const std::string& id, const std::string& what, const std::string& body);
	HttpResponse Choose(Element& element, const Json& request);
	HttpResponse Edit(const std::string& body);
	HttpResponse Files(const HttpRequest& request);
	HttpResponse SettingsOf(const std::string& id);
	HttpResponse Download();
	HttpResponse Events();
	Json DiagramJson();
	Json Notes(Element& element);
	std::string Shown(const std::string& path);
	std::string ForModule(const std::string& typed, const std::string& resolved);
	void Poll();
	void PollLoop();
	void Kick();
	bool Update(std::map<std::string, Sent>& sent, const std::string& id, std::string text);
};

// Every text output of the element feeds one shared buffer. Each port's observer is wrapped so
// that whatever observed it before still runs first. The new buffer replaces any earlier one for
// the same id.
void WebView::Impl::Tap(Element& element)
{
	std::vector<PortState*> outputs = TextOutputs(element);
	if (outputs.empty())
		return;
	auto buffer = std::make_shared<LineBuffer>();
	for (PortState* port : outputs) {
		auto previous = port->observer;
		port->observer = [buffer, previous](const ZItem* items, int count) {
			if (previous)
				previous(items, count);
			buffer->Take(items, count);
		};
	}
	std::lock_guard<std::mutex> guard(tapLock);
	taps[element.Id()] = buffer;
}

// Wakes the poller before its period ends.
void WebView::Impl::Kick()
{
	std::lock_guard<std::mutex> guard(lock);
	kicked = true;
	kick.notify_all();
}

// What a module is given for a path from the page: modules take a
// relative path from the current directory, so one relative to a working
// folder elsewhere is given whole.
std::string WebView::Impl::ForModule(const std::string& typed, const std::string& resolved)
{
	// Absolute and empty paths are passed on as typed.
	if (typed.empty() || typed[0] == '/')
		return typed;
	char cwd[PATH_MAX], real[PATH_MAX];
	// When the process runs in the working folder itself, the relative path means the same to the
	// module. Otherwise, or when the current directory cannot be read, the resolved path is given,
	// so "in.txt" under folder /srv/w becomes "/srv/w/in.txt".
	if (getcwd(cwd, sizeof(cwd)) && realpath(cwd, real) && access.Folder() == real)
		return typed;
	return resolved;
}

// A path for the page: relative to the working folder when inside it.
std::string WebView::Impl::Shown(const std::string& path)
{
	if (path.empty())
		return "";
	std::optional<std::string> relative = access.Relative(path);
	// A path outside the folder is shown whole.
	return relative ? *relative : path;
}

// Callers hold a Still, as Route and Poll do, since elements are read here.
Json WebView::Impl::DiagramJson()
{
	DiagramPlan plan = diagram.Plan();
	Json out = DiagramSnapshot(runtime, plan);
	{
		// Not held while the diagram is asked: an edit holds the diagram's
		// lock when it taps an element it opened.
		std::lock_guard<std::mutex> guard(tapLock);
		// Elements that have a line buffer are marked as monitors.
		for (Json& element : out["elements"])
			if (taps.count(element["id"].get<std::string>()))
				element["monitor"] = true;
	}
	out["editable"] = options.editable;
	out["file"] = Shown(diagram.File());
	out["undo"] = diagram.UndoDepth();
	out["version"] = diagram.Version();
	out["modified"] = diagram.Modified();
	if (plan.extra.contains("description"))
		out["description"] = plan.extra["description"];
	return out;
}

// An element's alerts (shown by its panel's thread) and what it reported.
Json WebView::Impl::Notes(Element& element)
{
	Json items = Json::array();
	// A negative token means there is no panel looper to match. Otherwise alerts belong to the
	// element when their looper matches the token.
	int32 token = element.PanelToken();
	if (token >= 0)
		for (const platform_alert_record& alert : platform_shown_alerts())
			if (alert.looper == token)
				items.push_back(Json{{"kind", "alert"}, {"title", alert.title}, {"text", alert.text}});
	for (const std::string& problem : platform_problems(element.Handle()))
		items.push_back(Json{{"kind", "error"}, {"text", problem}});
	return Json{{"id", element.Id()}, {"items", items}};
}

// Stamps a new version and returns true only when the text differs from what was recorded. An id
// seen for the first time always counts as changed, since its recorded text is empty and a dump
// never is.
bool WebView::Impl::Update(std::map<std::string, Sent>& sent, const std::string& id, std::string text)
{
	std::lock_guard<std::mutex> guard(lock);
	Sent& entry = sent[id];
	if (entry.text == text)
		return false;
	entry.text = std::move(text);
	entry.version = ++version;
	return true;
}

// Snapshots are built under a Still, one element at a time so that edits can run in between, and
// are compared under `lock` afterwards. The two locks are never held together.
void WebView::Impl::Poll()
{
	bool changed = false;
	// The diagram is rebuilt only when its version has moved since the last poll.
	uint64 now = diagram.Version();
	if (now != diagramVersion) {
		std::string text;
		{
			Still guard(*this);
			text = Dump(DiagramJson());
		}
		std::lock_guard<std::mutex> guard(lock);
		diagramVersion = now;
		diagramSent.text = std::move(text);
		diagramSent.version = ++version;
		changed = true;
	}
	std::vector<std::string> ids = runtime.Ids();
	for (const std::string& id : ids) {
		std::string panelText, noteText;
		{
			Still guard(*this);
			Element* element = runtime.Find(id);
			// An element removed since Ids() was read is skipped; leaving the block drops the
			// Still.
			if (!element)
				continue;
			if (element->GetModule().panel)
				panelText = Dump(PanelSnapshot(*element, access.Folder()));
			noteText = Dump(Notes(*element));
		}
		// Elements without a panel get no panel entry.
		if (!panelText.empty())
			changed |= Update(panels, id, std::move(panelText));
		changed |= Update(notes, id, std::move(noteText));
		// The buffer is taken out under tapLock and snapshotted outside it, under the buffer's own
		// lock.
		std::shared_ptr<LineBuffer> buffer;
		{
			std::lock_guard<std::mutex> guard(tapLock);
			auto found = taps.find(id);
			if (found != taps.end())
				buffer = found->second;
		}
		if (buffer)
			changed |= Update(lines, id, Dump(buffer->Snapshot(id)));
	}
	// What is gone is forgotten; the diagram tells the page so.
	{
		std::lock_guard<std::mutex> guard(lock);
		std::set<std::string> present(ids.begin(), ids.end());
		// Entries of elements gone from the runtime are erased, so the maps do not grow; streams
		// learn of the removal through the diagram.
		for (auto* sent : {&panels, &lines, &notes})
			for (auto it = sent->begin(); it != sent->end();)
				it = present.count(it->first) ? std::next(it) : sent->erase(it);
	}
	{
		std::lock_guard<std::mutex> guard(tapLock);
		std::set<std::string> present(ids.begin(), ids.end());
		for (auto it = taps.begin(); it != taps.end();)
			it = present.count(it->first) ? std::next(it) : taps.erase(it);
	}
	// Event streams are told only when some text changed.
	if (changed)
		server.Notify();
}

void WebView::Impl::PollLoop()
{
	while (true) {
		Poll();
		std::unique_lock<std::mutex> guard(lock);
		// Waits one period, or less when kicked or stopping. Because kicked is cleared, several
		// kicks during one poll cause just one extra poll.
		kick.wait_for(guard, kPollPeriod, [this] { return stopping || kicked; });
		kicked = false;
		if (stopping)
			return;
	}
}

// Refusals get the same headers as routed answers, so every response is decorated.
HttpResponse WebView::Impl::Handle(const HttpRequest& request)
{
	HttpResponse response;
	if (std::optional<HttpResponse> refusal = access.Refuse(request))
		response = std::move(*refusal);
	else
		response = Route(request);
	access.Decorate(request, response);
	return response;
}

HttpResponse WebView::Impl::Route(const HttpRequest& request)
{
	const std::vector<std::string>& path = request.segments;
	bool get = request.method == "GET";
	bool post = request.method == "POST";
	// A GET of "/" or of a single name is served from the built-in page files, with "/" served as
	// index.html. A name not among them falls through to the 404 at the end.
	if (get && path.size() <= 1) {
		std::string name = path.empty() ? "index.html" : path[0];
		for (const WebPageFile* file = kWebPageFiles; file->name; file++) {
			if (name == file->name) {
				HttpResponse response;
				response.contentType = file->type;
				response.body = file->text;
				return response;
			}
		}
	}
	bool api = path.size() >= 2 && path[0] == "api";
	if (get && api && path.size() == 2) {
		if (path[1] == "diagram") {
			Still guard(*this);
			return JsonAnswer(200, DiagramJson());
		}
		if (path[1] == "events")
			return Events();
		if (path[1] == "files")
			return Files(request);
		if (path[1] == "download")
			return Download();
		if (path[1] == "modules") {
			if (!options.editable)
				return ErrorAnswer(403, "this diagram is not open for editing (vantrel edit opens it so)");
			// Loading every module reaches into the runtime, so it runs under a Still.
			Still guard(*this);
			runtime.Catalog().LoadAll();
			Json modules = Json::array();
			for (Module* module : runtime.Catalog().Loaded())
				modules.push_back(ModuleJson(*module));
			return JsonAnswer(200, Json{{"modules", modules}});
		}
	}
	if (get && api && path.size() == 3 && path[1] == "settings")
		return SettingsOf(path[2]);
	// An empty id segment never names a panel.
	bool panelPath = api && path.size() >= 3 && path[1] == "panel" && !path[2].empty();
	if (get && panelPath && path.size() == 3) {
		Still guard(*this);
		Element* element = runtime.Find(path[2]);
		if (!element)
			return ErrorAnswer(404, "unknown element '" + path[2] + "'");
		if (!element->GetModule().panel)
			return ErrorAnswer(404, "element '" + path[2] + "' has no panel");
		return JsonAnswer(200, PanelSnapshot(*element, access.Folder()));
	}
	if (post && panelPath && path.size() == 4
		&& (path[3] == "open" || path[3] == "close" || path[3] == "input" || path[3] == "choose"))
		return PanelPost(path[2], path[3], request.body);
	if (post && api && path.size() == 2 && path[1] == "edit")
		return Edit(request.body);
	return ErrorAnswer(404, "no such page");
}

HttpResponse WebView::Impl::PanelPost(const std::string& id, const std::string& what, const std::string& body)
{
	// An empty body counts as {}. Parsing without exceptions marks bad JSON as discarded.
	Json input = Json::parse(body.empty() ? "{}" : body, nullptr, false);
	if (input.is_discarded())
		return ErrorAnswer(400, "the body is not JSON");
	WebAnswer answer;
	{
		Still guard(*this);
		Element* element = runtime.Find(id);
		if (!element)
			return ErrorAnswer(404, "unknown element '" + id + "'");
		if (!element->GetModule().panel)
			return ErrorAnswer(404, "element '" + id + "' has no panel");
		if (what == "open") {
			// A nonzero ShowPanel result counts as failure.
			if (element->IsClosed() || element->ShowPanel() != 0)
				answer = WebAnswer{409, Json{{"error", "the panel of '" + id + "' cannot be opened"}}};
		} else if (what == "close") {
			try {
				PanelDriver(*element).Close();
			} catch (const UserError& error) {
				answer = WebAnswer{409, Json{{"error", error.what()}}};
			}
		} else if (what == "choose") {
			// Choose builds its own answer, so the poller is kicked here before returning.
			HttpResponse response = Choose(*element, input);
			Kick();
			return response;
		} else {
			// A text field that holds a path takes only paths in the folder.
			bool typing = input.is_object() && input.contains("action") && input["action"] == "type"
				&& input.contains("view") && input["view"].is_string() && input.contains("text")
				&& input["text"].is_string();
			// For a path control, the typed text must lead into the working folder, and it is
			// rewritten into the form the module takes.
			if (typing) {
				std::string name;
				if (BWindow* window = element->LockPanel()) {
					if (BView* view = platform_input::FindViewByPath(window, input["view"].get<std::string>().c_str()))
						name = view->Name() ? view->Name() : "";
					window->Unlock();
				}
				std::string text = input["text"].get<std::string>();
				// Trailing newlines are left out of the check and put back after the rewritten
				// path. With folder /srv/w and the process running elsewhere, "data.txt\n" is sent
				// as "/srv/w/data.txt\n".
				while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
					text.pop_back();
				// Empty text, and views not named by a path control, pass unchanged.
				if (IsPathControl(*element, name) && !text.empty()) {
					std::optional<std::string> inside = access.InFolder(text);
					if (!inside)
						return ErrorAnswer(403, "\"" + text + "\" is outside the working folder " + access.Folder());
					std::string typed = input["text"].get<std::string>();
					input["text"] = ForModule(text, *inside) + typed.substr(text.size());
				}
			}
			// PanelInput looks the view up again and acts on it.
			answer = PanelInput(*element, input);
		}
	}
	// What the input changed goes out now, not at the next tick.
	Kick();
	// A successful input answers {"ok": true}.
	if (answer.body.empty())
		answer.body = Json{{"ok", true}};
	return JsonAnswer(answer.status, answer.body);
}

// Answers the file chooser the element's panel has open, with a file of
// the working folder.
HttpResponse WebView::Impl::Choose(Element& element, const Json& request)
{
	// The window is locked only to learn that it exists.
	BWindow* window = element.LockPanel();
	if (!window)
		return ErrorAnswer(404, "element '" + element.Id() + "' has no panel");
	window->Unlock();
	BFilePanel* showing = nullptr;
	// When several choosers are showing, the last one listed is answered.
	for (BFilePanel* panel : BFilePanel::PanelsOf(window))
		if (panel->IsShowing())
			showing = panel;
	if (!showing)
		return ErrorAnswer(409, "the panel of '" + element.Id() + "' has no file chooser open");
	if (request.is_object() && request.contains("cancel") && request["cancel"] == true) {
		showing->Cancel();
		// Waits for the panel's thread to handle the cancel before answering.
		platform_input::WaitUntilIdle(window);
		return JsonAnswer(200, Json{{"ok", true}});
	}
	if (!request.is_object() || !request.contains("path") || !request["path"].is_string())
		return ErrorAnswer(400, "\"path\" must be the path of a file in the working folder");
	// The chosen path must resolve inside the working folder. ChooseFile receives the resolved
	// path, in the chooser's own mode.
	std::string wanted = request["path"].get<std::string>();
	std::optional<std::string> inside = access.InFolder(wanted);
	if (!inside)
		return ErrorAnswer(403, "\"" + wanted + "\" is outside the working folder " + access.Folder());
	try {
		ChooseFile(element, *inside, showing->PanelMode() == B_OPEN_PANEL ? "open" : "save");
	} catch (const UserError& error) {
		return ErrorAnswer(409, error.what());
	}
	return JsonAnswer(200, Json{{"ok", true}});
}

HttpResponse WebView::Impl::Files(const HttpRequest& request)
{
	namespace fs = std::filesystem;
	// Without "dir", the working folder itself is listed.
	std::string wanted = request.Param("dir").value_or("");
	std::optional<std::string> folder = access.InFolder(wanted);
	if (!folder)
		return ErrorAnswer(403, "\"" + wanted + "\" is outside the working folder " + access.Folder());
	std::error_code error;
	if (!fs::is_directory(*folder, error))
		return ErrorAnswer(404, "\"" + wanted + "\" is not a folder");
	Json entries = Json::array();
	std::vector<std::pair<bool, std::string>> found;
	for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
		std::string name = it->path().filename().string();
		// Names starting with a dot are left out.
		if (name.empty() || name[0] == '.')
			continue;
		// A link that leads out of the folder is not offered.
		std::optional<std::string> target = access.InFolder(it->path().string());
		if (!target)
			continue;
		// In the pair, false marks a folder, so sorting puts folders before files and orders each
		// group by name, byte by byte.
		found.emplace_back(!fs::is_directory(*target, error), name);
		// The limit applies in directory order, before sorting, so in a larger folder the 5000
		// entries shown are not the first alphabetically.
		if (found.size() >= kFileLimit)
			break;
	}
	std::sort(found.begin(), found.end());
	for (const auto& [file, name] : found) {
		Json entry{{"name", name}, {"folder", !file}};
		if (file)
			entry["size"] = fs::file_size(*folder + "/" + name, error);
		entries.push_back(entry);
	}
	std::string relative = access.Relative(*folder).value_or("");
	Json out{{"dir", relative}, {"entries", entries}, {"root", access.Folder()}};
	if (!relative.empty()) {
		// The parent of "a/b" is "a", and the parent of "a" is the empty string, meaning the
		// folder itself; the folder itself gets no "parent".
		size_t slash = relative.rfind('/');
		out["parent"] = slash == std::string::npos ? "" : relative.substr(0, slash);
	}
	return JsonAnswer(200, out);
}

// Answers with the element's current settings and its module's setting descriptions; a diagram
// that cannot report the settings answers 409.
HttpResponse WebView::Impl::SettingsOf(const std::string& id)
{
	Still guard(*this);
	Element* element = runtime.Find(id);
	if (!element)
		return ErrorAnswer(404, "unknown element '" + id + "'");
	Json module = ModuleJson(element->GetModule());
	Json state;
	try {
		state = diagram.Settings(id);
	} catch (const UserError& error) {
		return ErrorAnswer(409, error.what());
	}
	// "settings" falls back to an empty list when the module's description has none.
	return JsonAnswer(200, Json{{"id", id}, {"module", element->GetModule().Name()}, {"state", state},
		{"settings", module.value("settings", Json::array())}, {"editable", options.editable}});
}

HttpResponse WebView::Impl::Download()
{
	Json saved;
	{
		Still guard(*this);
		try {
			saved = diagram.Save();
		} catch (const UserError& error) {
			return ErrorAnswer(409, error.what());
		}
	}
	// The download is named after the diagram's file, or "diagram.json" when the diagram has none.
	std::string name = std::filesystem::path(diagram.File()).filename().string();
	if (name.empty())
		name = "diagram.json";
	// Control characters, quotes, backslashes and bytes from 0x7f up are removed, so the name fits
	// the quoted header: my"d.json becomes myd.json.
	name.erase(std::remove_if(name.begin(), name.end(),
		[](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x7f; }), name.end());
	HttpResponse response;
	response.body = saved.dump(2) + "\n";
	response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
	return response;
}

// Each op runs under a Still, and a UserError becomes the answer. Its status is 409 unless a
// status was set before the throw: 400 for an unknown op, 403 for a path outside the folder, 409
// when there is nothing to undo.
HttpResponse WebView::Impl::Edit(const std::string& body)
{
	if (!options.editable)
		return ErrorAnswer(403, "this diagram is not open for editing (vantrel edit opens it so)");
	Json request = Json::parse(body, nullptr, false);
	if (request.is_discarded() || !request.is_object())
		return ErrorAnswer(400, "an edit is an object such as {\"op\": \"add\", \"module\": \"Laneset\"}");
	Json answer = Json::object();
	int status = 200;
	{
		Still guard(*this);
		try {
			std::string op = StringField(request, "op");
			if (op == "add") {
				std::optional<Position> position;
				if (const Json* at = Field(request, "position")) {
					position = PositionField(*at);
					if (!position)
						throw UserError("\"position\" must be [x, y]");
				}
				answer["id"] = diagram.Add(StringField(request, "module"), position);
			} else if (op == "remove") {
				diagram.Remove(StringField(request, "id"));
			} else if (op == "move") {
				const Json* positions = Field(request, "positions");
				if (!positions || !positions->is_object())
					throw UserError("\"positions\" must map element ids to [x, y]");
				std::map<std::string, Position> moves;
				for (auto it = positions->begin(); it != positions->end(); ++it) {
					std::optional<Position> position = PositionField(it.value());
					if (!position)
						throw UserError("the position of '" + it.key() + "' must be [x, y]");
					moves[it.key()] = *position;
				}
				const Json* undoable = Field(request, "undoable");
				// "undoable" defaults to true, and a value that is not a boolean also counts as
				// true.
				diagram.Move(moves, !undoable || !undoable->is_boolean() || undoable->get<bool>());
			} else if (op == "connect" || op == "disconnect") {
				PortRef from = PortField(request, "from");
				PortRef to = PortField(request, "to");
				if (op == "connect")
					diagram.Connect(from, to);
				else
					diagram.Disconnect(from, to);
			} else if (op == "label") {
				diagram.SetLabel(StringField(request, "id"), StringField(request, "label"));
			} else if (op == "settings") {
				std::string id = StringField(request, "id");
				const Json* state = Field(request, "state");
				if (!state || !state->is_object())
					throw UserError("\"state\" must be an object of settings");
				Element* element = runtime.Find(id);
				if (!element)
					throw UserError("there is no element '" + id + "'");
				// A path that changes must lead into the working folder.
				Json now = diagram.Settings(id);
				Json given = *state;
				for (auto it = given.begin(); it != given.end(); ++it) {
					// Only path settings whose string value differs from the current one are
					// checked, so a path resent unchanged is accepted as it stands.
					if (!PathSetting(*element, it.key()) || !it.value().is_string()
						|| (now.contains(it.key()) && now[it.key()] == it.value()))
						continue;
					std::string path = it.value().get<std::string>();
					std::optional<std::string> inside = access.InFolder(path);
					// An empty path is allowed and is passed on empty.
					if (!path.empty() && !inside) {
						status = 403;
						throw UserError("\"" + it.key() + "\": \"" + path + "\" is outside the working folder "
							+ access.Folder());
					}
					if (!path.empty())
						it.value() = ForModule(path, *inside);
				}
				diagram.SetSettings(id, given);
			} else if (op == "undo") {
				std::string undone = diagram.Undo();
				if (undone.empty()) {
					status = 409;
					throw UserError("there is nothing to undo");
				}
				answer["undone"] = undone;
			} else if (op == "save") {
				std::string file = diagram.File();
				// A given name must be a non-empty path inside the folder and must not be a
				// folder; without a name, the diagram's own file is used.
				if (const Json* name = Field(request, "name")) {
					if (!name->is_string() || name->get<std::string>().empty())
						throw UserError("\"name\" must be the file's name");
					std::optional<std::string> inside = access.InFolder(name->get<std::string>());
					if (!inside) {
						status = 403;
						throw UserError("\"" + name->get<std::string>() + "\" is outside the working folder "
							+ access.Folder());
					}
					std::error_code error;
					if (std::filesystem::is_directory(*inside, error))
						throw UserError("\"" + name->get<std::string>() + "\" is a folder");
					file = *inside;
				}
				if (file.empty())
					throw UserError("the diagram has no file yet: save it under a name");
				diagram.SaveTo(file);
				answer["file"] = Shown(file);
			} else {
				status = 400;
				throw UserError("unknown edit \"" + op + "\"");
			}
		} catch (const UserError& error) {
			if (status == 200)
				status = 409;
			answer = Json{{"error", error.what()}};
		}
	}
	// Kicked whether or not the edit succeeded.
	Kick();
	if (status == 200) {
		answer["ok"] = true;
		// Reports the diagram's version after the edit, so the page can match it against later
		// diagram events.
		answer["version"] = diagram.Version();
	}
	return JsonAnswer(status, answer);
}

// Server-sent events: the diagram first, then whatever changed since the
// stream last sent it.
HttpResponse WebView::Impl::Events()
{
	HttpResponse response;
	response.contentType = "text/event-stream";
	// Asks the browser to reconnect after 500 ms if the stream drops.
	response.body = "retry: 500\n";
	// In the event-stream format, lines starting with a colon are comments, so the page ignores
	// the keep-alive text.
	response.keepAlive = ": still here\n\n";
	// Each stream keeps its own last-seen version.
	auto seen = std::make_shared<uint64>(0);
	// Under `lock`, appends every entry stamped after this stream's last call: the diagram first,
	// then panels, lines and notes by id. It then records the current version, under the same
	// lock, so no change slips between scan and mark. It returns false once stopping. Because seen
	// starts at 0, the first call covers everything already recorded.
	response.more = [this, seen](std::string* out) {
		std::lock_guard<std::mutex> guard(lock);
		if (stopping)
			return false;
		if (diagramSent.version > *seen)
			*out += "event: diagram\ndata: " + diagramSent.text + "\n\n";
		const std::pair<const char*, std::map<std::string, Sent>*> kinds[] = {
			{"panel", &panels}, {"lines", &lines}, {"notes", &notes}};
		for (const auto& [name, sent] : kinds)
			for (const auto& [id, entry] : *sent)
				if (entry.version > *seen)
					*out += std::string("event: ") + name + "\ndata: " + entry.text + "\n\n";
		*seen = version;
		return true;
	};
	// The first call fills the stream at once.
	response.more(&response.body);
	return response;
}

// Taps the elements already open and chains onto onOpened, so elements opened later are tapped
// too. The hook keeps a reference to Impl, which lives as long as fImpl.
WebView::WebView(Runtime& runtime, LiveDiagram& diagram, WebOptions options)
	: fImpl(std::make_unique<Impl>(runtime, diagram, std::move(options)))
{
	Impl& impl = *fImpl;
	for (const std::string& id : runtime.Ids())
		if (Element* element = runtime.Find(id))
			impl.Tap(*element);
	auto previous = diagram.onOpened;
	diagram.onOpened = [&impl, previous](Element& element) {
		if (previous)
			previous(element);
		impl.Tap(element);
	};
}

namespace {

LiveDiagram& ViewOnly(Runtime& runtime, const DiagramPlan& plan, std::unique_ptr<LiveDiagram>& keep)
{
	keep = std::make_unique<LiveDiagram>(runtime, plan, "");
	return *keep;
}

}  // namespace

// Serves a plan for viewing. The diagram is built and owned here, the options are defaults apart
// from the address and limits, and no onOpened hook is set, so only elements open now get tapped.
WebView::WebView(Runtime& runtime, const DiagramPlan& plan, ServeAddress address, HttpLimits limits)
{
	std::unique_ptr<LiveDiagram> own;
	LiveDiagram& diagram = ViewOnly(runtime, plan, own);
	WebOptions options;
	options.address = std::move(address);
	options.limits = limits;
	fImpl = std::make_unique<Impl>(runtime, diagram, std::move(options));
	fImpl->ownDiagram = std::move(own);
	for (const std::string& id : runtime.Ids())
		if (Element* element = runtime.Find(id))
			fImpl->Tap(*element);
}

WebView::~WebView()
{
	// Stops the server and joins the poller before Impl is destroyed.
	Stop();
}

// A second call does nothing.
void WebView::Start()
{
	Impl& impl = *fImpl;
	if (impl.started)
		return;
	impl.port = impl.server.Listen(impl.options.address.host, impl.options.address.port);
	// The port must be known before requests arrive, since the host check, the cookie name and the
	// URL use it.
	impl.access.SetPort(impl.port);
	// The first poll runs before any request is served, so the first event stream starts with the
	// current state.
	impl.Poll();
	impl.started = true;
	// The handler runs on the server's threads and reaches impl by reference.
	impl.server.Start([&impl](const HttpRequest& request) { return impl.Handle(request); });
	impl.poller = std::thread([&impl] { impl.PollLoop(); });
}

void WebView::Stop()
{
	Impl& impl = *fImpl;
	if (!impl.started)
		return;
	{
		// Setting stopping under the lock wakes the poller and makes the next call of every event
		// stream end.
		std::lock_guard<std::mutex> guard(impl.lock);
		impl.stopping = true;
		impl.kick.notify_all();
	}
	// The server is stopped before the poller is joined.
	impl.server.Stop();
	if (impl.poller.joinable())
		impl.poller.join();
	impl.started = false;
}

int WebView::Port() const
{
	return fImpl->port;
}

const std::string& WebView::Token() const
{
	return fImpl->access.Token();
}

std::string WebView::Url() const
{
	return fImpl->access.Url();
}

}  // namespace vantrel
