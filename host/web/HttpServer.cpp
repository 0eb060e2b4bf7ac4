// The web view's HTTP server: a poll loop over every connection, a queue
// of whole requests for the workers, and their answers back to the loop.

#include <vantrel/HttpServer.h>
#include <vantrel/Runtime.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace vantrel {

namespace {

// How long a connection that is being closed may still send (its reads
// are discarded), so that it reads the answer before the close resets it.
constexpr bigtime_t kLinger = 1000000;
// A stream whose client reads nothing gives way beyond this much unsent.
constexpr size_t kStreamBacklog = 1 << 20;
// Reads and writes are done in pieces of this size.
constexpr size_t kPiece = 64 * 1024;

// Codes not listed map to "OK" below 400 and to "Error" from 400 up.
const char* Reason(int status)
{
	switch (status) {
		case 200: return "OK";
		case 400: return "Bad Request";
		case 403: return "Forbidden";
		case 404: return "Not Found";
		case 405: return "Method Not Allowed";
		case 408: return "Request Timeout";
		case 409: return "Conflict";
		case 413: return "Content Too Large";
		case 415: return "Unsupported Media Type";
		case 431: return "Request Header Fields Too Large";
		case 500: return "Internal Server Error";
		case 501: return "Not Implemented";
		case 503: return "Service Unavailable";
		default: return status < 400 ? "OK" : "Error";
	}
}

// Folds only ASCII letters; header names are stored folded this way, and the Connection value is
// folded the same way before it is searched.
std::string Lower(std::string_view text)
{
	std::string out(text);
	for (char& c : out)
		if (c >= 'A' && c <= 'Z')
			c = char(c - 'A' + 'a');
	return out;
}

// The NUL test is needed because strchr also finds a string's terminating NUL, which would
// otherwise count as a token character.
bool IsTokenChar(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
		|| (c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// Percent-decoding; '+' is a space in a query. False for a bad escape.
bool Decode(std::string_view text, bool query, std::string* out)
{
	out->clear();
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '%') {
			// A percent sign needs two more characters: "%4" at the end fails, while "%41" gives
			// 'A' (4 × 16 + 1 = 65).
			if (i + 2 >= text.size())
				return false;
			int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
			if (high < 0 || low < 0)
				return false;
			out->push_back(char(high * 16 + low));
			i += 2;
		} else if (query && text[i] == '+') {
			out->push_back(' ');
		} else {
			out->push_back(text[i]);
		}
	}
	return true;
}

// Strips only spaces and tabs, as in header values and cookie pairs.
std::string_view Trim(std::string_view text)
{
	while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
		text.remove_prefix(1);
	while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
		text.remove_suffix(1);
	return text;
}

// Builds {"error":"..."} and escapes only quotes and backslashes; the message is otherwise copied
// as it is.
std::string ErrorBody(const std::string& what)
{
	std::string body = "{\"error\":\"";
	for (char c : what)
		if (c == '"' || c == '\\')
			body += '\\', body += c;
		else
			body += c;
	return body + "\"}";
}

// Why a request head cannot be served: its status and message.
struct Refusal {
	int status = 0;
	std::string what;
};

}  // namespace

// The comparison is exact and ParseHead stores names in lower case, so callers must pass
// lower-case names; the first matching field wins.
const std::string* HttpRequest::Find(std::string_view name) const
{
	for (const auto& [field, value] : headers)
		if (field == name)
			return &value;
	return nullptr;
}

std::string HttpRequest::Header(std::string_view name) const
{
	const std::string* value = Find(name);
	return value ? *value : std::string();
}

// Returns the first pair whose decoded key equals name. A key with no '=' gives an empty string
// ("a=1&b" yields "" for b), and so does a value with a bad escape. Pairs whose key does not
// decode are skipped.
std::optional<std::string> HttpRequest::Param(std::string_view name) const
{
	std::string_view rest = query;
	while (!rest.empty()) {
		size_t amp = rest.find('&');
		std::string_view pair = rest.substr(0, amp);
		rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
		size_t equals = pair.find('=');
		std::string key, value;
		if (!Decode(pair.substr(0, equals), true, &key) || key != name)
			continue;
		if (equals != std::string_view::npos && Decode(pair.substr(equals + 1), true, &value))
			return value;
		return std::string();
	}
	return std::nullopt;
}

// Searches every cookie field in order; pairs are split on ';' and trimmed, and a pair with no '='
// is ignored.
std::optional<std::string> HttpRequest::Cookie(std::string_view name) const
{
	for (const auto& [field, value] : headers) {
		if (field != "cookie")
			continue;
		std::string_view rest = value;
		while (!rest.empty()) {
			size_t semicolon = rest.find(';');
			std::string_view pair = Trim(rest.substr(0, semicolon));
			rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
			size_t equals = pair.find('=');
			if (equals != std::string_view::npos && Trim(pair.substr(0, equals)) == name)
				return std::string(Trim(pair.substr(equals + 1)));
		}
	}
	return std::nullopt;
}

// The loop thread alone owns the connections. Workers see only Jobs taken from a queue under lock,
// and return Done entries through the same lock before waking the loop through the eventfd.
struct HttpServer::Impl {
	explicit Impl(HttpLimits limits) : limits(limits) {}

	enum class State {
		Reading,  // waiting for (the rest of) a request
		Handling,  // a worker has the request
		Writing,  // sending an answer
		Streaming,  // an open-ended answer
		Lingering,  // answered and shut for writing; reads are discarded
	};
	struct Connection {
		int fd = -1;
		State state = State::Reading;
		std::string in;
		size_t scanned = 0;  // bytes of `in` searched for the end of the head
		size_t lines = 0;  // head lines seen so far
		size_t headEnd = 0;  // when the head is whole: its length
		size_t bodyLength = 0;
		// ParseHead sets keepAlive from the request; refusals and streamed answers force it to
		// false.
		bool keepAlive = true;
		std::string out;
		size_t sent = 0;
		bigtime_t began = 0;  // first byte of the request under way; 0 for none
		bigtime_t progress = 0;  // last byte moved either way, or the last state change
		bigtime_t lastWrite = 0;
		// A stream producer appends to the string it is given and returns false when it will give
		// nothing more.
		std::function<bool(std::string*)> more;
		// Appended when a stream has sent everything and stayed quiet for keepAliveTime.
		std::string keepAliveText;
		HttpRequest request;
	};
	struct Job {
		uint64 id;
		HttpRequest request;
	};
	struct Done {
		uint64 id;
		HttpResponse response;
	};

	HttpLimits limits;
	Handler handler;
	int listener = -1;
	int wake = -1;
	std::thread loop;
	std::vector<std::thread> workers;
	// Read by the loop and by the workers' wait predicate; Notify sets notified so that the next
	// turn of the loop calls FeedStreams.
	std::atomic<bool> stopping{false};
	std::atomic<bool> notified{false};

	// Only the loop touches the connections.
	std::map<uint64, Connection> connections;
	uint64 nextId = 1;
	// While this lies in the future, the listener is left out of poll, so a lack of descriptors
	// does not make the loop spin.
	bigtime_t listenerPausedUntil = 0;

	std::mutex lock;  // guards jobs and done
	std::condition_variable jobReady;
	std::deque<Job> jobs;
	std::deque<Done> done;

	void Wake();
	void Loop();
	void Work();
	void Accept(bigtime_t now);
	bool MakeRoom();
	void Read(uint64 id, Connection& c, bigtime_t now);
	void Write(Connection& c, bigtime_t now);
	void TakeInput(uint64 id, Connection& c, bigtime_t now);
	std::optional<Refusal> ParseHead(Connection& c);
	void Answer(Connection& c, const HttpResponse& response, bigtime_t now);
	void Refuse(Connection& c, int status, const std::string& what, bigtime_t now);
	void Finish(uint64 id, Connection& c, bigtime_t now);
	void Close(uint64 id);
	bigtime_t Deadline(const Connection& c) const;
	void Expire(uint64 id, Connection& c, bigtime_t now);
	void TakeDone(bigtime_t now);
	void FeedStreams();
};

void HttpServer::Impl::Wake()
{
	uint64_t one = 1;
	// The eventfd adds to a counter that the loop reads and resets, so many wakes before a turn
	// are handled as one.
	ssize_t written = write(wake, &one, sizeof(one));
	(void)written;  // a full counter already wakes the loop
}

void HttpServer::Impl::Work()
{
	while (true) {
		Job job;
		{
			std::unique_lock<std::mutex> guard(lock);
			jobReady.wait(guard, [this] { return stopping || !jobs.empty(); });
			// Stop is checked before taking a job, so jobs still queued at shutdown are dropped
			// unanswered.
			if (stopping)
				return;
			job = std::move(jobs.front());
			jobs.pop_front();
		}
		HttpResponse response;
		try {
			response = handler(job.request);
		} catch (const std::exception& error) {
			// A handler that throws is answered with a 500 status and the exception's message as
			// JSON.
			response = HttpResponse{500, "application/json", ErrorBody(error.what()), {}, {}, {}};
		}
		{
			std::lock_guard<std::mutex> guard(lock);
			done.push_back(Done{job.id, std::move(response)});
		}
		Wake();
	}
}

void HttpServer::Impl::Close(uint64 id)
{
	auto it = connections.find(id);
	if (it == connections.end())
		return;
	close(it->second.fd);
	connections.erase(it);
}

// Room for one more connection: the one that has waited longest without
// a whole request (or is only lingering) goes. False when every
// connection is busy with a request, an answer or a stream.
bool HttpServer::Impl::MakeRoom()
{
	if (connections.size() < limits.connections)
		return true;
	uint64 victim = 0;
	bigtime_t oldest = 0;
	for (const auto& [id, c] : connections) {
		if (c.state != State::Reading && c.state != State::Lingering)
			continue;
		// Lingering connections rank as 0 and so go first. A reading connection ranks by when its
		// request began, or by its last progress if none has begun: one idle since 3 loses to one
		// whose request began at 5.
		bigtime_t since = c.state == State::Lingering ? 0 : (c.began ? c.began : c.progress);
		if (!victim || since < oldest) {
			victim = id;
			oldest = since;
		}
	}
	if (!victim)
		return false;
	Close(victim);
	return true;
}

void HttpServer::Impl::Accept(bigtime_t now)
{
	while (true) {
		int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd < 0) {
			if (errno == EINTR || errno == ECONNABORTED)
				continue;
			// Out of descriptors: try again a little later, without spinning.
			if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
				listenerPausedUntil = now + 100000;
			return;
		}
		// When every connection is busy, a fixed 503 is sent without blocking and the socket is
		// closed; accepting then continues.
		if (!MakeRoom()) {
			static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
										"Connection: close\r\n\r\n";
			ssize_t written = send(fd, kBusy, sizeof(kBusy) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
			(void)written;
			close(fd);
			continue;
		}
		// Ids start at 1 and are never reused, so 0 can mean "no victim" in MakeRoom, and a late
		// answer never reaches a new connection.
		Connection& c = connections[nextId++];
		c.fd = fd;
		c.progress = now;
	}
}

std::optional<Refusal> HttpServer::Impl::ParseHead(Connection& c)
{
	HttpRequest& request = c.request;
	request = HttpRequest{};
	std::string_view head(c.in.data(), c.headEnd);
	std::vector<std::string_view> lines;
	// The head is split into lines up to the first empty line. A CR is stripped only at a line's
	// end, so any CR still inside a line is refused below.
	while (!head.empty()) {
		size_t newline = head.find('\n');
		std::string_view line = head.substr(0, newline);
		head = newline == std::string_view::npos ? std::string_view() : head.substr(newline + 1);
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		if (line.empty())
			break;
		lines.push_back(line);
	}
	if (lines.empty())
		return Refusal{400, "no request line"};
	for (std::string_view line : lines)
		for (char ch : line)
			if (ch == '\0' || ch == '\r')
				return Refusal{400, "a control character in the request head"};

	// METHOD SP TARGET SP HTTP/1.x
	std::string_view line = lines[0];
	// The request line must contain exactly two spaces.
	size_t first = line.find(' ');
	size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
	if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
		return Refusal{400, "the request line is not METHOD TARGET HTTP/1.1"};
	request.method = std::string(line.substr(0, first));
	request.target = std::string(line.substr(first + 1, second - first - 1));
	std::string_view version = line.substr(second + 1);
	if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(), IsTokenChar))
		return Refusal{400, "a bad method"};
	if (version != "HTTP/1.1" && version != "HTTP/1.0")
		return Refusal{400, "only HTTP/1.0 and HTTP/1.1 are spoken here"};
	if (request.target.empty() || request.target.front() != '/')
		return Refusal{400, "the target must be a path"};
	// The query is split off before decoding, and the path is split on '/' before each segment is
	// decoded, so "%2F" stays inside one segment. "/a/b%20c?x=1" gives the segments a and "b c"
	// with the query "x=1".
	std::string_view target = request.target;
	size_t question = target.find('?');
	if (question != std::string_view::npos) {
		request.query = std::string(target.substr(question + 1));
		target = target.substr(0, question);
	}
	target.remove_prefix(1);
	while (true) {
		size_t slash = target.find('/');
		std::string segment;
		if (!Decode(target.substr(0, slash), false, &segment))
			return Refusal{400, "a bad escape in the path"};
		request.segments.push_back(std::move(segment));
		if (slash == std::string_view::npos)
			break;
		target = target.substr(slash + 1);
	}
	// "/" alone would give one empty segment; it becomes an empty list. "/a/" still ends with an
	// empty segment.
	if (request.segments.size() == 1 && request.segments[0].empty())
		request.segments.clear();

	std::optional<size_t> length;
	for (size_t i = 1; i < lines.size(); i++) {
		std::string_view field = lines[i];
		size_t colon = field.find(':');
		std::string_view name = field.substr(0, colon);
		if (colon == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
			return Refusal{400, "a bad header line"};
		request.headers.emplace_back(Lower(name), std::string(Trim(field.substr(colon + 1))));
		const auto& [key, value] = request.headers.back();
		if (key == "transfer-encoding")
			return Refusal{501, "request bodies are sent with a Content-Length"};
		if (key == "content-length") {
			bool digits = std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
			// At most 18 digits, so std::stoull cannot overflow. A repeated Content-Length with
			// the same value is accepted.
			if (value.empty() || value.size() > 18 || !digits)
				return Refusal{400, "a bad Content-Length"};
			size_t n = std::stoull(value);
			if (length && *length != n)
				return Refusal{400, "two different Content-Lengths"};
			length = n;
		}
	}
	c.bodyLength = length.value_or(0);
	if (c.bodyLength > limits.bodyBytes)
		return Refusal{413, "the body is larger than " + std::to_string(limits.bodyBytes) + " bytes"};
	std::string connection = Lower(request.Header("connection"));
	// HTTP/1.1 keeps the connection open unless "close" appears in the Connection value; HTTP/1.0
	// keeps it open only when "keep-alive" appears. Both are substring searches.
	c.keepAlive = version == "HTTP/1.1" ? connection.find("close") == std::string::npos
										 : connection.find("keep-alive") != std::string::npos;
	return std::nullopt;
}

void HttpServer::Impl::Answer(Connection& c, const HttpResponse& response, bigtime_t now)
{
	bool stream = bool(response.more);
	// A stream has no Content-Length, so only closing the connection can end it.
	if (stream)
		c.keepAlive = false;
	std::string& out = c.out;
	out = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
	out += "Content-Type: " + response.contentType + "\r\n";
	if (!stream)
		out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
	out += c.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
	for (const auto& [name, value] : response.headers)
		out += name + ": " + value + "\r\n";
	out += "\r\n";
	out += response.body;
	c.sent = 0;
	c.progress = c.lastWrite = now;
	c.state = stream ? State::Streaming : State::Writing;
	if (stream) {
		c.more = response.more;
		c.keepAliveText = response.keepAlive;
		// The producer is called once right away, so its first piece goes out with the head.
		if (!c.more(&c.out))
			c.more = nullptr;  // ends once what it gave is sent
	}
}

void HttpServer::Impl::Refuse(Connection& c, int status, const std::string& what, bigtime_t now)
{
	c.keepAlive = false;
	Answer(c, HttpResponse{status, "application/json", ErrorBody(what), {}, {}, {}}, now);
}

// Takes whole requests out of the input: hands one to the workers, or
// refuses it.
void HttpServer::Impl::TakeInput(uint64 id, Connection& c, bigtime_t now)
{
	// Only a connection waiting for a request takes input; while a request is handled or answered,
	// its following bytes stay in `in`.
	if (c.state != State::Reading)
		return;
	if (!c.in.empty() && !c.began)
		c.began = now;
	if (!c.headEnd) {
		// Look for the empty line that ends the head, counting lines.
		while (c.scanned < c.in.size()) {
			size_t newline = c.in.find('\n', c.scanned);
			if (newline == std::string::npos) {
				c.scanned = c.in.size();
				break;
			}
			size_t start = c.scanned;
			c.scanned = newline + 1;
			bool empty = newline == start || (newline == start + 1 && c.in[start] == '\r');
			// Leading empty lines are dropped from the buffer entirely, so scanned restarts at 0
			// and they count toward no limit.
			if (empty && c.lines == 0) {
				// Empty lines before a request are tolerated.
				c.in.erase(0, c.scanned);
				c.scanned = 0;
				continue;
			}
			if (empty) {
				c.headEnd = c.scanned;
				break;
			}
			// lines also counts the request line, hence the + 1: with headers at 100, the 101st
			// header field is refused.
			if (++c.lines > limits.headers + 1) {
				Refuse(c, 431, "more than " + std::to_string(limits.headers) + " header fields", now);
				return;
			}
		}
		if (!c.headEnd) {
			// An unfinished head that is already larger than the limit is refused now rather than
			// waiting for its end.
			if (c.in.size() > limits.headBytes)
				Refuse(c, 431, "the request head is larger than " + std::to_string(limits.headBytes) + " bytes",
					now);
			return;
		}
		// A whole head can arrive in a single read, so its length is checked again once its end is
		// found.
		if (c.headEnd > limits.headBytes) {
			Refuse(c, 431, "the request head is larger than " + std::to_string(limits.headBytes) + " bytes", now);
			return;
		}
		if (std::optional<Refusal> refusal = ParseHead(c)) {
			Refuse(c, refusal->status, refusal->what, now);
			return;
		}
	}
	if (c.in.size() < c.headEnd + c.bodyLength)
		return;
	// Bytes after this body, such as a pipelined next request, stay in `in`; Finish hands them to
	// TakeInput once this answer has gone out.
	c.request.body = c.in.substr(c.headEnd, c.bodyLength);
	c.in.erase(0, c.headEnd + c.bodyLength);
	c.scanned = 0;
	c.lines = 0;
	c.headEnd = 0;
	c.began = 0;
	c.state = State::Handling;
	{
		std::lock_guard<std::mutex> guard(lock);
		jobs.push_back(Job{id, std::move(c.request)});
	}
	jobReady.notify_one();
}

void HttpServer::Impl::Read(uint64 id, Connection& c, bigtime_t now)
{
	char buffer[kPiece];
	// A few pieces per turn, so that no client holds the loop.
	for (int piece = 0; piece < 16; piece++) {
		// Never more than a request can be: the rest waits in the socket.
		size_t room = limits.headBytes + limits.bodyBytes + 1;
		// Reads that arrive in any state other than Reading are discarded; Handling connections
		// are not polled at all.
		bool discard = c.state != State::Reading;
		if (!discard && c.in.size() >= room)
			return;
		ssize_t got = recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			return;
		// A zero-byte read or an error closes the connection at once, even with an answer pending.
		if (got <= 0) {
			// The client is gone, or has sent all it will: a request still
			// under way can never end.
			Close(id);
			return;
		}
		c.progress = now;
		if (discard)
			continue;
		c.in.append(buffer, size_t(got));
		TakeInput(id, c, now);
		// Reading stops at a whole request so that the bytes after it wait until the answer has
		// gone out.
		if (c.state != State::Reading)
			return;
	}
}

// After an answer: the next request, if the connection stays open.
void HttpServer::Impl::Finish(uint64 id, Connection& c, bigtime_t now)
{
	c.out.clear();
	c.sent = 0;
	c.progress = now;
	if (c.keepAlive) {
		c.state = State::Reading;
		// A pipelined request already in `in` may be taken right away here, without waiting for
		// another read.
		TakeInput(id, c, now);
		return;
	}
	// Shut for writing, and read until the client closes, so that what it
	// still sends cannot reset the connection before it read the answer.
	shutdown(c.fd, SHUT_WR);
	c.state = State::Lingering;
}

void HttpServer::Impl::Write(Connection& c, bigtime_t now)
{
	while (c.sent < c.out.size()) {
		ssize_t wrote = send(c.fd, c.out.data() + c.sent, std::min(c.out.size() - c.sent, kPiece),
			MSG_NOSIGNAL | MSG_DONTWAIT);
		if (wrote < 0 && errno == EINTR)
			continue;
		if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			return;
		// After a hard send error, the state becomes Writing with nothing left to send and
		// keepAlive off, so the loop's Finish shuts the connection and lets it linger until it
		// closes.
		if (wrote < 0) {
			// The client is gone: nothing more to send.
			c.out.clear();
			c.sent = 0;
			c.more = nullptr;
			c.keepAlive = false;
			c.state = State::Writing;
			return;
		}
		c.sent += size_t(wrote);
		c.progress = c.lastWrite = now;
	}
	c.out.clear();
	c.sent = 0;
}

bigtime_t HttpServer::Impl::Deadline(const Connection& c) const
{
	switch (c.state) {
		case State::Reading:
			// A request under way is held to requestTime from its first byte; an idle connection
			// is held to idleTime from its last progress.
			return c.began ? c.began + limits.requestTime : c.progress + limits.idleTime;
		case State::Handling:
			// Handlers are not timed; a Handling connection waits for its worker however long that
			// takes.
			return B_INFINITE_TIMEOUT;
		case State::Writing:
			return c.progress + limits.sendTime;
		case State::Streaming:
			// A stream that has sent everything is due for keepAliveText at keepAliveTime after
			// its last write.
			return c.sent < c.out.size() ? c.progress + limits.sendTime : c.lastWrite + limits.keepAliveTime;
		case State::Lingering:
			return c.progress + kLinger;
	}
	return B_INFINITE_TIMEOUT;
}

void HttpServer::Impl::Expire(uint64 id, Connection& c, bigtime_t now)
{
	if (now < Deadline(c))
		return;
	// A request that started but did not finish in time gets a 408, and one attempt to send it is
	// made at once.
	if (c.state == State::Reading && c.began) {
		Refuse(c, 408, "the request did not arrive whole in time", now);
		Write(c, now);
		return;
	}
	// An idle stream is not closed; it gets keepAliveText and a new deadline.
	if (c.state == State::Streaming && c.sent >= c.out.size()) {
		c.out += c.keepAliveText;
		c.lastWrite = now;
		return;
	}
	// Every other expiry closes: an idle keep-alive connection, an answer that is too slow to
	// send, or a linger that is over.
	Close(id);
}

void HttpServer::Impl::TakeDone(bigtime_t now)
{
	std::deque<Done> finished;
	{
		std::lock_guard<std::mutex> guard(lock);
		// Swapping under the lock lets Answer run without holding it; answers for connections that
		// have since closed are dropped.
		finished.swap(done);
	}
	for (Done& d : finished) {
		auto it = connections.find(d.id);
		if (it != connections.end())
			Answer(it->second, d.response, now);
	}
}

void HttpServer::Impl::FeedStreams()
{
	// Producers are asked for more only after Notify, not on every turn.
	for (auto& [id, c] : connections)
		if (c.state == State::Streaming && c.more && !c.more(&c.out))
			c.more = nullptr;  // ends once what it gave is sent
}

void HttpServer::Impl::Loop()
{
	std::vector<pollfd> fds;
	std::vector<uint64> ids;
	while (!stopping) {
		bigtime_t now = system_time();
		// The loop wakes at least once a second, even with no deadline sooner.
		bigtime_t next = now + 1000000;
		fds.clear();
		ids.clear();
		fds.push_back(pollfd{wake, POLLIN, 0});
		if (now >= listenerPausedUntil)
			fds.push_back(pollfd{listener, POLLIN, 0});
		else
			next = std::min(next, listenerPausedUntil);
		size_t first = fds.size();
		for (auto& [id, c] : connections) {
			// Nothing is read while a request is handled or answered (what
			// follows is the next request); a handled one is not even
			// watched, since a hang-up would wake the loop again and again.
			short events = 0;
			if (c.state != State::Handling && c.state != State::Writing)
				events |= POLLIN;
			if (c.sent < c.out.size())
				events |= POLLOUT;
			// An fd of -1 makes poll ignore the entry, so a Handling connection is not watched,
			// but its slot keeps fds aligned with ids.
			fds.push_back(pollfd{c.state == State::Handling ? -1 : c.fd, events, 0});
			ids.push_back(id);
			next = std::min(next, Deadline(c));
		}
		// The microsecond gap is rounded up to poll's milliseconds: a gap of 1500 gives 2.
		int timeout = int(std::max<bigtime_t>(0, (next - now + 999) / 1000));
		int ready = poll(fds.data(), fds.size(), timeout);
		// Any poll error other than an interrupt ends the loop, which then closes every
		// connection.
		if (ready < 0 && errno != EINTR)
			break;
		now = system_time();
		if (fds[0].revents & POLLIN) {
			uint64_t count;
			ssize_t got = read(wake, &count, sizeof(count));
			(void)got;
		}
		// Answers are taken before the connections are served, so a fresh answer can start sending
		// in this same turn.
		TakeDone(now);
		if (notified.exchange(false))
			FeedStreams();
		if (first > 1 && (fds[1].revents & POLLIN))
			Accept(now);
		for (size_t i = first; i < fds.size(); i++) {
			// Connections are looked up by id because Accept's MakeRoom may have closed some since
			// fds was built.
			auto it = connections.find(ids[i - first]);
			if (it == connections.end())
				continue;
			uint64 id = it->first;
			Connection& c = it->second;
			short revents = fds[i].revents;
			// A connection in Writing is not read, so a hang-up does not close it while its answer
			// is still going out.
			if ((revents & (POLLIN | POLLHUP | POLLERR)) && c.state != State::Writing)
				Read(id, c, now);
			if (!connections.count(id))
				continue;
			Write(c, now);
		}
		// Deadlines, and connections whose answer has gone out.
		for (auto it = connections.begin(); it != connections.end();) {
			uint64 id = it->first;
			Connection& c = it->second;
			// The iterator advances before Close can erase the current entry.
			++it;
			if (c.sent < c.out.size() && c.state != State::Lingering)
				Write(c, now);
			// A stream more than 1 MiB behind is closed rather than left to grow without bound.
			if (c.state == State::Streaming && c.out.size() - c.sent > kStreamBacklog) {
				Close(id);
				continue;
			}
			Expire(id, c, now);
			if (!connections.count(id))
				continue;
			bool sentAll = c.sent >= c.out.size();
			// A plain answer finishes when all of it is sent; a stream finishes once its producer
			// has ended and its last piece is out.
			if (sentAll && (c.state == State::Writing || (c.state == State::Streaming && !c.more)))
				Finish(id, c, now);
		}
	}
	for (auto& [id, c] : connections)
		close(c.fd);
	connections.clear();
}

HttpServer::HttpServer(HttpLimits limits) : fImpl(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer()
{
	Stop();
	if (fImpl->listener >= 0)
		close(fImpl->listener);
	if (fImpl->wake >= 0)
		close(fImpl->wake);
}

int HttpServer::Listen(const std::string& host, int port)
{
	Impl& impl = *fImpl;
	// An IPv6 literal is bracketed only for messages; getaddrinfo gets the bare host.
	std::string name = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
	addrinfo* found = nullptr;
	int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
	if (error != 0)
		throw UserError("--serve " + name + ": cannot listen there: " + gai_strerror(error));
	int inUse = 0;
	int lastError = 0;
	// Each resolved address is tried until one binds and listens; failures caused by a port in use
	// are counted to give a clearer message.
	for (addrinfo* a = found; a && impl.listener < 0; a = a->ai_next) {
		int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
		if (fd < 0) {
			lastError = errno;
			continue;
		}
		// Reuse the address of a server that has just ended, but never
		// share a port with one that still listens.
		int on = 1;
		setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
		if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 128) == 0) {
			impl.listener = fd;
			break;
		}
		lastError = errno;
		inUse += errno == EADDRINUSE;
		close(fd);
	}
	freeaddrinfo(found);
	if (impl.listener < 0) {
		if (inUse)
			throw UserError("--serve " + name + ": port " + std::to_string(port)
				+ " is in use by another program; choose another port, or 0 for a free one");
		throw UserError("--serve " + name + ": cannot listen there: " + strerror(lastError));
	}
	sockaddr_storage bound{};
	socklen_t length = sizeof(bound);
	getsockname(impl.listener, reinterpret_cast<sockaddr*>(&bound), &length);
	// Returns the port actually bound, which is how a caller learns the free port chosen when it
	// asked for port 0.
	return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
											 : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void HttpServer::Start(Handler handler)
{
	Impl& impl = *fImpl;
	// Start needs a successful Listen first, and does nothing while the loop is already running.
	if (impl.loop.joinable() || impl.listener < 0)
		return;
	impl.handler = std::move(handler);
	impl.stopping = false;
	impl.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (impl.wake < 0)
		throw UserError(std::string("--serve: cannot start the server: ") + strerror(errno));
	// At least one worker runs even when the limit is 0 or less.
	for (int i = 0; i < std::max(1, impl.limits.workers); i++)
		impl.workers.emplace_back([&impl] { impl.Work(); });
	impl.loop = std::thread([&impl] { impl.Loop(); });
}

void HttpServer::Notify()
{
	Impl& impl = *fImpl;
	if (impl.wake < 0)
		return;
	impl.notified = true;
	impl.Wake();
}

void HttpServer::Stop()
{
	Impl& impl = *fImpl;
	if (!impl.loop.joinable())
		return;
	{
		// stopping is set under the lock so that a worker between its wait predicate and its sleep
		// cannot miss notify_all.
		std::lock_guard<std::mutex> guard(impl.lock);
		impl.stopping = true;
	}
	impl.jobReady.notify_all();
	impl.Wake();
	impl.loop.join();
	for (std::thread& worker : impl.workers)
		worker.join();
	impl.workers.clear();
	// After every thread has joined, queued jobs and unsent answers are simply discarded.
	impl.jobs.clear();
	impl.done.clear();
}

}  // namespace vantrel
