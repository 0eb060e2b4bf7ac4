// The web page of a running diagram: the diagram laid out with its cords,
// every element's panel drawn from its live view tree, each monitor's
// latest lines, and what elements report (alerts, errors). The page takes
// the user's clicks, drags, menu choices, typing and row selections
// through the same input layer as diagram actions and PanelDriver, answers
// the panels' file choosers from the working folder, and, when the diagram
// is editable (vantrel edit), changes the running diagram and saves it.
//
//   GET  /                      the page (its files are built in)
//   GET  /api/diagram           elements, ports, positions and cords
//   GET  /api/modules           every module with its ports and settings (editing)
//   GET  /api/panel/ID          one panel's view tree and open file choosers
//   GET  /api/settings/ID       the element's settings now, and its module's table
//   GET  /api/files?dir=PATH    the files and folders of a folder in the working folder
//   GET  /api/download          the diagram file as saved now
//   GET  /api/events            server-sent events: "diagram" whenever it changed,
//                               "panel", "lines" (a monitor's latest lines) and
//                               "notes" (an element's alerts and errors)
//   POST /api/panel/ID/open     calls the element's Panel, as the host does
//   POST /api/panel/ID/close    closes the panel as its close button does
//   POST /api/panel/ID/input    {"action": "click"|"drag"|"choose"|"select"|"type", ...}
//   POST /api/panel/ID/choose   {"path": "PATH"} or {"cancel": true}: the open file chooser
//   POST /api/edit              {"op": "add"|"remove"|"move"|"connect"|"disconnect"|"label"|
//                                "settings"|"undo"|"save", ...} (editing only)
//
// Views are named by their path of child indices from the panel's content
// view ("/0/3"); paths of files are relative to the working folder. Who may
// send requests, and which files they may reach, is WebAccess's to decide.
#pragma once

#include <vantrel/Diagram.h>
#include <vantrel/HttpServer.h>
#include <vantrel/LiveDiagram.h>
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

// The elements, their ports, positions and the cords of the diagram.
Json DiagramSnapshot(Runtime& runtime, const DiagramPlan& plan);
// One element's panel read under the window's lock: {"id", "open",
// "title", "size", "views", "choosers"}; {"id", "open": false} without a
// window. `folder` is the working folder, which choosers' folders are
// given relative to.
Json PanelSnapshot(Element& element, const std::string& folder = "");

// The result of a request made of the page's API.
struct WebAnswer {
	int status = 200;
	Json body = Json::object();
};
// Performs one input from the page on the element's panel; a 4xx answer
// names what was wrong (unknown view, missing argument, panel not open).
WebAnswer PanelInput(Element& element, const Json& request);

struct WebOptions {
	ServeAddress address;
	// The page may change and save the diagram.
	bool editable = false;
	// The folder whose files the page may list, choose and save (the
	// current directory when empty).
	std::string folder;
	HttpLimits limits;
};

// One file of the page, built into the binary.
struct WebPageFile {
	const char* name;
	const char* type;
	const char* text;
};

class WebView {
public:
	// Made before the runtime starts: it taps the monitors' output ports.
	WebView(Runtime& runtime, LiveDiagram& diagram, WebOptions options);
	// A view of a diagram that the page does not edit.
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
