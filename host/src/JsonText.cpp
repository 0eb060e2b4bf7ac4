/*
 * Turns JSON text into a Json value, with errors located as "where:line:column". It also offers
 * byte helpers: a UTF-8 check, plus hex encoding and decoding. ParseJsonText scans the raw text
 * for nesting depth before the library parses anything, then converts each library exception into
 * a UserError with a shortened reason.
 */
#include <vantrel/JsonText.h>
#include <vantrel/Runtime.h>

namespace vantrel {

namespace {

// byte is the library's 1-based position, and lines and columns are counted up to the byte before
// it. For text "a\nbc" and byte 4, the offset is 3, which gives line firstLine+1, column 2.
std::string Position(const std::string& text, size_t byte, size_t firstLine)
{
	size_t offset = std::min(byte > 0 ? byte - 1 : 0, text.size());
	size_t line = firstLine, column = 1;
	for (size_t i = 0; i < offset; i++) {
		if (text[i] == '\n') {
			line++;
			column = 1;
		} else {
			column++;
		}
	}
	return std::to_string(line) + ":" + std::to_string(column);
}

// The message of a library exception without its "[json.exception...]"
// prefix and "parse error at line..." preamble.
std::string Reason(const std::string& what)
{
	// The last ": " wins, so only the final clause of the library message remains.
	size_t colon = what.rfind(": ");
	if (colon != std::string::npos)
		return what.substr(colon + 2);
	size_t bracket = what.rfind("] ");
	return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

}  // namespace

Json ParseJsonText(const std::string& text, const std::string& where, size_t firstLine)
{
	// Nesting is counted on the raw text before the library builds
	// anything: its parser and the code that walks the result recurse.
	int depth = 0;
	bool inString = false;
	for (size_t i = 0; i < text.size(); i++) {
		char c = text[i];
		if (inString) {
			// A backslash skips the next character, so an escaped quote does not end the string
			// and brackets inside strings are not counted.
			if (c == '\\')
				i++;
			else if (c == '"')
				inString = false;
		} else if (c == '"') {
			inString = true;
		} else if (c == '[' || c == '{') {
			if (++depth > kMaxJsonDepth)
				throw UserError(where + ":" + Position(text, i + 1, firstLine)
					+ ": JSON nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
		} else if (c == ']' || c == '}') {
			depth--;
		}
	}
	try {
		return Json::parse(text);
	} catch (const Json::parse_error& error) {
		throw UserError(where + ":" + Position(text, error.byte, firstLine) + ": malformed JSON: "
			+ Reason(error.what()));
	} catch (const Json::out_of_range& error) {
		// A number too large for a double ("1e999").
		std::string line = text.find('\n') == std::string::npos ? ":" + std::to_string(firstLine) : "";
		throw UserError(where + line + ": " + Reason(error.what()));
	} catch (const Json::exception& error) {
		throw UserError(where + ": malformed JSON: " + Reason(error.what()));
	}
}

// Accepts only well-formed UTF-8 without NUL bytes. It rejects truncated sequences, overlong
// forms, surrogates and code points above 0x10FFFF. C0 80 fails because its lead byte is below
// 0xC2; E0 80 80 decodes to 0, below 0x800, and fails too.
bool IsPlainText(const uint8* text, size_t size)
{
	for (size_t i = 0; i < size;) {
		uint8 c = text[i];
		size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
		// size - i - 1 is the number of bytes after the lead byte; fewer than extra means the
		// sequence is cut off.
		if (c == 0 || extra == 4 || (extra == 1 && c < 0xC2) || size - i - 1 < extra)
			return false;
		// The lead byte keeps 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation bytes.
		uint32 code = extra == 0 ? c : c & (0x3F >> extra);
		for (size_t k = 1; k <= extra; k++) {
			if ((text[i + k] & 0xC0) != 0x80)
				return false;
			code = code << 6 | (text[i + k] & 0x3F);
		}
		if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
			|| (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
			return false;
		i += extra + 1;
	}
	return true;
}

// Two lowercase digits per byte, so 0xA5 gives "a5".
std::string HexText(const uint8* data, size_t size)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	out.reserve(size * 2);
	for (size_t i = 0; i < size; i++) {
		out += digits[data[i] >> 4];
		out += digits[data[i] & 15];
	}
	return out;
}

// Accepts either case. An odd length fails before anything is appended, but a bad digit can fail
// after earlier bytes were already pushed to out.
bool ParseHex(const std::string& text, std::vector<uint8>* out)
{
	if (text.size() % 2)
		return false;
	auto nibble = [](char c) -> int {
		if (c >= '0' && c <= '9') return c - '0';
		if (c >= 'a' && c <= 'f') return c - 'a' + 10;
		if (c >= 'A' && c <= 'F') return c - 'A' + 10;
		return -1;
	};
	for (size_t i = 0; i < text.size(); i += 2) {
		int hi = nibble(text[i]), lo = nibble(text[i + 1]);
		if (hi < 0 || lo < 0)
			return false;
		out->push_back(uint8(hi << 4 | lo));
	}
	return true;
}

}  // namespace vantrel
