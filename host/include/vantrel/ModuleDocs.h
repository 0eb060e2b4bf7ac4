// A module in words, from its registration, its version record and its
// description: one line for the list, the full entry as text, as JSON
// (for tools and the web view) and as a section of the module reference.
#pragma once

#include <vantrel/Module.h>
#include <vantrel/State.h>

#include <string>
#include <vector>

namespace vantrel {

// "in-line" or "source".
std::string PortRole(const PortInfo& port);
// The roles of the module's ports in words: "in-line", "2 in-line, source".
std::string RolesInWords(const Module& module);
// What the module does in one line (its version record's description,
// else its registration string).
std::string Summary(const Module& module);

// One line of the list: name, roles, summary; `width` pads the name.
std::string ModuleLine(const Module& module, size_t width);
// Everything about the module, for `vantrel modules NAME`.
std::string ModuleText(const Module& module);
Json ModuleJson(const Module& module);
// The module reference: an introduction, an index and one section a module.
std::string ModuleMarkdown(const std::vector<Module*>& modules);

}  // namespace vantrel
