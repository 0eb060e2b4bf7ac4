// The web view's HTTP server: request checks, the page, the JSON API and
// the event stream fed by a poller that compares panel snapshots.

// The HTTP library brings zlib, whose headers define ZEXPORT and Z_TEXT
// as macros; the module interface and the item types use both names.
#include <httplib.h>
#undef ZEXPORT
#undef Z_TEXT

#include <vantrel/Actions.h>
#include <vantrel/WebView.h>

#include <arpa/inet.h>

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
// A comment line on idle event streams, so dead connections are noticed.
constexpr auto kKeepAlive = std::chrono::seconds(5);

std::string Dump(const Json& json)
{
	// Texts from panels need not be UTF-8; never throw on them.
	return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Lower(std::string text)
{
	std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
	return text;
}

bool IsAddress(const std::string& host)
{
	unsigned char buffer[16];
	if (host.size() > 2 && host.front() == '[' && host.back() == ']')
		return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), buffer) == 1;
	return inet_pton(AF_INET, host.c_str(), buffer) == 1;
}

// Splits "host:port" (with "[v6]:port"); false when there is no port.
bool SplitHostPort(const std::string& text, std::string* host, std::string* port)
{
	size_t colon = text.rfind(':');
	if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
		return false;
	if (text.find(':') != colon && text.front() != '[')
		return false;
	*host = text.substr(0, colon);
	*port = text.substr(colon + 1);
	return std::all_of(port->begin(), port->end(), [](unsigned char c) { return std::isdigit(c); });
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
	Impl(Runtime& runtime, const DiagramPlan& plan, ServeAddress address)
		: runtime(runtime), plan(plan), address(std::move(address))
	{
	}

	Runtime& runtime;
	DiagramPlan plan;
	ServeAddress address;
	httplib::Server server;
	std::thread listener;
	std::thread poller;
	int port = 0;
	bool started = false;

	std::mutex lock;
	std::condition_variable changed;  // a panel changed, or stopping
	std::condition_variable kick;  // poll now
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

	bool HostAllowed(const httplib::Request& request) const;
	void Routes();
	void Poll();
	void PollLoop();
	void Kick();
	Element* PanelElement(const httplib::Request& request, httplib::Response& response);
};

bool WebView::Impl::HostAllowed(const httplib::Request& request) const
{
	std::string host, hostPort;
	std::string header = Lower(request.get_header_value("Host"));
	if (!SplitHostPort(header, &host, &hostPort) || hostPort != std::to_string(port))
		return false;
	// A name other than our own is what a rebinding attack looks like;
	// an address cannot be rebound.
	std::string given = Lower(address.host);
	bool named = host == "localhost" || host == given || host == "[" + given + "]" || IsAddress(host);
	if (!named)
		return false;
	if (request.has_header("Origin")) {
		std::string origin = Lower(request.get_header_value("Origin"));
		if (origin != "http://" + header)
			return false;
	}
	return true;
}

void WebView::Impl::Kick()
{
	std::lock_guard<std::mutex> guard(lock);
	kicked = true;
	kick.notify_all();
}

void WebView::Impl::Poll()
{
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
			changed.notify_all();
		}
	}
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

Element* WebView::Impl::PanelElement(const httplib::Request& request, httplib::Response& response)
{
	std::string id = request.matches[1];
	Element* element = runtime.Find(id);
	if (!element) {
		response.status = 404;
		response.set_content(Dump(Json{{"error", "unknown element '" + id + "'"}}), "application/json");
		return nullptr;
	}
	if (!element->GetModule().panel) {
		response.status = 404;
		response.set_content(Dump(Json{{"error", "element '" + id + "' has no panel"}}), "application/json");
		return nullptr;
	}
	return element;
}

void WebView::Impl::Routes()
{
	server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
		response.set_header("Cache-Control", "no-store");
		response.set_header("X-Content-Type-Options", "nosniff");
		response.set_header("X-Frame-Options", "DENY");
		if (!HostAllowed(request)) {
			response.status = 403;
			response.set_content(Dump(Json{{"error", "request from another site or host refused"}}),
				"application/json");
			return httplib::Server::HandlerResponse::Handled;
		}
		if (request.method == "POST"
			&& request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
			response.status = 415;
			response.set_content(Dump(Json{{"error", "posts must be JSON"}}), "application/json");
			return httplib::Server::HandlerResponse::Handled;
		}
		return httplib::Server::HandlerResponse::Unhandled;
	});
	server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
		if (response.body.empty())
			response.set_content(Dump(Json{{"error", "no such page"}}), "application/json");
	});

	server.Get("/", [](const httplib::Request&, httplib::Response& response) {
		response.set_header("Content-Security-Policy",
			"default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
		response.set_content(kWebPageHtml, "text/html; charset=utf-8");
	});
	server.Get("/page.css", [](const httplib::Request&, httplib::Response& response) {
		response.set_content(kWebPageCss, "text/css; charset=utf-8");
	});
	server.Get("/page.js", [](const httplib::Request&, httplib::Response& response) {
		response.set_content(kWebPageJs, "text/javascript; charset=utf-8");
	});
	server.Get("/api/diagram", [this](const httplib::Request&, httplib::Response& response) {
		response.set_content(diagram, "application/json");
	});
	server.Get(R"(/api/panel/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
		if (Element* element = PanelElement(request, response))
			response.set_content(Dump(PanelSnapshot(*element)), "application/json");
	});
	server.Post(R"(/api/panel/([^/]+)/(open|close|input))",
		[this](const httplib::Request& request, httplib::Response& response) {
			Element* element = PanelElement(request, response);
			if (!element)
				return;
			std::string what = request.matches[2];
			WebAnswer answer;
			{
				std::lock_guard<std::mutex> guard(inputLock);
				if (what == "open") {
					if (element->IsClosed() || element->ShowPanel() != 0)
						answer = WebAnswer{409, Json{{"error", "the panel of '" + element->Id()
							+ "' cannot be opened"}}};
				} else if (what == "close") {
					try {
						PanelDriver(*element).Close();
					} catch (const UserError& error) {
						answer = WebAnswer{409, Json{{"error", error.what()}}};
					}
				} else {
					Json input = Json::parse(request.body, nullptr, false);
					if (input.is_discarded())
						answer = WebAnswer{400, Json{{"error", "the body is not JSON"}}};
					else
						answer = PanelInput(*element, input);
				}
			}
			// What the input changed goes out now, not at the next tick.
			Kick();
			if (answer.body.empty())
				answer.body = Json{{"ok", true}};
			response.status = answer.status;
			response.set_content(Dump(answer.body), "application/json");
		});
	server.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
		auto seen = std::make_shared<uint64>(0);
		auto first = std::make_shared<bool>(true);
		response.set_chunked_content_provider("text/event-stream",
			[this, seen, first](size_t, httplib::DataSink& sink) {
				std::string out;
				if (*first) {
					*first = false;
					out = "retry: 500\nevent: diagram\ndata: " + diagram + "\n\n";
				}
				{
					std::unique_lock<std::mutex> guard(lock);
					if (out.empty())
						changed.wait_for(guard, kKeepAlive, [&] { return stopping || version > *seen; });
					if (stopping) {
						guard.unlock();
						sink.done();
						return true;
					}
					for (const auto& [id, panel] : panels)
						if (panel.version > *seen)
							out += "event: panel\ndata: " + panel.text + "\n\n";
					*seen = version;
				}
				if (out.empty())
					out = ": still here\n\n";
				return sink.write(out.data(), out.size());
			});
	});
}

WebView::WebView(Runtime& runtime, const DiagramPlan& plan, ServeAddress address)
	: fImpl(std::make_unique<Impl>(runtime, plan, std::move(address)))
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
	impl.Routes();
	impl.server.set_payload_max_length(1 << 20);
	// Short, so that stopping does not wait long for idle connections.
	impl.server.set_keep_alive_timeout(1);
	impl.server.set_read_timeout(5, 0);
	impl.server.new_task_queue = [] { return new httplib::ThreadPool(16); };
	const std::string& host = impl.address.host;
	if (impl.address.port == 0) {
		impl.port = impl.server.bind_to_any_port(host);
		if (impl.port < 0)
			throw UserError("--serve: cannot listen on " + host + ": no port is free or the host is unknown");
	} else {
		if (!impl.server.bind_to_port(host, impl.address.port))
			throw UserError("--serve: cannot listen on " + host + ":" + std::to_string(impl.address.port)
				+ ": the port is taken or the host is unknown");
		impl.port = impl.address.port;
	}
	impl.Poll();
	impl.started = true;
	impl.poller = std::thread([&impl] { impl.PollLoop(); });
	impl.listener = std::thread([&impl] { impl.server.listen_after_bind(); });
	// Stopping only reaches a server that is running: wait until it is.
	for (int i = 0; i < 5000 && !impl.server.is_running(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebView::Stop()
{
	Impl& impl = *fImpl;
	if (!impl.started)
		return;
	{
		std::lock_guard<std::mutex> guard(impl.lock);
		impl.stopping = true;
		impl.changed.notify_all();
		impl.kick.notify_all();
	}
	impl.server.stop();
	if (impl.listener.joinable())
		impl.listener.join();
	if (impl.poller.joinable())
		impl.poller.join();
	impl.started = false;
}

int WebView::Port() const
{
	return fImpl->port;
}

std::string WebView::Url() const
{
	std::string host = fImpl->address.host;
	if (host.find(':') != std::string::npos)
		host = "[" + host + "]";
	return "http://" + host + ":" + std::to_string(fImpl->port) + "/";
}

}  // namespace vantrel
