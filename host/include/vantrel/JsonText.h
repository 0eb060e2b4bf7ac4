// Reading JSON text from users: every fault becomes one UserError naming
// the place, and nesting is limited so that no input can exhaust the stack.
#pragma once

#include <vantrel/State.h>

#include <string>
#include <vector>

namespace vantrel {

// Deeper nesting of arrays and objects is refused. Diagrams need a few
// levels per nested state message; 64 messages deep fit well within it.
constexpr int kMaxJsonDepth = 512;

// Parses text; throws UserError "WHERE:LINE:COLUMN: ..." for malformed
// JSON, numbers beyond a double and nesting beyond kMaxJsonDepth. `where`
// is the file name; firstLine numbers the text's first line.
Json ParseJsonText(const std::string& text, const std::string& where, size_t firstLine = 1);

// Valid UTF-8 without zero bytes: text a JSON string carries unchanged.
bool IsPlainText(const uint8* text, size_t size);
// Lower-case hex digits, two per byte, and back (either case, no spaces).
std::string HexText(const uint8* data, size_t size);
bool ParseHex(const std::string& text, std::vector<uint8>* out);

}  // namespace vantrel
