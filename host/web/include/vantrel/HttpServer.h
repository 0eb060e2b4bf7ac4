// A small HTTP/1.1 server for the web view, built to keep answering
// whatever its clients do: one thread moves the bytes of every connection
// (so open event streams and slow clients cost a descriptor each, not a
// thread), a few workers run the handler, and every request is bounded in
// size, header count and time.
#pragma once

#include <OS.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

struct HttpLimits {
	// Connections open at once; when full, the one that has waited longest
	// without a whole request gives way to a new one.
	size_t connections = 512;
	// The request line and headers together, and the number of header
	// fields: beyond either the answer is 431.
	size_t headBytes = 16 * 1024;
	size_t headers = 100;
	// A request body; beyond it the answer is 413.
	size_t bodyBytes = 1 << 20;
	// A request must arrive whole within this time of its first byte (the
	// answer is then 408); a connection with no request under way is
	// closed after idleTime; a client that takes no bytes of an answer for
	// sendTime is dropped.
	bigtime_t requestTime = 10000000;
	bigtime_t idleTime = 5000000;
	bigtime_t sendTime = 10000000;
	// A quiet event stream gets its keep-alive text after this long.
	bigtime_t keepAliveTime = 5000000;
	// Threads running the handler.
	int workers = 4;
};

struct HttpRequest {
	std::string method;
	// The target as sent, its path split at '/' with each part decoded,
	// and the query after '?' as sent.
	std::string target;
	std::vector<std::string> segments;
	std::string query;
	// Field names in lower case, in the order sent.
	std::vector<std::pair<std::string, std::string>> headers;
	std::string body;

	const std::string* Find(std::string_view name) const;
	std::string Header(std::string_view name) const;
	// A decoded query parameter; a cookie's value.
	std::optional<std::string> Param(std::string_view name) const;
	std::optional<std::string> Cookie(std::string_view name) const;
};

struct HttpResponse {
	int status = 200;
	std::string contentType = "application/json";
	std::string body;
	std::vector<std::pair<std::string, std::string>> headers;
	// An open-ended answer (server-sent events): after `body`, whatever
	// `more` appends each time the server is notified, until it returns
	// false or the client leaves; `keepAlive` goes out on a quiet stream.
	std::function<bool(std::string* out)> more;
	std::string keepAlive;
};

class HttpServer {
public:
	using Handler = std::function<HttpResponse(const HttpRequest&)>;

	explicit HttpServer(HttpLimits limits = {});
	~HttpServer();
	HttpServer(const HttpServer&) = delete;
	HttpServer& operator=(const HttpServer&) = delete;

	// Binds and listens on host:port (0 picks a free port) and returns the
	// port; throws UserError naming the address when it cannot, and the
	// port when another server holds it.
	int Listen(const std::string& host, int port);
	// Serves, calling the handler in the worker threads.
	void Start(Handler handler);
	// Every open stream's `more` is called soon, in the server's thread.
	void Notify();
	// Closes every connection; handlers under way finish first.
	void Stop();

private:
	struct Impl;
	std::unique_ptr<Impl> fImpl;
};

}  // namespace vantrel
