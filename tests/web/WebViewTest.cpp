// The live web view: request checks, panel snapshots, input from the page
// through the input layer, the event stream following the panels, and a
// server that keeps answering whatever its clients do.

// The HTTP library brings zlib, whose headers define ZEXPORT and Z_TEXT
// as macros; the module interface and the item types use both names.
#include <httplib.h>
#undef ZEXPORT
#undef Z_TEXT

#include <VantrelTest.h>

#include <vantrel/Actions.h>
#include <vantrel/WebView.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char* kDiagram = R"({
  "elements": [
    {"id": "kind", "module": "Kindtag", "label": "Notes", "panel": true},
    {"id": "chan", "module": "Laneset", "panel": true, "state": {"channel": 2}},
    {"id": "held", "module": "Unstutter", "panel": true},
    {"id": "pane", "module": "Textpane", "panel": true},
    {"id": "off", "module": "Releaser"}
  ],
  "cords": [{"from": "kind", "to": "chan"}]
})";

// The first view of the tree that satisfies the predicate.
const Json* FindView(const Json& view, const std::function<bool(const Json&)>& match)
{
	// Depth first, a view before its children, so the first match in document order wins; the
	// pointer it returns points into `view` and is only valid while that tree lives.
	if (match(view))
		return &view;
	if (view.contains("children"))
		for (const Json& child : view["children"])
			if (const Json* found = FindView(child, match))
				return found;
	return nullptr;
}

// Matches a view whose label equals `label` once its leading spaces are removed; a view without a
// label compares as "", and an all-space label becomes "" too, because find_first_not_of gives
// npos and erase(0, npos) clears the whole string.
std::function<bool(const Json&)> Labelled(const std::string& label)
{
	// Channel buttons are labelled " 1" to "16".
	return [label](const Json& view) {
		std::string text = view.value("label", "");
		text.erase(0, text.find_first_not_of(' '));
		return text == label;
	};
}

// Reads the event stream in a thread of its own.
class EventReader {
public:
	// The read timeout is long so that a quiet stream is not dropped between events while a test
	// waits.
	EventReader(int port, const std::string& token) : fClient("127.0.0.1", port)
	{
		fClient.set_bearer_token_auth(token);
		fClient.set_read_timeout(60, 0);
		// Started in the body, after every member (the lock, fQuit, the vectors) is built, because
		// the thread uses them all; the destructor joins it before they go.
		fThread = std::thread([this] {
			std::string buffer;
			// Chunks arrive cut anywhere, so the buffer holds any partial event until its blank
			// line comes; for example "event: panel\ndata: {…}\n\nevent: pa" yields one event and
			// keeps "event: pa".
			fClient.Get("/api/events", [&](const char* data, size_t length) {
				buffer.append(data, length);
				size_t end;
				while ((end = buffer.find("\n\n")) != std::string::npos) {
					Take(buffer.substr(0, end));
					buffer.erase(0, end + 2);
				}
				// Returning false from the receiver ends the Get, which lets the thread finish.
				return !fQuit;
			});
		});
	}
	// The flag alone would only be seen when the next chunk arrives; stop() breaks the blocked
	// read so that join() returns.
	~EventReader()
	{
		fQuit = true;
		fClient.stop();
		fThread.join();
	}
	// The panel events seen so far for the element, oldest first.
	std::vector<Json> Panels(const std::string& id)
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<Json> found;
		for (const Json& panel : fPanels)
			if (panel["id"] == id)
				found.push_back(panel);
		return found;
	}
	bool SawDiagram()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fDiagram;
	}

private:
	// Splits one event into lines and keeps only the last "event: " and the last "data: " line;
	// events of any name other than "diagram" or "panel" are dropped.
	void Take(const std::string& event)
	{
		std::string name, data;
		size_t start = 0;
		while (start < event.size()) {
			size_t end = event.find('\n', start);
			// The final line of an event has no newline, so npos takes the rest of the string.
			std::string line = event.substr(start, end == std::string::npos ? std::string::npos : end - start);
			if (line.rfind("event: ", 0) == 0)
				name = line.substr(7);
			else if (line.rfind("data: ", 0) == 0)
				data = line.substr(6);
			start = end == std::string::npos ? event.size() : end + 1;
		}
		std::lock_guard<std::mutex> guard(fLock);
		if (name == "diagram")
			fDiagram = true;
		else if (name == "panel")
			fPanels.push_back(Json::parse(data));
	}

	httplib::Client fClient;
	std::thread fThread;
	std::atomic<bool> fQuit{false};
	std::mutex fLock;
	std::vector<Json> fPanels;
	bool fDiagram = false;
};

// Sends exactly the bytes given, as any program on the machine could, and
// reads what comes back.
class RawClient {
public:
	// A failed connect is reported through EXPECT_EQ and does not abort the test; the 20 s receive
	// timeout bounds every ReadUntil.
	explicit RawClient(int port)
	{
		fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(uint16_t(port));
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		EXPECT_EQ(connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
		timeval timeout{20, 0};
		setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
	}
	~RawClient() { close(fFd); }
	void Send(const std::string& bytes)
	{
		for (size_t sent = 0; sent < bytes.size();) {
			// MSG_NOSIGNAL makes a send to a peer that has closed return an error rather than
			// raise SIGPIPE, so the test process is not killed.
			ssize_t n = send(fFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
			if (n <= 0)
				return;  // the server may close early, having answered
			sent += size_t(n);
		}
	}
	// Reads until `text` arrives after `from`, or until the server closes.
	const std::string& ReadUntil(const std::string& text, size_t from = 0)
	{
		// The search starts at `from` each time, so text received before `from` cannot satisfy it;
		// the loop ends on a match, on close, or on the receive timeout.
		while (Received().find(text, from) == std::string::npos && !fClosed) {
			char buffer[4096];
			ssize_t n = recv(fFd, buffer, sizeof(buffer), 0);
			// A signal interrupting recv is not an end; try again.
			if (n < 0 && errno == EINTR)
				continue;
			if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
				break;  // timed out: neither the text nor the end came
			// Zero is an orderly close; any other error is treated as a close too, which ends the
			// loop.
			if (n <= 0)
				fClosed = true;
			else
				fReceived.append(buffer, size_t(n));
		}
		return fReceived;
	}
	// Everything up to the server's close.
	const std::string& ReadAll() { return ReadUntil(std::string(1, '\0') + "never"); }
	const std::string& Received() const { return fReceived; }
	bool Closed() const { return fClosed; }
	// The code follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 431 Request Header Fields
	// Too Large" gives 431; anything that does not begin with a status line gives -1.
	int Status() const { return fReceived.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(fReceived.c_str() + 9) : -1; }

private:
	int fFd;
	std::string fReceived;
	bool fClosed = false;
};

// Each test gets its own runtime and server; members are built in declaration order (plan,
// runtime, web), and the constructor body then instantiates, starts the runtime, starts the server
// and only then reads its port.
class WebViewTest : public ::testing::Test {
protected:
	WebViewTest()
	{
		Instantiate(runtime, plan, "diagram");
		runtime.Start();
		web.Start();
		client = std::make_unique<httplib::Client>("127.0.0.1", web.Port());
		client->set_bearer_token_auth(web.Token());
	}
	// Stops the server before the client and the runtime are destroyed.
	~WebViewTest() override { web.Stop(); }

	// Every body goes out as application/json; only the form-post case builds its own request.
	httplib::Result Post(const std::string& path, const std::string& body,
		const httplib::Headers& headers = {})
	{
		return client->Post(path.c_str(), headers, body, "application/json");
	}
	// The status of the input post, or -1 when no response came at all.
	int Input(const std::string& id, const Json& input)
	{
		auto result = Post("/api/panel/" + id + "/input", input.dump());
		return result ? result->status : -1;
	}
	// A null Json when the request failed or did not answer 200, so callers can index it without a
	// check.
	Json Panel(const std::string& id)
	{
		auto result = client->Get(("/api/panel/" + id).c_str());
		return result && result->status == 200 ? Json::parse(result->body) : Json();
	}
	// The "path" of the first matching view in the panel, or "" when the panel or the view is
	// missing.
	std::string PathOf(const std::string& id, const std::function<bool(const Json&)>& match)
	{
		Json panel = Panel(id);
		const Json* view = panel.contains("views") ? FindView(panel["views"], match) : nullptr;
		return view ? (*view)["path"].get<std::string>() : "";
	}
	// Sends a note-on on channel index 0 straight through "chan" and reads the low nibble of the
	// first event that comes out, so a result of 2 means status 0x92.
	int Channel()
	{
		ItemList list;
		list.Midi({Ev(0x90, 60, 100)});
		EXPECT_EQ(runtime.Find("chan")->Call("", list), 0);
		return list.events(0).at(0).status & 0x0F;
	}

	// The Host and Authorization lines of a request from a local program.
	std::string Credentials(const WebView& view)
	{
		return "Host: 127.0.0.1:" + std::to_string(view.Port()) + "\r\nAuthorization: Bearer " + view.Token()
			+ "\r\n";
	}

	DiagramPlan plan = ParseDiagram(Json::parse(kDiagram), "diagram");
	Runtime runtime{TestOptions()};
	WebView web{runtime, plan, ServeAddress{}};
	std::unique_ptr<httplib::Client> client;
};

// "off" declares no panel, yet the snapshot still reports it, with false; the cord's "from" is an
// object naming the element.
TEST_F(WebViewTest, SnapshotShowsDiagramAndPanels)
{
	auto diagram = client->Get("/api/diagram");
	ASSERT_TRUE(diagram);
	Json json = Json::parse(diagram->body);
	ASSERT_EQ(json["elements"].size(), 5u);
	EXPECT_EQ(json["elements"][0]["label"], "Notes");
	EXPECT_EQ(json["elements"][4]["panel"], false);
	EXPECT_EQ(json["cords"][0]["from"]["element"], "kind");

	Json chan = Panel("chan");
	EXPECT_EQ(chan["open"], true);
	const Json* three = FindView(chan["views"], Labelled("3"));
	ASSERT_NE(three, nullptr);
	EXPECT_EQ((*three)["value"], 1);  // channel index 2 is shown as "3"
	Json kind = Panel("kind");
	const Json* menu = FindView(kind["views"], [](const Json& v) { return v["kind"] == "menubar"; });
	ASSERT_NE(menu, nullptr);
	EXPECT_FALSE((*menu)["items"].empty());

	// The page and its two assets must all be served to a client that has the token.
	for (const char* page : {"/", "/page.js", "/page.css"}) {
		auto result = client->Get(page);
		ASSERT_TRUE(result);
		EXPECT_EQ(result->status, 200) << page;
	}
}

// The status tells the kind of fault: 404 for an unknown element, path or view (an index too large
// for any panel included), 400 for malformed input, 409 for a well-formed request the control
// cannot do.
TEST_F(WebViewTest, BadRequestsAreRefusedAndTheServerCarriesOn)
{
	std::string button = PathOf("chan", Labelled("10"));
	ASSERT_FALSE(button.empty());
	struct Case {
		const char* method;
		std::string path;
		std::string body;
		int status;
	};
	const Case cases[] = {
		{"GET", "/api/panel/nosuch", "", 404},
		{"GET", "/api/panel/off", "", 404},  // no panel
		{"GET", "/nosuch", "", 404},
		{"POST", "/api/panel/nosuch/input", R"({"action": "click", "view": "/0"})", 404},
		{"POST", "/api/panel/nosuch/open", "{}", 404},
		{"POST", "/api/panel/chan/input", R"({"action": "click", "view": "/9/9/9"})", 404},
		{"POST", "/api/panel/chan/input", R"({"action": "click", "view": "/99999999999999"})", 404},
		{"POST", "/api/panel/chan/input", R"({"action": "click", "view": "0/1"})", 400},
		{"POST", "/api/panel/chan/input", R"({"action": "click"})", 400},
		{"POST", "/api/panel/chan/input", R"({"action": "fly", "view": "/0"})", 400},
		{"POST", "/api/panel/chan/input", R"([1, 2])", 400},
		{"POST", "/api/panel/chan/input", "not json", 400},
		{"POST", "/api/panel/chan/input", R"({"action": "drag", "view": ")" + button + "\"}", 400},
		{"POST", "/api/panel/chan/input", R"({"action": "drag", "view": ")" + button + R"(", "value": 1e99})", 400},
		{"POST", "/api/panel/chan/input", R"({"action": "select", "view": ")" + button + R"(", "rows": [-1]})", 400},
		{"POST", "/api/panel/chan/input", R"({"action": "type", "view": ")" + button + R"(", "text": 5})", 400},
		// Well formed, but the control cannot do it.
		{"POST", "/api/panel/chan/input", R"({"action": "drag", "view": ")" + button + R"(", "value": 3})", 409},
		{"POST", "/api/panel/kind/input", R"({"action": "choose", "item": "No such item"})", 409},
	};
	// Parsing with exceptions off gives a discarded value on which contains() is false, so a
	// non-JSON error body fails the check instead of throwing.
	for (const Case& c : cases) {
		auto result = std::string(c.method) == "GET" ? client->Get(c.path.c_str()) : Post(c.path, c.body);
		ASSERT_TRUE(result) << c.path << " " << c.body;
		EXPECT_EQ(result->status, c.status) << c.method << " " << c.path << " " << c.body;
		EXPECT_TRUE(Json::parse(result->body, nullptr, false).contains("error")) << c.path << " " << c.body;
	}
	// A form post cannot reach the API.
	auto form = client->Post("/api/panel/chan/input", "action=click", "application/x-www-form-urlencoded");
	ASSERT_TRUE(form);
	EXPECT_EQ(form->status, 415);

	// After every refusal the channel is still index 2; one good click on "10" then moves it to
	// index 9.
	EXPECT_EQ(Channel(), 2);
	EXPECT_EQ(Input("chan", {{"action", "click"}, {"view", button}}), 200);
	EXPECT_EQ(Channel(), 9);
}

// Host and Origin must name this server exactly: a loopback Origin whose host differs from the
// Host field, or a Host with another port, is refused as well.
TEST_F(WebViewTest, ForeignHostsAndOriginsAreRefused)
{
	std::string port = std::to_string(web.Port());
	struct Case {
		std::string host;
		std::string origin;
		int status;
	};
	const Case cases[] = {
		{"127.0.0.1:" + port, "", 200},
		{"localhost:" + port, "http://localhost:" + port, 200},
		{"127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
		{"attacker.example:" + port, "", 403},  // a rebound name
		{"127.0.0.1:" + port, "http://attacker.example", 403},
		{"127.0.0.1:" + port, "null", 403},
		{"127.0.0.1:" + port, "http://localhost:" + port, 403},
		{"127.0.0.1:1", "", 403},
	};
	std::string button = PathOf("chan", Labelled("12"));
	int channel = 2;
	// Each case is tried as a GET and as a POST; the channel moves from 2 to 11 (button "12") only
	// on the first accepted POST and stays there, as later accepted posts click the same button.
	for (const Case& c : cases) {
		for (bool post : {false, true}) {
			httplib::Headers headers;
			if (!c.host.empty())
				headers.emplace("Host", c.host);
			if (!c.origin.empty())
				headers.emplace("Origin", c.origin);
			auto result = post ? Post("/api/panel/chan/input", Json{{"action", "click"}, {"view", button}}.dump(),
									 headers)
							   : client->Get("/api/diagram", headers);
			ASSERT_TRUE(result);
			EXPECT_EQ(result->status, c.status) << c.host << " " << c.origin << (post ? " post" : " get");
			if (post && c.status == 200)
				channel = 11;
			EXPECT_EQ(Channel(), channel) << "only an accepted post changes the panel";
		}
	}
}

// Waits until the stream has sent the diagram and a first "chan" panel, so later waits on back()
// have an element to read.
TEST_F(WebViewTest, PanelClosedWhileThePageIsOpen)
{
	EventReader events(web.Port(), web.Token());
	ASSERT_TRUE(WaitFor([&] { return events.SawDiagram() && !events.Panels("chan").empty(); }));
	std::string button = PathOf("chan", Labelled("5"));

	// Closed by a diagram action: the page hears of it, its input is refused.
	PanelDriver(*runtime.Find("chan")).Close();
	ASSERT_TRUE(WaitFor([&] { return events.Panels("chan").back()["open"] == false; }));
	EXPECT_EQ(Input("chan", {{"action", "click"}, {"view", button}}), 409);
	auto close = Post("/api/panel/chan/close", "{}");
	ASSERT_TRUE(close);
	EXPECT_EQ(close->status, 409);
	// Neither the refused input nor the refused close touched the panel: still index 2.
	EXPECT_EQ(Channel(), 2);

	// Opened again from the page, as the host opens panels.
	auto open = Post("/api/panel/chan/open", "{}");
	ASSERT_TRUE(open);
	EXPECT_EQ(open->status, 200);
	ASSERT_TRUE(WaitFor([&] { return events.Panels("chan").back()["open"] == true; }));
	EXPECT_EQ(Input("chan", {{"action", "click"}, {"view", button}}), 200);
	// The click on "5", taken now that the panel is open again, moved it to index 4.
	EXPECT_EQ(Channel(), 4);
	// And closed from the page.
	close = Post("/api/panel/chan/close", "{}");
	ASSERT_TRUE(close);
	EXPECT_EQ(close->status, 200);
	EXPECT_EQ(Panel("chan")["open"], false);
}

TEST_F(WebViewTest, PortChangesReachThePage)
{
	EventReader events(web.Port(), web.Token());
	// The colour of the view named "_background_", or "" when the panel has none.
	auto background = [](const Json& panel) {
		const Json* view = FindView(panel["views"], [](const Json& v) { return v["name"] == "_background_"; });
		return view ? (*view)["color"].get<std::string>() : "";
	};
	ASSERT_TRUE(WaitFor([&] { return !events.Panels("held").empty(); }));
	EXPECT_NE(background(events.Panels("held").back()), "#ff0000");

	// A held key lights the panel red; its release puts it out.
	ItemList on;
	on.Midi({Ev(0x90, 60, 100)});
	// The time is taken before the call, so the printed delay covers the call, the panel update
	// and the stream delivery.
	bigtime_t sent = system_time();
	ASSERT_EQ(runtime.Find("held")->Call("", on), 0);
	ASSERT_TRUE(WaitFor([&] { return background(events.Panels("held").back()) == "#ff0000"; }));
	std::printf("a port's colour change reached the page after %.1f ms\n", (system_time() - sent) / 1000.0);
	ItemList off;
	off.Midi({Ev(0x80, 60, 0)});
	ASSERT_EQ(runtime.Find("held")->Call("", off), 0);
	EXPECT_TRUE(WaitFor([&] { return background(events.Panels("held").back()) != "#ff0000"; }));
}

TEST_F(WebViewTest, ManyQuickInputsAreAllTakenInOrder)
{
	auto Text = [&] {
		Json panel = Panel("pane");
		const Json* view = FindView(panel["views"], [](const Json& v) { return v["kind"] == "text"; });
		return view ? (*view)["text"].get<std::string>() : std::string("<none>");
	};
	std::string field = PathOf("pane", [](const Json& v) { return v["kind"] == "text"; });
	ASSERT_FALSE(field.empty());
	std::string before = Text();

	// One page, one key after the other, as fast as they come.
	std::string typed = "the quick brown fox jumps over the lazy dog";
	// With "replace" false each key is appended, so the field must end with exactly these 43
	// characters after what it held before.
	for (char c : typed)
		ASSERT_EQ(Input("pane", {{"action", "type"}, {"view", field}, {"text", std::string(1, c)},
			{"replace", false}}), 200);
	std::string text = Text();
	ASSERT_EQ(text, before + typed);

	// Several pages at once: every key lands.
	std::vector<std::thread> pages;
	std::atomic<int> failures{0};
	// Four threads with a client each post 15 keys at once; their order against one another is not
	// fixed, so only the count of each digit is checked.
	for (char c : {'1', '2', '3', '4'})
		pages.emplace_back([&, c] {
			httplib::Client page("127.0.0.1", web.Port());
			page.set_bearer_token_auth(web.Token());
			for (int i = 0; i < 15; i++) {
				auto result = page.Post(("/api/panel/pane/input"),
					Json{{"action", "type"}, {"view", field}, {"text", std::string(1, c)}, {"replace", false}}
						.dump(),
					"application/json");
				if (!result || result->status != 200)
					failures++;
			}
		});
	for (std::thread& page : pages)
		page.join();
	EXPECT_EQ(failures, 0);
	text = Text();
	for (char c : {'1', '2', '3', '4'})
		EXPECT_EQ(std::count(text.begin(), text.end(), c), 15) << c;
}

// The printed address carries the token in its query; the token has 32 characters and differs for
// each WebView.
TEST_F(WebViewTest, EveryRequestNeedsThisRunsToken)
{
	std::string token = web.Token();
	std::string port = std::to_string(web.Port());
	EXPECT_EQ(web.Url(), "http://127.0.0.1:" + port + "/?token=" + token);
	EXPECT_EQ(token.size(), 32u);
	WebView other(runtime, plan, ServeAddress{});
	EXPECT_NE(other.Token(), token);

	std::string wrong = token;
	// Flips the last character whatever it is, so `wrong` differs from the token in exactly one
	// place.
	wrong.back() = wrong.back() == '0' ? '1' : '0';
	// The cookie name includes the port, so a cookie set by a server on another port
	// ("vantrel-token-1") does not count.
	std::string cookie = "vantrel-token-" + port;
	std::string button = PathOf("chan", Labelled("7"));
	httplib::Client bare("127.0.0.1", web.Port());
	struct Case {
		std::string query;
		std::string header;
		std::string value;
		int status;
	};
	// A wrong query token is refused even when the cookie holds the right one; a right token under
	// the Basic scheme is refused too.
	const Case cases[] = {
		{"", "", "", 403},
		{"", "Authorization", "Bearer " + token, 200},
		{"", "Authorization", "Bearer " + std::string(32, '0'), 403},
		{"", "Authorization", "Bearer " + token.substr(1), 403},
		{"", "Authorization", "Basic " + token, 403},
		{"?token=" + token, "", "", 200},
		{"?token=" + wrong, "", "", 403},
		{"", "Cookie", cookie + "=" + token, 200},
		{"", "Cookie", "theme=dark; " + cookie + "=" + token, 200},
		{"", "Cookie", "vantrel-token-1=" + token, 403},  // another server's cookie
		{"?token=wrong", "Cookie", cookie + "=" + token, 403},
	};
	int channel = 2;
	// Every case is checked on the page, an asset, the diagram and a panel, then by a click on
	// "7", which moves the channel from 2 to 6 only on the first accepted post.
	for (const Case& c : cases) {
		httplib::Headers headers;
		if (!c.header.empty())
			headers.emplace(c.header, c.value);
		std::string trace = c.query + " " + c.header + ": " + c.value;
		for (const char* path : {"/", "/page.js", "/api/diagram", "/api/panel/chan"}) {
			auto result = bare.Get((path + c.query).c_str(), headers);
			ASSERT_TRUE(result);
			EXPECT_EQ(result->status, c.status) << path << trace;
		}
		auto post = bare.Post(("/api/panel/chan/input" + c.query).c_str(), headers,
			Json{{"action", "click"}, {"view", button}}.dump(), "application/json");
		ASSERT_TRUE(post);
		EXPECT_EQ(post->status, c.status) << trace;
		if (c.status == 200)
			channel = 6;
		EXPECT_EQ(Channel(), channel) << "only a post with the token changes the panel" << trace;
	}
	// The event stream too.
	auto events = bare.Get("/api/events");
	ASSERT_TRUE(events);
	EXPECT_EQ(events->status, 403);

	// The page opened at the printed address keeps the token in a cookie
	// for its own requests, which carry it back.
	auto page = bare.Get(("/?token=" + token).c_str());
	ASSERT_TRUE(page);
	std::string set = page->get_header_value("Set-Cookie");
	EXPECT_EQ(set.rfind(cookie + "=" + token + ";", 0), 0u) << set;
	EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
	EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
}

TEST_F(WebViewTest, ASecondServerOnTheSamePortIsRefused)
{
	// Binds the same address and port as the running server.
	WebView second(runtime, plan, ServeAddress{"127.0.0.1", web.Port()});
	try {
		// Start must throw a UserError naming the port; returning normally fails the test.
		second.Start();
		ADD_FAILURE() << "two servers listen on port " << web.Port();
	} catch (const UserError& error) {
		EXPECT_NE(std::string(error.what()).find("port " + std::to_string(web.Port()) + " is in use"),
			std::string::npos) << error.what();
	}
	// The failed second start must leave the first server answering.
	auto diagram = client->Get("/api/diagram");
	ASSERT_TRUE(diagram);
	EXPECT_EQ(diagram->status, 200);
}

TEST_F(WebViewTest, ManyEventStreamsAndHalfSentRequestsDoNotStopIt)
{
	std::vector<std::unique_ptr<RawClient>> streams, halves;
	// 120 streams are held open, and each must first get its "diagram" event, which shows each one
	// was accepted.
	for (int i = 0; i < 120; i++) {
		streams.push_back(std::make_unique<RawClient>(web.Port()));
		streams.back()->Send("GET /api/events HTTP/1.1\r\n" + Credentials(web) + "\r\n");
	}
	for (auto& stream : streams)
		ASSERT_NE(stream->ReadUntil("event: diagram").find("event: diagram"), std::string::npos);
	// 30 more connections stop in the middle of a header name and never send the rest.
	for (int i = 0; i < 30; i++) {
		halves.push_back(std::make_unique<RawClient>(web.Port()));
		halves.back()->Send("POST /api/panel/pane/input HTTP/1.1\r\n" + Credentials(web) + "Content-Le");
	}

	// Still answering, and every stream hears of what changed.
	auto diagram = client->Get("/api/diagram");
	ASSERT_TRUE(diagram);
	EXPECT_EQ(diagram->status, 200);
	std::string field = PathOf("pane", [](const Json& v) { return v["kind"] == "text"; });
	// Sent with no "replace" field; every open stream must then carry a panel event with the new
	// text, found anywhere in what it has received.
	ASSERT_EQ(Input("pane", {{"action", "type"}, {"view", field}, {"text", "zebra42"}}), 200);
	for (auto& stream : streams)
		ASSERT_NE(stream->ReadUntil("zebra42").find("zebra42"), std::string::npos);
}

TEST_F(WebViewTest, OversizedAndMalformedRequestsAreAnsweredAndTheServerCarriesOn)
{
	// The head already holds Host and Authorization, so fields(98) makes 100 fields and fields(99)
	// makes 101, the first count refused with 431.
	std::string head = "GET /api/diagram HTTP/1.1\r\n" + Credentials(web);
	auto fields = [](int n) {
		std::string text;
		for (int i = 0; i < n; i++)
			text += "X-Field-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
		return text;
	};
	std::string post = "POST /api/panel/pane/input HTTP/1.1\r\n" + Credentials(web)
		+ "Content-Type: application/json\r\n";
	struct Case {
		const char* what;
		std::string request;
		int status;
	};
	const Case cases[] = {
		{"100 header fields", head + fields(98) + "\r\n", 200},
		{"101 header fields", head + fields(99) + "\r\n", 431},
		{"a 20 KB field", head + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
		{"fields without end", head + fields(20000), 431},
		{"a body over 1 MiB", post + "Content-Length: 2000000\r\n\r\n{}", 413},
		{"a chunked body", post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501},
		{"two lengths", post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
		{"no version", "GET /api/diagram\r\n" + Credentials(web) + "\r\n", 400},
		{"a folded line", head + " folded\r\n\r\n", 400},
		{"a bad escape", "GET /api/panel/%zz HTTP/1.1\r\n" + Credentials(web) + "\r\n", 400},
		{"an absolute target", "GET http://127.0.0.1/ HTTP/1.1\r\n" + Credentials(web) + "\r\n", 400},
	};
	// A fresh connection for each case; reading up to the end of the reply head is enough for
	// Status().
	for (const Case& c : cases) {
		RawClient raw(web.Port());
		raw.Send(c.request);
		raw.ReadUntil("\r\n\r\n");
		EXPECT_EQ(raw.Status(), c.status) << c.what << ": " << raw.Received().substr(0, 200);
	}
	auto diagram = client->Get("/api/diagram");
	ASSERT_TRUE(diagram);
	EXPECT_EQ(diagram->status, 200);
}

TEST_F(WebViewTest, SlowClientsGiveWayToNewOnes)
{
	// Only eight connections, and a short request time, so that half-sent requests run out of time
	// within the test.
	HttpLimits limits;
	limits.connections = 8;
	limits.requestTime = 300000;
	WebView small(runtime, plan, ServeAddress{}, limits);
	small.Start();
	std::vector<std::unique_ptr<RawClient>> halves;
	// These eight heads never end, so between them they fill every place.
	for (int i = 0; i < 8; i++) {
		halves.push_back(std::make_unique<RawClient>(small.Port()));
		halves.back()->Send("GET /api/diagram HTTP/1.1\r\n" + Credentials(small));
	}
	// Every place is taken by a request that never ends: a whole one still
	// gets its answer.
	RawClient whole(small.Port());
	// Connection: close lets ReadAll stop when the server closes instead of waiting out the
	// receive timeout.
	whole.Send("GET /api/diagram HTTP/1.1\r\n" + Credentials(small) + "Connection: close\r\n\r\n");
	whole.ReadAll();
	EXPECT_EQ(whole.Status(), 200) << whole.Received().substr(0, 200);
	// And the half-sent ones end: timed out (408), or closed to make room.
	int timedOut = 0;
	// Every half-sent request must end closed; at least seven must have been answered 408, leaving
	// room for one closed without an answer to admit the whole request.
	for (auto& half : halves) {
		half->ReadAll();
		EXPECT_TRUE(half->Closed());
		timedOut += half->Status() == 408;
	}
	EXPECT_GE(timedOut, 7);
}

TEST(ServeAddress, Parsing)
{
	struct Case {
		const char* text;
		const char* host;
		int port;
	};
	for (const Case& c : {Case{"8080", "127.0.0.1", 8080}, Case{"0.0.0.0:80", "0.0.0.0", 80},
			 Case{"[::1]:0", "::1", 0}, Case{"localhost:65535", "localhost", 65535}}) {
		ServeAddress address = ParseServeAddress(c.text);
		EXPECT_EQ(address.host, c.host) << c.text;
		EXPECT_EQ(address.port, c.port) << c.text;
	}
	// Refused: empty text, a name with no port, a port above 65535, a missing host or port, an
	// unbracketed IPv6 host, a negative port, trailing letters and a seven-digit number.
	for (const char* bad : {"", "x", "65536", ":80", "::1:80", "host:", "-1", "80a", "1234567"})
		EXPECT_THROW(ParseServeAddress(bad), UserError) << bad;
}

}  // namespace
