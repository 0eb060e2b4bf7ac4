// The web view: the page, the JSON API and the event stream fed by a
// poller that compares panel snapshots. Who may use it is WebAccess's
// to decide; the bytes are HttpServer's to move.

#include <vantrel/Actions.h>
#include <vantrel/HttpServer.h>
#include <vantrel/WebAccess.h>
#include <vantrel/WebView.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vantrel {

// The page's files, built into the binary.
extern const char* const kWebPageHtml;
extern const char* const kWebPageCss;
extern const char* const kWebPageJs;

namespace {

// How often panels are compared with what the page was sent: a change
// reaches the page within this period plus the time to send it.
constexpr auto kPollPeriod = std::chrono::milliseconds(40);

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

HttpResponse Content(const char* text, const char* type)
{
	HttpResponse response;
	response.contentType = type;
	response.body = text;
	return response;
}

}  // namespace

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
	bool digits = !port.empty() && port.size() <= 5
		&& std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
	if (!digits || std::stoi(port) > 65535)
		throw UserError("--serve " + text + ": the port must be a number from 0 to 65535");
	address.port = std::stoi(port);
	return address;
}

struct WebView::Impl {
	Impl(Runtime& runtime, const DiagramPlan& plan, ServeAddress address, HttpLimits limits)
		: runtime(runtime), plan(plan), address(std::move(address)), server(limits), access(this->address.host)
	{
	}

	Runtime& runtime;
	DiagramPlan plan;
	ServeAddress address;
	HttpServer server;
	WebAccess access;
	std::thread poller;
	int port = 0;
	bool started = false;

	std::mutex lock;
	std::condition_variable kick;  // poll now, or stopping
	bool stopping = false;
	bool kicked = false;
	uint64 version = 0;
	struct Panel {
		uint64 version = 0;
		std::string text;
	};
	std::map<std::string, Panel> panels;
	std::string diagram;

	// One input at a time, in the order requests arrive.
	std::mutex inputLock;

	HttpResponse Handle(const HttpRequest& request);
	HttpResponse Route(const HttpRequest& request);
	HttpResponse PanelPost(Element& element, const std::string& what, const std::string& body);
	HttpResponse Events();
	void Poll();
	void PollLoop();
	void Kick();
	Element* PanelElement(const std::string& id, HttpResponse* refusal);
};

void WebView::Impl::Kick()
{
	std::lock_guard<std::mutex> guard(lock);
	kicked = true;
	kick.notify_all();
}

void WebView::Impl::Poll()
{
	bool changed = false;
	for (const ElementPlan& planned : plan.elements) {
		Element* element = runtime.Find(planned.id);
		if (!element || !element->GetModule().panel)
			continue;
		std::string text = Dump(PanelSnapshot(*element));
		std::lock_guard<std::mutex> guard(lock);
		Panel& panel = panels[planned.id];
		if (panel.text != text) {
			panel.text = std::move(text);
			panel.version = ++version;
			changed = true;
		}
	}
	if (changed)
		server.Notify();
}

void WebView::Impl::PollLoop()
{
	while (true) {
		Poll();
		std::unique_lock<std::mutex> guard(lock);
		kick.wait_for(guard, kPollPeriod, [this] { return stopping || kicked; });
		kicked = false;
		if (stopping)
			return;
	}
}

Element* WebView::Impl::PanelElement(const std::string& id, HttpResponse* refusal)
{
	Element* element = runtime.Find(id);
	if (!element) {
		*refusal = JsonAnswer(404, Json{{"error", "unknown element '" + id + "'"}});
		return nullptr;
	}
	if (!element->GetModule().panel) {
		*refusal = JsonAnswer(404, Json{{"error", "element '" + id + "' has no panel"}});
		return nullptr;
	}
	return element;
}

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
	if (get && path.empty())
		return Content(kWebPageHtml, "text/html; charset=utf-8");
	if (get && path.size() == 1 && path[0] == "page.css")
		return Content(kWebPageCss, "text/css; charset=utf-8");
	if (get && path.size() == 1 && path[0] == "page.js")
		return Content(kWebPageJs, "text/javascript; charset=utf-8");
	if (get && path.size() == 2 && path[0] == "api" && path[1] == "diagram") {
		HttpResponse response;
		response.body = diagram;
		return response;
	}
	if (get && path.size() == 2 && path[0] == "api" && path[1] == "events")
		return Events();
	bool panelPath = path.size() >= 3 && path[0] == "api" && path[1] == "panel" && !path[2].empty();
	if (get && panelPath && path.size() == 3) {
		HttpResponse response;
		if (Element* element = PanelElement(path[2], &response))
			response.body = Dump(PanelSnapshot(*element));
		return response;
	}
	if (post && panelPath && path.size() == 4 && (path[3] == "open" || path[3] == "close" || path[3] == "input")) {
		HttpResponse response;
		if (Element* element = PanelElement(path[2], &response))
			response = PanelPost(*element, path[3], request.body);
		return response;
	}
	return JsonAnswer(404, Json{{"error", "no such page"}});
}

HttpResponse WebView::Impl::PanelPost(Element& element, const std::string& what, const std::string& body)
{
	WebAnswer answer;
	{
		std::lock_guard<std::mutex> guard(inputLock);
		if (what == "open") {
			if (element.IsClosed() || element.ShowPanel() != 0)
				answer = WebAnswer{409, Json{{"error", "the panel of '" + element.Id() + "' cannot be opened"}}};
		} else if (what == "close") {
			try {
				PanelDriver(element).Close();
			} catch (const UserError& error) {
				answer = WebAnswer{409, Json{{"error", error.what()}}};
			}
		} else {
			Json input = Json::parse(body, nullptr, false);
			if (input.is_discarded())
				answer = WebAnswer{400, Json{{"error", "the body is not JSON"}}};
			else
				answer = PanelInput(element, input);
		}
	}
	// What the input changed goes out now, not at the next tick.
	Kick();
	if (answer.body.empty())
		answer.body = Json{{"ok", true}};
	return JsonAnswer(answer.status, answer.body);
}

// Server-sent events: the diagram first, then every panel whenever it
// changed since the stream last sent it.
HttpResponse WebView::Impl::Events()
{
	HttpResponse response;
	response.contentType = "text/event-stream";
	response.body = "retry: 500\nevent: diagram\ndata: " + diagram + "\n\n";
	response.keepAlive = ": still here\n\n";
	auto seen = std::make_shared<uint64>(0);
	response.more = [this, seen](std::string* out) {
		std::lock_guard<std::mutex> guard(lock);
		if (stopping)
			return false;
		for (const auto& [id, panel] : panels)
			if (panel.version > *seen)
				*out += "event: panel\ndata: " + panel.text + "\n\n";
		*seen = version;
		return true;
	};
	return response;
}

WebView::WebView(Runtime& runtime, const DiagramPlan& plan, ServeAddress address, HttpLimits limits)
	: fImpl(std::make_unique<Impl>(runtime, plan, std::move(address), limits))
{
}

WebView::~WebView()
{
	Stop();
}

void WebView::Start()
{
	Impl& impl = *fImpl;
	if (impl.started)
		return;
	impl.diagram = Dump(DiagramSnapshot(impl.runtime, impl.plan));
	impl.port = impl.server.Listen(impl.address.host, impl.address.port);
	impl.access.SetPort(impl.port);
	impl.Poll();
	impl.started = true;
	impl.server.Start([&impl](const HttpRequest& request) { return impl.Handle(request); });
	impl.poller = std::thread([&impl] { impl.PollLoop(); });
}

void WebView::Stop()
{
	Impl& impl = *fImpl;
	if (!impl.started)
		return;
	{
		std::lock_guard<std::mutex> guard(impl.lock);
		impl.stopping = true;
		impl.kick.notify_all();
	}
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
