// Runs a command line through the shell, as a user runs vantrel, and
// collects its standard output (and standard error) and exit status.
#pragma once

#include <vantrel/State.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace vantrel::testing {

struct CommandResult {
	int status = -1;  // -1 when the command could not run or was killed
	std::string output;
	std::string errors;  // when kept apart by RunWithErrors
};

inline CommandResult RunCommand(const std::string& command)
{
	CommandResult result;
	FILE* pipe = popen(command.c_str(), "r");
	if (!pipe)
		return result;
	std::array<char, 4096> buffer;
	size_t n;
	while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
		result.output.append(buffer.data(), n);
	int status = pclose(pipe);
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return result;
}

// Runs the command with standard input from the file `input`, and its
// standard error written to the file `errorsPath` and read back.
inline CommandResult RunWithErrors(const std::string& command, const std::string& input, const std::string& errorsPath)
{
	CommandResult result = RunCommand(command + " < '" + input + "' 2> '" + errorsPath + "'");
	std::ifstream errors(errorsPath);
	result.errors.assign(std::istreambuf_iterator<char>(errors), {});
	return result;
}

// One JSON value per line of the output, as --dump-from prints them.
inline std::vector<Json> JsonLines(const std::string& output)
{
	std::vector<Json> lines;
	std::istringstream in(output);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(Json::parse(line));
	return lines;
}

}  // namespace vantrel::testing
