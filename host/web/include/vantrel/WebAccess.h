// Who may use the web view, decided in one place. A request is served
// only when
//   - its Host header names this server by a loopback name, an address or
//     the host it was given, with its port (a rebound name is refused);
//   - its Origin, when it has one, is this server's own;
//   - it carries this run's token: in the query (?token=...), in an
//     "Authorization: Bearer ..." header, or in the cookie that an answer
//     to a request with the token in its query sets (so a page opened at
//     the printed address keeps working without it);
//   - a post's body is JSON;
//   - a file it names lies in the working folder or below it (links are
//     followed, so none leads out).
// Every answer carries headers that keep the page out of caches, frames
// and other sites' scripts.
#pragma once

#include <vantrel/HttpServer.h>

#include <optional>
#include <string>

namespace vantrel {

class WebAccess {
public:
	// `host` is the host the server was asked to listen on; the token is
	// 128 random bits.
	explicit WebAccess(std::string host);

	void SetPort(int port);
	const std::string& Token() const { return fToken; }
	// The address to print: http://HOST:PORT/?token=...
	std::string Url() const;

	// The answer for a request that may not be served (403 or 415).
	std::optional<HttpResponse> Refuse(const HttpRequest& request) const;
	// Adds the common headers to an answer, and the token's cookie when
	// the request had the token in its query.
	void Decorate(const HttpRequest& request, HttpResponse& response) const;

	// The working folder (the current directory unless set); its real path.
	void SetFolder(const std::string& folder);
	const std::string& Folder() const { return fFolder; }
	// The real absolute path of `path` (absolute, or relative to the
	// working folder) when it lies in the folder or below; nullopt when it
	// lies outside, or leads there through a link. What does not exist
	// yet is judged by the folder it would be made in.
	std::optional<std::string> InFolder(const std::string& path) const;
	// The path relative to the working folder ("" for the folder itself);
	// nullopt for a path outside it.
	std::optional<std::string> Relative(const std::string& path) const;

private:
	bool HostAllowed(const HttpRequest& request) const;
	bool HasToken(const HttpRequest& request) const;
	bool IsToken(const std::string& text) const;
	std::string CookieName() const;

	std::string fHost;
	std::string fFolder;
	std::string fToken;
	int fPort = 0;
};

}  // namespace vantrel
