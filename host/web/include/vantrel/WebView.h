// The live web view of a running diagram: one page showing the diagram and
// every element's panel, drawn from the panels' view trees, updated by
// server-sent events, and taking the user's clicks, drags, menu choices,
// typing and row selections through the same input layer as diagram
// actions and PanelDriver.
//
//   GET  /                      the page (HTML, CSS and script are built in)
//   GET  /api/diagram           elements, ports and cords
//   GET  /api/panel/ID          one panel's view tree
//   GET  /api/events            server-sent events: "diagram", then "panel"
//                               whenever a panel's view tree changed
//   POST /api/panel/ID/open     calls the element's Panel, as the host does
//   POST /api/panel/ID/close    closes the panel as its close button does
//   POST /api/panel/ID/input    {"action": "click"|"drag"|"choose"|"select"|"type", ...}
//
// Views are named by their path of child indices from the panel's content
// view ("/0/3"). Who may send requests is WebAccess's to decide: the
// server's own host and origin, this run's token, JSON posts.
#pragma once

#include <vantrel/Diagram.h>
#include <vantrel/HttpServer.h>
#include <vantrel/Runtime.h>
#include <vantrel/State.h>

#include <memory>
#include <string>

namespace vantrel {

struct ServeAddress {
	std::string host = "127.0.0.1";
	int port = 0;
};

// Reads "[HOST:]PORT" ("8080", "0.0.0.0:8080", "[::1]:8080"); throws
// UserError for anything else.
ServeAddress ParseServeAddress(const std::string& text);

// The elements, their ports and the cords of the diagram.
Json DiagramSnapshot(Runtime& runtime, const DiagramPlan& plan);
// One element's panel read under the window's lock: {"id", "open",
// "title", "size", "views"}; {"id", "open": false} without a window.
Json PanelSnapshot(Element& element);

// The result of a request made of the page's API.
struct WebAnswer {
	int status = 200;
	Json body = Json::object();
};
// Performs one input from the page on the element's panel; a 4xx answer
// names what was wrong (unknown view, missing argument, panel not open).
WebAnswer PanelInput(Element& element, const Json& request);

class WebView {
public:
	WebView(Runtime& runtime, const DiagramPlan& plan, ServeAddress address, HttpLimits limits = {});
	~WebView();

	// Starts listening; throws UserError when the address cannot be used
	// (naming the port when another program holds it).
	void Start();
	// Stops serving: open event streams end, requests in progress finish.
	void Stop();
	// The port listened on (the one picked when 0 was asked for).
	int Port() const;
	// This run's access token, and the page's address carrying it.
	const std::string& Token() const;
	std::string Url() const;

private:
	struct Impl;
	std::unique_ptr<Impl> fImpl;
};

}  // namespace vantrel
