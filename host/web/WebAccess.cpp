/*
 * Decides which HTTP requests the web view answers and which file paths it may reach. A WebAccess
 * keeps the host it was given, a token of 32 hex digits drawn once at construction, the listening
 * port and the resolved working folder. Refuse checks a request's Host and Origin headers, then
 * its token, then that a post is JSON. Decorate then adds headers to every answer, plus a cookie
 * when the query carried the right token, so later requests need no query. SetPort must come
 * before requests are checked, because the Host check, the cookie name and Url all use the port.
 */
#include <vantrel/Runtime.h>
#include <vantrel/State.h>
#include <vantrel/WebAccess.h>

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace vantrel {

namespace {

std::string Lower(std::string text)
{
	std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
	return text;
}

// True for a dotted IPv4 address, or for an IPv6 address only when it is bracketed as in a Host
// header: "[::1]" is parsed as "::1". The 16-byte buffer fits either form.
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
	// The last colon separates the port, so "[::1]:8080" gives host "[::1]" and port "8080".
	size_t colon = text.rfind(':');
	if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
		return false;
	// More than one colon is allowed only in a bracketed host, so "::1:80" is refused.
	if (text.find(':') != colon && text.front() != '[')
		return false;
	*host = text.substr(0, colon);
	*port = text.substr(colon + 1);
	return std::all_of(port->begin(), port->end(), [](unsigned char c) { return std::isdigit(c); });
}

// Loops until all 16 bytes are filled, since getrandom may return fewer. An interrupted call is
// retried; any other failure throws.
std::string RandomToken()
{
	unsigned char bytes[16];
	size_t got = 0;
	while (got < sizeof(bytes)) {
		ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			throw UserError(std::string("--serve: no random numbers for the access token: ") + strerror(errno));
		got += size_t(n);
	}
	static const char kDigits[] = "0123456789abcdef";
	std::string token;
	// Each byte becomes two lowercase hex digits, high half first: 0xa7 gives "a7".
	for (unsigned char b : bytes) {
		token += kDigits[b >> 4];
		token += kDigits[b & 15];
	}
	return token;
}

HttpResponse Forbidden(const std::string& what)
{
	HttpResponse response;
	response.status = 403;
	response.body = Json{{"error", what}}.dump();
	return response;
}

}  // namespace

// Constructing can throw, both when the token is drawn and when the current directory, the default
// working folder, cannot be resolved.
WebAccess::WebAccess(std::string host) : fHost(std::move(host)), fToken(RandomToken())
{
	SetFolder(".");
}

void WebAccess::SetFolder(const std::string& folder)
{
	char real[PATH_MAX];
	// realpath makes fFolder absolute, with links and ".." resolved; InFolder's prefix test relies
	// on that form.
	if (!realpath(folder.c_str(), real))
		throw UserError(folder + ": the working folder cannot be used: " + strerror(errno));
	fFolder = real;
}

std::optional<std::string> WebAccess::InFolder(const std::string& path) const
{
	namespace fs = std::filesystem;
	// A NUL would cut the C string that realpath sees, so such paths are refused before any file
	// system call.
	if (path.find('\0') != std::string::npos || path.size() > 4096)
		return std::nullopt;
	fs::path wanted = path.empty() || path[0] != '/' ? fs::path(fFolder) / path : fs::path(path);
	wanted = wanted.lexically_normal();
	// The longest part that exists (a link counts, even a broken one) is
	// resolved; the rest is only names, which lead nowhere else.
	fs::path existing = wanted;
	fs::path rest;
	std::error_code error;
	// symlink_status does not follow links, so a broken link stops the walk and realpath then
	// fails on it.
	while (!existing.empty() && existing != existing.root_path()
		&& fs::symlink_status(existing, error).type() == fs::file_type::not_found) {
		// Missing names collect in order: for /w/a/b/c where only /w/a exists, rest is "b/c".
		rest = rest.empty() ? existing.filename() : existing.filename() / rest;
		existing = existing.parent_path();
	}
	char real[PATH_MAX];
	if (!realpath(existing.c_str(), real))
		return std::nullopt;  // a broken link, or no access
	std::string resolved = real;
	if (!rest.empty()) {
		for (const fs::path& part : rest)
			if (part == ".." || part == ".")
				return std::nullopt;
		resolved = (fs::path(resolved) / rest).string();
	}
	// Comparing with the folder plus "/" keeps "/srv/ab" out of a folder "/srv/a". When the folder
	// is "/", every absolute path passes.
	if (resolved != fFolder && resolved.rfind(fFolder == "/" ? fFolder : fFolder + "/", 0) != 0)
		return std::nullopt;
	return resolved;
}

std::optional<std::string> WebAccess::Relative(const std::string& path) const
{
	std::optional<std::string> inside = InFolder(path);
	if (!inside)
		return std::nullopt;
	if (*inside == fFolder)
		return std::string();
	// With folder /srv/w, the path "x/y" gives "x/y"; the folder itself gives the empty string.
	return inside->substr(fFolder == "/" ? 1 : fFolder.size() + 1);
}

void WebAccess::SetPort(int port)
{
	fPort = port;
}

std::string WebAccess::Url() const
{
	std::string host = fHost.find(':') != std::string::npos ? "[" + fHost + "]" : fHost;
	return "http://" + host + ":" + std::to_string(fPort) + "/?token=" + fToken;
}

bool WebAccess::HostAllowed(const HttpRequest& request) const
{
	std::string host, hostPort;
	std::string header = Lower(request.Header("host"));
	if (!SplitHostPort(header, &host, &hostPort) || hostPort != std::to_string(fPort))
		return false;
	// A name other than our own is what a rebinding attack looks like;
	// an address cannot be rebound.
	std::string given = Lower(fHost);
	bool named = host == "localhost" || host == given || host == "[" + given + "]" || IsAddress(host);
	if (!named)
		return false;
	if (const std::string* origin = request.Find("origin"))
		if (Lower(*origin) != "http://" + header)
			return false;
	return true;
}

bool WebAccess::IsToken(const std::string& text) const
{
	// Compared in a time that does not depend on where they differ.
	if (text.size() != fToken.size())
		return false;
	unsigned char difference = 0;
	for (size_t i = 0; i < text.size(); i++)
		difference |= uint8(text[i] ^ fToken[i]);
	return difference == 0;
}

std::string WebAccess::CookieName() const
{
	// Cookies do not keep ports apart: one per port.
	return "vantrel-token-" + std::to_string(fPort);
}

bool WebAccess::HasToken(const HttpRequest& request) const
{
	// The first source present decides: a wrong query token is refused even when the cookie holds
	// the right one.
	if (std::optional<std::string> query = request.Param("token"))
		return IsToken(*query);
	std::string authorization = request.Header("authorization");
	if (Lower(authorization.substr(0, 7)) == "bearer ")
		return IsToken(authorization.substr(7));
	std::optional<std::string> cookie = request.Cookie(CookieName());
	return cookie && IsToken(*cookie);
}

std::optional<HttpResponse> WebAccess::Refuse(const HttpRequest& request) const
{
	if (!HostAllowed(request))
		return Forbidden("request from another site or host refused");
	if (!HasToken(request))
		return Forbidden("this run's access token is missing or wrong: open the address vantrel printed, "
						 "which carries it");
	// This is a prefix test, so "application/json; charset=utf-8" passes; only POST bodies are
	// checked.
	if (request.method == "POST" && request.Header("content-type").rfind("application/json", 0) != 0) {
		HttpResponse response;
		response.status = 415;
		response.body = Json{{"error", "posts must be JSON"}}.dump();
		return response;
	}
	return std::nullopt;
}

void WebAccess::Decorate(const HttpRequest& request, HttpResponse& response) const
{
	response.headers.emplace_back("Cache-Control", "no-store");
	response.headers.emplace_back("X-Content-Type-Options", "nosniff");
	response.headers.emplace_back("X-Frame-Options", "DENY");
	response.headers.emplace_back("Content-Security-Policy",
		"default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
	response.headers.emplace_back("Referrer-Policy", "no-referrer");
	// The cookie is issued only for a correct query token. HttpOnly keeps it from the page's
	// scripts, and SameSite=Strict keeps it off cross-site requests.
	std::optional<std::string> query = request.Param("token");
	if (query && IsToken(*query))
		response.headers.emplace_back("Set-Cookie",
			CookieName() + "=" + fToken + "; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace vantrel
